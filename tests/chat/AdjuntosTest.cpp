// Opening attachments against the stand-in service: names, extensions from the reply's type,
// failed and cut downloads, hostile names, launchers, and the private folder; pictures loaded for the bubbles.
#include "zentu/chat/Adjuntos.h"

#include "comun/ImagenPng.h"
#include "comun/Ayudas.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/sesion/Escritorio.h"
#include "plataforma/base/Registro.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records the paths the code under test asks the desktop to open or to show in their folder, and
// reports success to the open callback at once, so a test can tell which of the two routes an
// attachment took without launching anything.
struct EscritorioFalso : Escritorio {
    QStringList abiertos, mostrados;
    void abrirArchivo(const QString& ruta, QObject*, std::function<void(bool)> listo) override {
        abiertos << ruta;
        listo(true);
    }
    bool mostrarEnCarpeta(const QString& ruta) override {
        mostrados << ruta;
        return true;
    }
};

// Every file under the folder (hidden ones included) with its content.
QMap<QString, QByteArray> foto(const QString& dir) {
    QMap<QString, QByteArray> m;
    // Takes files, hidden and system entries in every subfolder, keyed by their path relative to
    // dir, so two snapshots compare equal only if nothing below the folder was added, removed or
    // rewritten.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString r = it.next();
        QFile f(r);
        f.open(QIODevice::ReadOnly);
        m.insert(QDir(dir).relativeFilePath(r), f.readAll());
    }
    return m;
}

// Owner may read, write and enter; group and others nothing.
bool privada(const QString& dir) {
    const auto p = QFileInfo(dir).permissions();
    // The masks are Qt permission flags: 0x7000 is the owner's read, write and execute bits, and
    // 0x0077 is the group's and others' bits. The user bits in between are not checked. For
    // example, 0x7700 passes and 0x7755 fails.
    return (p & 0x7000) == 0x7000 && (p & 0x0077) == 0;
}

QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    // A missing or unreadable file reads as empty, so a comparison against expected content fails
    // instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Abrir : ::testing::Test {
    ServicioSimulado servicio;
    EscritorioFalso escritorio;
    QStringList lineas;
    QString dir;

    void SetUp() override {
        ASSERT_TRUE(servicio.arrancar());
        Escritorio::usar(&escritorio);
        // Every log line is captured, so tests can check exactly what was logged and that the
        // token never appears in it.
        Registro::observar([this](const QString& l) { lineas << l; });
        dir = Adjuntos::carpeta();
        ASSERT_FALSE(dir.isEmpty());
        QDir(dir).removeRecursively();
        // Asked for again after the removal so the folder exists afresh and empty; several tests
        // compare the folder's exact contents against what they downloaded.
        dir = Adjuntos::carpeta();
    }
    void TearDown() override {
        // The observer and the desktop are released before the fixture goes away, since the
        // logging lambda captures this fixture and the desktop points at its member.
        Registro::observar({});
        Escritorio::usar(nullptr);
        QDir(dir).removeRecursively();
    }

    // The reply to GET /api/media/<id>.
    void guion(const QString& id, int estado, const QByteArray& cuerpo, const QString& tipo = {},
               std::optional<int> cortarTras = {}) {
        // The body travels as base64 in the script. A Content-Type header is set only when a type
        // is given, and cortarTras is passed on only when present, so cases without it get a
        // complete reply.
        QJsonObject r{{"estado", estado}, {"base64", QString::fromLatin1(cuerpo.toBase64())}};
        if (!tipo.isEmpty()) r["cabeceras"] = QJsonObject{{"Content-Type", tipo}};
        if (cortarTras) r["cortarTras"] = *cortarTras;
        servicio.responder("GET", "/api/media/" + id, r);
    }
    ChatZentu::Adjunto adjunto(const QString& id, const QString& nombre) {
        // The token sits in the query with its slash and plus percent-encoded. The first test
        // checks that it reaches the service byte for byte and never shows in the log.
        return {QUrl(servicio.url() + "/api/media/" + id + "?token=secreto%2Fde%2Bprueba"), nombre, false, false};
    }
    // Downloads and waits for the outcome: the path, or empty.
    QString bajar(const ChatZentu::Adjunto& a) {
        bool hecho = false;
        QString ruta;
        QObject contexto;
        // The callback writes into locals of this frame, and the wait below keeps the frame alive
        // until it has run. An empty path stands for a failed download.
        Adjuntos::bajar(a.url, a.nombre, &contexto, [&](QString r) {
            ruta = std::move(r);
            hecho = true;
        });
        EXPECT_TRUE(pruebas::esperarHasta([&] { return hecho; }));
        return ruta;
    }
};

}  // namespace

