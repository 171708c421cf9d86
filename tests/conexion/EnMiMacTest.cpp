// File actions asked by the service, carried out in a temporary home folder against the stand-in
// service: each action's main path, the replies' texts, and hostile requests that must be
// refused without touching anything outside the destination.
#include "zentu/conexion/EnMiMac.h"

#include "comun/Ayudas.h"
#include "comun/Demo.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/sesion/Escritorio.h"
#include "plataforma/base/Registro.h"
#include "plataforma/base/Reloj.h"
#include "zentu/conexion/Enlazar.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <sys/stat.h>
#include <memory>

namespace {

// All test files live under the folder named by ZENTU_CASA_PRUEBA. casa is the fake home inside
// it, so arbol, which walks the whole root, also sees siblings of the home such as compartida and
// xdg-sistema.
QString raiz() { return qEnvironmentVariable("ZENTU_CASA_PRUEBA"); }
QString casa() { return raiz() + QStringLiteral("/casa"); }

// HOME and the XDG user folders must be in place before the component first looks them up.
// Downloads and Documents get Spanish names, as xdg-user-dirs gives them on a Spanish desktop.
class CasaTemporal : public ::testing::Environment {
public:
    // user-dirs.dirs goes into XDG_CONFIG_HOME, which must already be set and writable, and $HOME
    // in it refers to the replaced home. Desktop and Pictures are not listed, so they keep their
    // default names, which is why the tests expect casa()/Desktop and casa()/Pictures.
    void SetUp() override {
        QDir().mkpath(casa());
        qputenv("HOME", casa().toUtf8());
        QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    }
};
// Registering during static initialisation hands the environment to GoogleTest, which owns it and
// runs its SetUp once before the first test.
const auto* const entorno = ::testing::AddGlobalTestEnvironment(new CasaTemporal);

// Records what would have been handed to the desktop instead of launching anything.
class EscritorioFalso : public Escritorio {
public:
    // Reports through the callback at once. The call is recorded even when nadaAbre makes it fail,
    // so a test can see that the desktop was asked and still refused.
    void abrirArchivo(const QString& ruta, QObject*, std::function<void(bool)> listo) override {
        listo(anotar("archivo", ruta) && !nadaAbre);
    }
    // anotar always returns true, so opening a URL and showing a file in its folder always succeed
    // here.
    bool abrirUrl(const QUrl& url) override { return anotar("url", url.toString()); }
    bool mostrarEnCarpeta(const QString& ruta) override { return anotar("mostrar", ruta); }

    // Atomic because whatever thread calls the desktop reads it while the test writes it.
    std::atomic<bool> nadaAbre{false};  // no application opens files

    // Returns a copy taken under the lock; each entry reads as the kind, a space and the value,
    // e.g. «mostrar» followed by the shown path.
    QStringList llamadas() {
        QMutexLocker l(&m_);
        return llamadas_;
    }
    // Clears the record, so later checks see only calls made after this point.
    void olvidar() {
        QMutexLocker l(&m_);
        llamadas_.clear();
    }

private:
    bool anotar(const char* que, const QString& valor) {
        QMutexLocker l(&m_);
        llamadas_ << QLatin1String(que) + QLatin1Char(' ') + valor;
        return true;
    }
    QMutex m_;
    QStringList llamadas_;
};

// Every file and folder under the test root, with sizes, to show that nothing else changed.
QStringList arbol() {
    QStringList lista;
    // Hidden and system entries are included, so dot files such as .bashrc are covered.
    QDirIterator it(raiz(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Folders get size -1, so an empty file and a folder at the same path never compare equal;
        // sorting makes the order of the walk irrelevant.
        lista << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().isDir() ? -1 : it.fileInfo().size());
    }
    lista.sort();
    return lista;
}

void escribir(const QString& ruta, const QByteArray& datos) {
    // Creates the parent folders first. A failed open ends only this helper, not the calling test,
    // as with any ASSERT in a void helper.
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(datos);
}

QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    // A missing or unreadable file yields a marker text, so comparing it with any expected content
    // fails instead of matching an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

// Request body for mover and copiar, which name a source to find and a destination folder.
QJsonObject llevar_(const char* accion, const QString& origen, const QString& destino) {
    return QJsonObject{{"accion", accion}, {"origen", origen}, {"destino", destino}};
}
// Handler replies take one of these two shapes: ok false with an error text, or ok true with the
// resulting path or URL.
QJsonObject falla(const QString& texto) { return QJsonObject{{"ok", false}, {"error", texto}}; }
QJsonObject bien(const QString& ruta) { return QJsonObject{{"ok", true}, {"ruta", ruta}}; }

class EnMiMacTest : public ::testing::Test {
protected:
    // One scripted service serves the whole suite; it is started once here and deleted after the
    // last test.
    static void SetUpTestSuite() {
        servicio_ = new ServicioSimulado();
        ASSERT_TRUE(servicio_->arrancar());
    }
    static void TearDownTestSuite() {
        delete servicio_;
        servicio_ = nullptr;
    }

