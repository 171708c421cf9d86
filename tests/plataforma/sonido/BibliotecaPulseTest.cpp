// libpulse is opened on first use: not mapped before, every function resolved after, and a
// missing library or function is a reason, not a crash; without it a stream fails as it does
// with no sound server.
#include "plataforma/base/Registro.h"
#include "plataforma/sonido/BibliotecaPulse.h"
#include "plataforma/sonido/FlujoSonido.h"

#include "comun/Ayudante.h"
#include "comun/Ayudas.h"

#include <QObject>
#include <QProcess>
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(BibliotecaPulse, SeAbreAlPrimerUsoYResuelveTodo) {
    // Linked into the program, it would already be here (with libsndfile and its codecs).
    EXPECT_FALSE(pruebas::bibliotecaCargada("libpulse.so"));

    QString error;
    const BibliotecaPulse* b = BibliotecaPulse::cargar(&error);
    ASSERT_NE(b, nullptr) << error.toStdString();
    EXPECT_TRUE(pruebas::bibliotecaCargada("libpulse.so"));
    EXPECT_EQ(BibliotecaPulse::cargar(nullptr), b);

    // Every pointer is set: the struct holds only function pointers.
    const auto* p = reinterpret_cast<void* const*>(b);
    for (size_t i = 0; i < sizeof(BibliotecaPulse) / sizeof(void*); ++i) EXPECT_NE(p[i], nullptr) << i;

    // And they work: an error's text, and how many bytes 20 ms of a stream's format take.
    EXPECT_STRNE(b->pa_strerror(PA_ERR_CONNECTIONREFUSED), "");
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = 48000;
    spec.channels = 1;
    ASSERT_TRUE(b->pa_sample_spec_valid(&spec));
    EXPECT_EQ(b->pa_usec_to_bytes(20000, &spec), size_t(960 * sizeof(float)));
}

TEST(BibliotecaPulse, LoQueFaltaEsUnMotivoClaro) {
    struct Caso {
        QString nombre;
        QString motivo;  // what the reason must name
    };
    const Caso casos[] = {
        {QStringLiteral("/nada/libpulse.so.0"), "no se pudo cargar /nada/libpulse.so.0"},
        {QStringLiteral("libpulse.so.999"), "no se pudo cargar libpulse.so.999"},
        // A library that is there but is not libpulse.
        {QStringLiteral("libc.so.6"), "falta la función pa_threaded_mainloop_new en libc.so.6"},
    };
    for (const Caso& c : casos) {
        BibliotecaPulse b;
        const auto fallo = BibliotecaPulse::abrir(c.nombre, b);
        ASSERT_TRUE(fallo.has_value()) << c.motivo.toStdString();
        EXPECT_TRUE(fallo->contains(c.motivo)) << fallo->toStdString();
        // Nothing half-filled is handed out.
        EXPECT_EQ(b.pa_threaded_mainloop_new, nullptr);
        EXPECT_EQ(b.pa_strerror, nullptr);
    }
}

// One line of the child's for the parent to compare.
void decir(const char* que, const QString& texto) { std::printf("%s: %s\n", que, texto.toUtf8().constData()); }

// The child's side: a library with libpulse's name and none of its functions is open before the
// first stream, so loading libpulse finds it. Every way to the sound server then fails with the
// reason it gives when there is no server; what each said, and what went to the log, is printed.
const pruebas::Ayudante sinPulse("sin-pulse", [] {
    if (!dlopen(ZENTU_PULSE_VACIA, RTLD_NOW | RTLD_LOCAL)) {
        std::printf("no se abrió %s\n", ZENTU_PULSE_VACIA);
        return 1;
    }
    Registro::observar([](const QString& linea) { decir("registro", linea); });
    QString error;
    auto grabacion = FlujoSonido::grabar({QStringLiteral("grabación"), 16000, 1, 20}, {}, {}, &error);
    decir("grabar", grabacion ? QStringLiteral("abierto") : error);
    error.clear();
    auto reproduccion = FlujoSonido::reproducir({QStringLiteral("reproducción"), 24000, 1, 50},
                                                [](float*, size_t) { return size_t(0); }, {}, &error);
    decir("reproducir", reproduccion ? QStringLiteral("abierto") : error);
    QObject contexto;
    std::optional<std::optional<QString>> respuesta;
    FlujoSonido::consultarMicrofono(&contexto, [&](std::optional<QString> falta) { respuesta = falta; });
    pruebas::esperarHasta([&] { return respuesta.has_value(); }, 30000);
    decir("micrófono", !respuesta ? QStringLiteral("sin respuesta") : respuesta->value_or(QStringLiteral("lo hay")));
    Registro::observar({});
    return 0;
});

TEST(BibliotecaPulse, SinEllaAbrirFallaComoSinServidor) {
    QProcess hijo;
    pruebas::Ayudante::lanzar(hijo, "sin-pulse");
    ASSERT_TRUE(pruebas::esperarHasta([&] { return hijo.state() == QProcess::NotRunning; }, 60000));
    const QString errores = QString::fromUtf8(hijo.readAllStandardError());
    // A crash would end it otherwise.
    ASSERT_EQ(hijo.exitStatus(), QProcess::NormalExit) << errores.toStdString();
    EXPECT_EQ(hijo.exitCode(), 0) << errores.toStdString();
    const QString falta = QStringLiteral(" (falta la función pa_threaded_mainloop_new en libpulse.so.0)");
    const QStringList esperado = {
        "registro: [sonido] grabación: no hay servidor de sonido" + falta,
        "grabar: no hay servidor de sonido",
        "registro: [sonido] reproducción: no hay servidor de sonido" + falta,
        "reproducir: no hay servidor de sonido",
        "micrófono: no hay servidor de sonido",
    };
    EXPECT_EQ(QString::fromUtf8(hijo.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), esperado)
        << errores.toStdString();
}

}  // namespace
