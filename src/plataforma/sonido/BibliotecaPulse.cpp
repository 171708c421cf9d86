/*
 * Loads the PulseAudio client library at run time and fills a BibliotecaPulse with a pointer to
 * each function the sound code calls. cargar opens the system library once per process through a
 * function-local static. Every later call gets the same table, or the same remembered failure.
 * abrir does the opening and resolving for any library name.
 */
#include "plataforma/sonido/BibliotecaPulse.h"

#include "plataforma/base/Biblioteca.h"

using Biblioteca::resolver;

QString BibliotecaPulse::nombreDelSistema() { return QStringLiteral("libpulse.so.0"); }

std::optional<QString> BibliotecaPulse::abrir(const QString& nombre, BibliotecaPulse& b) {
    QString motivo;
    void* h = Biblioteca::abrir(nombre, &motivo);
    // The loader's own reason is returned as is; an empty optional means success.
    if (!h) return motivo;
    BibliotecaPulse r;
// Each function is resolved into r under its own name. The first one missing returns its failure
// at once, and b is left untouched.
#define ZENTU_RESOLVER(f) \
    if (auto fallo = resolver(h, nombre, #f, r.f)) return fallo;
    ZENTU_RESOLVER(pa_threaded_mainloop_new)
    ZENTU_RESOLVER(pa_threaded_mainloop_free)
    ZENTU_RESOLVER(pa_threaded_mainloop_start)
    ZENTU_RESOLVER(pa_threaded_mainloop_stop)
    ZENTU_RESOLVER(pa_threaded_mainloop_lock)
    ZENTU_RESOLVER(pa_threaded_mainloop_unlock)
    ZENTU_RESOLVER(pa_threaded_mainloop_get_api)
    ZENTU_RESOLVER(pa_threaded_mainloop_in_thread)
    ZENTU_RESOLVER(pa_proplist_new)
    ZENTU_RESOLVER(pa_proplist_sets)
    ZENTU_RESOLVER(pa_proplist_free)
    ZENTU_RESOLVER(pa_context_new_with_proplist)
    ZENTU_RESOLVER(pa_context_set_state_callback)
    ZENTU_RESOLVER(pa_context_connect)
    ZENTU_RESOLVER(pa_context_disconnect)
    ZENTU_RESOLVER(pa_context_unref)
    ZENTU_RESOLVER(pa_context_get_state)
    ZENTU_RESOLVER(pa_context_errno)
    ZENTU_RESOLVER(pa_context_rttime_new)
    ZENTU_RESOLVER(pa_context_rttime_restart)
    ZENTU_RESOLVER(pa_context_get_source_info_by_name)
    ZENTU_RESOLVER(pa_operation_unref)
    ZENTU_RESOLVER(pa_stream_new)
    ZENTU_RESOLVER(pa_stream_set_state_callback)
    ZENTU_RESOLVER(pa_stream_set_write_callback)
    ZENTU_RESOLVER(pa_stream_set_read_callback)
    ZENTU_RESOLVER(pa_stream_connect_playback)
    ZENTU_RESOLVER(pa_stream_connect_record)
    ZENTU_RESOLVER(pa_stream_disconnect)
    ZENTU_RESOLVER(pa_stream_unref)
    ZENTU_RESOLVER(pa_stream_get_state)
    ZENTU_RESOLVER(pa_stream_writable_size)
    ZENTU_RESOLVER(pa_stream_begin_write)
    ZENTU_RESOLVER(pa_stream_cancel_write)
    ZENTU_RESOLVER(pa_stream_write)
    ZENTU_RESOLVER(pa_stream_peek)
    ZENTU_RESOLVER(pa_stream_drop)
    ZENTU_RESOLVER(pa_sample_spec_valid)
    ZENTU_RESOLVER(pa_usec_to_bytes)
    ZENTU_RESOLVER(pa_rtclock_now)
    ZENTU_RESOLVER(pa_strerror)
#undef ZENTU_RESOLVER
    b = r;
    // b was assigned only after every symbol resolved, so a caller never gets a partly filled
    // table.
    return std::nullopt;
}

const BibliotecaPulse* BibliotecaPulse::cargar(QString* error) {
    // Opened once; a failure is remembered too (the system's library does not appear later).
    struct Carga {
        BibliotecaPulse b;
        std::optional<QString> fallo;
    };
    // The lambda runs once even if several threads make the first call together, as C++ guarantees
    // for function-local statics.
    static const Carga carga = [] {
        Carga c;
        c.fallo = abrir(nombreDelSistema(), c.b);
        return c;
    }();
    if (carga.fallo) {
        // error may be null when the caller does not want the reason; nullptr is returned either
        // way.
        if (error) *error = *carga.fallo;
        return nullptr;
    }
    return &carga.b;
}