    void SetUp() override {
        // Each test checks that the shared service still runs, then empties the home but keeps the
        // home folder itself, removes the open-files cache and recreates the four standard
        // folders.
        ASSERT_TRUE(servicio_->enMarcha());
        for (const QString& sub : QDir(casa()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFileInfo info(casa() + QLatin1Char('/') + sub);
            if (info.isDir()) QDir(info.filePath()).removeRecursively(); else QFile::remove(info.filePath());
        }
        QDir(EnMiMac::cache()).removeRecursively();
        for (const char* c : {"Descargas", "Documentos", "Desktop", "Pictures"}) QDir(casa()).mkpath(QLatin1String(c));
        // Recorded requests and the desktop fake are reset, so each test counts only its own
        // calls.
        servicio_->olvidarPeticiones();
        Escritorio::usar(&escritorio_);
        // Mail and name are left empty; these tests exercise only the URL and token.
        const Cuenta cuenta{servicio_->url(), QStringLiteral("token-bueno"), {}, {}};
        // The channel is built first because EnMiMac is built from it; TearDown destroys them in
        // reverse order and then drops the fake desktop.
        canal_ = std::make_unique<CanalEnVivo>(cuenta, reloj_);
        mac_ = std::make_unique<EnMiMac>(cuenta, *canal_);
    }
    void TearDown() override {
        mac_.reset();
        canal_.reset();
        Escritorio::usar(nullptr);
    }

    // Sends one request through the handler and waits for its reply.
    QJsonObject pedir(std::optional<QJsonValue> datos) {
        // The result and its mutex are shared with the callback, so a reply that arrives after the
        // 20 s wait has given up still writes into live objects.
        auto respuesta = std::make_shared<std::optional<QJsonObject>>();
        auto mutex = std::make_shared<QMutex>();
        mac_->atender(std::move(datos), [respuesta, mutex](QJsonObject r) {
            QMutexLocker l(mutex.get());
            *respuesta = std::move(r);
        });
        const bool llego = pruebas::esperarHasta([&] {
            QMutexLocker l(mutex.get());
            return respuesta->has_value();
        }, 20000);
        // A sentinel equal to no bien or falla reply, so a missing answer shows up as a plain
        // mismatch.
        if (!llego) return QJsonObject{{"sin", "respuesta"}};
        pruebas::girar(30);  // let the queued desktop calls run
        return **respuesta;
    }

    static ServicioSimulado* servicio_;
    EscritorioFalso escritorio_;
    RelojVirtual reloj_;
    std::unique_ptr<CanalEnVivo> canal_;  // not connected unless a test connects it
    std::unique_ptr<EnMiMac> mac_;
};
ServicioSimulado* EnMiMacTest::servicio_ = nullptr;

// ---------------------------------------------------------------- folders, names, search

TEST_F(EnMiMacTest, LosAliasVanALasCarpetasXdgDelDueno) {
    // Aliases are matched after trimming and regardless of case, in Spanish and English, and «Mis
    // Documentos» is accepted too. Each alias resolves through the XDG user folders, so Descargas
    // and Documentos map to the names written in user-dirs.dirs.
    const struct {
        const char* destino;
        QString carpeta;
    } casos[] = {
        {"Descargas", casa() + "/Descargas"},   {"downloads", casa() + "/Descargas"},
        {"  Documentos\n", casa() + "/Documentos"}, {"Mis Documentos", casa() + "/Documentos"},
        {"Escritorio", casa() + "/Desktop"},    {"Imágenes", casa() + "/Pictures"},
        {"imagenes", casa() + "/Pictures"},     {"FOTOS", casa() + "/Pictures"},
    };
    for (const auto& c : casos) EXPECT_EQ(EnMiMac::carpeta(QString::fromUtf8(c.destino)), c.carpeta) << c.destino;

    // A bare name that exists as a folder on the desktop resolves there. A relative path found
    // nowhere is created under Documentos, and a ~ path is created under the home.
    QDir(casa()).mkpath("Desktop/Proyectos");
    EXPECT_EQ(EnMiMac::carpeta("Proyectos"), casa() + "/Desktop/Proyectos");
    EXPECT_EQ(EnMiMac::carpeta("Clientes/2026"), casa() + "/Documentos/Clientes/2026");
    EXPECT_TRUE(QFileInfo(casa() + "/Documentos/Clientes/2026").isDir());
    EXPECT_EQ(EnMiMac::carpeta("~/a/b/c"), casa() + "/a/b/c");
    EXPECT_TRUE(QFileInfo(casa() + "/a/b/c").isDir());
    // A blank destination names no folder, so it throws instead of falling back to one.
    EXPECT_THROW(EnMiMac::carpeta(" \n"), FalloZentu);
}

TEST_F(EnMiMacTest, NombresLibresYBusquedaDelOrigen) {
    const QString factura = casa() + "/Descargas/factura.pdf";
    // libre returns the path unchanged while it is free. Otherwise it inserts « 2», « 3» and so on
    // before the extension; a name without an extension gets the number at its end.
    EXPECT_EQ(EnMiMac::libre(factura), factura);
    escribir(factura, "1");
    EXPECT_EQ(EnMiMac::libre(factura), casa() + "/Descargas/factura 2.pdf");
    escribir(casa() + "/Descargas/factura 2.pdf", "2");
    EXPECT_EQ(EnMiMac::libre(factura), casa() + "/Descargas/factura 3.pdf");
    escribir(casa() + "/Descargas/notas", "n");
    EXPECT_EQ(EnMiMac::libre(casa() + "/Descargas/notas"), casa() + "/Descargas/notas 2");

    escribir(casa() + "/Descargas/Informe.PDF", "viejo");
    // encontrar matches the name without its extension, regardless of case, across the user
    // folders.
    EXPECT_EQ(EnMiMac::encontrar("informe"), casa() + "/Descargas/Informe.PDF");
    escribir(casa() + "/Documentos/informe.docx", "nuevo");
    QFile nuevo(casa() + "/Documentos/informe.docx");
    ASSERT_TRUE(nuevo.open(QIODevice::ReadWrite));
    // The second file is dated a minute ahead, so it is the newer one however fast the two were
    // written; with two matches, the most recently modified one wins.
    nuevo.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime);
    nuevo.close();
    // Surrounding spaces are trimmed. A ~ path is taken as that exact file, and a name or absolute
    // path that does not exist gives no value.
    EXPECT_EQ(EnMiMac::encontrar(" informe "), casa() + "/Documentos/informe.docx");
    EXPECT_EQ(EnMiMac::encontrar("~/Descargas/notas"), casa() + "/Descargas/notas");
    EXPECT_EQ(EnMiMac::encontrar("nada"), std::nullopt);
    EXPECT_EQ(EnMiMac::encontrar("/no/existe"), std::nullopt);
}

// ---------------------------------------------------------------- each action

TEST_F(EnMiMacTest, GuardarDescargaEnDescargasConNombreLibre) {
    // Paths in replies are shortened with ~ for the home. A second save under the same name gets
    // the next free name instead of replacing the first, and the desktop is asked to show the
    // saved file.
    servicio_->ponerArchivo("f1", "primera");
    servicio_->ponerArchivo("f2", "segunda");
    EXPECT_EQ(pedir(QJsonObject{{"accion", "guardar"}, {"id", "f1"}, {"nombre", "factura.pdf"}}),
              bien("~/Descargas/factura.pdf"));
    EXPECT_EQ(pedir(QJsonObject{{"accion", "guardar"}, {"id", "f2"}, {"nombre", "factura.pdf"}}),
              bien("~/Descargas/factura 2.pdf"));
    EXPECT_EQ(leer(casa() + "/Descargas/factura.pdf"), "primera");
    EXPECT_EQ(leer(casa() + "/Descargas/factura 2.pdf"), "segunda");
    EXPECT_TRUE(escritorio_.llamadas().contains("mostrar " + casa() + "/Descargas/factura 2.pdf"));

    // Only the bearer token goes with the download, to the path of that one file.
    const QJsonArray peticiones = servicio_->peticiones();
    ASSERT_EQ(peticiones.size(), 2);
    const QJsonObject primera = peticiones[0].toObject();
    EXPECT_EQ(primera["metodo"].toString(), "GET");
    EXPECT_EQ(primera["ruta"].toString(), "/api/files/download/f1");
    const QJsonObject cabeceras = primera["cabeceras"].toObject();
    EXPECT_EQ(cabeceras["authorization"].toString(), "Bearer token-bueno");
    // The download carries the bearer token but not the client tag that API::pedir adds to REST
    // calls.
    EXPECT_FALSE(cabeceras.contains("x-zentu-cliente"));

    // Into a named folder, and with the file names the folder already holds left alone.
    servicio_->ponerArchivo("f3", "tercera");
    // «fotos» is one of the aliases of the pictures folder.
    EXPECT_EQ(pedir(QJsonObject{{"accion", "guardar"}, {"id", "f3"}, {"nombre", "plano.png"}, {"destino", "fotos"}}),
              bien("~/Pictures/plano.png"));
    EXPECT_EQ(leer(casa() + "/Pictures/plano.png"), "tercera");
    // The download and the file work run off the main thread, and the reply is given from there.
    servicio_->ponerArchivo("f4", "cuarta");
    // The callback records the thread it runs on; the reply must come from a worker thread, not
    // from the application's main thread.
    std::atomic<QThread*> hilo{nullptr};
    mac_->atender(QJsonObject{{"accion", "guardar"}, {"id", "f4"}, {"nombre", "hilo.txt"}},
                  [&hilo](QJsonObject) { hilo = QThread::currentThread(); });
    ASSERT_TRUE(pruebas::esperarHasta([&] { return hilo.load() != nullptr; }, 10000));
    EXPECT_NE(hilo.load(), qApp->thread());
    // Removed so that the count below sees only the two factura files.
    QFile::remove(casa() + "/Descargas/hilo.txt");

    // No hidden leftovers of the downloads.
    EXPECT_EQ(QDir(casa() + "/Descargas").entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(EnMiMacTest, AbrirReemplazaLaCopiaDeLaCacheYLaAbre) {
    // abrir always writes a given name to the same cache path, replacing the earlier copy instead
    // of picking a free name, then hands the file to the desktop.
    servicio_->ponerArchivo("a1", "uno");
    servicio_->ponerArchivo("a2", "dos");
    const QString ruta = EnMiMac::cache() + "/menu.pdf";
    // The cache lives in Zentu/abiertos under XDG_CACHE_HOME.
    EXPECT_EQ(ruta, qEnvironmentVariable("XDG_CACHE_HOME") + "/Zentu/abiertos/menu.pdf");
    EXPECT_EQ(pedir(QJsonObject{{"accion", "abrir"}, {"id", "a1"}, {"nombre", "menu.pdf"}}), bien(ruta));
    EXPECT_EQ(pedir(QJsonObject{{"accion", "abrir"}, {"id", "a2"}, {"nombre", "menu.pdf"}}), bien(ruta));
    // Only one file remains, holding the second content, and the desktop was asked to open it
    // twice.
    EXPECT_EQ(QDir(EnMiMac::cache()).entryList(QDir::Files | QDir::Hidden), QStringList{"menu.pdf"});
    EXPECT_EQ(leer(ruta), "dos");
    EXPECT_EQ(escritorio_.llamadas(), (QStringList{"archivo " + ruta, "archivo " + ruta}));
    // The cache folder must not be readable by group or others.
    EXPECT_EQ(QFileInfo(EnMiMac::cache()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(EnMiMacTest, UrlAbreSoloDireccionesWeb) {
    // Only http and https addresses are opened. A host.docker.internal host is rewritten to
    // localhost, and the reply reports the address actually opened.
    EXPECT_EQ(pedir(QJsonObject{{"accion", "url"}, {"url", "https://zentu.ai/panel?x=1"}}),
              bien("https://zentu.ai/panel?x=1"));
    EXPECT_EQ(pedir(QJsonObject{{"accion", "url"}, {"url", "http://host.docker.internal:3000/a"}}),
              bien("http://localhost:3000/a"));
    EXPECT_EQ(escritorio_.llamadas(),
              (QStringList{"url https://zentu.ai/panel?x=1", "url http://localhost:3000/a"}));
    escritorio_.olvidar();
    // Refused: other schemes, text that is not an address, a scheme with no host, a non-string
    // value and a missing field; none of them reaches the desktop.
    for (const QJsonValue& malo : {QJsonValue("file:///etc/passwd"), QJsonValue("javascript:alert(1)"),
                                  QJsonValue("ssh://servidor"), QJsonValue("no es una dirección"),
                                  QJsonValue("http://"), QJsonValue(5), QJsonValue()}) {
        QJsonObject pedido{{"accion", "url"}};
        // For the null entry, the url field is left out of the request.
        if (!malo.isNull()) pedido["url"] = malo;
        EXPECT_EQ(pedir(pedido), falla("dirección no válida")) << malo.toString().toStdString();
    }
    EXPECT_TRUE(escritorio_.llamadas().isEmpty());
}

TEST_F(EnMiMacTest, MoverYCopiar) {
    escribir(casa() + "/Descargas/contrato.pdf", "contrato");
    escribir(casa() + "/Desktop/foto.jpg", "foto");

    // Moving into the folder it is in gives it the next free name instead of failing.
    EXPECT_EQ(pedir(QJsonObject{{"accion", "mover"}, {"origen", "contrato"}, {"destino", "Descargas"}}),
              bien("~/Descargas/contrato 2.pdf"));
    // Moving into the folder the file is already in leaves nothing under the old name.
    EXPECT_FALSE(QFile::exists(casa() + "/Descargas/contrato.pdf"));
    EXPECT_EQ(leer(casa() + "/Descargas/contrato 2.pdf"), "contrato");

    // «foto.jpg» is found on the desktop. Copying leaves the original in place, and «Clientes»,
    // which exists nowhere, is created under Documentos.
    EXPECT_EQ(pedir(QJsonObject{{"accion", "copiar"}, {"origen", "foto.jpg"}, {"destino", "Clientes"}}),
              bien("~/Documentos/Clientes/foto.jpg"));
    EXPECT_EQ(leer(casa() + "/Desktop/foto.jpg"), "foto");
    EXPECT_EQ(leer(casa() + "/Documentos/Clientes/foto.jpg"), "foto");
    EXPECT_TRUE(escritorio_.llamadas().contains("mostrar " + casa() + "/Documentos/Clientes/foto.jpg"));

    // A folder is copied whole, links as links.
    escribir(casa() + "/Documentos/Obra/planos/a.txt", "a");
    // The link target is relative, so the copied link still points at the copied a.txt;
    // symLinkTarget resolves it inside the backup, not in the original folder.
    QFile::link("a.txt", casa() + "/Documentos/Obra/planos/enlace");
    EXPECT_EQ(pedir(QJsonObject{{"accion", "copiar"}, {"origen", "~/Documentos/Obra"}, {"destino", "~/Respaldo"}}),
              bien("~/Respaldo/Obra"));
    EXPECT_EQ(leer(casa() + "/Respaldo/Obra/planos/a.txt"), "a");
    EXPECT_EQ(QFileInfo(casa() + "/Respaldo/Obra/planos/enlace").symLinkTarget(), casa() + "/Respaldo/Obra/planos/a.txt");

    // A source that cannot be found is reported with the name asked and the three folders
    // searched; a missing origen is quoted as empty.
    EXPECT_EQ(pedir(QJsonObject{{"accion", "mover"}, {"origen", "/tmp/no-hay-tal-cosa"}, {"destino", "Descargas"}}),
              falla("no encontré «/tmp/no-hay-tal-cosa» en este equipo (busqué en Descargas, Escritorio y "
                    "Documentos)"));
    EXPECT_EQ(pedir(QJsonObject{{"accion", "copiar"}, {"destino", "Descargas"}}),
              falla("no encontré «» en este equipo (busqué en Descargas, Escritorio y Documentos)"));
    EXPECT_EQ(pedir(QJsonObject{{"accion", "copiar"}, {"origen", "foto"}}), falla("falta la carpeta de destino"));
}

TEST_F(EnMiMacTest, RespuestasDeFallo) {
    // Every row is refused with its message, changes no file and never reaches alHacer. Data that
    // is not an object counts as an empty request. An unknown action, even one differing only in
    // case, is echoed back, and a non-string action is echoed as empty. A missing id or a
    // non-string name gives «falta el archivo». A download the service does not have reports its
    // HTTP status.
    servicio_->ponerArchivo("f", "x");
    const struct {
        std::optional<QJsonValue> datos;
        QString error;
    } casos[] = {
        {std::nullopt, "pedido vacío"},
        {QJsonValue("abrir"), "pedido vacío"},
        {QJsonArray{"abrir"}, "pedido vacío"},
        {QJsonObject{{"accion", "borrar"}}, "no sé hacer «borrar»"},
        {QJsonObject{{"accion", "Abrir"}, {"id", "f"}, {"nombre", "a"}}, "no sé hacer «Abrir»"},
        {QJsonObject{}, "no sé hacer «»"},
        {QJsonObject{{"accion", 3}}, "no sé hacer «»"},
        {QJsonObject{{"accion", "abrir"}, {"nombre", "a.pdf"}}, "falta el archivo"},
        {QJsonObject{{"accion", "guardar"}, {"id", "f"}, {"nombre", 7}}, "falta el archivo"},
        {QJsonObject{{"accion", "guardar"}, {"id", "no-existe"}, {"nombre", "a.pdf"}},
         "el servidor no dio el archivo (404)"},
        {QJsonObject{{"accion", "guardar"}, {"id", "f"}, {"nombre", "a.pdf"}, {"destino", "  "}},
         "falta la carpeta de destino"},
    };
    std::atomic<int> hechos{0};
    // alHacer must run on the main thread, and only for actions that succeed.
    mac_->alHacer = [&] {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++hechos;
    };
    QStringList registro;
    QMutex m;
    // Guarded by a mutex because handler work runs off the main thread, as the save test shows.
    Registro::observar([&](const QString& linea) {
        QMutexLocker l(&m);
        registro << linea;
    });
    const QStringList antes = arbol();
    for (const auto& c : casos) {
        EXPECT_EQ(pedir(c.datos), falla(c.error)) << c.error.toStdString();
    }
    Registro::observar({});
    EXPECT_EQ(arbol(), antes);
    EXPECT_EQ(hechos, 0);
    // Unknown actions are logged by name and failures with their message, but an empty request is
    // not logged as a failure.
    EXPECT_TRUE(registro.contains("[mac] acción pedida: borrar"));
    EXPECT_TRUE(registro.contains("[mac] no se pudo: el servidor no dio el archivo (404)"));
    EXPECT_FALSE(registro.contains("[mac] no se pudo: pedido vacío"));

    // A successful save afterwards shows that the hook does fire, exactly once.
    EXPECT_EQ(pedir(QJsonObject{{"accion", "guardar"}, {"id", "f"}, {"nombre", "a.pdf"}}), bien("~/Descargas/a.pdf"));
    EXPECT_EQ(hechos, 1);
}

// ---------------------------------------------------------------- hostile requests

TEST_F(EnMiMacTest, NombresHostilesNoSalenDeLaCarpeta) {
    // Each name is refused for both guardar and abrir before anything is downloaded: no request
    // reaches the service, ~/nueva/sub is not created, and the existing .bashrc keeps its content.
    // The names cover empty and blank names, the dot entries, climbing out with .., an absolute
    // path and an embedded NUL.
    servicio_->ponerArchivo("f", "malicioso");
    escribir(casa() + "/.bashrc", "mio");
    const QStringList antes = arbol();
    for (const QString& nombre : {QString(""), QString("  "), QString("."), QString(".."), QString("a/../../b"),
                                  QString("../.bashrc"), QString("/etc/passwd"), QString("x") + QChar(0) + "y"}) {
        for (const char* accion : {"guardar", "abrir"}) {
            EXPECT_EQ(pedir(QJsonObject{{"accion", accion}, {"id", "f"}, {"nombre", nombre}, {"destino", "~/nueva/sub"}}),
                      falla("nombre de archivo no válido"))
                << accion << " " << nombre.toStdString();
        }
    }
    EXPECT_EQ(arbol(), antes);
    EXPECT_EQ(leer(casa() + "/.bashrc"), "mio");
    EXPECT_EQ(servicio_->peticiones().size(), 0);
}

TEST_F(EnMiMacTest, ElIdEsUnSoloTramoDeLaRuta) {
    // Ids that would climb out of the download path or add a query travel escaped, as one
    // segment, and name exactly that file.
    const struct {
        QString id;
        QString ruta;
    } casos[] = {
        {"../../api/dudas/canal", "/api/files/download/..%2F..%2Fapi%2Fdudas%2Fcanal"},
        {"x?token=1#y", "/api/files/download/x%3Ftoken%3D1%23y"},
        {"a b/ñ", "/api/files/download/a%20b%2F%C3%B1"},
    };
    int n = 0;
    for (const auto& c : casos) {
        // The service stores the file under the raw id, so it is found only if the escaped segment
        // decodes back to that same id.
        servicio_->ponerArchivo(c.id, c.id.toUtf8());
        servicio_->olvidarPeticiones();
        // Each row gets its own file name, so libre never renames and the reply path is known in
        // advance.
        const QString nombre = QStringLiteral("d%1.txt").arg(++n);
        EXPECT_EQ(pedir(QJsonObject{{"accion", "guardar"}, {"id", c.id}, {"nombre", nombre}}),
                  bien("~/Descargas/" + nombre));
        EXPECT_EQ(leer(casa() + "/Descargas/" + nombre), c.id.toUtf8());
        const QJsonArray p = servicio_->peticiones();
        ASSERT_EQ(p.size(), 1);
        // Slash, question mark, equals, hash and space are percent-escaped, ñ goes as its UTF-8
        // bytes, and the query stays empty, so nothing in the id leaves the last path segment.
        EXPECT_EQ(p[0].toObject()["ruta"].toString(), c.ruta);
        EXPECT_EQ(p[0].toObject()["consulta"].toString(), "");
    }
    servicio_->olvidarPeticiones();
    // Ids that cannot form a single segment are refused before any request is made.
    for (const QString& id : {QString(""), QString("."), QString(".."), QString("a") + QChar(0)}) {
        EXPECT_EQ(pedir(QJsonObject{{"accion", "guardar"}, {"id", id}, {"nombre", "x.txt"}}), falla("falta el archivo"));
    }
    EXPECT_EQ(servicio_->peticiones().size(), 0);
}

TEST_F(EnMiMacTest, OrigenesPeligrososSeRechazan) {
    // Each case is refused with its message, and no file changes. The home, the root, and paths
    // that reach them through .. are never moved or copied. The destination may not lie inside the
    // source, even when the source is found by bare name. A NUL in the source does not cut the
    // name: it is not found and is quoted with U+FFFD in place of the NUL. A NUL in the
    // destination makes it invalid.
    escribir(casa() + "/Documentos/Proyecto/plan.txt", "plan");
    escribir(casa() + "/Descargas/a.txt", "a");
    const QStringList antes = arbol();
    // %1 is the source exactly as asked, not the resolved path.
    const QString raizOCasa = "no muevo ni copio «%1»: es la raíz o tu carpeta personal";
    const struct {
        const char* accion;
        QString origen;
        QString destino;
        QString error;
    } casos[] = {
        {"mover", "~", "Descargas", raizOCasa.arg("~")},
        {"copiar", "~/", "/tmp/zentu-nunca", raizOCasa.arg("~/")},
        {"mover", "/", "Descargas", raizOCasa.arg("/")},
        {"copiar", "~/..", "Respaldo", raizOCasa.arg("~/..")},
        {"mover", casa() + "/Documentos/..", "Respaldo", raizOCasa.arg(casa() + "/Documentos/..")},
        {"copiar", "~/Documentos/Proyecto", "~/Documentos/Proyecto/copia",
         "la carpeta de destino está dentro de «~/Documentos/Proyecto»"},
        {"mover", "Proyecto", "~/Documentos/Proyecto", "la carpeta de destino está dentro de «Proyecto»"},
        {"copiar", "~/Documentos", "Documentos/Proyecto/x", "la carpeta de destino está dentro de «~/Documentos»"},
        {"copiar", QString("a") + QChar(0) + "/../a.txt", "Respaldo",
         QString("no encontré «a") + QChar(0xFFFD) +
             "/../a.txt» en este equipo (busqué en Descargas, Escritorio y Documentos)"},
        {"copiar", "a.txt", QString("Res") + QChar(0) + "/x", "carpeta de destino no válida"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(pedir(QJsonObject{{"accion", c.accion}, {"origen", c.origen}, {"destino", c.destino}}),
                  falla(c.error))
            << c.accion << " " << c.origen.toStdString();
    }
    EXPECT_EQ(arbol(), antes);
    // The destination outside the test root must not have been created either.
    EXPECT_FALSE(QFile::exists("/tmp/zentu-nunca"));
}

// Nothing the service asks for lands where the desktop, the session or a shell runs what it finds,
// whichever way the place is named (aliases, "..", a link to it or to a folder above it).
TEST_F(EnMiMacTest, NadaVaDondeSeEjecuta) {
    // The served file is a shell line, the kind of content that would run if saved into any of
    // these places.
    servicio_->ponerArchivo("f", "echo hola");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString sistema = raiz() + "/xdg-sistema";
    QDir().mkpath(sistema + "/autostart");
    // The first config dir does not exist, so the check must go on to the second one and still
    // refuse its autostart folder.
    qputenv("XDG_CONFIG_DIRS", (raiz() + "/no-hay:" + sistema).toUtf8());
    QDir().mkpath(casa() + "/.config/autostart");
    QDir().mkpath(config + "/autostart");
    escribir(casa() + "/.bashrc", "mio");
    escribir(casa() + "/.profile", "mio");
    escribir(casa() + "/Descargas/guion.sh", "#!/bin/sh");
    QFile::setPermissions(casa() + "/Descargas/guion.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    escribir(casa() + "/Descargas/lanzador.desktop", "[Desktop Entry]");
    escribir(casa() + "/Descargas/systemd/user/espia.service", "[Service]");
    escribir(casa() + "/Descargas/.local/bin/ls", "#!/bin/sh");
    // atajo links to the autostart folder and conf to the whole config folder, so these names
    // reach forbidden places only through links.
    QFile::link(casa() + "/.config/autostart", casa() + "/Documentos/atajo");
    QFile::link(casa() + "/.config", casa() + "/Documentos/conf");

    const QString inicio = "el escritorio ejecuta lo que hay ahí al iniciar la sesión";
    const QString consola = "la consola o la sesión lo ejecutan al empezar";
    const QString ordenes = "lo que hay ahí se ejecuta como una orden";
    const QString servicios = "lo que hay ahí se ejecuta como un servicio de la sesión";
    const QString lanzador = "un lanzador del escritorio puede ejecutar programas";
    // Each refusal names the resolved destination, shortened with ~, and says why the place is
    // forbidden.
    const auto no = [](const QString& donde, const QString& porQue) { return "no escribo en «" + donde + "»: " + porQue; };
    const auto guardar = [](const QString& destino, const QString& nombre) {
        return QJsonObject{{"accion", "guardar"}, {"id", "f"}, {"nombre", nombre}, {"destino", destino}};
    };
    // The cases cover autostart under the user's or any system config dir, reached directly, by
    // naming autostart as the file, through .. or through either link. They also cover shell and
    // session start files and folders, command folders, user service folders, and .desktop
    // launchers by extension regardless of case, even when abrir would write one into the cache.
    // For mover and copiar, the checked path is built from the found source, so a folder whose
    // contents would land in such a place is refused; moving ~/.profile away is refused too.
    const struct {
        QJsonObject pedido;
        QString error;
    } casos[] = {
        {guardar("~/.config/autostart", "arranque"), no("~/.config/autostart/arranque", inicio)},
        {guardar(config + "/autostart", "arranque"), no(config + "/autostart/arranque", inicio)},
        {guardar(sistema + "/autostart", "arranque"), no(sistema + "/autostart/arranque", inicio)},
        {guardar("~/.config", "autostart"), no("~/.config/autostart", inicio)},
        {guardar("~/Documentos/../.config/autostart", "a"), no("~/.config/autostart/a", inicio)},
        {guardar("~/Documentos/atajo", "a"), no("~/.config/autostart/a", inicio)},
        {guardar("~/Documentos/conf/autostart/nueva", "a"), no("~/.config/autostart/nueva/a", inicio)},
        {guardar("~/.config/plasma-workspace/env", "a.sh"), no("~/.config/plasma-workspace/env/a.sh", inicio)},
        {guardar("~", ".bash_aliases"), no("~/.bash_aliases", consola)},
        {guardar("~", ".bashrc"), no("~/.bashrc", consola)},
        {guardar("~/", ".zshenv"), no("~/.zshenv", consola)},
        {guardar("~", ".xsessionrc"), no("~/.xsessionrc", consola)},
        {guardar("~", ".pam_environment"), no("~/.pam_environment", consola)},
        {guardar("~/.config/fish/conf.d", "a.fish"), no("~/.config/fish/conf.d/a.fish", consola)},
        {guardar(config + "/environment.d", "a.conf"), no(config + "/environment.d/a.conf", consola)},
        {guardar("~/.local/bin", "ls"), no("~/.local/bin/ls", ordenes)},
        {guardar("~/bin", "git"), no("~/bin/git", ordenes)},
        {guardar("~/.config/systemd/user", "a.service"), no("~/.config/systemd/user/a.service", servicios)},
        {guardar("~/.local/share/systemd/user", "a.timer"), no("~/.local/share/systemd/user/a.timer", servicios)},
        {guardar("Descargas", "Lanzador.DESKTOP"), no("~/Descargas/Lanzador.DESKTOP", lanzador)},
        {QJsonObject{{"accion", "abrir"}, {"id", "f"}, {"nombre", "a.desktop"}},
         no(EnMiMac::cache() + "/a.desktop", lanzador)},
        {llevar_("copiar", "guion.sh", "~/.local/bin"), no("~/.local/bin/guion.sh", ordenes)},
        {llevar_("mover", "guion", "~/Documentos/../bin"), no("~/bin/guion.sh", ordenes)},
        {llevar_("copiar", "lanzador", "Documentos"), no("~/Documentos/lanzador.desktop", lanzador)},
        {llevar_("mover", "systemd", "~/.config"), no("~/.config/systemd/user", servicios)},
        {llevar_("copiar", ".local", "~/Documentos/.."), no("~/.local/bin", ordenes)},
        {llevar_("mover", "~/.profile", "Documentos"), no("~/.profile", consola)},
    };
    const QStringList antes = arbol();
    for (const auto& c : casos) {
        EXPECT_EQ(pedir(c.pedido), falla(c.error)) << QJsonDocument(c.pedido).toJson().toStdString();
    }
    EXPECT_EQ(arbol(), antes);
    EXPECT_EQ(servicio_->peticiones().size(), 0);  // refused before anything is fetched

    // Names that only look alike still go where they were asked to.
    const struct {
        QJsonObject pedido;
        QString ruta;
    } bienes[] = {
        {guardar("~/.config/notas", "autostart"), "~/.config/notas/autostart"},
        {guardar("~/Documentos/bin", "bashrc.txt"), "~/Documentos/bin/bashrc.txt"},
        {guardar("~", ".bashrc.bak"), "~/.bashrc.bak"},
        {guardar("~", "desktop"), "~/desktop"},
        {llevar_("copiar", "~/.bashrc", "Documentos"), "~/Documentos/.bashrc"},
    };
    // Matching is on whole places, not substrings, so all of these are accepted: a folder under
    // ~/.config other than autostart, a bin below Documentos, a .bashrc backup, a file named
    // desktop, and a copy of .bashrc into Documentos.
    for (const auto& c : bienes) {
        EXPECT_EQ(pedir(c.pedido), bien(c.ruta)) << c.ruta.toStdString();
    }
    // XDG_CONFIG_DIRS was set only for this test and is removed so later tests see the default.
    qunsetenv("XDG_CONFIG_DIRS");
}

// A file keeps its privacy wherever it is moved or copied, under any umask: a folder made for it
// is the owner's alone, the file keeps its mode (a copy loses its permission to run).
TEST_F(EnMiMacTest, LoMovidoYCopiadoSigueSiendoPrivado) {
    servicio_->ponerArchivo("f", "x");
    // modo keeps only the owner, user, group and other bits of Qt's permission flags.
    const auto modo = [](const QString& ruta) { return QFileDevice::Permissions(QFileInfo(ruta).permissions() & 0x7777); };
    const auto conModo = [](const QString& ruta, QFileDevice::Permissions p) { QFile::setPermissions(ruta, p); };
    using P = QFileDevice;
    // Qt reports the User flags for the current user, who owns these files, so each value sets
    // Owner and User together.
    const QFileDevice::Permissions privado = P::ReadOwner | P::WriteOwner | P::ReadUser | P::WriteUser;
    const QFileDevice::Permissions carpetaPrivada = privado | P::ExeOwner | P::ExeUser;
    const QFileDevice::Permissions abierto = privado | P::ReadGroup | P::ReadOther;
    const QFileDevice::Permissions programa = carpetaPrivada | P::ReadGroup | P::ReadOther | P::ExeGroup | P::ExeOther;
    // The same modes are expected under a permissive and a strict umask, so they cannot come from
    // the umask alone.
    for (const mode_t mascara : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mascara);
        // umask returns the previous mask, which is put back at the end of each round.
        const mode_t antes = ::umask(mascara);
        const QString compartida = raiz() + "/compartida";
        // compartida lies outside the home and is rebuilt each round, so its folders are always
        // created by the action itself.
        QDir(compartida).removeRecursively();
        QDir().mkpath(compartida);
        escribir(casa() + "/Descargas/secreto.txt", "s");
        conModo(casa() + "/Descargas/secreto.txt", privado);
        escribir(casa() + "/Descargas/nota.txt", "n");
        conModo(casa() + "/Descargas/nota.txt", abierto);
        escribir(casa() + "/Descargas/tarea.sh", "#!/bin/sh");
        conModo(casa() + "/Descargas/tarea.sh", programa);

        // Folders made for a moved file are owner-only, and the file keeps its private mode.
        EXPECT_EQ(pedir(llevar_("mover", "secreto.txt", compartida + "/nueva/sub")), bien(compartida + "/nueva/sub/secreto.txt"));
        EXPECT_EQ(modo(compartida + "/nueva"), carpetaPrivada);
        EXPECT_EQ(modo(compartida + "/nueva/sub"), carpetaPrivada);
        EXPECT_EQ(modo(compartida + "/nueva/sub/secreto.txt"), privado);

        // A copy keeps the mode of a readable file.
        EXPECT_EQ(pedir(llevar_("copiar", "nota.txt", compartida + "/otra")), bien(compartida + "/otra/nota.txt"));
        EXPECT_EQ(modo(compartida + "/otra"), carpetaPrivada);
        EXPECT_EQ(modo(compartida + "/otra/nota.txt"), abierto);

        // A copy of a program loses its run bits while the original keeps them; a move keeps them.
        EXPECT_EQ(pedir(llevar_("copiar", "tarea.sh", compartida)), bien(compartida + "/tarea.sh"));
        EXPECT_EQ(modo(compartida + "/tarea.sh"), abierto);
        EXPECT_EQ(modo(casa() + "/Descargas/tarea.sh"), programa);
        EXPECT_EQ(pedir(llevar_("mover", "tarea.sh", compartida + "/movido")), bien(compartida + "/movido/tarea.sh"));
        EXPECT_EQ(modo(compartida + "/movido/tarea.sh"), programa);

        // Folders created for a download are owner-only too; they are removed so the next round
        // creates them again.
        EXPECT_EQ(pedir(QJsonObject{{"accion", "guardar"}, {"id", "f"}, {"nombre", "g.txt"}, {"destino", "~/Nueva/Sub"}}),
                  bien("~/Nueva/Sub/g.txt"));
        EXPECT_EQ(modo(casa() + "/Nueva"), carpetaPrivada);
        EXPECT_EQ(modo(casa() + "/Nueva/Sub"), carpetaPrivada);
        QDir(casa() + "/Nueva").removeRecursively();

        // Both the cache folder and a file opened from it are owner-only.
        EXPECT_EQ(pedir(QJsonObject{{"accion", "abrir"}, {"id", "f"}, {"nombre", "abierto.txt"}}),
                  bien(EnMiMac::cache() + "/abierto.txt"));
        EXPECT_EQ(modo(EnMiMac::cache()), carpetaPrivada);
        EXPECT_EQ(modo(EnMiMac::cache() + "/abierto.txt"), privado);
        ::umask(antes);
    }
}

TEST_F(EnMiMacTest, GuardadosSimultaneosDelMismoNombreNoSePisan) {
    // Eight saves under one name, each with different contents, run at once, plus two copies of
    // one file into one folder.
    constexpr int kVeces = 8;
    // Each file is 20000 bytes of its own letter, so distinct contents prove that no save
    // overwrote another.
    for (int i = 0; i < kVeces; ++i) servicio_->ponerArchivo(QString::number(i), QByteArray(20000, char('a' + i)));
    escribir(casa() + "/Descargas/informe.pdf", "del dueño");

    auto mutex = std::make_shared<QMutex>();
    auto respuestas = std::make_shared<QList<QJsonObject>>();
    for (int i = 0; i < kVeces; ++i) {
        mac_->atender(QJsonObject{{"accion", "guardar"}, {"id", QString::number(i)}, {"nombre", "informe.pdf"}},
                      [mutex, respuestas](QJsonObject r) {
                          QMutexLocker l(mutex.get());
                          respuestas->append(r);
                      });
    }
    // Two copies at once of one file name into one folder, too.
    escribir(casa() + "/Desktop/lista.txt", "lista");
    for (int i = 0; i < 2; ++i) {
        mac_->atender(QJsonObject{{"accion", "copiar"}, {"origen", "lista"}, {"destino", "Descargas"}},
                      [mutex, respuestas](QJsonObject r) {
                          QMutexLocker l(mutex.get());
                          respuestas->append(r);
                      });
    }
    // All ten replies must arrive within 30 s.
    ASSERT_TRUE(pruebas::esperarHasta([&] {
        QMutexLocker l(mutex.get());
        return respuestas->size() == kVeces + 2;
    }, 30000));

    QSet<QString> rutas;
    for (const QJsonObject& r : *respuestas) {
        EXPECT_TRUE(r["ok"].toBool()) << r["error"].toString().toStdString();
        rutas.insert(r["ruta"].toString());
    }
    // All ten reply paths differ, none is the owner's informe.pdf, and that file keeps its
    // content.
    EXPECT_EQ(rutas.size(), kVeces + 2);
    EXPECT_FALSE(rutas.contains("~/Descargas/informe.pdf"));
    EXPECT_EQ(leer(casa() + "/Descargas/informe.pdf"), "del dueño");
    QSet<QByteArray> contenidos;
    for (const QString& r : rutas) {
        // r.mid(1) drops the leading ~ of a reply path such as ~/Descargas/informe 2.pdf.
        if (r.contains("informe")) contenidos.insert(leer(casa() + r.mid(1)));
        else EXPECT_EQ(leer(casa() + r.mid(1)), "lista");
    }
    EXPECT_EQ(contenidos.size(), kVeces);
    // Eight saves, the owner's file and two copies make kVeces + 3, so no hidden temporary file is
    // left.
    EXPECT_EQ(QDir(casa() + "/Descargas").entryList(QDir::Files | QDir::Hidden).size(), kVeces + 3);
}

TEST_F(EnMiMacTest, UnaDescargaCortadaNoDejaArchivo) {
    // A 4 MiB body is sent as base64 and cut partway, so the download fails after data has started
    // to arrive.
    const QByteArray grande(4 * 1024 * 1024, 'z');
    servicio_->responder("GET", "/api/files/download/grande",
                         QJsonObject{{"estado", 200},
                                     {"base64", QString::fromLatin1(grande.toBase64())},
                                     {"cortarTras", 1024 * 1024}});
    const QJsonObject r = pedir(QJsonObject{{"accion", "guardar"}, {"id", "grande"}, {"nombre", "video.mp4"}});
    EXPECT_FALSE(r["ok"].toBool());
    EXPECT_FALSE(r["error"].toString().isEmpty());
    // Nothing at all is left in Descargas, hidden partial files included.
    EXPECT_EQ(QDir(casa() + "/Descargas").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{});

    // The same cut body, fetched for abrir, must leave nothing in the cache.
    servicio_->responder("GET", "/api/files/download/grande",
                         QJsonObject{{"estado", 200},
                                     {"base64", QString::fromLatin1(grande.toBase64())},
                                     {"cortarTras", 1000}});
    EXPECT_FALSE(pedir(QJsonObject{{"accion", "abrir"}, {"id", "grande"}, {"nombre", "video.mp4"}})["ok"].toBool());
    EXPECT_EQ(QDir(EnMiMac::cache()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}


// ---------------------------------------------------------------- over the live channel

int holas(ServicioSimulado& servicio) {
    // Counts the mac:hola events the service received, checking that each carries a single empty
    // object and asks for no acknowledgement.
    int n = 0;
    for (const QJsonValue& e : servicio.eventos()) {
        const QJsonObject o = e.toObject();
        if (o["evento"].toString() == "mac:hola") {
            EXPECT_EQ(o["args"].toArray(), QJsonArray{QJsonObject{}});
            EXPECT_FALSE(o["conAck"].toBool());
            ++n;
        }
    }
    return n;
}

TEST_F(EnMiMacTest, SeAnunciaAlCrearseYEnCadaConexion) {
    // Events from earlier tests are dropped, so only this component's announcements count.
    servicio_->olvidarEventos();
    canal_->conectar();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return canal_->listo(); }, 10000));
    // The announcement queued at creation, then the one of the connection.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return holas(*servicio_) == 2; }, 5000));

    servicio_->desconectarTodos();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !canal_->listo(); }, 5000));
    // Reconnection waits on the virtual clock, so time is advanced one unit at a time, up to 40,
    // until the channel is ready again.
    for (int i = 0; i < 40 && !canal_->listo(); ++i) {
        reloj_.avanzar(1);
        pruebas::esperarHasta([&] { return canal_->listo(); }, 250);
    }
    ASSERT_TRUE(canal_->listo());
    ASSERT_TRUE(pruebas::esperarHasta([&] { return holas(*servicio_) == 3; }, 5000));
    // The pause confirms that the reconnection announced once, not twice.
    pruebas::girar(200);
    EXPECT_EQ(holas(*servicio_), 3);

    // Once the component is gone, a reconnection announces nothing and requests are refused.
    mac_.reset();
    servicio_->desconectarTodos();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !canal_->listo(); }, 5000));
    for (int i = 0; i < 40 && !canal_->listo(); ++i) {
        reloj_.avanzar(1);
        pruebas::esperarHasta([&] { return canal_->listo(); }, 250);
    }
    ASSERT_TRUE(canal_->listo());
    pruebas::girar(200);
    EXPECT_EQ(holas(*servicio_), 3);
    // With the component gone, the channel still answers mac:accion, with the empty-request reply,
    // and nothing reaches the desktop.
    const QJsonObject r = servicio_->pedir("mac:accion", QJsonArray{QJsonObject{{"accion", "url"}, {"url", "https://a.mx"}}});
    EXPECT_EQ(r["respuesta"].toArray(), QJsonArray{falla("pedido vacío")});
    EXPECT_TRUE(escritorio_.llamadas().isEmpty());
}

