#include "zentu/chat/VistaChat.h"

#include "comun/Ayudas.h"
#include "comun/EscritorioPropio.h"
#include "comun/GestorArchivos.h"
#include "comun/ServicioSimulado.h"
#include "plataforma/base/Preferencias.h"
#include "zentu/chat/Adjuntos.h"
#include "zentu/chat/Album.h"
#include "zentu/chat/Burbujas.h"
#include "zentu/chat/FilaArchivo.h"
#include "zentu/chat/TipoArchivo.h"
#include "zentu/controles/Acceso.h"
#include "zentu/controles/BarraSuperpuesta.h"

#include <QApplication>
#include <QDBusConnection>
#include <QStandardPaths>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QLayout>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QDir>
#include <QHeaderView>
#include <QTreeView>
#include <QTranslator>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <memory>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using pruebas::esperarHasta;
using Opcion = VistaChat::Opcion;

namespace {

// The arguments of a "messages:new" push of one text message of the dashboard's conversation.
QJsonArray mensajeNuevo(const QString& id, const QString& texto, bool deMi) {
    return QJsonArray{QJsonObject{{"phone", "dashboard"},
                                  {"message", QJsonObject{{"messageId", id}, {"text", texto}, {"fromMe", deMi},
                                                          {"timestamp", "2030-01-01T00:00:00Z"}}}}};
}

Instantanea::Agente agente(qint64 id, const QString& nombre, const QString& cat, bool activo = true) {
    Instantanea::Agente a;
    a.id = id;
    a.nombre = nombre;
    a.categoria = cat;
    a.activo = activo;
    return a;
}

Instantanea conAgentes(std::vector<Instantanea::Agente> agentes) {
    Instantanea i = Instantanea::vacia();
    i.agentes = std::move(agentes);
    return i;
}

const std::vector<Instantanea::Agente> kAgentes = {
    agente(1, "Atención", "atencion"),    agente(2, "Lucía", "ventas"),        agente(3, "ventas_norte", "ventas"),
    agente(4, "Pausado", "soporte", false), agente(5, "soporte-tecnico", "soporte"), agente(6, "Ventura", "creativo"),
    agente(7, "Cobra", "cobros"),          agente(8, "Fina", "finanzas"),       agente(9, "Otro", "rarezas"),
};

QStringList ids(const QList<Opcion>& l) {
    QStringList r;
    for (const auto& o : l) r << o.id;
    return r;
}

}  // namespace

// ------------------------------------------------------------------ pure parts

TEST(VistaChatPura, Sugerencias) {
    const Instantanea snap = conAgentes(kAgentes);
    struct Caso {
        const char* borrador;
        QStringList ids;
    };
    const std::vector<Caso> casos = {
        {"/", {"zentu", "1", "2", "3", "5", "6", "7"}},  // at most 7; the paused one never
        {"/ ", {}},
        {"hola", {}},
        {"", {}},
        {"/a\nb", {}},
        {"/ATENCION", {"1"}},
        {"/zen", {"zentu"}},
        {"/ventas", {"3"}},  // Lucía's category is not searched
        {"/ventas_norte", {"3"}},
        {"/VENTAS_NORTE", {"3"}},
        {"/tecnico", {"5"}},
        {"/lucia", {"2"}},
        {"/pausado", {}},
        {"/xyz", {}},
    };
    for (const auto& c : casos) EXPECT_EQ(ids(VistaChat::sugerencias(c.borrador, snap)), c.ids) << c.borrador;

    const QList<Opcion> todas = VistaChat::sugerencias("/", snap);
    EXPECT_EQ(todas[0], (Opcion{"zentu", std::nullopt, "Zentu", "tu asistente"}));
    EXPECT_EQ(todas[3], (Opcion{"3", QString("ventas_norte"), "Ventas norte", "ventas"}));
    EXPECT_EQ(todas[4].etiqueta, "Soporte tecnico");
    EXPECT_EQ(todas[1].detalle, "atención");
    EXPECT_EQ(ids(VistaChat::sugerencias("/", Instantanea::vacia())), QStringList({"zentu"}));
    EXPECT_EQ(VistaChat::sugerencias("/otro", snap).at(0).detalle, "");
}

TEST(VistaChatPura, NombresCategoriasYColocacion) {
    EXPECT_EQ(VistaChat::nombreVisible(std::nullopt), "Zentu");
    EXPECT_EQ(VistaChat::nombreVisible(QString("ventas_norte")), "Ventas norte");
    EXPECT_EQ(VistaChat::nombreVisible(QString("soporte-tecnico")), "Soporte tecnico");
    EXPECT_EQ(VistaChat::nombreVisible(QString("éxito")), "Éxito");
    for (const auto& [k, v] : std::vector<std::pair<QString, QString>>{
             {"atencion", "atención"}, {"operacion", "operación"}, {"asistente", "asistente"}, {"Ventas", ""}, {"", ""}})
        EXPECT_EQ(VistaChat::categoria(k), v) << k.toStdString();

    const QRectF visible(0, 30, 1920, 1050);
    struct Caso {
        QRectF panel;
        QPointF esperado;
    };
    const QSizeF d(600, 400);
    for (const Caso& c : std::vector<Caso>{{{660, 340, 600, 400}, {660, 340}},    // centred over the panel
                                           {{1700, 900, 200, 100}, {1320, 680}},  // near the bottom-right edge
                                           {{-100, 0, 100, 100}, {0, 30}}})       // beyond the top-left
        EXPECT_EQ(VistaChat::colocarSobre(d, c.panel, visible), c.esperado);
}

// ------------------------------------------------------------------ the card against the service

