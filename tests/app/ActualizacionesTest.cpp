// "Buscar actualizaciones…" says what is true for how the copy was installed: a repository's
// package opens the desktop's updater, a package built here and a plain copy say that nothing
// updates them.
#include "zentu/app/Actualizaciones.h"

#include "comun/Ayudas.h"
#include "compartido/EstadoVoz.h"
#include "zentu/controles/Pildora.h"

#include <QFile>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using I = Actualizaciones::Instalacion;

// What the package tools print, in the C locale.
const char* const kPoliticaLocal = "zentu:\n  Installed: 0.1.0\n  Candidate: 0.1.0\n  Version table:\n"
                                   " *** 0.1.0 100\n        100 /var/lib/dpkg/status\n";
const char* const kPoliticaRepositorio =
    "zentu:\n  Installed: 0.1.0\n  Candidate: 0.2.0\n  Version table:\n     0.2.0 500\n"
    "        500 http://deb.example.org/debian bookworm/main amd64 Packages\n *** 0.1.0 100\n"
    "        100 /var/lib/dpkg/status\n";

struct Caso {
    const char* nombre;
    std::optional<QString> dpkg;      // what dpkg-query -S printed; none: it failed
    std::optional<QString> politica;  // what apt-cache policy printed; none: it failed
    bool hayActualizador;
    I esperada;
    bool abreActualizador;
};

}  // namespace

TEST(Actualizaciones, DiceLoQueEsVerdadSegunComoSeInstalo) {
    const QString ruta = QStringLiteral("/usr/bin/zentu");
    const Caso casos[] = {
        {"copia sin paquete", std::nullopt, std::nullopt, true, I::copia, false},
        {"dpkg nombra otro archivo", QStringLiteral("zentu: /usr/bin/zentu-widgets\n"), std::nullopt, true, I::copia, false},
        {"paquete compilado aquí", QStringLiteral("zentu: /usr/bin/zentu\n"), QString::fromUtf8(kPoliticaLocal), true,
         I::paqueteLocal, false},
        {"paquete de un repositorio", QStringLiteral("zentu:amd64: /usr/bin/zentu\n"), QString::fromUtf8(kPoliticaRepositorio),
         true, I::deRepositorio, true},
        {"paquete de un repositorio, sin actualizador", QStringLiteral("zentu: /usr/bin/zentu\n"),
         QString::fromUtf8(kPoliticaRepositorio), false, I::deRepositorio, false},
        {"apt no contesta", QStringLiteral("zentu: /usr/bin/zentu\n"), std::nullopt, false, I::deRepositorio, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Actualizaciones a;
        a.programa = ruta;
        QStringList preguntas;
        a.consultar = [&c, &preguntas](QString programa, QStringList argumentos) -> QCoro::Task<std::optional<QString>> {
            preguntas << programa + ' ' + argumentos.join(' ');
            // The answer comes in a later turn, as a process's does.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            co_return programa == QLatin1String("dpkg-query") ? c.dpkg : c.politica;
        };
        a.buscarPrograma = [&c](const QString& p) {
            return c.hayActualizador && p == QLatin1String("gnome-software") ? QStringLiteral("/usr/bin/gnome-software")
                                                                            : QString();
        };
        QStringList lanzados;
        a.lanzar = [&lanzados](const QString& p, const QStringList& args) {
            lanzados << p + ' ' + args.join(' ');
            return true;
        };
        QStringList avisos;
        a.alAvisar = [&avisos](const QString& t) { avisos << t; };

        EXPECT_EQ(pruebas::esperar(a.instalacion()), c.esperada);
        EXPECT_EQ(preguntas.value(0), QStringLiteral("dpkg-query -S /usr/bin/zentu"));
        if (c.esperada != I::copia) {
            EXPECT_EQ(preguntas.value(1), QStringLiteral("apt-cache policy zentu"));
        }
        a.buscar();
        a.buscar();  // a second click while the first looks: nothing more
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !avisos.isEmpty() || !lanzados.isEmpty(); }));
        pruebas::girar(50);
        if (c.abreActualizador) {
            EXPECT_EQ(lanzados, QStringList{"/usr/bin/gnome-software --mode=updates"});
            EXPECT_TRUE(avisos.isEmpty());
        } else {
            EXPECT_TRUE(lanzados.isEmpty());
            EXPECT_EQ(avisos, QStringList{Actualizaciones::texto(c.esperada)});
        }
    }
    EXPECT_EQ(Actualizaciones::texto(I::deRepositorio), "Zentu AI se actualiza con los paquetes del sistema.");
    EXPECT_NE(Actualizaciones::texto(I::paqueteLocal), Actualizaciones::texto(I::copia));
}

// The island's notice holds the longer texts whole, wrapped inside the island's width, the island
// as tall as the notice asks.
TEST(Actualizaciones, ElAvisoCabeEnLaIsla) {
    for (const I como : {I::paqueteLocal, I::copia}) {
        EstadoVoz voz;
        voz.setVisible(true);
        voz.setQuieto(true);
        Pildora pildora(voz);
        pildora.setEsquema(Esquema::oscuro);
        voz.setAviso(Actualizaciones::texto(como));
        pildora.resize(pildora.sizeHint());
        const QImage imagen = pildora.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int izquierda = 320, derecha = -1, abajo = -1;
        for (int y = 50 + 56; y < imagen.height(); ++y)
            for (int x = 0; x < imagen.width(); ++x)
                if (qAlpha(imagen.pixel(x, y)) > 150) {
                    izquierda = std::min(izquierda, x);
                    derecha = std::max(derecha, x);
                    abajo = y;
                }
        EXPECT_GE(izquierda, 20);
        EXPECT_LE(derecha, 299);
        EXPECT_LT(abajo, imagen.height() - 1);  // not cut at the foot
        EXPECT_TRUE(imagen.save(pruebas::carpetaArtefactos("isla") +
                                (como == I::paqueteLocal ? "/aviso-actualizaciones-paquete.png" : "/aviso-actualizaciones-copia.png")));
    }
}

// The machine's own package tools: a file of a package is found in its database, a file of no
// package is a plain copy.
TEST(Actualizaciones, PreguntaALasHerramientasDelSistema) {
    if (!QFile::exists("/usr/bin/dpkg-query")) GTEST_SKIP() << "sin dpkg";
    Actualizaciones a;
    a.programa = QStringLiteral("/usr/bin/dpkg-query");
    EXPECT_NE(pruebas::esperar(a.instalacion()), I::copia);
    QTemporaryDir dir;
    QFile suelto(dir.path() + "/zentu");
    ASSERT_TRUE(suelto.open(QIODevice::WriteOnly));
    suelto.close();
    a.programa = suelto.fileName();
    EXPECT_EQ(pruebas::esperar(a.instalacion()), I::copia);
}

// Run by the package's test with the installed program: the package built on this computer is
// one that no repository offers.
TEST(Actualizaciones, ElPaqueteInstaladoEsDeEsteEquipo) {
    const QString instalado = qEnvironmentVariable("ZENTU_PROGRAMA_INSTALADO");
    if (instalado.isEmpty()) GTEST_SKIP() << "solo con el paquete instalado";
    Actualizaciones a;
    a.programa = instalado;
    EXPECT_EQ(pruebas::esperar(a.instalacion()), I::paqueteLocal);
}