TEST_F(EnMiMacTest, AccionesPedidasPorElServicio) {
    // alHacer counts completed actions; it must reach 5 after the five successes and stay there
    // through the failures.
    int hechos = 0;
    mac_->alHacer = [&] { ++hechos; };
    canal_->conectar();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return canal_->listo(); }, 10000));

    servicio_->ponerArchivo("doc-7", "contenido del servicio");
    const auto pedirAlServicio = [&](const QJsonArray& args) {
        // ok reports the round trip through the channel; respuesta holds the arguments of the
        // component's reply.
        const QJsonObject r = servicio_->pedir("mac:accion", args, 20000);
        EXPECT_TRUE(r["ok"].toBool()) << r["error"].toString().toStdString();
        return r["respuesta"].toArray();
    };
    EXPECT_EQ(pedirAlServicio({QJsonObject{{"accion", "guardar"}, {"id", "doc-7"}, {"nombre", "contrato.pdf"},
                                           {"destino", "Documentos"}}}),
              QJsonArray{bien("~/Documentos/contrato.pdf")});
    EXPECT_EQ(leer(casa() + "/Documentos/contrato.pdf"), "contenido del servicio");
    EXPECT_EQ(hechos, 1);

    EXPECT_EQ(pedirAlServicio({QJsonObject{{"accion", "abrir"}, {"id", "doc-7"}, {"nombre", "contrato.pdf"}}}),
              QJsonArray{bien(EnMiMac::cache() + "/contrato.pdf")});
    // «contrato» is found by name, here the copy saved in Documentos, and copied to the desktop;
    // the move then takes that copy by its ~ path.
    EXPECT_EQ(pedirAlServicio({QJsonObject{{"accion", "copiar"}, {"origen", "contrato"}, {"destino", "Escritorio"}}}),
              QJsonArray{bien("~/Desktop/contrato.pdf")});
    EXPECT_EQ(pedirAlServicio({QJsonObject{{"accion", "mover"}, {"origen", "~/Desktop/contrato.pdf"},
                                           {"destino", "Descargas"}}}),
              QJsonArray{bien("~/Descargas/contrato.pdf")});
    EXPECT_EQ(pedirAlServicio({QJsonObject{{"accion", "url"}, {"url", "https://zentu.ai"}}}),
              QJsonArray{bien("https://zentu.ai")});
    EXPECT_EQ(hechos, 5);

    EXPECT_EQ(pedirAlServicio({QJsonObject{{"accion", "guardar"}, {"id", "no-hay"}, {"nombre", "x.pdf"}}}),
              QJsonArray{falla("el servidor no dio el archivo (404)")});
    // A bare string and an empty argument list both count as an empty request.
    EXPECT_EQ(pedirAlServicio({"texto"}), QJsonArray{falla("pedido vacío")});
    EXPECT_EQ(pedirAlServicio({}), QJsonArray{falla("pedido vacío")});
    EXPECT_EQ(hechos, 5);
}

}  // namespace