namespace {

class VistaChatServicio : public ::testing::Test {
protected:
    void SetUp() override {
        Preferencias::almacen().remove("zentu.chatConAgente");
        ASSERT_TRUE(servicio.arrancar(0, {"--ping-intervalo", "300000", "--ping-espera", "300000"}));
        servicio.control("POST", "chat", QJsonObject{{"mensajes", QJsonArray{}}});
        conAgentes(kAgentes).guardar();
        canal = std::make_unique<CanalEnVivo>(servicio.cuenta(), reloj);
        chat = std::make_unique<ChatZentu>(*canal, reloj);
        canal->conectar();
        ASSERT_TRUE(esperarHasta([&] { return chat->cargado(); }, 10000));
        vista = std::make_unique<VistaChat>(*chat, [this] { ++cerradas; }, nullptr, Esquema::claro, reloj);
        vista->resize(428, 620);
        vista->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(vista.get()));
    }
    void TearDown() override {
        vista.reset();
        chat.reset();
        canal.reset();
        if (auto f = Instantanea::archivo()) QFile::remove(*f);
        Preferencias::almacen().remove("zentu.chatConAgente");
    }
    QJsonArray enviados() {
        QJsonArray r;
        for (const auto& e : servicio.eventos())
            if (e.toObject().value("evento").toString() == "chat:send") r.append(e.toObject().value("args").toArray().at(0));
        return r;
    }
    QString archivo(const QString& nombre, const QByteArray& datos = "x") {
        const QString ruta = dir.path() + "/" + nombre;
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(datos);
        return ruta;
    }
    void soltar(const QList<QUrl>& urls, QPoint donde) {
        QMimeData datos;
        datos.setUrls(urls);
        QDragEnterEvent entra(donde, Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vista.get(), &entra);
        EXPECT_TRUE(entra.isAccepted());
        EXPECT_TRUE(vista->soltandoEncima());
        QDropEvent suelta(QPointF(donde), Qt::CopyAction, &datos, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vista.get(), &suelta);
        EXPECT_FALSE(vista->soltandoEncima());
    }
    // Types text as key presses carrying it (QTest's helper only knows ASCII).
    void teclear(const QString& texto) {
        for (const QChar c : texto) {
            QKeyEvent pulsa(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(vista->campo(), &pulsa);
            QKeyEvent suelta(QEvent::KeyRelease, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(vista->campo(), &suelta);
        }
    }
    void tecla(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(vista->campo(), k, m); }
    // The list laid out (what the view posted to itself handled), then its clock run past the
    // jump to the end it takes on the next turn and 0.35 s later: whether it ends at the newest.
    bool alFinal(VistaChat& v) {
        pruebas::asentar();
        reloj.avanzar(0.4);
        QScrollBar* barra = v.lista()->verticalScrollBar();
        return esperarHasta([&] { return barra->value() == barra->maximum(); });
    }
    // Every thumbnail of the staged files made.
    static bool miniaturasHechas(VistaChat& v) {
        return esperarHasta([&] {
            for (const Miniatura* m : v.fichas()->findChildren<Miniatura*>())
                if (m->imagen().isNull()) return false;
            return true;
        });
    }

    // While pushes come as the service sends them (a burst of a hundred a second), the view's
    // clock runs as the real one does: moved on by the real time passed since it was last moved
    // so. (Moved on by a fixed step at every look, it would run ahead of the pushes, and each
    // would come after a quiet spell rather than in a burst.)
    void alPasoDelReal() {
        if (!real.isValid()) real.start();
        reloj.avanzar(double(real.restart()) / 1000);
    }

    RelojVirtual reloj;
    QElapsedTimer real;
    ServicioSimulado servicio;
    QTemporaryDir dir;
    std::unique_ptr<CanalEnVivo> canal;
    std::unique_ptr<ChatZentu> chat;
    std::unique_ptr<VistaChat> vista;
    int cerradas = 0;
};

}  // namespace

TEST_F(VistaChatServicio, ReturnEnviaYShiftReturnParteLaLinea) {
    // Without an error there is no error line, not even an empty band above the composer.
    EXPECT_TRUE(vista->lineaError()->isHidden());
    tecla(Qt::Key_Return);  // nothing to send
    teclear("   ");
    EXPECT_FALSE(vista->botonEnviar()->isEnabled());
    tecla(Qt::Key_Return);
    EXPECT_TRUE(enviados().isEmpty());

    vista->campo()->clear();
    teclear("hola");
    tecla(Qt::Key_Return, Qt::ShiftModifier);
    teclear("mundo");
    EXPECT_EQ(chat->borrador(), "hola\nmundo");
    EXPECT_TRUE(vista->botonEnviar()->isEnabled());
    EXPECT_TRUE(enviados().isEmpty());
    tecla(Qt::Key_Return);
    EXPECT_TRUE(vista->enviando());
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    EXPECT_EQ(enviados().at(0).toObject(), QJsonObject({{"text", "hola\nmundo"}}));
    EXPECT_EQ(chat->borrador(), "");
    EXPECT_EQ(vista->campo()->toPlainText(), "");
    EXPECT_FALSE(vista->error());
    EXPECT_TRUE(vista->lineaError()->isHidden());

    // Refused: the text stays and the error line says so.
    servicio.guionAck("chat:send", QJsonArray{QJsonObject{{"ok", false}}});
    teclear("otra");
    tecla(Qt::Key_Return);
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    EXPECT_EQ(vista->error(), VistaChat::kErrorEnvio);
    EXPECT_FALSE(vista->lineaError()->isHidden());
    EXPECT_EQ(chat->borrador(), "otra");
}

// The desktop switches its colour scheme while a text goes out, and the chat view is made again:
// the new view knows the send is under way, sends nothing twice, and shows how the send ended.
TEST_F(VistaChatServicio, UnaVistaRehechaDuranteUnEnvioNoLoRepite) {
    auto rehacer = [&] {
        vista.reset();
        vista = std::make_unique<VistaChat>(*chat, [this] { ++cerradas; }, nullptr, Esquema::oscuro, reloj);
        vista->resize(428, 620);
        vista->show();
    };
    teclear("hola");
    tecla(Qt::Key_Return);
    ASSERT_TRUE(vista->enviando());
    rehacer();
    EXPECT_TRUE(vista->enviando());
    EXPECT_FALSE(vista->botonEnviar()->isEnabled());
    tecla(Qt::Key_Return);
    QTest::mouseClick(vista->botonEnviar(), Qt::LeftButton);
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    EXPECT_EQ(enviados().size(), 1);
    EXPECT_EQ(vista->campo()->toPlainText(), "");

    // Unanswered: the view of the moment says so, and the text stays to be sent again.
    servicio.callarAck("chat:send");
    teclear("otra");
    tecla(Qt::Key_Return);
    ASSERT_TRUE(vista->enviando());
    rehacer();
    tecla(Qt::Key_Return);
    reloj.avanzar(21);
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    EXPECT_EQ(vista->error(), VistaChat::kErrorEnvio);
    EXPECT_FALSE(vista->lineaError()->isHidden());
    EXPECT_EQ(vista->campo()->toPlainText(), "otra");
    EXPECT_EQ(enviados().size(), 2);
}

// The error line takes its room from the conversation, whose end stays in view: the last bubble
// shows whole above the line.
TEST_F(VistaChatServicio, LaLineaDeErrorNoTapaLaUltimaBurbuja) {
    QList<ChatZentu::Mensaje> historia;
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    for (int i = 0; i < 12; ++i)
        historia.append({QString("h%1").arg(i), i % 2 == 0, QString("Mensaje número %1 de la conversación").arg(i),
                         t0.addSecs(i * 60), std::nullopt, i % 2 == 0 ? "Zentu" : ""});
    chat->setMensajes(historia);
    ASSERT_TRUE(alFinal(*vista));
    QScrollBar* barra = vista->lista()->verticalScrollBar();
    ASSERT_GT(barra->maximum(), 0);

    servicio.guionAck("chat:send", QJsonArray{QJsonObject{{"ok", false}}});
    teclear("hola");
    tecla(Qt::Key_Return);
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    ASSERT_FALSE(vista->lineaError()->isHidden());
    pruebas::asentar();
    QWidget* puerto = vista->lista()->viewport();
    const Burbuja* ultima = vista->burbujas().last();
    const int pie = ultima->mapTo(puerto, QPoint(0, ultima->height())).y();
    EXPECT_LE(pie, puerto->height());
    EXPECT_EQ(barra->value(), barra->maximum());
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-error-de-envio.png"));
}

// A PDF that no program of this computer opens: the chat says so, naming the file, and offers to
// show it in its folder, which the file manager (a stand-in on the session bus) is then asked to.
TEST_F(VistaChatServicio, UnAdjuntoQueNadaAbreLoDiceYLoMuestraEnSuCarpeta) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "sin bus de sesión";
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) GTEST_SKIP() << "sin xdg-mime";
    pruebas::EscritorioPropio escritorio;  // no application here opens a PDF
    pruebas::GestorArchivos gestor;
    ASSERT_TRUE(gestor.listo());
    servicio.responder("GET", "/api/media/f1",
                       QJsonObject{{"estado", 200},
                                   {"base64", QString::fromLatin1(QByteArray("%PDF-1.4\n%%EOF\n").toBase64())},
                                   {"cabeceras", QJsonObject{{"Content-Type", "application/pdf"}}}});
    const ChatZentu::Adjunto pdf{QUrl(servicio.url() + "/api/media/f1?token=t"), "factura de marzo.pdf", false, false};
    chat->setMensajes({{"f1", true, "La factura", QDateTime::currentDateTimeUtc(), pdf, "Zentu"}});
    pruebas::asentar();
    reloj.avanzar(0.4);
    pruebas::asentar();
    auto* fila = vista->burbujas().last()->findChild<FilaArchivo*>();
    ASSERT_TRUE(fila);
    EXPECT_FALSE(vista->botonCarpeta()->isVisible());
    QTest::mouseClick(fila, Qt::LeftButton);
    ASSERT_TRUE(esperarHasta([&] { return vista->error().has_value(); }, 20000));
    EXPECT_EQ(vista->error(), VistaChat::sinPrograma("factura de marzo.pdf"));
    EXPECT_EQ(*vista->error(), "Ningún programa de este equipo abre «factura de marzo.pdf».");
    ASSERT_TRUE(vista->botonCarpeta()->isVisible());
    EXPECT_EQ(vista->botonCarpeta()->text(), "Mostrar en su carpeta");
    pruebas::asentar();
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-sin-programa.png"));
    // Reached by the keyboard too, right after the conversation, with its focus ring.
    const QList<QWidget*> orden = Acceso::enOrden(vista.get());
    ASSERT_TRUE(orden.contains(vista->botonCarpeta()));
    EXPECT_LT(orden.indexOf(vista->lista()), orden.indexOf(vista->botonCarpeta()));
    EXPECT_LT(orden.indexOf(vista->botonCarpeta()), orden.indexOf(vista->campo()));
    vista->botonCarpeta()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(esperarHasta([&] { return Acceso::conAnillo() == vista->botonCarpeta(); }));
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-sin-programa-foco.png"));

    QTest::mouseClick(vista->botonCarpeta(), Qt::LeftButton);
    ASSERT_TRUE(esperarHasta([&] { return !gestor.vistos.isEmpty(); }));
    const QString bajado = Adjuntos::carpeta() + "/factura de marzo.pdf";
    EXPECT_EQ(gestor.vistos, QStringList{QUrl::fromLocalFile(bajado).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(QFile::exists(bajado));
    // The next send clears the line and the way to the folder with it.
    vista->campo()->setFocus(Qt::MouseFocusReason);
    teclear("gracias");
    tecla(Qt::Key_Return);
    EXPECT_FALSE(vista->botonCarpeta()->isVisible());
    EXPECT_FALSE(vista->error());
}

TEST_F(VistaChatServicio, SelectorConFlechasYReturn) {
    teclear("/ven");
    ASSERT_EQ(ids(vista->sugerencias()), QStringList({"3", "6"}));
    EXPECT_FALSE(vista->selector()->isHidden());
    tecla(Qt::Key_Down);
    tecla(Qt::Key_Down);
    EXPECT_EQ(vista->marcada(), 1);
    for (int i = 0; i < 3; ++i) tecla(Qt::Key_Up);
    EXPECT_EQ(vista->marcada(), 0);
    tecla(Qt::Key_Down);
    teclear("t");  // any change of the text goes back to the first row
    EXPECT_EQ(vista->marcada(), 0);
    EXPECT_EQ(ids(vista->sugerencias()), QStringList({"3", "6"}));
    tecla(Qt::Key_Down);
    tecla(Qt::Key_Return);
    EXPECT_EQ(chat->borrador(), "");
    EXPECT_TRUE(vista->selector()->isHidden());
    ASSERT_TRUE(esperarHasta([&] { return chat->conAgente() == std::optional<QString>("Ventura"); }));
    EXPECT_EQ(enviados().at(0).toObject(), QJsonObject({{"text", "@Ventura"}}));
    EXPECT_EQ(vista->titulo()->text(), "Ventura");
    EXPECT_FALSE(vista->botonVolver()->isHidden());

    // The current agent's row says "ahora"; a refused switch leaves an empty composer and the error.
    teclear("/");
    EXPECT_EQ(vista->sugerencias().size(), 7);
    servicio.guionAck("chat:send", QJsonArray{QJsonObject{{"ok", false}}});
    tecla(Qt::Key_Return);  // the coordinator's row
    ASSERT_TRUE(esperarHasta([&] { return vista->error().has_value(); }));
    EXPECT_EQ(vista->error(), VistaChat::kErrorAgente);
    EXPECT_EQ(chat->borrador(), "");
    EXPECT_EQ(chat->conAgente(), std::optional<QString>("Ventura"));
    EXPECT_TRUE(vista->campo()->hasFocus() || QApplication::focusWidget() == nullptr);
}

// After every pick the composer's placeholder names the agent written to, on the screen (the field
// repaints it) and whole at the panel's default width.
TEST_F(VistaChatServicio, ElMarcadorNombraAlAgenteTrasCadaEleccion) {
    QPlainTextEdit* campo = vista->campo();
    struct AlPintar : QObject {
        QPlainTextEdit* campo = nullptr;
        QString visto;  // the placeholder the field showed at its last paint
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && campo->document()->isEmpty()) visto = campo->placeholderText();
            return false;
        }
    } alPintar;
    alPintar.campo = campo;
    campo->viewport()->installEventFilter(&alPintar);
    auto elegir = [&](const QString& texto) {
        teclear(texto);
        tecla(Qt::Key_Return);
    };
    struct Paso {
        std::function<void()> hacer;
        std::optional<QString> agente;
        QString nombre;
    };
    const std::vector<Paso> pasos = {
        {[&] { elegir("/ventura"); }, "Ventura", "Ventura"},
        {[&] { QTest::mouseClick(vista->botonVolver(), Qt::LeftButton); }, std::nullopt, "Zentu"},
        {[&] { elegir("/ventas_norte"); }, "ventas_norte", "Ventas norte"},
        {[&] { elegir("/zen"); }, std::nullopt, "Zentu"},
    };
    for (const Paso& paso : pasos) {
        SCOPED_TRACE(paso.nombre.toStdString());
        paso.hacer();
        ASSERT_TRUE(esperarHasta([&] { return chat->conAgente() == paso.agente; }));
        const QString marcador = "Escríbele a " + paso.nombre + "  ·  / para elegir agente";
        EXPECT_EQ(campo->placeholderText(), marcador);
        EXPECT_TRUE(esperarHasta([&] { return alPintar.visto == marcador; }, 2000)) << alPintar.visto.toStdString();
        // Every word of it fits in the field, wrapped as the field draws it.
        const QFontMetricsF fm(campo->font());
        const QRectF ocupa = fm.boundingRect(QRectF(0, 0, campo->viewport()->width(), 1e6), Qt::TextWordWrap, marcador);
        EXPECT_GE(campo->viewport()->height() + 1, ocupa.height()) << campo->viewport()->size().width();
    }
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-marcador-agente.png"));
}