TEST_F(Abrir, GuardaConSuNombreYAbre) {
    const QByteArray pdf = "%PDF-1.4 informe";
    guion("m1", 200, pdf, "application/pdf");
    Adjuntos::abrir(adjunto("m1", "informe.pdf"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !escritorio.abiertos.isEmpty(); }));
    EXPECT_EQ(escritorio.abiertos, QStringList{dir + "/informe.pdf"});
    EXPECT_EQ(leer(dir + "/informe.pdf"), pdf);
    // A plain GET whose only credential is the token in the address.
    const QJsonObject p = servicio.peticiones().last().toObject();
    EXPECT_EQ(p["metodo"].toString(), "GET");
    EXPECT_EQ(p["consulta"].toString(), "?token=secreto%2Fde%2Bprueba");
    EXPECT_FALSE(p["cabeceras"].toObject().contains("authorization"));
    // The folder is the user's alone.
    EXPECT_TRUE(privada(dir));
    EXPECT_EQ(QFileInfo(dir).fileName(), "zentu-adjuntos");
    EXPECT_TRUE(dir.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
    // Opened again: fetched again, the copy replaced.
    guion("m1", 200, "segunda", "application/pdf");
    Adjuntos::abrir(adjunto("m1", "informe.pdf"));
    ASSERT_TRUE(pruebas::esperarHasta([&] { return escritorio.abiertos.size() == 2; }));
    EXPECT_EQ(leer(dir + "/informe.pdf"), "segunda");
    // Only one file remains, so the second download replaced the first instead of leaving a
    // renamed copy beside it.
    EXPECT_EQ(foto(dir).keys(), QStringList{"informe.pdf"});
    for (const QString& l : lineas) EXPECT_FALSE(l.contains("secreto")) << l.toStdString();
}

TEST_F(Abrir, ExtensionDelTipoSoloSiElNombreNoLaTiene) {
    struct Caso {
        const char* nombre;
        const char* tipo;
        const char* archivo;
    };
    // A type adds an extension only when the name has none and the type names one. Parameters such
    // as charset are ignored, an unknown type or octet-stream adds nothing, and slashes in a name
    // become dashes instead of subfolders.
    const Caso casos[] = {
        {"Imagen", "image/png", "Imagen.png"},
        {"Audio", "audio/mpeg", "Audio.mp3"},
        {"Archivo", "text/plain; charset=utf-8", "Archivo.txt"},
        {"Archivo", "", "Archivo"},                           // no type
        {"Archivo", "application/x-no-existe", "Archivo"},    // a type without extension
        {"Archivo", "application/octet-stream", "Archivo"},   // plain data says nothing
        {"foto.jpg", "image/png", "foto.jpg"},                 // the name's own extension stays
        {"informes/2024/ventas.pdf", "application/pdf", "informes-2024-ventas.pdf"},
    };
    int i = 0;
    for (const Caso& c : casos) {
        const QString id = QStringLiteral("t%1").arg(i++);
        guion(id, 200, "datos", QString::fromUtf8(c.tipo));
        EXPECT_EQ(bajar(adjunto(id, QString::fromUtf8(c.nombre))), dir + "/" + QString::fromUtf8(c.archivo)) << c.nombre;
    }
}

