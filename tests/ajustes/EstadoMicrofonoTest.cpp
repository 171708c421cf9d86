// The status pane's microphone row asks the sound server the recorder uses (a PulseAudio daemon of
// the test's own): a desktop whose only inputs are monitors records from them, so the row is not
// there; with no input at all, or no server, the row says which, and offers nothing to grant.
#include "zentu/ajustes/VistaAjustes.h"

#include "Paneles.h"
#include "comun/Ayudas.h"
#include "comun/ServidorSonidoPrivado.h"
#include "comun/TeclasFalsas.h"
#include "plataforma/base/Reloj.h"
#include "plataforma/sonido/FlujoSonido.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/ajustes/PanelEstado.h"
#include "compartido/Permisos.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The real sound server for the microphone, everything else in order; counts the answers.
class SoloMicrofono : public Privacidad {
public:
    bool pantallaPermitida() override { return true; }
    bool teclasGlobalesPermitidas() override { return true; }
    QCoro::Task<Captura> probarPantalla() override { co_return Captura::funciona; }
    void consultarMicrofono(QObject* contexto, std::function<void(std::optional<QString>)> alSaber) override {
        Privacidad::consultarMicrofono(contexto, [this, alSaber](std::optional<QString> falta) {
            ++respuestas;
            alSaber(falta);
        });
    }
    int respuestas = 0;
};

// Whether a recording of the server's default source delivers frames.
bool grabaAlgo() {
    std::atomic<qint64> marcos{0};
    std::atomic<bool> fallo{false};
    QString error;
    auto flujo = FlujoSonido::grabar({"prueba", 16000, 1, 20}, [&](const float*, size_t n) { marcos += qint64(n); },
                                     [&](const QString&) { fallo = true; }, &error);
    if (!flujo) return false;
    return pruebas::esperarHasta([&] { return marcos.load() > 1600 || fallo.load(); }, 10000) && !fallo.load();
}

TEST(EstadoMicrofono, LaFilaPreguntaAlServidorQueUsaLaGrabadora) {
    ServidorSonidoPrivado servidor;
    ASSERT_TRUE(servidor.arrancar());
    SoloMicrofono sesion;
    Privacidad::usar(&sesion);
    Permiso::ponerPantallaFunciona(true);
    Permiso::ponerPantallaOfrecida(true);
    pruebas::TeclasFalsas teclas;
    Atajos atajos(teclas);
    EstadoVoz voz;
    ModeloAjustes modelo(atajos, voz, true, [] { return std::optional<Cuenta>(); }, [] {}, [](bool) {}, [] {});
    RelojVirtual reloj;
    QTemporaryDir nadie;

    struct Caso {
        const char* que;
        std::function<void()> preparar;
        std::optional<QString> falta;  // the row's note; none: no row
        bool graba;
    };
    const std::vector<Caso> casos = {
        {"un micrófono", [] {}, std::nullopt, true},
        {"sin servidor", [&] { qputenv("PULSE_SERVER", ("unix:" + nadie.path() + "/nadie").toUtf8()); },
         QStringLiteral("no hay servidor de sonido"), false},
        // The monitor of the speakers is all the server records from: recording works.
        {"solo el monitor de los altavoces",
         [&] {
             qputenv("PULSE_SERVER", ("unix:" + servidor.socket()).toUtf8());
             ASSERT_TRUE(servidor.descargar("module-sine-source"));
         },
         std::nullopt, true},
        {"ninguna entrada", [&] { ASSERT_TRUE(servidor.descargar("module-null-sink")); },
         QStringLiteral("no hay ningún micrófono"), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        c.preparar();
        const int antes = sesion.respuestas;
        VistaAjustes vista(modelo, SeccionAjustes::estado, Esquema::claro, reloj);
        vista.resize(760, 520);
        vista.show();
        // Asked as the window is made; the pane shows the answer once it comes.
        ASSERT_TRUE(pruebas::esperarHasta([&] { return sesion.respuestas > antes; }, 15000));
        pruebas::girar(50);
        const QStringList textos = etiquetasVisibles(vista.panelEstado());
        EXPECT_EQ(textos.contains("Micrófono"), c.falta.has_value()) << textos.join(" | ").toStdString();
        if (c.falta) EXPECT_TRUE(textos.contains(*c.falta)) << textos.join(" | ").toStdString();
        else EXPECT_TRUE(textos.contains("Todo listo en este equipo")) << textos.join(" | ").toStdString();
        // Nothing to grant on this desktop: no button asks for a permission.
        for (const QAbstractButton* b : vista.panelEstado()->findChildren<QAbstractButton*>())
            EXPECT_NE(b->text(), "Dar permiso");
        EXPECT_EQ(grabaAlgo(), c.graba);
        const QString nombre = QString::fromUtf8(c.que).replace(' ', '-');
        vista.grab().save(pruebas::carpetaArtefactos("ajustes") + "/estado-microfono-" + nombre + ".png");
    }
    Privacidad::usar(nullptr);
}

}  // namespace
