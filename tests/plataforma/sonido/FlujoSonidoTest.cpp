// Streams on a sound server of the test's own: what the speech output and the cue output hand
// over is heard whole (listened to on the null sink's monitor), and a server that hangs or goes
// away is reported, never waited on.
#include "plataforma/sonido/FlujoSonido.h"
#include "plataforma/sonido/GrabadoraAudio.h"
#include "plataforma/sonido/SalidaAudio.h"
#include "plataforma/sonido/SalidaVoz.h"

#include "comun/Ayudas.h"
#include "comun/ServidorSonidoPrivado.h"

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>

using pruebas::esperarHasta;

namespace {

// What the null sink plays, at 48 kHz mono, recorded from its monitor.
class Oido {
public:
    bool abrir() {
        qputenv("PULSE_SOURCE", "nulo.monitor");
        QString error;
        flujo_ = FlujoSonido::grabar({"oído", 48000, 1, 20},
                                     [this](const float* d, size_t n) {
                                         std::lock_guard<std::mutex> l(m_);
                                         for (size_t i = 0; i < n; ++i) {
                                             ++total_;
                                             if (std::abs(d[i]) > 0.05f) ++fuertes_;
                                         }
                                     },
                                     {}, &error);
        qunsetenv("PULSE_SOURCE");
        return flujo_ != nullptr;
    }
    // Waits until the server has played `segundos` more after `desde` samples heard: the monitor's
    // samples are the server's own clock, whatever the load on this machine.
    bool escucharHasta(qint64 desde, double segundos) {
        return esperarHasta([&] { return total() >= desde + qint64(segundos * 48000); }, 60000);
    }
    // Seconds of sound heard (samples above the floor; a tone at half scale is above it most of the time).
    double sonido() {
        std::lock_guard<std::mutex> l(m_);
        return double(fuertes_) / 48000.0;
    }
    qint64 total() {
        std::lock_guard<std::mutex> l(m_);
        return total_;
    }

private:
    std::mutex m_;
    qint64 total_ = 0, fuertes_ = 0;
    std::unique_ptr<FlujoSonido> flujo_;
};

std::vector<float> tono(int frecuencia, double segundos) {
    std::vector<float> m(size_t(frecuencia * segundos));
    for (size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / frecuencia));
    return m;
}

