/*
 * Loads FFmpeg's functions from shared libraries at run time into a BibliotecasFFmpeg table. abrir
 * opens each named library and resolves the pointers library by library into a local table. That
 * table reaches the caller only when every lookup has succeeded. cargar and cargarRemuestreo each
 * keep one static result, either a table or a failure, which is made on their first call and
 * handed out by entregar.
 */
#include "plataforma/sonido/BibliotecasFFmpeg.h"

#include "plataforma/base/Biblioteca.h"

#include <optional>

using Biblioteca::resolver;

QStringList BibliotecasFFmpeg::nombresDelSistema() {
    return {QStringLiteral("libavutil.so.57"), QStringLiteral("libswresample.so.4"), QStringLiteral("libavcodec.so.59"),
            QStringLiteral("libavformat.so.59")};
}

std::optional<QString> BibliotecasFFmpeg::abrir(const QStringList& nombres, BibliotecasFFmpeg& b) {
    // Four names load everything. Two names stop after libswresample and leave the codec and
    // format pointers null. Any other count fails before anything is opened.
    if (nombres.size() != 4 && nombres.size() != 2)
        return QStringLiteral("se esperaban cuatro bibliotecas de FFmpeg, o dos para remuestrear");
    // Handles are indexed as in nombres: 0 avutil, 1 swresample, 2 avcodec, 3 avformat. The first
    // argument of ZENTU_RESOLVER picks one of them.
    void* h[4] = {};
    for (int i = 0; i < nombres.size(); ++i) {
        QString motivo;
        h[i] = Biblioteca::abrir(nombres[i], &motivo);
        if (!h[i]) return motivo;
    }
    // Filled apart from `b`, so a missing function leaves the caller's table as it was. The
    // handles already opened stay open.
    BibliotecasFFmpeg r;
#define ZENTU_RESOLVER(i, f) \
    if (auto fallo = resolver(h[i], nombres[i], #f, r.f)) return fallo;
    ZENTU_RESOLVER(0, av_strerror)
    ZENTU_RESOLVER(0, av_log_set_level)
    ZENTU_RESOLVER(0, av_channel_layout_default)
    ZENTU_RESOLVER(0, av_channel_layout_copy)
    ZENTU_RESOLVER(0, av_frame_alloc)
    ZENTU_RESOLVER(0, av_frame_free)
    ZENTU_RESOLVER(0, av_frame_get_buffer)
    ZENTU_RESOLVER(0, av_frame_make_writable)
    ZENTU_RESOLVER(1, swr_alloc_set_opts2)
    ZENTU_RESOLVER(1, swr_init)
    ZENTU_RESOLVER(1, swr_convert)
    ZENTU_RESOLVER(1, swr_free)
    if (nombres.size() == 2) {
        b = r;
        return std::nullopt;
    }
    ZENTU_RESOLVER(2, av_packet_alloc)
    ZENTU_RESOLVER(2, av_packet_free)
    ZENTU_RESOLVER(2, av_packet_rescale_ts)
    ZENTU_RESOLVER(2, avcodec_find_encoder)
    ZENTU_RESOLVER(2, avcodec_alloc_context3)
    ZENTU_RESOLVER(2, avcodec_free_context)
    ZENTU_RESOLVER(2, avcodec_open2)
    ZENTU_RESOLVER(2, avcodec_parameters_from_context)
    ZENTU_RESOLVER(2, avcodec_send_frame)
    ZENTU_RESOLVER(2, avcodec_receive_packet)
    ZENTU_RESOLVER(3, avformat_alloc_output_context2)
    ZENTU_RESOLVER(3, avformat_free_context)
    ZENTU_RESOLVER(3, avformat_new_stream)
    ZENTU_RESOLVER(3, avformat_write_header)
    ZENTU_RESOLVER(3, av_interleaved_write_frame)
    ZENTU_RESOLVER(3, av_write_trailer)
    ZENTU_RESOLVER(3, avio_open)
    ZENTU_RESOLVER(3, avio_closep)
#undef ZENTU_RESOLVER
    b = r;
    return std::nullopt;
}

namespace {

// Opened once; a failure is remembered too (the libraries of the system do not appear later).
struct Carga {
    BibliotecasFFmpeg b;
    std::optional<QString> fallo;
};

const BibliotecasFFmpeg* entregar(const Carga& carga, QString* error) {
    if (carga.fallo) {
        if (error) *error = *carga.fallo;
        return nullptr;
    }
    return &carga.b;
}

}  // namespace

const BibliotecasFFmpeg* BibliotecasFFmpeg::cargar(QString* error) {
    // A function-local static is initialised once, even when first callers race. The libraries are
    // therefore opened and resolved on the first call only, and every later caller gets the same
    // table or the same reason.
    static const Carga carga = [] {
        Carga c;
        c.fallo = abrir(nombresDelSistema(), c.b);
        return c;
    }();
    return entregar(carga, error);
}

const BibliotecasFFmpeg* BibliotecasFFmpeg::cargarRemuestreo(QString* error) {
    static const Carga carga = [] {
        Carga c;
        // This is a Carga of its own, apart from cargar's, built from the first two names only.
        // Its codec and format pointers stay null even after cargar has loaded all four libraries.
        c.fallo = abrir(nombresDelSistema().mid(0, 2), c.b);
        return c;
    }();
    return entregar(carga, error);
}