TEST_F(Abrir, RespuestasQueNoSonUn200CompletoNoAbrenNada) {
    // An older copy of the same name must survive a failed download and must not be opened.
    guion("m", 200, "copia buena", "application/pdf");
    ASSERT_EQ(bajar(adjunto("m", "informe.pdf")), dir + "/informe.pdf");
    // Snapshot taken after one good download; every failing case below must leave the folder
    // exactly like this, including the older informe.pdf.
    const auto antes = foto(dir);
    struct Caso {
        const char* que;
        int estado;
        QByteArray cuerpo;
        std::optional<int> cortarTras;
    };
    // The last two cases send a 200 but the connection is cut after 1000 of 200000 bytes, or
    // before any of 5000. A good status alone must therefore not make the file count as
    // downloaded.
    const Caso casos[] = {
        {"404", 404, "no está", {}},
        {"204", 204, "", {}},
        {"500", 500, "error", {}},
        {"cortado a medias", 200, QByteArray(200000, 'x'), 1000},
        {"cortado sin cuerpo", 200, QByteArray(5000, 'y'), 0},
    };
    for (const Caso& c : casos) {
        lineas.clear();
        guion("m", c.estado, c.cuerpo, "application/pdf", c.cortarTras);
        Adjuntos::abrir(adjunto("m", "informe.pdf"));
        ASSERT_TRUE(pruebas::esperarHasta([&] { return !lineas.isEmpty(); })) << c.que;
        // Spins a little longer after the first log line, so that a second line or a stray write
        // would show in the exact comparisons below.
        pruebas::girar(100);
        EXPECT_EQ(lineas, QStringList{"[chat] no se pudo bajar el adjunto"}) << c.que;
        EXPECT_EQ(foto(dir), antes) << c.que;
    }
    // Nothing at all listening there.
    lineas.clear();
    // Nothing listens on port 1 of the loopback address, so the request fails before any reply
    // arrives.
    Adjuntos::abrir({QUrl("http://127.0.0.1:1/api/media/x?token=t"), "informe.pdf", false, false});
    ASSERT_TRUE(pruebas::esperarHasta([&] { return !lineas.isEmpty(); }));
    EXPECT_EQ(lineas, QStringList{"[chat] no se pudo bajar el adjunto"});
    EXPECT_TRUE(escritorio.abiertos.isEmpty());
    EXPECT_TRUE(escritorio.mostrados.isEmpty());
    EXPECT_EQ(foto(dir), antes);
}

TEST_F(Abrir, NombresHostilesQuedanDentroDeLaCarpeta) {
    // A file beside the folder that a name might try to reach.
    const QString vecino = QFileInfo(dir).path() + "/vecino.txt";
    QFile f(vecino);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("intacto");
    f.close();
    struct Caso {
        QString nombre;
        QString archivo;
    };
    // Every name must end up as a plain file directly in the folder. Empty, dot, dot-dot and blank
    // names fall back to Archivo, slashes turn into dashes, and control characters are dropped. An
    // overlong name is cut but keeps its extension: 98 two-byte ñ plus .pdf make 200 bytes of
    // UTF-8.
    const Caso casos[] = {
        {"", "Archivo"},
        {".", "Archivo"},
        {"..", "Archivo"},
        {"/", "-"},
        {"../vecino.txt", "..-vecino.txt"},
        {"../../../../etc/passwd", "..-..-..-..-etc-passwd"},
        {QString("a\nb\x01" "c\x7f.txt"), "abc.txt"},
        {QString(" \t\n"), "Archivo"},
        {QString(300, QChar(0x00F1)) + ".pdf", QString(98, QChar(0x00F1)) + ".pdf"},
    };
    int i = 0;
    for (const Caso& c : casos) {
        const QString id = QStringLiteral("h%1").arg(i++);
        guion(id, 200, "hostil", "application/octet-stream");
        const QString ruta = bajar(adjunto(id, c.nombre));
        EXPECT_EQ(ruta.toStdString(), (dir + "/" + c.archivo).toStdString()) << c.nombre.toStdString();
        EXPECT_EQ(QFileInfo(ruta).absolutePath(), dir);
        EXPECT_EQ(leer(ruta), "hostil");
    }
    // The neighbour is untouched after all nine downloads. Of those nine, four share the name
    // Archivo and overwrite one another, so the folder ends with six files.
    EXPECT_EQ(leer(vecino), "intacto");
    QFile::remove(vecino);
    // Four of the names end up as "Archivo".
    EXPECT_EQ(foto(dir).size(), qsizetype(std::size(casos)) - 3);
}