TEST_F(VistaChatServicio, CabeceraYVolver) {
    EXPECT_EQ(vista->titulo()->text(), "Zentu");
    EXPECT_TRUE(vista->botonVolver()->isHidden());
    servicio.emitir("chat:agente", QJsonArray{QJsonObject{{"agente", "soporte-tecnico"}}});
    ASSERT_TRUE(esperarHasta([&] { return chat->conAgente().has_value(); }));
    EXPECT_EQ(vista->titulo()->text(), "Soporte tecnico");
    EXPECT_FALSE(vista->botonVolver()->isHidden());
    EXPECT_EQ(vista->campo()->placeholderText(), "Escríbele a Soporte tecnico  ·  / para elegir agente");
    QTest::mouseClick(vista->botonVolver(), Qt::LeftButton);
    ASSERT_TRUE(esperarHasta([&] { return !chat->conAgente().has_value(); }));
    EXPECT_EQ(enviados().at(0).toObject(), QJsonObject({{"text", "/zentu"}}));
    EXPECT_TRUE(vista->botonVolver()->isHidden());

    QTest::keyClick(vista.get(), Qt::Key_Escape);
    EXPECT_EQ(cerradas, 1);
    tecla(Qt::Key_Escape);  // from the composer's field too
    EXPECT_EQ(cerradas, 2);
    QTest::mouseClick(vista->botonCerrar(), Qt::LeftButton);
    EXPECT_EQ(cerradas, 3);

    // With the agent picker open, Esc puts the picker away (and its "/" query), not the chat; the
    // next Esc closes the chat.
    vista->campo()->setPlainText(QStringLiteral("/"));
    ASSERT_FALSE(vista->sugerencias().isEmpty());
    tecla(Qt::Key_Escape);
    EXPECT_EQ(cerradas, 3);
    EXPECT_TRUE(vista->sugerencias().isEmpty());
    EXPECT_TRUE(vista->campo()->toPlainText().isEmpty());
    tecla(Qt::Key_Escape);
    EXPECT_EQ(cerradas, 4);
}

TEST_F(VistaChatServicio, SoltarArchivosEnElMargen) {
    QList<QUrl> nueve;
    for (int i = 0; i < 9; ++i) nueve << QUrl::fromLocalFile(archivo(QString("p%1.txt").arg(i)));
    chat->agregar(nueve);
    const QList<QUrl> tres{QUrl::fromLocalFile(archivo("a.txt")), QUrl::fromLocalFile(archivo("b.txt")),
                           QUrl::fromLocalFile(archivo("c.txt"))};
    soltar(tres, QPoint(5, 5));  // on the transparent margin
    EXPECT_EQ(chat->pendientes().size(), 10);
    EXPECT_EQ(chat->pendientes().last(), tres[0]);
    EXPECT_EQ(vista->error(), ChatZentu::kHastaDiez);

    // A drag without files is refused.
    QMimeData texto;
    texto.setText("hola");
    QDragEnterEvent entra(QPoint(100, 100), Qt::CopyAction, &texto, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vista.get(), &entra);
    EXPECT_FALSE(entra.isAccepted());
}

// What was sent leaves the composer; what was typed or staged during the send stays.
TEST_F(VistaChatServicio, LoEscritoDuranteElEnvioSeQueda) {
    servicio.guionAck("chat:send", QJsonArray{QJsonObject{{"ok", true}}}, 400);
    teclear("hola");
    tecla(Qt::Key_Return);
    ASSERT_TRUE(vista->enviando());
    teclear(" y más");
    tecla(Qt::Key_Return);  // lost while the send is under way
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    EXPECT_EQ(chat->borrador(), " y más");
    EXPECT_EQ(enviados().size(), 1);

    servicio.guionAck("chat:send", QJsonArray{QJsonObject{{"ok", true}, {"messageIds", QJsonArray{}}}}, 400);
    vista->campo()->clear();
    const QUrl a = QUrl::fromLocalFile(archivo("a.txt")), b = QUrl::fromLocalFile(archivo("b.txt"));
    chat->agregar({a});
    QTest::mouseClick(vista->botonEnviar(), Qt::LeftButton);
    ASSERT_TRUE(vista->enviando());
    soltar({b}, QPoint(200, 300));
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    EXPECT_EQ(chat->pendientes(), QList<QUrl>({b}));
    EXPECT_EQ(enviados().last().toObject().value("file").toObject().value("name").toString(), "a.txt");
}

