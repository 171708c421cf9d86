// zentu-widgets: the desktop widgets of Zentu, drawn from the snapshot that the app writes.
#include "widgets/Anfitrion.h"

#include "plataforma/base/PlataformaQt.h"
#include "plataforma/ventanas/EscalaEscritorio.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Traducciones.h"
#include "plataforma/sesion/RecargaWidgets.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

int main(int argc, char** argv) {
    // At the desktop's scale, as the program's other windows.
    EscalaEscritorio::fijarAntesDeQt();
    // In a Wayland session through XWayland, where the widgets can stay below other windows.
    PlataformaQt::Argumentos conPlataforma(argc, argv);
    PlataformaQt::SinPuenteGtk sinPuenteGtk;
    QApplication app(conPlataforma.argc(), conPlataforma.argv());
    sinPuenteGtk.soltar();
    Traducciones::instalarQt();
    QApplication::setApplicationName(QStringLiteral("zentu-widgets"));
    QApplication::setApplicationDisplayName(QStringLiteral("Widgets de Zentu"));
    QApplication::setDesktopFileName(QStringLiteral("zentu-widgets"));
    // Every window carries it (_NET_WM_ICON), for the desktop's window lists.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icono/zentu-widgets.svg")));
    // The widgets live on the desktop: closing or hiding one never ends the host.
    QApplication::setQuitOnLastWindowClosed(false);
    // One host per session: a second one (the login start and a manual start) would put every
    // widget on the desktop twice.
    QString carpeta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (carpeta.isEmpty()) carpeta = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(carpeta);
    QLockFile cerrojo(carpeta + QStringLiteral("/zentu-widgets.lock"));
    cerrojo.setStaleLockTime(0);
    const bool irA = QCoreApplication::arguments().contains(QString::fromLatin1(RecargaWidgets::kIrALosWidgets));
    if (!cerrojo.tryLock(100)) {
        // Started to take the owner to the widgets: the running host does it.
        if (irA) RecargaWidgets::pedirTeclado();
        Registro::escribir(QStringLiteral("[widgets] ya hay un anfitrión de widgets en marcha"));
        return 0;
    }
    Anfitrion anfitrion;
    anfitrion.iniciar();
    RecargaWidgets::escucharTeclado(&anfitrion, [&anfitrion] { anfitrion.irALosWidgets(); });
    // Once the widgets are on the screen.
    if (irA) QTimer::singleShot(0, &anfitrion, [&anfitrion] { anfitrion.irALosWidgets(); });
    return app.exec();
}
