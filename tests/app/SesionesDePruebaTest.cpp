// The tests' own desktops (tests/comun/SesionCompositor) under mutter, KWin and GNOME Shell:
// what they started ends with them, when their start fails as well, and when their test process
// is killed with the desktop running (as one whose run's time is up is).
#include "comun/Ayudas.h"
#include "comun/ProcesosDePrueba.h"
#include "comun/SesionCompositor.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using pruebas::ProcesosDePrueba;
using pruebas::SesionCompositor;

// What a test's desktop leaves behind: nothing, however its start or its test ends.
class SesionesDePrueba : public ::testing::TestWithParam<SesionCompositor::Cual> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SesionCompositor::disponible(GetParam())) << SesionCompositor::nombre(GetParam());
    }
    // Starts a session whose start the test's own condition fails once everything is up; what ran
    // then, with the name of each program.
    static QList<QPair<qint64, QString>> arrancarYFallar(SesionCompositor& sesion) {
        QList<QPair<qint64, QString>> enMarcha;
        sesion.ademasListo = [&] {
            // An X client first: a compositor that starts its XWayland on demand has started it.
            sesion.x(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTED"});
            for (qint64 pid : sesion.procesos()) enMarcha.append({pid, ProcesosDePrueba::programaDe(pid)});
            return false;
        };
        EXPECT_FALSE(sesion.arrancar());
        return enMarcha;
    }
    static QStringList nombres(const QList<QPair<qint64, QString>>& procesos) {
        QStringList r;
        for (const auto& [pid, nombre] : procesos) r << nombre;
        return r;
    }
    // Those still running, waited for as they go.
    static QStringList quedan(const QList<QPair<qint64, QString>>& procesos) {
        QStringList r;
        pruebas::esperarHasta(
            [&] {
                r.clear();
                for (const auto& [pid, nombre] : procesos)
                    if (ProcesosDePrueba::vivo(pid) && ProcesosDePrueba::programaDe(pid) == nombre)
                        r << QStringLiteral("%1 (%2)").arg(nombre).arg(pid);
                return r.isEmpty();
            },
            10000);
        return r;
    }
};

// A start that fails ends, before it returns, everything it had started, and what those started
// (the compositor's XWayland): the session's owner may live on for the rest of the test run.
TEST_P(SesionesDePrueba, UnArranqueFallidoNoDejaNadaEnMarcha) {
    SesionCompositor sesion(GetParam());
    const auto enMarcha = arrancarYFallar(sesion);
    EXPECT_TRUE(nombres(enMarcha).contains("dbus-daemon")) << nombres(enMarcha).join(", ").toStdString();
    EXPECT_TRUE(nombres(enMarcha).contains("Xwayland")) << nombres(enMarcha).join(", ").toStdString();
    EXPECT_EQ(quedan(enMarcha), QStringList()) << sesion.registro().toStdString();
    EXPECT_TRUE(sesion.procesos().isEmpty());
}

// Not run by itself: the test process of the next test, which dies with its session running,
// as one killed when the run's time is up does, after writing what ran to the file it is given.
TEST_P(SesionesDePrueba, DISABLED_MuereConLaSesionEnMarcha) {
    SesionCompositor sesion(GetParam());
    ASSERT_TRUE(sesion.arrancar()) << sesion.registro().toStdString();
    sesion.x(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTED"});
    QFile lista(qEnvironmentVariable("ZENTU_LISTA_PROCESOS"));
    ASSERT_TRUE(lista.open(QIODevice::WriteOnly));
    for (qint64 pid : sesion.procesos())
        lista.write(QStringLiteral("%1 %2\n").arg(pid).arg(ProcesosDePrueba::programaDe(pid)).toUtf8());
    lista.close();
    ::kill(::getpid(), SIGKILL);
}

// The test process killed with its desktop running takes the whole desktop with it.
TEST_P(SesionesDePrueba, UnaPruebaQueMuereSeLlevaSuEscritorio) {
    QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("procesos"));
    QProcess hijo;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZENTU_LISTA_PROCESOS"), archivo);
    hijo.setProcessEnvironment(e);
    hijo.setProcessChannelMode(QProcess::ForwardedChannels);
    const std::string nombre = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    hijo.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=*/SesionesDePrueba.DISABLED_MuereConLaSesionEnMarcha/") +
                    QString::fromStdString(nombre.substr(nombre.rfind('/') + 1))});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return hijo.state() == QProcess::NotRunning; }, 240000));
    EXPECT_EQ(hijo.exitStatus(), QProcess::CrashExit);
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QPair<qint64, QString>> enMarcha;
    for (const QByteArray& linea : f.readAll().split('\n'))
        if (const qsizetype espacio = linea.indexOf(' '); espacio > 0)
            enMarcha.append({linea.left(espacio).toLongLong(), QString::fromUtf8(linea.mid(espacio + 1))});
    EXPECT_TRUE(nombres(enMarcha).contains("Xwayland")) << nombres(enMarcha).join(", ").toStdString();
    EXPECT_EQ(quedan(enMarcha), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Sesiones, SesionesDePrueba,
                         ::testing::Values(SesionCompositor::Cual::mutter, SesionCompositor::Cual::kwin,
                                           SesionCompositor::Cual::gnome),
                         [](const ::testing::TestParamInfo<SesionCompositor::Cual>& i) {
                             QString n = QString::fromLatin1(SesionCompositor::nombre(i.param));
                             return n.remove(u' ').toStdString();
                         });

}  // namespace