TEST_F(VistaChatServicio, SelectorDeArchivos) {
    QList<QUrl> doce;
    for (int i = 0; i < 12; ++i) doce << QUrl::fromLocalFile(archivo(QString("f%1.txt").arg(i)));
    int vistos = 0;
    // Qt's texts in Spanish, as the program has them: the longest headings.
    QTranslator espanol;
    if (espanol.load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&espanol);
    // The change of language reaches the windows before the dialog is made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    // A desktop whose portal offers no chooser: Qt's dialog, in the home folder.
    vista->elegirEnEscritorio = [](const SelectorArchivos::Pedido&) { return std::optional<QList<QUrl>>(); };
    vista->correrDialogo = [&](QFileDialog& d) -> std::optional<QList<QUrl>> {
        ++vistos;
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(d.labelText(QFileDialog::Accept), "Adjuntar");
        EXPECT_EQ(d.windowTitle(), "Elige los archivos que quieres mandar (hasta 10)");
        EXPECT_EQ(d.directory().absolutePath(), QDir::homePath());
        if (vistos == 1) {
            // Its columns each as wide as their heading, once the folder is read.
            d.setViewMode(QFileDialog::Detail);
            d.show();
            auto* lista = d.findChild<QTreeView*>(QStringLiteral("treeView"));
            EXPECT_TRUE(lista);
            if (lista) {
                QHeaderView* h = lista->header();
                // The folder is read on its own time; the columns widen as it comes in.
                const auto anchas = [&] {
                    for (int i = 0; i < h->count(); ++i) {
                        if (h->isSectionHidden(i)) continue;
                        const QString titulo = h->model()->headerData(i, Qt::Horizontal).toString();
                        if (h->sectionSize(i) < h->fontMetrics().horizontalAdvance(titulo) + 8) return false;
                    }
                    return true;
                };
                esperarHasta(anchas);
                for (int i = 0; i < h->count(); ++i) {
                    if (h->isSectionHidden(i)) continue;
                    const QString titulo = h->model()->headerData(i, Qt::Horizontal).toString();
                    EXPECT_GE(h->sectionSize(i), h->fontMetrics().horizontalAdvance(titulo) + 8) << titulo.toStdString();
                }
            }
            d.grab().save(pruebas::carpetaArtefactos("chat") + "/selector-archivos.png");
            d.hide();
        }
        return vistos == 1 ? std::optional<QList<QUrl>>(doce) : std::nullopt;
    };
    QTest::mouseClick(vista->botonAdjuntar(), Qt::LeftButton);
    EXPECT_EQ(chat->pendientes(), doce.mid(0, 10));
    EXPECT_EQ(vista->error(), ChatZentu::kHastaDiez);
    QTest::mouseClick(vista->botonAdjuntar(), Qt::LeftButton);  // cancelled: nothing changes
    EXPECT_EQ(vistos, 2);
    EXPECT_EQ(chat->pendientes().size(), 10);
    EXPECT_EQ(vista->error(), ChatZentu::kHastaDiez);    QCoreApplication::removeTranslator(&espanol);
}

// Where the desktop offers its own chooser, it is the one asked, for the same files, and Qt's
// dialog does not show.
TEST_F(VistaChatServicio, SelectorDelEscritorio) {
    const QUrl a = QUrl::fromLocalFile(archivo("a.txt"));
    std::vector<SelectorArchivos::Pedido> pedidos;
    vista->elegirEnEscritorio = [&](const SelectorArchivos::Pedido& p) {
        pedidos.push_back(p);
        return std::optional<QList<QUrl>>(pedidos.size() == 1 ? QList<QUrl>{a} : QList<QUrl>{});
    };
    vista->correrDialogo = [&](QFileDialog&) -> std::optional<QList<QUrl>> {
        ADD_FAILURE() << "el diálogo de Qt se abrió";
        return std::nullopt;
    };
    QTest::mouseClick(vista->botonAdjuntar(), Qt::LeftButton);
    EXPECT_EQ(chat->pendientes(), QList<QUrl>({a}));
    QTest::mouseClick(vista->botonAdjuntar(), Qt::LeftButton);  // cancelled there: nothing changes
    EXPECT_EQ(chat->pendientes(), QList<QUrl>({a}));
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].titulo, "Elige los archivos que quieres mandar (hasta 10)");
    EXPECT_EQ(pedidos[0].boton, "Adjuntar");
    EXPECT_TRUE(pedidos[0].varios);
    EXPECT_EQ(pedidos[0].carpeta, QDir::homePath());
}

// A dropped pipe or folder is refused on the spot with the send's text and never becomes a chip;
// a refusal at send time leaves the error line when its file is taken out.
TEST_F(VistaChatServicio, LoQueNoSePuedeEnviarSeRechazaAlSoltarYSuErrorSeVaConEl) {
    const QString fifo = dir.path() + "/tubo";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("carpeta"));
    for (const QString& ruta : {fifo, dir.path() + "/carpeta"}) {
        soltar({QUrl::fromLocalFile(ruta)}, QPoint(200, 300));
        EXPECT_EQ(vista->error(), ChatZentu::kNoSeLeyo) << ruta.toStdString();
        EXPECT_FALSE(vista->lineaError()->isHidden());
        EXPECT_TRUE(chat->pendientes().isEmpty());
    }
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-rechazo-al-soltar.png"));

    // Two files of 30 MB each are fine alone, not together.
    auto grande = [&](const QString& nombre) {
        QFile f(dir.path() + "/" + nombre);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(30LL << 20));
        return QUrl::fromLocalFile(f.fileName());
    };
    const QUrl a = grande("a.bin"), b = grande("b.bin");
    soltar({a}, QPoint(200, 300));
    EXPECT_FALSE(vista->error());
    soltar({b}, QPoint(200, 300));
    ASSERT_EQ(chat->pendientes().size(), 2);
    QTest::mouseClick(vista->botonEnviar(), Qt::LeftButton);
    ASSERT_TRUE(esperarHasta([&] { return !vista->enviando(); }));
    EXPECT_EQ(vista->error(), ChatZentu::kJuntosGrandes);
    pruebas::asentar();
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-juntos-grandes.png"));
    QTest::mouseClick(vista->fichas()->findChildren<QPushButton*>("quitar").at(1), Qt::LeftButton);
    EXPECT_EQ(chat->pendientes(), QList<QUrl>({a}));
    EXPECT_FALSE(vista->error());
    EXPECT_TRUE(vista->lineaError()->isHidden());
    pruebas::asentar();
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-quitado.png"));
}

TEST_F(VistaChatServicio, FichasYNota) {
    QList<QUrl> abiertos;
    vista->abrirArchivo = [&](const QUrl& u) { abiertos << u; };
    const QUrl a = QUrl::fromLocalFile(archivo("informe.txt")), b = QUrl::fromLocalFile(archivo("notas.md"));
    EXPECT_TRUE(vista->fichas()->isHidden());
    chat->agregar({a});
    pruebas::asentar();
    EXPECT_FALSE(vista->fichas()->isHidden());
    auto textos = [&] {
        QStringList r;
        for (auto* l : vista->fichas()->findChildren<QLabel*>()) r << l->text();
        return r.join("|");
    };
    EXPECT_FALSE(textos().contains("archivos · van juntos"));
    chat->agregar({b});
    pruebas::asentar();
    EXPECT_TRUE(textos().contains("2 archivos · van juntos en un solo mensaje"));
    QPushButton* quitar = vista->fichas()->findChildren<QPushButton*>("quitar").at(0);
    QTest::mouseClick(quitar, Qt::LeftButton);
    EXPECT_EQ(chat->pendientes(), QList<QUrl>({b}));
    pruebas::asentar();
    EXPECT_FALSE(textos().contains("archivos · van juntos"));
    QTest::mouseClick(vista->fichas()->findChildren<Miniatura*>().at(0), Qt::LeftButton);
    EXPECT_EQ(abiertos, QList<QUrl>({b}));

    chat->setPendientes({});
    EXPECT_TRUE(vista->fichas()->isHidden());

    auto nota = [&] {
        QStringList r;
        for (auto* l : vista->nota()->findChildren<QLabel*>()) r << l->text() << l->toolTip();
        return r.join("|");
    };
    EXPECT_TRUE(vista->nota()->isHidden());
    servicio.emitir("chat:agente", QJsonArray{QJsonObject{{"agente", "ventas_norte"}}});
    ASSERT_TRUE(esperarHasta([&] { return chat->conAgente().has_value(); }));
    chat->setGrabandoNota(true);
    pruebas::asentar();
    EXPECT_FALSE(vista->nota()->isHidden());
    EXPECT_TRUE(nota().contains("Grabando una nota para Ventas norte"));
    // The whole line, how to send the note included, readable at the panel's default width.
    {
        auto* linea = vista->nota()->findChild<QLabel*>("lineaNota");
        ASSERT_TRUE(linea);
        EXPECT_TRUE(linea->text().contains("· haz una pausa o toca el micrófono para enviarla"));
        EXPECT_FALSE(linea->text().contains("…"));
        EXPECT_GE(linea->height(), linea->heightForWidth(linea->width()));
        EXPECT_LE(linea->geometry().right(), vista->nota()->width());
        EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-nota-de-voz.png"));
    }
    chat->setGrabandoNota(false);
    chat->setTranscribiendo(true);
    pruebas::asentar();
    EXPECT_TRUE(nota().contains("Transcribiendo tu nota…"));
    chat->setTranscribiendo(false);
    EXPECT_TRUE(vista->nota()->isHidden());
}