TEST_F(Abrir, LanzadoresYGuionesSeMuestranEnSuCarpeta) {
    struct Caso {
        const char* nombre;
        QByteArray cuerpo;
        bool mostrar;
    };
    const Caso casos[] = {
        {"instalar.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n", true},
        {"arreglo.sh", "#!/bin/sh\necho hola\n", true},
        {"sin-extension", "#!/bin/sh\necho hola\n", true},
        {"programa.py", "#!/usr/bin/env python3\nprint(1)\n", true},
        {"programa", QByteArray("\x7f" "ELF\x02\x01\x01\x00", 8) + QByteArray(120, '\0'), true},
        {"notas.txt", "solo texto\n", false},
        {"informe.pdf", "%PDF-1.4\n", false},
    };
    int i = 0;
    for (const Caso& c : casos) {
        escritorio.abiertos.clear();
        escritorio.mostrados.clear();
        const QString id = QStringLiteral("e%1").arg(i++);
        // No type is given, so no Content-Type header is sent and the choice rests on name and
        // content alone. sin-extension and programa have no telling extension, yet they are shown
        // in their folder.
        guion(id, 200, c.cuerpo);
        Adjuntos::abrir(adjunto(id, QString::fromUtf8(c.nombre)));
        // Both lists were cleared for this case, so this waits until exactly one route, opening or
        // showing, has been taken.
        ASSERT_TRUE(pruebas::esperarHasta([&] { return escritorio.abiertos.size() + escritorio.mostrados.size() == 1; }))
            << c.nombre;
        EXPECT_EQ(escritorio.mostrados.size(), c.mostrar ? 1 : 0) << c.nombre;
        // Never written as something that could run.
        EXPECT_FALSE(QFileInfo(dir + "/" + c.nombre).isExecutable()) << c.nombre;
    }
}

TEST(AdjuntosCarpeta, UnEnlaceEnSuLugarNoSeUsa) {
    const QString dir = Adjuntos::carpeta();
    ASSERT_FALSE(dir.isEmpty());
    QDir(dir).removeRecursively();
    const QString otro = QFileInfo(dir).path() + "/otro-sitio";
    QDir().mkpath(otro);
    ASSERT_TRUE(QFile::link(otro, dir));
    // When the folder's place holds a symbolic link, even one to a real folder, carpeta gives an
    // empty path instead of following it.
    EXPECT_TRUE(Adjuntos::carpeta().isEmpty());
    QFile::remove(dir);
    QDir(otro).removeRecursively();
    // A folder made by someone else with open permissions is closed again.
    QDir().mkpath(dir);
    // 0x7777 sets every Qt permission flag. carpeta still returns the same path, and it has
    // restricted the folder to its owner again.
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7777));
    EXPECT_EQ(Adjuntos::carpeta(), dir);
    EXPECT_TRUE(privada(dir));
    QDir(dir).removeRecursively();
}

// Pictures for the bubbles are fetched here too, from the same service: decoded, scaled to what
// they must cover, and null for anything that is not a complete picture.
namespace {

using pruebas::png;

struct CargarImagen : ::testing::Test {
    ServicioSimulado servicio;

    void SetUp() override { ASSERT_TRUE(servicio.arrancar()); }

    // The reply object goes to the service as given, so cases can script keys other than a picture
    // body, such as texto, cortar, cortarTras and retraso.
    QUrl guion(const QString& id, QJsonObject respuesta) {
        servicio.responder("GET", "/api/media/" + id, respuesta);
        return QUrl(servicio.url() + "/api/media/" + id);
    }
    // Loads and waits for the outcome.
    QImage cargar(const QUrl& url, QSize cubrir) {
        bool hecho = false;
        QImage imagen;
        QObject dueno;
        // The callback fills locals that outlive it thanks to the wait below; a null image stands
        // for failure.
        Adjuntos::cargarImagen(url, cubrir, &dueno, [&](QImage i) {
            imagen = std::move(i);
            hecho = true;
        });
        EXPECT_TRUE(pruebas::esperarHasta([&] { return hecho; })) << url.toString().toStdString();
        return imagen;
    }
};

}  // namespace