// Opening a file that no application of this computer opens fails, and says so: the file is
// there, but the service is never told it was opened.
TEST_F(EnMiMacTest, AbrirLoQueNadaAbreFalla) {
    servicio_->ponerArchivo("b1", "datos");
    // With nadaAbre set, the fake desktop records the call but reports failure. The file stays in
    // the cache, as the recorded path shows, while the reply and the log report the failure.
    escritorio_.nadaAbre = true;
    QStringList lineas;
    Registro::observar([&](const QString& l) { lineas << l; });
    const QJsonObject r = pedir(QJsonObject{{"accion", "abrir"}, {"id", "b1"}, {"nombre", "plano.dwg"}});
    Registro::observar({});
    escritorio_.nadaAbre = false;
    EXPECT_EQ(r, falla("ninguna aplicación de este equipo abre «plano.dwg»"));
    EXPECT_EQ(escritorio_.llamadas(), QStringList{"archivo " + EnMiMac::cache() + "/plano.dwg"});
    EXPECT_TRUE(lineas.contains("[mac] no se pudo: ninguna aplicación de este equipo abre «plano.dwg»"));
}

// The demo's «abrir» order on a desktop where nothing opens the business's price list: the demo
// hears that it could not be opened, never that it was.
TEST(EnMiMacEnLaDemo, LaDemoSabeQueNadaLoAbrio) {
    // Skipped without a display, which the real desktop opener needs.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "el abridor del escritorio necesita una pantalla";
    QTemporaryDir vacio;
    // The data, system data and system config dirs point at empty folders, so no application is
    // registered for any file type; the previous values are saved and restored at the end.
    const std::pair<const char*, QString> variables[] = {{"XDG_DATA_HOME", vacio.path() + "/datos"},
                                                         {"XDG_DATA_DIRS", vacio.path() + "/sistema"},
                                                         {"XDG_CONFIG_DIRS", vacio.path() + "/etc"}};
    std::vector<std::pair<const char*, std::optional<QByteArray>>> antes;
    for (const auto& [v, valor] : variables) {
        antes.emplace_back(v, qEnvironmentVariableIsSet(v) ? std::optional<QByteArray>(qgetenv(v)) : std::nullopt);
        qputenv(v, valor.toUtf8());
    }
    // The types of files stay the machine's; only its applications are left out.
    QDir().mkpath(vacio.path() + "/sistema");
    // Only the MIME database is linked back in, so the file's type is still recognised.
    QFile::link("/usr/share/mime", vacio.path() + "/sistema/mime");
    const QByteArray escritorioAntes = qgetenv("XDG_CURRENT_DESKTOP");
    // No current desktop is named, and dropping the fake lets the component use the desktop
    // opener.
    qunsetenv("XDG_CURRENT_DESKTOP");
    Escritorio::usar(nullptr);

    QTemporaryDir carpeta;
    Demo demo;
    ASSERT_TRUE(demo.arrancar(carpeta.path()));
    const auto codigo = API::leerCodigo(demo.codigo);
    const Cuenta cuenta = pruebas::esperar(API::canjear(codigo.url, codigo.codigo));
    CanalEnVivo canal(cuenta);
    EnMiMac mac(cuenta, canal);
    canal.conectar();
    ASSERT_TRUE(pruebas::esperarHasta([&] { return canal.listo(); }, 15000));
    // The demo's abrir order must end in the refusal line naming precios.txt, and no line may
    // claim the file was opened.
    demo.orden("abrir");
    EXPECT_TRUE(demo.esperarLinea("Zentu AI no pudo abrirlo: ninguna aplicación de este equipo abre «precios.txt»"))
        << demo.lineas().join('\n').toStdString();
    EXPECT_FALSE(demo.lineas().join('\n').contains("Zentu AI abrió"));

    // Restores each variable, unsetting those that were not set before.
    for (const auto& [v, valor] : antes) {
        if (valor) qputenv(v, *valor);
        else qunsetenv(v);
    }
    if (!escritorioAntes.isEmpty()) qputenv("XDG_CURRENT_DESKTOP", escritorioAntes);
}