TEST_F(VistaChatServicio, DesplazamientoYBurbujasUnaVez) {
    QList<ChatZentu::Mensaje> historia;
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    for (int i = 0; i < 200; ++i)
        historia.append({QString("h%1").arg(i), i % 2 == 0, QString("Mensaje número %1").arg(i), t0.addSecs(i * 60), std::nullopt,
                         i % 2 == 0 ? "Zentu" : ""});
    chat->setMensajes(historia);
    // Built lazily from the newest: one batch now.
    EXPECT_EQ(vista->burbujas().size(), VistaChat::kTanda);
    EXPECT_EQ(vista->burbujas().last()->mensaje().id, "h199");
    QScrollBar* barra = vista->lista()->verticalScrollBar();
    EXPECT_TRUE(alFinal(*vista));
    EXPECT_GT(barra->maximum(), 0);

    // The owner scrolls up to the top: older bubbles are built above, a few at a time, until
    // the list holds kReserva screenfuls above what shows; what was on screen stays on screen.
    QPointer<Burbuja> arriba = vista->burbujas().first();
    const int enPantalla = arriba->y();
    barra->setValue(0);
    ASSERT_TRUE(arriba);
    EXPECT_EQ(arriba->y() - barra->value(), enPantalla);
    ASSERT_TRUE(esperarHasta([&] { return barra->value() >= VistaChat::kReserva * vista->lista()->viewport()->height(); }));
    EXPECT_EQ(arriba->y() - barra->value(), enPantalla);
    const qsizetype construidas = vista->burbujas().size();
    EXPECT_GT(construidas, VistaChat::kTanda);
    EXPECT_LT(construidas, 200);
    EXPECT_EQ(vista->burbujas().first()->mensaje().id, QString("h%1").arg(200 - construidas));
    const int creadas = vista->burbujasCreadas();
    EXPECT_EQ(creadas, construidas);

    // A new message brings the list back to the end.
    servicio.emitir("messages:new", mensajeNuevo("n1", "nuevo", true));
    ASSERT_TRUE(esperarHasta([&] { return chat->mensajes().size() == 201; }));
    EXPECT_EQ(vista->burbujasCreadas(), creadas + 1);  // the others were kept
    EXPECT_TRUE(alFinal(*vista));

    // Opening the panel again goes to the end without animation, even with nothing new.
    barra->setValue(0);
    chat->setVecesAbierto(chat->vecesAbierto() + 1);
    pruebas::asentar();
    reloj.avanzar(0);
    EXPECT_EQ(barra->value(), barra->maximum());  // at once: no glide

    // Typing row.
    EXPECT_TRUE(vista->filaEscribiendo()->isHidden());
    chat->setEscribiendo(true);
    EXPECT_FALSE(vista->filaEscribiendo()->isHidden());
}

// The bubble widgets alive, once those let go of are gone.
static int burbujasVivas() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<Burbuja*>(w)) ++n;
    return n;
}

// A long conversation keeps views only for a stretch around what is on screen: scrolling to
// the oldest message and back, and hundreds of pushes, never hold more than kMaximo bubbles in
// the list (and kLibres let go of, kept to show the next messages), and what the owner sees
// stays put while bubbles come and go around it.
TEST_F(VistaChatServicio, BurbujasLejanasSeSueltan) {
    QList<ChatZentu::Mensaje> historia;
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    for (int i = 0; i < 1000; ++i)
        historia.append({QString("h%1").arg(i), i % 2 == 0, QString("Mensaje número %1").arg(i), t0.addSecs(i * 60),
                         std::nullopt, i % 2 == 0 ? "Agente Ventas" : ""});
    chat->setMensajes(historia);
    ASSERT_TRUE(alFinal(*vista));
    QScrollBar* barra = vista->lista()->verticalScrollBar();

    // Up to the oldest message: the bubble at the top of the view keeps its place on screen as
    // older ones are built above it and the newest are let go below.
    for (int paso = 0; paso < 100 && vista->burbujas().first()->mensaje().id != "h0"; ++paso) {
        QPointer<Burbuja> arriba = vista->burbujas().first();
        const int enPantalla = arriba->y();  // at the top of the list, scrolled to 0
        barra->setValue(0);
        ASSERT_TRUE(arriba);
        EXPECT_EQ(arriba->y() - barra->value(), enPantalla) << paso;
        EXPECT_LE(vista->burbujas().size(), VistaChat::kMaximo);
        EXPECT_LE(burbujasVivas(), VistaChat::kMaximo + VistaChat::kLibres);
    }
    EXPECT_EQ(vista->burbujas().first()->mensaje().id, "h0");
    pruebas::asentar();
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-larga-arriba.png"));

    // The list's bar is drawn while the owner scrolls it, not while it rests (the program's own
    // scrolls above show none), and it takes none of the bubbles' width.
    auto* sobre = qobject_cast<BarraSuperpuesta*>(barra);
    ASSERT_NE(sobre, nullptr);
    EXPECT_FALSE(sobre->mostrada());
    EXPECT_EQ(vista->lista()->viewport()->width(), vista->lista()->width());
    {
        QWidget* vp = vista->lista()->viewport();
        const QPointF en = QRectF(vp->rect()).center();
        QWheelEvent rueda(en, vp->mapToGlobal(en), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &rueda);
    }
    EXPECT_TRUE(sobre->mostrada());
    EXPECT_EQ(vista->lista()->viewport()->width(), vista->lista()->width());
    pruebas::asentar();
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-larga-desplazando.png"));
    reloj.avanzar(BarraSuperpuesta::kReposo);
    EXPECT_TRUE(esperarHasta([&] { return !sobre->mostrada(); }));

    // Back down to the newest: the bubbles let go are built again.
    for (int paso = 0; paso < 100 && vista->burbujas().last()->mensaje().id != "h999"; ++paso) {
        barra->setValue(barra->maximum());
        EXPECT_LE(burbujasVivas(), VistaChat::kMaximo + VistaChat::kLibres);
    }
    EXPECT_EQ(vista->burbujas().last()->mensaje().id, "h999");
    pruebas::asentar();
    reloj.avanzar(0.4);
    pruebas::asentar();

    // Pushes at the end: each adds its bubble and the oldest go.
    const int antes = vista->burbujasCreadas();
    for (int i = 0; i < 200; ++i)
        servicio.emitir("messages:new", mensajeNuevo(QString("n%1").arg(i), QString("Nuevo %1").arg(i), false));
    ASSERT_TRUE(esperarHasta([&] {
        alPasoDelReal();
        return chat->mensajes().size() == 1200;
    }));
    EXPECT_EQ(vista->burbujasCreadas(), antes + 200);
    EXPECT_EQ(vista->burbujas().last()->mensaje().id, "n199");
    EXPECT_LE(vista->burbujas().size(), VistaChat::kMaximo);
    EXPECT_LE(burbujasVivas(), VistaChat::kMaximo + VistaChat::kLibres);
    EXPECT_TRUE(alFinal(*vista));
    // Stuck to the end, the list holds no more than its margin above the view needs (and at
    // least a batch), and never less than that margin: what the owner scrolls up to first is built.
    const QList<Burbuja*> enLista = vista->burbujas();
    EXPECT_LE(enLista.size(), VistaChat::kMaximo / 2);
    EXPECT_GE(enLista.size(), VistaChat::kTanda);
    const int margen = VistaChat::kReserva * vista->lista()->viewport()->height();
    EXPECT_GE(barra->value() - enLista.front()->y(), margen - 9);  // less one gap between bubbles

    // Photos pushed one by one still share their bubble: the album grows in place. (6 s apart:
    // captionless messages of one side closer than 5 s count as one.)
    for (int i = 0; i < 3; ++i)
        servicio.emitir("messages:new",
                        QJsonArray{QJsonObject{{"phone", "dashboard"},
                                               {"message", QJsonObject{{"messageId", QString("f%1").arg(i)},
                                                                       {"type", "image"},
                                                                       {"mediaUrl", "/u/foto.png"},
                                                                       {"fromMe", false},
                                                                       {"timestamp", QString("2030-01-01T00:01:%1Z").arg(6 * i, 2, 10, QChar('0'))}}}}});
    ASSERT_TRUE(esperarHasta([&] { return chat->mensajes().size() == 1203; }));
    auto* mosaico = qobject_cast<Mosaico*>(vista->burbujas().last()->areaAdjunto());
    ASSERT_TRUE(mosaico);
    EXPECT_EQ(mosaico->imagenes().size(), 3);
    EXPECT_EQ(vista->burbujas().last()->mensaje().id, "f0");
    EXPECT_EQ(vista->burbujas().at(vista->burbujas().size() - 2)->mensaje().id, "n199");
    chat->setEscribiendo(true);
    EXPECT_TRUE(alFinal(*vista));
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-larga-final.png"));
}