TEST_F(CargarImagen, DelServicioEscaladaALoQueCubre) {
    const QUrl url = guion("f1", {{"estado", 200}, {"base64", QString::fromLatin1(png({800, 400}).toBase64())},
                                  {"cabeceras", QJsonObject{{"Content-Type", "image/png"}}}});
    // 100 × 100 covered by 800 × 400 at a quarter: 200 × 100.
    EXPECT_EQ(cargar(url, {100, 100}).size(), QSize(200, 100));
    // Never scaled up, and fetched again each time (nothing is kept between calls).
    guion("f1", {{"estado", 200}, {"base64", QString::fromLatin1(png({800, 400}).toBase64())}});
    servicio.olvidarPeticiones();
    // Covering 1600 × 1600 would need a factor of 4, but the picture stays at 800 × 400.
    EXPECT_EQ(cargar(url, {1600, 1600}).size(), QSize(800, 400));
    EXPECT_EQ(servicio.peticiones().size(), 1);
}

TEST_F(CargarImagen, LoQueNoEsUnaImagenCompletaDaNula) {
    const QByteArray foto = png({300, 300});
    struct Caso {
        const char* que;
        QJsonObject respuesta;
    };
    // The failures are a bad status with a valid picture in the body, a non-picture sent with 200,
    // a picture cut after 40 bytes, and a connection closed without a reply.
    const Caso casos[] = {
        {"404", {{"estado", 404}, {"base64", QString::fromLatin1(foto.toBase64())}}},
        {"500", {{"estado", 500}, {"texto", "error"}}},
        {"no es una imagen", {{"estado", 200}, {"texto", "<html>hola</html>"}}},
        {"cortada a medias", {{"estado", 200}, {"base64", QString::fromLatin1(foto.toBase64())}, {"cortarTras", 40}}},
        {"conexión cerrada", {{"estado", 200}, {"cortar", true}}},
    };
    int i = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        EXPECT_TRUE(cargar(guion(QStringLiteral("mala%1").arg(i++), c.respuesta), {100, 100}).isNull());
    }
    // Addresses it does not fetch.
    EXPECT_TRUE(cargar(QUrl("ftp://127.0.0.1/foto.png"), {100, 100}).isNull());
    EXPECT_TRUE(cargar(QUrl(), {100, 100}).isNull());
    EXPECT_TRUE(cargar(QUrl("file:///no/existe/foto.png"), {100, 100}).isNull());
}

TEST_F(CargarImagen, ArchivoLocal) {
    QTemporaryDir dir;
    const QString ruta = dir.filePath("foto.png");
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png({640, 480}));
    f.close();
    // 640 × 480 covering 320 × 120 takes the larger factor, 0.5 against 0.25, which gives 320 ×
    // 240. A local file is scaled the same way as a fetched one.
    EXPECT_EQ(cargar(QUrl::fromLocalFile(ruta), {320, 120}).size(), QSize(320, 240));
}

TEST_F(CargarImagen, NadaLlegaAUnDuenoQueYaNoEsta) {
    const QString foto = QString::fromLatin1(png({200, 200}).toBase64());
    // Its reply comes late; the owner goes first, and the download with it.
    const QUrl lenta = guion("lenta", {{"estado", 200}, {"base64", foto}, {"retraso", 2000}});
    bool llamada = false;
    auto dueno = std::make_unique<QObject>();
    // The script holds this reply back 2000 ms; the callback would set llamada if it ever reached
    // the owner.
    Adjuntos::cargarImagen(lenta, {100, 100}, dueno.get(), [&](QImage) { llamada = true; });
    // Waits until the request has reached the service, so the owner is destroyed while the
    // download is under way rather than before it starts.
    ASSERT_TRUE(pruebas::esperarHasta([&] { return servicio.peticiones().size() == 1; }));
    dueno.reset();
    // A load asked after it ends after whatever the first one left for the main thread.
    EXPECT_FALSE(cargar(guion("otra", {{"estado", 200}, {"base64", foto}}), {100, 100}).isNull());
    // The later load has finished by now, so any callback for the destroyed owner would already
    // have run.
    EXPECT_FALSE(llamada);
}