// Playback streams on the server (this test's own server: all of them are ours).
int reproduciendo() {
    QProcess p;
    p.start("pactl", {"list", "short", "sink-inputs"});
    esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return int(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
}

// The fraction of a 440 Hz half-scale sine's samples above 0.05 in absolute value.
double fraccionFuerte() { return 1.0 - 2.0 * std::asin(0.1) / M_PI; }

TEST(FlujoSonido, LoQueSeEntregaSeOyeEntero) {
    ServidorSonidoPrivado servidor;
    ASSERT_TRUE(servidor.arrancar());
    Oido oido;
    ASSERT_TRUE(oido.abrir());
    ASSERT_TRUE(esperarHasta([&] { return oido.total() > 4800; }, 10000));

    // Speech: 1.2 s at 24 kHz in pieces of odd lengths, each one reported once handed over.
    auto voz = SalidaVoz::delSistema(24000);
    ASSERT_EQ(voz->empezar(), std::nullopt);
    const auto muestras = tono(24000, 1.2);
    const qint64 alEmpezar = oido.total();
    std::atomic<int> entregados{0};
    int piezas = 0;
    for (size_t i = 0; i < muestras.size(); i += 2401, ++piezas) {
        const size_t n = std::min<size_t>(2401, muestras.size() - i);
        voz->programar(std::vector<float>(muestras.begin() + std::ptrdiff_t(i), muestras.begin() + std::ptrdiff_t(i + n)),
                       [&] { ++entregados; });
    }
    ASSERT_TRUE(esperarHasta([&] { return entregados.load() == piezas; }, 10000));
    // What the server still holds after the last hand-over plays out well within a second of it.
    ASSERT_TRUE(oido.escucharHasta(alEmpezar, 1.2 + 1.0));
    EXPECT_EQ(reproduciendo(), 1);
    voz->detener();
    EXPECT_EQ(reproduciendo(), 0);
    EXPECT_NEAR(oido.sonido(), 1.2 * fraccionFuerte(), 0.15);

    // Cues: two queued back to back, 0.3 s and 0.5 s at 44.1 kHz.
    const double antes = oido.sonido();
    const qint64 antesDeLosCues = oido.total();
    auto cues = SalidaAudio::delSistema();
    ASSERT_EQ(cues->encolar(tono(SalidaAudio::frecuencia, 0.3)), std::nullopt);
    ASSERT_EQ(cues->encolar(tono(SalidaAudio::frecuencia, 0.5)), std::nullopt);
    ASSERT_TRUE(esperarHasta([&] { return cues->pendientes() == 0; }, 10000));
    ASSERT_TRUE(oido.escucharHasta(antesDeLosCues, 0.8 + 1.0));
    EXPECT_NEAR(oido.sonido() - antes, 0.8 * fraccionFuerte(), 0.12);
    // Once heard, the cues' output lets its stream go by itself.
    EXPECT_TRUE(esperarHasta([&] { return reproduciendo() == 0; }, 5000));
    EXPECT_EQ(cues->encolar(tono(SalidaAudio::frecuencia, 0.1)), std::nullopt);
    EXPECT_EQ(reproduciendo(), 1);
    EXPECT_TRUE(esperarHasta([&] { return reproduciendo() == 0; }, 5000));
}

// A server that hangs before the stream opens: the stream is handed over at once (sound given to
// it waits), and once the opening gives up the owner is told why; a caller that needs the opening
// (a call's audio) is told the same when it ends.
TEST(FlujoSonido, UnServidorQueSeCuelgaNoDejaEsperando) {
    ServidorSonidoPrivado servidor;
    ASSERT_TRUE(servidor.arrancar());
    servidor.detener();
    std::mutex m;
    QStringList motivos;
    QString error;
    auto flujo = FlujoSonido::reproducir({"prueba", 24000, 1, 50}, [](float*, size_t) { return size_t(0); },
                                         [&](const QString& motivo) {
                                             std::lock_guard<std::mutex> l(m);
                                             motivos << motivo;
                                         },
                                         &error);
    ASSERT_NE(flujo, nullptr) << error.toStdString();
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_TRUE(motivos.isEmpty());  // handed over before the server could have been heard from
    }
    flujo->despertar();
    ASSERT_TRUE(esperarHasta([&] {
        std::lock_guard<std::mutex> l(m);
        return !motivos.isEmpty();
    }, 15000));
    EXPECT_EQ(motivos, QStringList{"el servidor de sonido no contestó"});
    // Told when the opening has ended: the same cause, once; asked again after that, at once.
    auto otro = FlujoSonido::grabar({"prueba", 16000, 1, 20}, {}, {}, &error);
    ASSERT_NE(otro, nullptr) << error.toStdString();
    std::vector<std::optional<QString>> aperturas;
    otro->alAbrirse([&](std::optional<QString> fallo) {
        std::lock_guard<std::mutex> l(m);
        aperturas.push_back(fallo);
    });
    ASSERT_TRUE(esperarHasta([&] {
        std::lock_guard<std::mutex> l(m);
        return !aperturas.empty();
    }, 15000));
    otro->alAbrirse([&](std::optional<QString> fallo) {
        std::lock_guard<std::mutex> l(m);
        aperturas.push_back(fallo);
    });
    {
        std::lock_guard<std::mutex> l(m);
        const std::vector<std::optional<QString>> esperadas(2, QStringLiteral("el servidor de sonido no contestó"));
        EXPECT_EQ(aperturas, esperadas);
    }
    servidor.seguir();
}