// A bubble let go while the owner scrolls far away, and built again (new or from another
// message's view) when the owner comes back, shows what it showed before: the same text, name
// for a screen reader, size and picture. Meanwhile the list never holds more than a bounded
// number of bubble widgets, however far it scrolls.
TEST_F(VistaChatServicio, UnaBurbujaQueVuelveSeVeIgual) {
    const QStringList textos = {
        "Hola, ¿cómo van las ventas de hoy?",
        "Hoy van **1.240 €** en 31 pedidos. El ticket medio es de `40 €` y la hora fuerte fue entre la una y las tres.",
        "Vale.",
        "Te dejo el resumen de la semana: los martes siguen flojos, pero el sábado batió el récord del mes.\n"
        "Si quieres preparo una promoción y te la enseño en https://zentu.example/promo antes de publicarla.",
    };
    QList<ChatZentu::Mensaje> historia;
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    for (int i = 0; i < 1000; ++i) {
        ChatZentu::Mensaje m{QString("h%1").arg(i), i % 2 == 1, textos[i % textos.size()] + QString(" (%1)").arg(i),
                             t0.addSecs(i * 90), std::nullopt, i % 2 == 1 ? "Agente Ventas" : ""};
        if (i % 25 == 7)
            m.adjunto = ChatZentu::Adjunto{QUrl("https://zentu.example/api/files/view/eA?token=t"),
                                           QString("informe-%1.pdf").arg(i), false, false};
        historia.append(m);
    }
    chat->setMensajes(historia);
    ASSERT_TRUE(alFinal(*vista));
    QScrollBar* barra = vista->lista()->verticalScrollBar();

    // What the newest bubbles show now.
    struct Visto {
        QString texto, nombre;
        QSize tamano;
        QRectF marco;
        QImage dibujo;
    };
    auto ver = [](Burbuja* b) {
        Visto v;
        if (b->etiquetaTexto()) {
            v.texto = b->etiquetaTexto()->toPlainText();
            v.nombre = b->etiquetaTexto()->accessibleName();
        }
        v.tamano = b->size();
        v.marco = b->marcoBurbuja();
        v.dibujo = b->grab().toImage();
        return v;
    };
    QHash<QString, Visto> antes;
    for (Burbuja* b : vista->burbujas()) antes.insert(b->mensaje().id, ver(b));
    ASSERT_TRUE(antes.contains("h999"));
    ASSERT_TRUE(antes.contains("h982"));  // one with a file row
    // The keyboard on that file row, as Tab would leave it.
    auto burbuja = [&](const QString& id) -> Burbuja* {
        for (Burbuja* b : vista->burbujas())
            if (b->mensaje().id == id) return b;
        return nullptr;
    };
    ASSERT_TRUE(burbuja("h982") && qobject_cast<FilaArchivo*>(burbuja("h982")->areaAdjunto()));
    burbuja("h982")->areaAdjunto()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(vista->window()->focusWidget(), burbuja("h982")->areaAdjunto());

    // Up to the oldest message and back down to the newest, a screenful at a time: the bubbles
    // of the end are let go on the way up, and never more than a bounded number exist.
    int mayor = 0;
    for (int paso = 0; paso < 2000 && vista->burbujas().first()->mensaje().id != "h0"; ++paso) {
        barra->setValue(barra->value() - vista->lista()->viewport()->height());
        pruebas::asentar();
        mayor = std::max(mayor, burbujasVivas());
    }
    ASSERT_EQ(vista->burbujas().first()->mensaje().id, "h0");
    for (Burbuja* b : vista->burbujas()) EXPECT_FALSE(antes.contains(b->mensaje().id)) << b->mensaje().id.toStdString();
    // Its bubble let go, the keyboard waits in the conversation (not nowhere).
    EXPECT_EQ(vista->window()->focusWidget(), vista->lista());
    for (int paso = 0; paso < 2000 && vista->burbujas().last()->mensaje().id != "h999"; ++paso) {
        barra->setValue(barra->value() + vista->lista()->viewport()->height());
        pruebas::asentar();
        mayor = std::max(mayor, burbujasVivas());
    }
    ASSERT_EQ(vista->burbujas().last()->mensaje().id, "h999");
    EXPECT_LE(mayor, VistaChat::kMaximo + VistaChat::kLibres);
    // The owner scrolled there: nothing else takes the list to its end.
    barra->setValue(barra->maximum());
    pruebas::asentar();
    ASSERT_TRUE(esperarHasta([&] { return barra->value() == barra->maximum(); }));

    int comparadas = 0;
    for (Burbuja* b : vista->burbujas()) {
        const auto a = antes.constFind(b->mensaje().id);
        if (a == antes.cend()) continue;
        const Visto ahora = ver(b);
        const std::string id = b->mensaje().id.toStdString();
        EXPECT_EQ(ahora.texto, a->texto) << id;
        EXPECT_EQ(ahora.nombre, a->nombre) << id;
        EXPECT_FALSE(ahora.nombre.isEmpty()) << id;
        EXPECT_EQ(ahora.tamano, a->tamano) << id;
        EXPECT_EQ(ahora.marco, a->marco) << id;
        EXPECT_TRUE(ahora.dibujo == a->dibujo) << id;
        ++comparadas;
    }
    EXPECT_GE(comparadas, VistaChat::kTanda);
    // Built again, the file row has the keyboard back, under its name.
    ASSERT_TRUE(burbuja("h982"));
    EXPECT_EQ(vista->window()->focusWidget(), burbuja("h982")->areaAdjunto());
    EXPECT_EQ(burbuja("h982")->areaAdjunto()->accessibleName(), "Abrir informe-982.pdf");
    EXPECT_TRUE(vista->grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-de-vuelta.png"));
}

// A burst of pushes (the service sends a hundred a second) is shown in batches: no bubble shows
// before its batch places it, and the list ends at the newest. (What a burst costs the running
// program is medir_chat_abierto's to measure.)
TEST_F(VistaChatServicio, UnaRafagaSeMuestraEnTandas) {
    QJsonArray lista;
    for (int i = 0; i < 60; ++i)
        lista.append(mensajeNuevo(QString("r%1").arg(i), QString("Ráfaga %1").arg(i), false));
    servicio.control("POST", "rafaga", QJsonObject{{"evento", "messages:new"}, {"lista", lista}, {"porSegundo", 100}});
    // Bubbles are built as their messages come; until their batch places them in the list, none
    // shows anywhere the owner could see it.
    QWidget* contenido = vista->lista()->widget();
    int esperando = 0;
    const auto fueraDeVista = [&] {
        for (Burbuja* b : contenido->findChildren<Burbuja*>(Qt::FindDirectChildrenOnly))
            if (b->isVisible() && contenido->layout()->indexOf(b) < 0) {
                ++esperando;
                if (b->geometry().bottom() >= 0) return false;
            }
        return true;
    };
    bool siempreFuera = true;
    ASSERT_TRUE(esperarHasta([&] {
        alPasoDelReal();
        siempreFuera = siempreFuera && fueraDeVista();
        return chat->mensajes().size() == 60;
    }, 20000));
    EXPECT_TRUE(siempreFuera);
    EXPECT_GT(esperando, 0);
    // The last batch places what is left, when the clock reaches it.
    ASSERT_TRUE(esperarHasta([&] {
        alPasoDelReal();
        for (Burbuja* b : contenido->findChildren<Burbuja*>(Qt::FindDirectChildrenOnly))
            if (contenido->layout()->indexOf(b) < 0) return false;
        return true;
    }));
    EXPECT_TRUE(alFinal(*vista));
    EXPECT_EQ(vista->burbujas().size(), 60);
    EXPECT_EQ(vista->burbujas().last()->mensaje().id, "r59");
    // Once shown, every bubble is in the list, in order, one below the other.
    int visibles = 0, abajo = 0;
    for (Burbuja* b : vista->burbujas()) {
        EXPECT_GE(b->y(), abajo) << b->mensaje().id.toStdString();
        abajo = b->geometry().bottom();
    }
    for (Burbuja* b : contenido->findChildren<Burbuja*>(Qt::FindDirectChildrenOnly)) visibles += b->isVisible();
    EXPECT_EQ(visibles, 60);
}

// A batch at the end of the list only adds below what shows: the bubbles already in the list
// keep their place and size (each move would repaint them, and laid out before the list grows,
// every one of them would be squeezed into the old height and moved back).
TEST_F(VistaChatServicio, UnaTandaNoMueveLasBurbujasQueYaEstan) {
    const auto rafaga = [&](int desde, int cuantos) {
        QJsonArray lista;
        for (int i = desde; i < desde + cuantos; ++i)
            lista.append(mensajeNuevo(QString("q%1").arg(i),
                                      QString("Mensaje %1 de la tanda, con texto que ocupa dos líneas en la burbuja").arg(i),
                                      i % 2 == 0));
        servicio.control("POST", "rafaga", QJsonObject{{"evento", "messages:new"}, {"lista", lista}, {"porSegundo", 100}});
        ASSERT_TRUE(esperarHasta([&] {
            alPasoDelReal();
            return vista->burbujas().size() == desde + cuantos && !vista->burbujas().last()->geometry().isEmpty() &&
                   vista->burbujas().last()->mensaje().id == QString("q%1").arg(desde + cuantos - 1);
        }, 20000));
        pruebas::asentar();
    };
    rafaga(0, 12);
    // Watched from here: every move or resize of a bubble already placed.
    struct Vigia : QObject {
        QStringList cambios;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
                cambios << static_cast<Burbuja*>(o)->mensaje().id + (e->type() == QEvent::Move ? " movida" : " cambió de tamaño");
            return false;
        }
    } vigia;
    QHash<QString, QRect> antes;
    for (Burbuja* b : vista->burbujas()) {
        antes.insert(b->mensaje().id, b->geometry());
        b->installEventFilter(&vigia);
    }
    rafaga(12, 10);
    EXPECT_TRUE(vigia.cambios.isEmpty()) << vigia.cambios.join(", ").toStdString();
    for (Burbuja* b : vista->burbujas()) {
        if (antes.contains(b->mensaje().id)) {
            EXPECT_EQ(b->geometry(), antes.value(b->mensaje().id)) << b->mensaje().id.toStdString();
        }
    }
    EXPECT_TRUE(alFinal(*vista));
    for (Burbuja* b : vista->burbujas()) b->removeEventFilter(&vigia);
}

