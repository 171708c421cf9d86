// The call audio on the desktop's sound server (the test run's PulseAudio: a null sink and a
// sine source as the microphone; a microphone unplugged mid-call), and on a private one that hangs.
#include "plataforma/sonido/AudioLlamada.h"

#include "comun/Ayudas.h"
#include "comun/MicrofonoQuitable.h"
#include "comun/ServidorSonidoPrivado.h"
#include "plataforma/base/Registro.h"

#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// How a start was told: how often, with what, and whether on the main thread once the start call
// had returned. Shared with the listener, which may outlive a test that failed.
struct Aviso {
    int veces = 0;
    std::optional<QString> error;
    bool devuelto = false;    // the start call has returned
    bool aDestiempo = false;  // told inside the start call, or on another thread
};

AudioLlamada::AlArrancar escuchar(std::shared_ptr<Aviso> aviso) {
    return [aviso, principal = std::this_thread::get_id()](std::optional<QString> e) {
        ++aviso->veces;
        aviso->error = std::move(e);
        if (!aviso->devuelto || std::this_thread::get_id() != principal) aviso->aDestiempo = true;
    };
}

// Starts `audio` and turns the loop until the start has been told.
Aviso arrancar(AudioLlamada& audio, AudioLlamada::Bloque alBloque) {
    auto aviso = std::make_shared<Aviso>();
    audio.arrancar(2048, std::move(alBloque), escuchar(aviso));
    aviso->devuelto = true;
    pruebas::esperarHasta([&] { return aviso->veces > 0; }, 30000);
    return *aviso;
}

}  // namespace

TEST(AudioLlamada, MicrofonoEnBloquesYAltavozConAviso) {
    if (!hayServidorSonido()) {
        GTEST_SKIP() << "sin servidor de sonido";
    }
    auto audio = AudioLlamada::delSistema();
    std::atomic<int> bloques{0};
    std::mutex m;
    std::vector<std::tuple<int, int, int>> formas;
    std::thread::id hiloBloques;
    const Aviso aviso = arrancar(*audio, [&](const float*, int marcos, int canales, int frecuencia) {
        std::lock_guard<std::mutex> l(m);
        formas.emplace_back(marcos, canales, frecuencia);
        hiloBloques = std::this_thread::get_id();
        ++bloques;
    });
    ASSERT_EQ(aviso.veces, 1);
    ASSERT_FALSE(aviso.error.has_value()) << aviso.error->toStdString();
    EXPECT_FALSE(aviso.aDestiempo);
    EXPECT_EQ(audio->entrada().frecuencia, 48000);
    EXPECT_EQ(audio->entrada().canales, 1);
    // The fake microphone starts after about 2 s.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return bloques.load() >= 3; }, 15000));
    {
        std::lock_guard<std::mutex> l(m);
        for (const auto& f : formas) EXPECT_EQ(f, std::make_tuple(2048, 1, 48000));
        EXPECT_NE(hiloBloques, std::this_thread::get_id());  // never the main thread
    }

    // A second start while it runs is refused, and what runs goes on.
    const Aviso otro = arrancar(*audio, {});
    EXPECT_EQ(otro.error, QStringLiteral("El audio de la llamada ya está en marcha."));
    EXPECT_FALSE(otro.aDestiempo);

    // A chunk queued for the speakers reports once played; a dropped one never does.
    std::atomic<int> sonados{0};
    audio->programar(std::vector<float>(2400, 0.1f), [&] { ++sonados; });
    ASSERT_TRUE(pruebas::esperarHasta([&] { return sonados.load() == 1; }, 10000));
    audio->programar(std::vector<float>(24000 * 20, 0.1f), [&] { ++sonados; });
    audio->vaciar();
    pruebas::girar(500);
    EXPECT_EQ(sonados.load(), 1);

    audio->detener();
    const int hasta = bloques.load();
    pruebas::girar(300);
    EXPECT_EQ(bloques.load(), hasta);
    audio->detener();  // twice is harmless
}