// A server that stops taking sound in the middle of playing is reported, not waited on.
TEST(FlujoSonido, UnServidorQueSeCuelgaAMitadSeAvisa) {
    ServidorSonidoPrivado servidor;
    ASSERT_TRUE(servidor.arrancar());
    std::atomic<int> avisos{0};
    std::atomic<qint64> tomadas{0};
    QString error;
    auto flujo = FlujoSonido::reproducir({"prueba", 24000, 1, 100},
                                         [&](float* d, size_t n) {
                                             std::fill(d, d + n, 0.1f);
                                             tomadas += qint64(n);
                                             return n;
                                         },
                                         [&](const QString&) { ++avisos; }, &error);
    ASSERT_NE(flujo, nullptr) << error.toStdString();
    // Playing steadily for longer than the watchdog's 5 s is no reason (counted in what the server
    // took, its own clock).
    ASSERT_TRUE(esperarHasta([&] { return tomadas.load() > 24000 * 6; }, 60000));
    EXPECT_EQ(avisos.load(), 0);
    servidor.detener();
    EXPECT_TRUE(esperarHasta([&] { return avisos.load() == 1; }, 30000));
    flujo.reset();
    servidor.seguir();
}

TEST(FlujoSonido, SinServidorLoDiceEnseguida) {
    QTemporaryDir d;
    qputenv("PULSE_SERVER", ("unix:" + d.path() + "/nadie").toUtf8());
    auto grabadora = GrabadoraAudio::delSistema();
    const auto fallo = grabadora->grabar(d.path() + "/nota.m4a");
    qunsetenv("PULSE_SERVER");
    EXPECT_EQ(fallo, QStringLiteral("no hay servidor de sonido"));
    auto voz = SalidaVoz::delSistema(24000);
    qputenv("PULSE_SERVER", ("unix:" + d.path() + "/nadie").toUtf8());
    EXPECT_EQ(voz->empezar(), QStringLiteral("no hay servidor de sonido"));
    qunsetenv("PULSE_SERVER");
}

// The server dies while each kind of stream runs: the owner is told, once, and stopping after
// that is harmless.
TEST(FlujoSonido, ElServidorQueSeVaSeAvisa) {
    struct Caso {
        const char* nombre;
        bool reproduce;
    };
    for (const Caso& caso : {Caso{"reproducción", true}, Caso{"grabación", false}}) {
        SCOPED_TRACE(caso.nombre);
        ServidorSonidoPrivado servidor;
        ASSERT_TRUE(servidor.arrancar());
        std::atomic<int> avisos{0};
        std::atomic<qint64> recibidos{0};
        QString error;
        std::unique_ptr<FlujoSonido> flujo;
        auto fallar = [&](const QString& motivo) {
            EXPECT_FALSE(motivo.isEmpty());
            ++avisos;
        };
        if (caso.reproduce) {
            flujo = FlujoSonido::reproducir({"prueba", 24000, 1, 50},
                                            [&](float* d, size_t n) {
                                                std::fill(d, d + n, 0.1f);
                                                recibidos += qint64(n);
                                                return n;
                                            },
                                            fallar, &error);
        } else {
            flujo = FlujoSonido::grabar({"prueba", 16000, 1, 20}, [&](const float*, size_t n) { recibidos += qint64(n); },
                                        fallar, &error);
        }
        ASSERT_NE(flujo, nullptr) << error.toStdString();
        ASSERT_TRUE(esperarHasta([&] { return recibidos.load() > 4000; }, 10000));
        // The opening ended open, and its end stays that: the later death is no failed opening.
        std::atomic<int> abiertas{0};
        auto abierta = [&](std::optional<QString> fallo) {
            EXPECT_EQ(fallo, std::nullopt);
            ++abiertas;
        };
        flujo->alAbrirse(abierta);
        EXPECT_EQ(abiertas.load(), 1);
        servidor.matar();
        EXPECT_TRUE(esperarHasta([&] { return avisos.load() == 1; }, 10000));
        flujo->alAbrirse(abierta);
        EXPECT_EQ(abiertas.load(), 2);
        flujo->despertar();
        flujo.reset();  // no callback runs after this: the count is final
        EXPECT_EQ(avisos.load(), 1);
    }
}

}  // namespace