// A history too large to take in is said in the chat's error line, in a chat open then and in one
// opened after; the next history that loads takes it away.
TEST_F(VistaChatServicio, UnHistorialDemasiadoGrandeSeDiceEnElChat) {
    servicio.guionAck("chats:messages",
                      QJsonArray{QJsonObject{{"ok", true}, {"messages", QJsonArray{QJsonObject{
                                                                {"messageId", "g"}, {"text", QString(CanalEnVivo::kMaximoMensaje, 'a')}}}}}});
    [[maybe_unused]] auto carga = chat->cargar();
    ASSERT_TRUE(esperarHasta([&] { return vista->error().has_value(); }, 30000));
    EXPECT_EQ(*vista->error(), ChatZentu::kHistorialGrande);
    EXPECT_TRUE(vista->lineaError()->isVisible());
    EXPECT_EQ(vista->lineaError()->text(), ChatZentu::kHistorialGrande);
    EXPECT_TRUE(vista->grab().save(pruebas::carpetaArtefactos("chat") + "/chat-historial-grande.png"));
    VistaChat otra(*chat, [] {}, nullptr, Esquema::oscuro, reloj);
    EXPECT_EQ(otra.error(), std::optional<QString>(ChatZentu::kHistorialGrande));
    servicio.guionAck("chats:messages", QJsonArray{QJsonObject{{"ok", true}, {"messages", QJsonArray{}}}});
    [[maybe_unused]] auto otraCarga = chat->cargar();
    ASSERT_TRUE(esperarHasta([&] { return !vista->error().has_value(); }, 10000));
    EXPECT_FALSE(vista->lineaError()->isVisible());
}

// Every paint of the list during bursts shows each bubble's text whole: the text's view is at least
// as tall as its text laid out at the width it has (a height measured at one width and painted at
// another would cut the last line off).
TEST_F(VistaChatServicio, EnLasRafagasCadaBurbujaMuestraTodoSuTexto) {
    QLayout* capa = vista->lista()->widget()->layout();
    QStringList cortadas;
    const auto revisar = [&] {
        for (int i = 0; i < capa->count(); ++i) {
            auto* b = qobject_cast<Burbuja*>(capa->itemAt(i)->widget());
            if (!b || !b->isVisible() || !b->etiquetaTexto() || b->etiquetaTexto()->width() <= 0) continue;
            TextoBurbuja* t = b->etiquetaTexto();
            std::unique_ptr<QTextDocument> copia(t->document()->clone());
            copia->setTextWidth(t->width());
            const int necesita = int(std::ceil(copia->size().height()));
            if (necesita > t->height())
                cortadas << QStringLiteral("%1: %2 px de alto para %3 a %4 px").arg(b->mensaje().id).arg(t->height()).arg(necesita).arg(t->width());
        }
    };
    struct Vigia : QObject {
        std::function<void()> alPintar;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) alPintar();
            return false;
        }
    } vigia;
    vigia.alPintar = revisar;
    vista->lista()->viewport()->installEventFilter(&vigia);
    const QStringList textos = {
        "Listo.",
        "Te mandé la cotización con los precios de mayo y la lista de sucursales que pediste ayer por la tarde.",
        "**Resumen del día**: 14 pedidos, 3 devoluciones y _una_ queja por el envío a Monterrey.\nLo demás sin novedad.",
        "Revisa `pedido-48213` y el enlace [al tablero](https://zentu.ai/tablero) antes de las 5.",
        "Ok 👍🏽 ya quedó, ¿le aviso al cliente o esperas a que confirme el pago con transferencia bancaria?",
        "Línea uno\nLínea dos\nLínea tres con más palabras para que se parta en la burbuja\nLínea cuatro",
        "https://tienda.ejemplo.com/productos/categoria/ofertas-de-temporada?utm_source=zentu&utm_medium=chat",
    };
    int n = 0;
    for (int rafaga = 0; rafaga < 3; ++rafaga) {
        QJsonArray lista;
        for (int i = 0; i < 40; ++i, ++n)
            lista.append(mensajeNuevo(QString("t%1").arg(n),
                                      textos[(n * 5 + rafaga) % textos.size()] + QString(" (%1)").arg(n),  // never a duplicate
                                      (n * 7) % 3 == 0));
        // The second burst comes while the chat is closed, as bursts do.
        if (rafaga == 1) vista->hide();
        servicio.control("POST", "rafaga", QJsonObject{{"evento", "messages:new"}, {"lista", lista}, {"porSegundo", 100}});
        const QString ultimo = QString("t%1").arg(n - 1);
        if (rafaga == 1) {
            ASSERT_TRUE(esperarHasta([&] {
                alPasoDelReal();
                return chat->mensajes().size() == n;
            }, 30000));
            vista->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(vista.get()));
        }
        ASSERT_TRUE(esperarHasta([&] {
            alPasoDelReal();
            return !vista->burbujas().isEmpty() && vista->burbujas().last()->mensaje().id == ultimo;
        }, 30000));
        pruebas::asentar();
        revisar();
    }
    vista->lista()->viewport()->removeEventFilter(&vigia);
    EXPECT_TRUE(cortadas.isEmpty()) << cortadas.mid(0, 12).join("\n").toStdString();
}