// The call's microphone is unplugged mid-call while other sources remain (the speakers' monitor,
// which every desktop with speakers has): the call's recording is never moved to another source,
// which would send the agent what the speakers play, its own voice among it; its blocks stop,
// which is what the call's guardian hangs up on.
TEST(AudioLlamada, ElMicrofonoQuitadoAMitadNoGrabaOtraFuente) {
    if (!hayServidorSonido()) {
        GTEST_SKIP() << "sin servidor de sonido";
    }
    MicrofonoQuitable microfono;
    ASSERT_TRUE(microfono.cargado());
    std::optional<QString> indice;
    ASSERT_TRUE(pruebas::esperarHasta([&] { return (indice = microfono.indice()).has_value(); }, 10000));
    EXPECT_GT(QString::fromUtf8(correr("pactl", {"list", "short", "sources"})).count(QStringLiteral(".monitor")), 1);
    qputenv("PULSE_SOURCE", microfono.fuente().toUtf8());
    auto audio = AudioLlamada::delSistema();
    std::atomic<int> bloques{0};
    const Aviso aviso = arrancar(*audio, [&](const float*, int, int, int) { ++bloques; });
    qunsetenv("PULSE_SOURCE");
    ASSERT_FALSE(aviso.error.has_value()) << aviso.error->toStdString();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return fuenteDeLaGrabacion() == indice; }, 10000));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return bloques.load() >= 3; }, 15000));

    ASSERT_TRUE(microfono.quitar());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return fuenteDeLaGrabacion() != indice; }, 10000));
    EXPECT_EQ(fuenteDeLaGrabacion(), std::nullopt) << "la llamada siguió grabando de otra fuente";
    const int hasta = bloques.load();
    pruebas::girar(1000);
    EXPECT_EQ(bloques.load(), hasta);
    audio->detener();
}

// A sound server that takes connections and never answers (stopped with SIGSTOP): the start
// returns at once and the main thread goes on turning while the speakers' opening waits (its
// turn comes before the opening gives up and says so); the start is then told the cause. A stop
// while the opening waits ends the start, and it is told so, once.
TEST(AudioLlamada, UnServidorColgadoNoDetieneAlHiloPrincipal) {
    ServidorSonidoPrivado servidor;
    ASSERT_TRUE(servidor.arrancar());
    servidor.detener();
    std::mutex m;
    QStringList orden;
    auto anotar = [&](const QString& que) {
        std::lock_guard<std::mutex> l(m);
        orden << que;
    };
    Registro::observar([&](const QString& linea) {
        if (linea.startsWith(QStringLiteral("[sonido] Llamada de Zentu: "))) anotar(linea);
    });
    auto audio = AudioLlamada::delSistema();

    // Posted before the start: it runs only when the main thread is free again.
    QTimer::singleShot(0, [&] { anotar(QStringLiteral("turno")); });
    const Aviso aviso = arrancar(*audio, {});
    ASSERT_EQ(aviso.veces, 1);
    EXPECT_FALSE(aviso.aDestiempo);
    EXPECT_EQ(aviso.error, QStringLiteral("No se pudo abrir la salida de audio: el servidor de sonido no contestó"));
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(orden.join(" | ").toStdString(), "turno | [sonido] Llamada de Zentu: el servidor de sonido no contestó");
    }

    // Stopped while the opening waits: told once, and no later opening news reaches anyone.
    auto parado = std::make_shared<Aviso>();
    audio->arrancar(2048, {}, escuchar(parado));
    parado->devuelto = true;
    audio->detener();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return parado->veces > 0; }, 30000));
    EXPECT_TRUE(parado->error.has_value());
    EXPECT_FALSE(parado->aDestiempo);
    // Once the server answers again a new start opens; the stopped one says nothing more.
    servidor.seguir();
    const Aviso despues = arrancar(*audio, {});
    EXPECT_FALSE(despues.error.has_value()) << despues.error->toStdString();
    EXPECT_EQ(parado->veces, 1);
    audio->detener();
    Registro::observar({});
}
