// A real take from the test environment's microphone (PulseAudio's sine source), metered while it
// records and read back with ffprobe.
#include "plataforma/sonido/GrabadoraAudio.h"

#include "comun/Ayudas.h"
#include "comun/ServidorSonidoPrivado.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Our recording streams on the sound server right now, as it lists them.
int microfonosPropios() {
    QProcess p;
    p.start("pactl", {"list", "source-outputs"});
    pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 60000);
    const QString salida = QString::fromUtf8(p.readAllStandardOutput());
    return int(salida.count(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid())));
}

// The take's samples as ffmpeg decodes them (float, 16 kHz mono).
std::vector<float> decodificar(const QString& ruta) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", ruta, "-f", "f32le", "-ac", "1", "-ar", "16000", "-"});
    pruebas::esperarHasta([&] { return p.state() == QProcess::NotRunning; }, 60000);
    const QByteArray b = p.readAllStandardOutput();
    std::vector<float> m(size_t(b.size()) / sizeof(float));
    std::memcpy(m.data(), b.constData(), m.size() * sizeof(float));
    return m;
}

// Meters the take until `n` updates have measured sound.
void medirConSonido(GrabadoraAudio& g, int n) {
    int conSonido = 0;
    pruebas::esperarHasta([&] {
        g.actualizarMedidores();
        if (g.potenciaMedia() > -60) ++conSonido;
        pruebas::girar(50);
        return conSonido >= n;
    }, 15000);
}

TEST(GrabadoraAudio, GrabaDelMicrofonoYMide) {
    if (!hayServidorSonido()) {
        GTEST_SKIP() << "sin servidor de sonido";
    }
    QTemporaryDir d;
    const QString ruta = d.path() + "/zentu-nota.m4a";
    auto g = GrabadoraAudio::delSistema();
    ASSERT_EQ(g->grabar(ruta), std::nullopt);
    // The generated source starts delivering a moment after it is opened.
    float maximo = GrabadoraAudio::kSilencio;
    int medidasConSonido = 0;
    pruebas::esperarHasta([&] {
        g->actualizarMedidores();
        if (g->potenciaMedia() > -60) ++medidasConSonido;
        maximo = std::max(maximo, g->potenciaMedia());
        pruebas::girar(50);
        return medidasConSonido >= 20;
    }, 15000);
    EXPECT_GT(maximo, -40.0f);
    ASSERT_EQ(g->detener(), std::nullopt);
    ASSERT_TRUE(QFileInfo(ruta).size() > 0);

    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels:format=duration", "-of",
                        "json", ruta});
    p.waitForFinished(20000);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonObject s = o.value("streams").toArray().at(0).toObject();
    EXPECT_EQ(s.value("codec_name").toString(), "aac");
    EXPECT_EQ(s.value("sample_rate").toString(), "16000");
    EXPECT_EQ(s.value("channels").toInt(), 1);
    EXPECT_GT(o.value("format").toObject().value("duration").toString().toDouble(), 0.5);
    // Stopping twice is harmless.
    EXPECT_EQ(g->detener(), std::nullopt);
}

// A take cut short by the recorder going away lets go of the microphone; the next one, right
// after, was encoded as it came and holds all of it: the sine without a gap, as long as it was
// heard. The end of the last loud stretch is placed within what the last update measured.
TEST(GrabadoraAudio, CortadaSueltaElMicrofonoYLaSiguienteLoGuardaTodo) {
    if (!hayServidorSonido()) {
        GTEST_SKIP() << "sin servidor de sonido";
    }
    QTemporaryDir d;
    {
        auto cortada = GrabadoraAudio::delSistema();
        ASSERT_EQ(cortada->grabar(d.path() + "/cortada.m4a"), std::nullopt);
        medirConSonido(*cortada, 2);
    }
    EXPECT_TRUE(pruebas::esperarHasta([] { return microfonosPropios() == 0; }, 10000));

    const QString ruta = d.path() + "/zentu-nota.m4a";
    auto g = GrabadoraAudio::delSistema();
    ASSERT_EQ(g->grabar(ruta), std::nullopt);
    medirConSonido(*g, 20);
    ASSERT_GT(g->potenciaMedia(), -60.0f);
    // The sine goes on to the end of the update; nothing in it is louder than full scale.
    const double sonando = g->desdeElUltimoSonido(-60);
    const double nada = g->desdeElUltimoSonido(6);
    EXPECT_GE(sonando, 0.0);
    EXPECT_GT(nada, sonando);
    ASSERT_EQ(g->detener(), std::nullopt);
    EXPECT_TRUE(pruebas::esperarHasta([] { return microfonosPropios() == 0; }, 10000));

    const std::vector<float> m = decodificar(ruta);
    size_t inicio = 0;
    while (inicio < m.size() && std::fabs(m[inicio]) < 0.003f) ++inicio;
    ASSERT_LT(inicio, m.size()) << "la toma no trae el micrófono";
    // Twenty updates of 50 ms heard sound: at least that much is in the file.
    EXPECT_GE(m.size() - inicio, size_t(16000 * 0.9)) << m.size() << " muestras, sonido desde " << inicio;
    // Every 10 ms from the first sound to the encoder's last frame carries the sine. A fault of
    // ours that put silence into a take (a stretch padded with zeros, a hole written as quiet)
    // would do so over and over; a lost stretch would shorten the take instead (above). Under
    // PipeWire the microphone is a player's sine heard on a sink's monitor, and the server once
    // in a while lets one quantum of that monitor go quiet (twice in some fifteen full runs, never
    // when tried by hand): there one quiet stretch of at most 20 ms is the server's, and is named.
    std::vector<std::pair<size_t, size_t>> callados;  // first 10 ms block and how many in a row
    for (size_t i = inicio; i + 160 + 1024 <= m.size(); i += 160) {
        double suma = 0;
        for (size_t k = i; k < i + 160; ++k) suma += double(m[k]) * m[k];
        if (std::sqrt(suma / 160) >= 0.003) continue;
        if (!callados.empty() && callados.back().first + callados.back().second * 160 == i) ++callados.back().second;
        else callados.emplace_back(i, 1);
    }
    QStringList donde;
    for (const auto& [desde, cuantos] : callados)
        donde << QStringLiteral("%1 s (%2 ms)").arg(double(desde) / 16000, 0, 'f', 3).arg(cuantos * 10);
    const std::string detalle = "callado en: " + donde.join(", ").toStdString() + "; sonido desde " +
                                std::to_string(double(inicio) / 16000) + " s de " + std::to_string(double(m.size()) / 16000) + " s";
    if (servidorEsPipeWire() && callados.size() == 1 && callados.front().second <= 2) {
        std::printf("[prueba] PipeWire dejó callado el monitor: %s\n", detalle.c_str());
        return;
    }
    EXPECT_TRUE(callados.empty()) << detalle;
}

}  // namespace