// A burst long enough for the list to let go of its oldest bubbles on the way repaints the list
// once per batch: letting go moves every bubble, and done in a turn of its own after the batch's
// paint it repainted the whole list a second time, for a picture the same as the one before.
TEST_F(VistaChatServicio, UnaRafagaLargaRepintaLaListaUnaVezPorTanda) {
    QJsonArray lista;
    for (int i = 0; i < 240; ++i)
        lista.append(mensajeNuevo(QString("l%1").arg(i), QString("Mensaje largo %1").arg(i), i % 3 == 0));
    // The newest bubble placed in the list, read from its layout: asking the view for its bubbles
    // would show the messages waiting for their batch there and then.
    QLayout* capa = vista->lista()->widget()->layout();
    const auto ultima = [capa]() -> QString {
        for (int i = capa->count() - 1; i >= 0; --i)
            if (auto* b = qobject_cast<Burbuja*>(capa->itemAt(i)->widget())) return b->mensaje().id;
        return {};
    };
    // What each repaint of the list shows: the newest message it holds, and the bubble at the top
    // of the view with its place there. A repaint that shows what the one before it showed (the
    // same newest message, nothing moved on screen) was for nothing; a glide to the end moves.
    QScrollBar* barra = vista->lista()->verticalScrollBar();
    const auto loQueMuestra = [capa, barra, ultima]() -> QString {
        for (int i = 0; i < capa->count(); ++i)
            if (auto* b = qobject_cast<Burbuja*>(capa->itemAt(i)->widget()); b && b->geometry().bottom() >= barra->value())
                return ultima() + " (" + b->mensaje().id + QString(" a %1)").arg(b->y() - barra->value());
        return ultima();
    };
    struct Vigia : QObject {
        std::function<QString()> muestra;
        QStringList pintadas;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) pintadas << muestra();
            return false;
        }
    } vigia;
    vigia.muestra = loQueMuestra;
    vista->lista()->viewport()->installEventFilter(&vigia);
    servicio.control("POST", "rafaga", QJsonObject{{"evento", "messages:new"}, {"lista", lista}, {"porSegundo", 100}});
    ASSERT_TRUE(esperarHasta([&] {
        alPasoDelReal();
        return ultima() == "l239";
    }, 30000));
    pruebas::asentar();
    vista->lista()->viewport()->removeEventFilter(&vigia);
    // The list did let go of bubbles on the way (else this shows nothing).
    EXPECT_LT(vista->burbujas().size(), 240);
    EXPECT_GT(vigia.pintadas.size(), 10);
    QStringList repetidas;
    for (qsizetype i = 1; i < vigia.pintadas.size(); ++i)
        if (!vigia.pintadas[i].isEmpty() && vigia.pintadas[i] == vigia.pintadas[i - 1]) repetidas << vigia.pintadas[i];
    EXPECT_TRUE(repetidas.isEmpty()) << "repintada igual tras " << repetidas.join(", ").toStdString() << " de "
                                     << vigia.pintadas.join(", ").toStdString();
}

// ------------------------------------------------------------------ pictures

namespace {

QString foto(const QString& carpeta, const QString& nombre, QColor color, QSize tam) {
    QImage img(tam, QImage::Format_RGB32);
    img.fill(color);
    QPainter p(&img);
    p.setBrush(color.lighter(140));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(QPoint(tam.width() / 4, tam.height() / 4), tam / 2));
    p.end();
    const QString ruta = carpeta + "/" + nombre;
    img.save(ruta);
    return ruta;
}

QString hacerPdf(const QString& carpeta, const QString& nombre) {
    const QString ruta = carpeta + "/" + nombre;
    QPdfWriter w(ruta);
    QPainter p(&w);
    p.setFont(QFont("DejaVu Sans", 28));
    p.drawText(QRect(0, 0, w.width(), w.height() / 4), Qt::AlignCenter, "Presupuesto 2026");
    p.end();
    return ruta;
}

}  // namespace

TEST_F(VistaChatServicio, Dibujos) {
    vista.reset();
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-600);
    auto m = [&](const QString& id, bool deZentu, const QString& texto, int s, std::optional<ChatZentu::Adjunto> a = {},
                 const QString& autor = {}) {
        return ChatZentu::Mensaje{id, deZentu, texto, t0.addSecs(s), a, deZentu ? autor : QString()};
    };
    auto img = [&](const QString& nombre, QColor c) {
        return ChatZentu::Adjunto{QUrl::fromLocalFile(foto(dir.path(), nombre, c, QSize(800, 600))), nombre, true, false};
    };
    const ChatZentu::Adjunto pdf{QUrl("https://zentu.example/api/files/view/eA?token=t"), "informe de ventas.pdf", false, false};
    const QList<ChatZentu::Mensaje> conversacion = {
        m("1", false, "¿Cómo fue la semana en el local?", 0),
        m("2", true, "Muy bien: **12 %** más de ventas que la anterior. Te dejo el informe.", 20, {}, "Agente Ventas"),
        m("3", true, "", 21, pdf, "Agente Ventas"),
        m("4", false, "", 60, img("local1.jpg", QColor(70, 120, 160))),
        m("5", false, "", 61, img("local2.jpg", QColor(160, 110, 60))),
        m("6", false, "", 62, img("local3.jpg", QColor(90, 150, 90))),
        m("7", false, "Fotos del escaparate nuevo, ¿qué te parecen?", 90),
    };
    for (const Esquema e : {Esquema::claro, Esquema::oscuro}) {
        const QString sufijo = e == Esquema::oscuro ? "oscuro" : "claro";
        chat->setMensajes(conversacion);
        chat->setEscribiendo(true);
        chat->setBorrador(QString());
        chat->setPendientes({});
        VistaChat v(*chat, [] {}, nullptr, e, reloj);
        v.resize(428, 680);
        v.show();
        ASSERT_TRUE(esperarHasta([&] {
            for (auto* b : v.burbujas())
                if (!b->imagenesListas()) return false;
            return true;
        }));
        EXPECT_TRUE(alFinal(v));
        EXPECT_TRUE(v.grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-" + sufijo + ".png"));

        // The picker open, over the same conversation.
        chat->setEscribiendo(false);
        v.campo()->setFocus();
        QTest::keyClicks(v.campo(), "/");
        QTest::keyClick(v.campo(), Qt::Key_Down);
        EXPECT_TRUE(esperarHasta([&] { return !v.selector()->isHidden(); }));
        // Laid out before the picture: shown a moment ago, the picker has no height yet.
        pruebas::asentar();
        EXPECT_TRUE(v.grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-selector-" + sufijo + ".png"));

        // Two staged files and a voice note being recorded.
        chat->setBorrador("Aquí van los dos");
        chat->setPendientes({QUrl::fromLocalFile(foto(dir.path(), "escaparate-de-la-tienda-nueva.jpg", QColor(200, 80, 90), QSize(400, 300))),
                             QUrl::fromLocalFile(hacerPdf(dir.path(), "presupuesto 2026.pdf"))});
        chat->setGrabandoNota(true);
        EXPECT_TRUE(miniaturasHechas(v));
        pruebas::asentar();
        reloj.avanzar(0.4);
        pruebas::asentar();
        EXPECT_EQ(v.width(), 428);  // nothing widens the card
        EXPECT_TRUE(v.grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-archivos-" + sufijo + ".png"));
        chat->setGrabandoNota(false);

        // More staged files than the box is wide: the row scrolls under a bar along its foot,
        // drawn only while the owner scrolls it, over a strip the row keeps for it.
        {
            QList<QUrl> muchas;
            for (int i = 0; i < 8; ++i)
                muchas << QUrl::fromLocalFile(foto(dir.path(), QString("foto-%1.jpg").arg(i), QColor(60 + 20 * i, 120, 160), QSize(80, 60)));
            chat->setPendientes(muchas);
            EXPECT_TRUE(miniaturasHechas(v));
            pruebas::asentar();
            BarraSuperpuesta* fila = nullptr;
            for (QScrollArea* a : v.findChildren<QScrollArea*>())
                if (auto* b = qobject_cast<BarraSuperpuesta*>(a->horizontalScrollBar()); b && a->isVisibleTo(&v)) fila = b;
            ASSERT_NE(fila, nullptr);
            EXPECT_GT(fila->maximum(), 0);
            EXPECT_FALSE(fila->mostrada());
            EXPECT_TRUE(v.grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-muchos-archivos-" + sufijo + ".png"));
            auto* area = static_cast<QScrollArea*>(fila->parentWidget()->parentWidget());
            const QPointF en = QRectF(area->viewport()->rect()).center();
            QWheelEvent rueda(en, area->viewport()->mapToGlobal(en), QPoint(), QPoint(-120, 0), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &rueda);
            EXPECT_GT(fila->value(), 0);
            EXPECT_TRUE(fila->mostrada());
            EXPECT_EQ(area->viewport()->height(), area->height());
            EXPECT_TRUE(v.grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-muchos-archivos-desplazando-" + sufijo + ".png"));
        }

        chat->setPendientes({QUrl::fromLocalFile(hacerPdf(dir.path(), "presupuesto 2026.pdf"))});
        EXPECT_TRUE(miniaturasHechas(v));
        EXPECT_TRUE(v.grab().toImage().save(pruebas::carpetaArtefactos("chat") + "/vista-chat-un-archivo-" + sufijo + ".png"));
    }
}
