#pragma once

#include <QString>
#include <optional>

#include <pulse/pulseaudio.h>

// libpulse is opened on first use rather than linked: with it come libpulsecommon and libsndfile
// with the codecs that reads (FLAC, Vorbis, Opus, MP3), which a tray program that only now and
// then plays or records should not carry while it idles. The headers still give the types and
// macros; these pointers stand for the functions called. Once loaded the table never changes, so
// any thread may read it (the sound server's callbacks do, on libpulse's threads).
struct BibliotecaPulse {
    // The threaded main loop
    decltype(&::pa_threaded_mainloop_new) pa_threaded_mainloop_new = nullptr;
    decltype(&::pa_threaded_mainloop_free) pa_threaded_mainloop_free = nullptr;
    decltype(&::pa_threaded_mainloop_start) pa_threaded_mainloop_start = nullptr;
    decltype(&::pa_threaded_mainloop_stop) pa_threaded_mainloop_stop = nullptr;
    decltype(&::pa_threaded_mainloop_lock) pa_threaded_mainloop_lock = nullptr;
    decltype(&::pa_threaded_mainloop_unlock) pa_threaded_mainloop_unlock = nullptr;
    decltype(&::pa_threaded_mainloop_get_api) pa_threaded_mainloop_get_api = nullptr;
    decltype(&::pa_threaded_mainloop_in_thread) pa_threaded_mainloop_in_thread = nullptr;
    // The connection
    decltype(&::pa_proplist_new) pa_proplist_new = nullptr;
    decltype(&::pa_proplist_sets) pa_proplist_sets = nullptr;
    decltype(&::pa_proplist_free) pa_proplist_free = nullptr;
    decltype(&::pa_context_new_with_proplist) pa_context_new_with_proplist = nullptr;
    decltype(&::pa_context_set_state_callback) pa_context_set_state_callback = nullptr;
    decltype(&::pa_context_connect) pa_context_connect = nullptr;
    decltype(&::pa_context_disconnect) pa_context_disconnect = nullptr;
    decltype(&::pa_context_unref) pa_context_unref = nullptr;
    decltype(&::pa_context_get_state) pa_context_get_state = nullptr;
    decltype(&::pa_context_errno) pa_context_errno = nullptr;
    decltype(&::pa_context_rttime_new) pa_context_rttime_new = nullptr;
    decltype(&::pa_context_rttime_restart) pa_context_rttime_restart = nullptr;
    decltype(&::pa_context_get_source_info_by_name) pa_context_get_source_info_by_name = nullptr;
    decltype(&::pa_operation_unref) pa_operation_unref = nullptr;
    // Streams
    decltype(&::pa_stream_new) pa_stream_new = nullptr;
    decltype(&::pa_stream_set_state_callback) pa_stream_set_state_callback = nullptr;
    decltype(&::pa_stream_set_write_callback) pa_stream_set_write_callback = nullptr;
    decltype(&::pa_stream_set_read_callback) pa_stream_set_read_callback = nullptr;
    decltype(&::pa_stream_connect_playback) pa_stream_connect_playback = nullptr;
    decltype(&::pa_stream_connect_record) pa_stream_connect_record = nullptr;
    decltype(&::pa_stream_disconnect) pa_stream_disconnect = nullptr;
    decltype(&::pa_stream_unref) pa_stream_unref = nullptr;
    decltype(&::pa_stream_get_state) pa_stream_get_state = nullptr;
    decltype(&::pa_stream_writable_size) pa_stream_writable_size = nullptr;
    decltype(&::pa_stream_begin_write) pa_stream_begin_write = nullptr;
    decltype(&::pa_stream_cancel_write) pa_stream_cancel_write = nullptr;
    decltype(&::pa_stream_write) pa_stream_write = nullptr;
    decltype(&::pa_stream_peek) pa_stream_peek = nullptr;
    decltype(&::pa_stream_drop) pa_stream_drop = nullptr;
    // Samples, time and errors
    decltype(&::pa_sample_spec_valid) pa_sample_spec_valid = nullptr;
    decltype(&::pa_usec_to_bytes) pa_usec_to_bytes = nullptr;
    decltype(&::pa_rtclock_now) pa_rtclock_now = nullptr;
    decltype(&::pa_strerror) pa_strerror = nullptr;

    // The system's libpulse (opened once, kept for the life of the process), or null with the
    // reason in `error`: the library or a function of it is missing.
    static const BibliotecaPulse* cargar(QString* error);

    // The file name tried.
    static QString nombreDelSistema();
    // Opens the library `nombre` into `b`; the reason when it or a function is missing. What was
    // opened stays open, as the system's library does.
    static std::optional<QString> abrir(const QString& nombre, BibliotecaPulse& b);
};
