#pragma once
// Stand-ins for everything around the application object, each writing what it is asked to do
// into one shared trace, so that tests read the order of effects; time is virtual.

#include "zentu/ajustes/ModeloAjustes.h"
#include "zentu/app/App.h"
#include "zentu/app/Bandeja.h"
#include "zentu/app/EntornoEscritorio.h"
#include "zentu/app/TarjetaEscritorio.h"
#include "zentu/controles/TarjetasFlotantes.h"
#include "zentu/conexion/CanalEnVivo.h"
#include "zentu/escritorio/VistaAgentesFlotante.h"

#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/teclado/TeclasGlobales.h"
#include "plataforma/base/Reloj.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <map>
#include <memory>
#include <ostream>

// Readable texts in the tests' failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace falsos {

inline QString nombre(Sonidos::Cual c) {
    static const char* const n[] = {"aparece", "seVa",  "escucha", "piensa", "termino", "silencio",
                                    "activaMic", "error", "timbre", "enviado", "llego",  "hecho",
                                    "descartado", "captura", "recibido", "espera"};
    return QString::fromLatin1(n[static_cast<int>(c)]);
}

struct Traza {
    QStringList pasos;
    void anotar(const QString& p) { pasos << p; }
    QStringList cues() const {
        QStringList r;
        for (const QString& p : pasos)
            if (p.startsWith(QLatin1String("cue "))) r << p.mid(4);
        return r;
    }
    void olvidar() { pasos.clear(); }
};

class Sonidos : public PuertoSonidos {
public:
    explicit Sonidos(Traza& t) : t_(t) {}
    void tocar(::Sonidos::Cual c) override { t_.anotar(QStringLiteral("cue ") + nombre(c)); }
    void esperar(std::function<bool()> m) override {
        mientras = std::move(m);
        t_.anotar(QStringLiteral("cue espera"));
    }
    void escribirSonidoDeAviso() override { t_.anotar(QStringLiteral("sonido de aviso")); }
    bool activos() const override { return activos_; }
    void setActivos(bool a) override { activos_ = a; }
    std::function<bool()> mientras;

private:
    Traza& t_;
    bool activos_ = true;
};

class Isla : public PuertoIsla {
public:
    explicit Isla(Traza& t) : t_(t) {}
    void cambiarEscala(double e) override {
        escala_ = e;
        t_.anotar(QStringLiteral("isla escala %1").arg(e));
    }
    double escala() const override { return escala_; }
    void colocar() override { t_.anotar(QStringLiteral("isla colocar")); }
    void mostrar() override {
        en_ = true;
        t_.anotar(QStringLiteral("isla mostrar"));
    }
    void retirar() override {
        en_ = false;
        t_.anotar(QStringLiteral("isla retirar"));
    }
    void hacerClave() override {}
    bool conTeclado() const override { return en_ && !sinTeclado; }
    bool enPantalla() const override { return en_; }
    QRectF marco() const override { return marco_; }
    bool sinTeclado = false;  // another program's window took the keyboard from it
    QRectF marco_{100, 20, 448, 246.4};
    AccionesIsla acciones;

private:
    Traza& t_;
    double escala_ = 1;
    bool en_ = false;
};

class Llamada : public PuertoLlamada {
public:
    Llamada(Traza& t, std::optional<QString> agente, std::optional<qint64> consulta)
        : agente(std::move(agente)), consulta(consulta), t_(t) {}
    void abrir() override { t_.anotar(QStringLiteral("llamada abrir")); }
    void colgar() override {
        t_.anotar(QStringLiteral("llamada colgar"));
        if (colgada) return;
        colgada = true;
        if (terminaAlColgar && alTerminar) alTerminar(std::nullopt);
    }
    void setSilenciada(bool s) override { silenciada = s; }
    std::optional<QString> agente;
    std::optional<qint64> consulta;
    bool terminaAlColgar = true;
    bool colgada = false;
    bool silenciada = false;

private:
    Traza& t_;
};

class Conversacion : public PuertoConversacion {
public:
    explicit Conversacion(Traza& t) : t_(t) {}
    void setActiva(bool a) override { activa = a; }
    bool soloNota() const override { return soloNota_; }
    void setSoloNota(bool s) override { soloNota_ = s; }
    void setVacias(int v) override { vacias = v; }
    bool grabando() const override { return grabando_; }
    void grabar(bool manosLibres) override {
        grabando_ = true;
        t_.anotar(QStringLiteral("conversacion grabar ") + (manosLibres ? "manos libres" : "pulsar"));
    }
    void soltar() override {
        t_.anotar(QStringLiteral("conversacion soltar"));
        grabando_ = false;
    }
    void cancelar(bool silencioso) override {
        t_.anotar(QStringLiteral("conversacion cancelar") + (silencioso ? " silencioso" : ""));
        grabando_ = false;
        activa = false;
    }
    void preguntar(const QString& texto) override { t_.anotar(QStringLiteral("conversacion preguntar ") + texto); }
    bool activa = false;
    int vacias = -1;

private:
    Traza& t_;
    bool soloNota_ = false;
    bool grabando_ = false;
};

// A live channel that connects nowhere: it notes what the shell asks of it, and a test delivers
// the service's events to what listens.
class Canal : public PuertoCanal {
public:
    void conectar() override { ++conexiones; }
    void cerrar() override { cerrado = true; }
    void on(const QString& evento, std::function<void(std::optional<QJsonValue>)> oyente) override {
        oyentes[evento].push_back(std::move(oyente));
        if (conexiones > 0) escuchadosTarde << evento;
    }
    // The service sends that event; the listeners run as the real channel runs them.
    void recibir(const QString& evento, std::optional<QJsonValue> valor = std::nullopt) {
        for (const auto& oyente : oyentes[evento]) oyente(valor);
    }
    int conexiones = 0;
    bool cerrado = false;
    std::map<QString, std::vector<std::function<void(std::optional<QJsonValue>)>>> oyentes;
    QStringList escuchadosTarde;  // events listened for only after the channel was told to connect
};

class Chat : public PuertoChat {
public:
    explicit Chat(Traza& t) : t_(t) {}
    std::optional<QString> conAgente() const override { return agente; }
    QString borrador() const override { return borrador_; }
    void setBorrador(const QString& b) override { borrador_ = b; }
    void setPendiente(const std::optional<QString>& r) override {
        if (r) pendientes << *r;
        else pendientes.clear();
    }
    void setGrabandoNota(bool g) override { grabandoNota = g; }
    bool cargado() const override { return cargado_; }
    void cargar() override {
        t_.anotar(QStringLiteral("chat cargar"));
        cargado_ = true;
    }
    int vecesAbierto() const override { return veces; }
    void setVecesAbierto(int v) override { veces = v; }
    QCoro::Task<std::optional<QString>> enviarArchivo(QString ruta, QString texto) override {
        t_.anotar(QStringLiteral("chat enviar ") + ruta + QStringLiteral(" · ") + texto);
        co_return std::nullopt;
    }
    QCoro::Task<RespuestaPregunta> preguntarYEsperar(QString pregunta, double tope) override {
        t_.anotar(QStringLiteral("chat preguntar ") + pregunta + QStringLiteral(" · %1").arg(tope));
        co_return RespuestaPregunta{respuesta, noEnviada};
    }
    std::optional<QString> respuesta;
    std::optional<QString> noEnviada;
    std::optional<QString> agente;
    QString borrador_;
    QStringList pendientes;
    bool grabandoNota = false;
    int veces = 0;

private:
    Traza& t_;
    bool cargado_ = false;
};

class PanelChat : public PuertoPanelChat {
public:
    explicit PanelChat(Traza& t) : t_(t) {}
    bool enPantalla() const override { return en_; }
    void mostrar() override {
        en_ = true;
        t_.anotar(QStringLiteral("chat mostrar"));
    }
    void retirar() override {
        en_ = false;
        t_.anotar(QStringLiteral("chat retirar"));
    }
    void hacerClave() override { t_.anotar(QStringLiteral("chat clave")); }
    void colocar(const QRectF& junto) override {
        ultimo = junto;
        t_.anotar(QStringLiteral("chat colocar"));
    }
    QRectF ultimo;

private:
    Traza& t_;
    bool en_ = false;
};

class Ventana : public PuertoVentana {
public:
    Ventana(Traza& t, QString n) : t_(t), n_(std::move(n)) {}
    void mostrar() override {
        en_ = true;
        t_.anotar(n_ + QStringLiteral(" mostrar"));
    }
    void cerrar() override {
        en_ = false;
        t_.anotar(n_ + QStringLiteral(" cerrar"));
        if (alCerrar) alCerrar();
    }
    void retirar() override {
        en_ = false;
        t_.anotar(n_ + QStringLiteral(" retirar"));
    }
    bool enPantalla() const override { return en_; }

private:
    Traza& t_;
    QString n_;
    bool en_ = false;
};

class Pendientes : public PuertoPendientes {
public:
    QList<QJsonObject> listaDudas() const override { return dudas; }
    QList<QJsonObject> permisos() const override { return permisos_; }
    AlmacenDudas almacen() override {
        AlmacenDudas a;
        QPointer<Pendientes> yo(this);
        a.listaDudas = [yo] { return yo ? yo->dudas : QList<QJsonObject>{}; };
        a.permisos = [yo] { return yo ? yo->permisos_ : QList<QJsonObject>{}; };
        return a;
    }
    bool cargado() const override { return cargado_; }
    QList<QJsonObject> dudas, permisos_;
    bool cargado_ = true;
};

class Widgets : public PuertoWidgets {
public:
    Instantanea foto() const override { return foto_; }
    void pendientes(int total, const QList<QJsonObject>&, int) override { ultimoTotal = total; }
    QCoro::Task<std::optional<QString>> cambiarAgente(qint64 id, bool activo) override {
        cambios << std::make_pair(id, activo);
        co_return errorCambio;
    }
    void pedirAgentes() override {}
    Instantanea foto_;
    std::optional<QString> errorCambio;
    QList<std::pair<qint64, bool>> cambios;
    int ultimoTotal = -1;
};

// A pairing model that pairs nothing by itself: a test pairs as the owner would through `alEnlazar`.
class Enlace : public PuertoEnlace {
public:
    void reiniciar() override { ++reinicios; }
    int reinicios = 0;
};

// An updater that only notes that the owner asked for it.
class Actualizador : public PuertoActualizaciones {
public:
    explicit Actualizador(Traza& t) : t_(t) {}
    void buscar() override { t_.anotar(QStringLiteral("buscar actualizaciones")); }

private:
    Traza& t_;
};

// A desktop that grants every hot key.
class Teclas : public TeclasGlobales {
public:
    // Combinations the desktop keeps for itself: asking for one gets the X server's refusal.
    std::vector<Combinacion> ocupadas;
    int registrar(quint32, quint32 tecla, quint32 mods) override {
        for (const Combinacion& c : ocupadas)
            if (c.tecla == tecla && c.modificadores == mods) return TeclasGlobales::ocupada;
        return 0;
    }
    void quitar(quint32) override {}
    // Where the desktop binds the keys (its portal): what it bound, by action id.
    bool delEscritorio = false;
    std::map<quint32, QString> asignadas;
    bool decideElEscritorio() const override { return delEscritorio; }
    QString asignada(quint32 id) const override {
        const auto it = asignadas.find(id);
        return it == asignadas.end() ? QString() : it->second;
    }
};

// The whole outside world of App. Components are built on demand and remembered (weakly) so
// that a test can reach the last of each kind.
class Entorno : public ::Entorno {
public:
    // Starts at the given local time (9:00 on a March morning unless told).
    explicit Entorno(QDateTime inicio = QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::LocalTime))
        : relojV(inicio.toUTC()) {}

    Traza traza;
    RelojVirtual relojV;
    falsos::Sonidos sonidosF{traza};
    std::optional<Cuenta> guardada;
    bool inicio = false;
    std::optional<QString> falloInicio;
    bool conChat = true;
    bool canalReal = false;  // channels that really connect (to the stand-in service)
    std::function<void()> despertar;
    std::function<void(Atajos::Cual)> pulsar, soltar;
    std::function<void()> acordePulsar, acordeSoltar, acordeCancelar;
    QList<QJsonObject> avisos;  // reports sent: {cuenta, ruta, metodo, cuerpo}
    int terminado = 0;

    // What App handed its ports: the island's state (a test scales it as the owner's pinch does),
    // the hot keys, the pairing and settings models; and the tray and updater it was given.
    QPointer<EstadoVoz> voz;
    QPointer<Atajos> atajos;
    QPointer<AtajosReales> puertoAtajos;
    bool bloqueado = false;  // the account is in a keyring that stays locked (`guardada` out of reach)
    std::optional<QString> falloGuardar;  // why the keyring does not keep an account; none when it does
    QPointer<Bandeja> bandeja;
    QPointer<Actualizador> actualizador;
    QPointer<falsos::Enlace> enlace;
    QPointer<ModeloAjustes> modeloAjustes;
    std::function<Instantanea()> fotoAjustes;  // where App told the settings to read the snapshot

    QPointer<Isla> isla;
    QPointer<Llamada> llamada;
    QPointer<Conversacion> conversacion;
    QPointer<Chat> chat;
    QPointer<CanalEnVivo> canal;    // the real connection, where `canalReal` asks for one
    QPointer<Canal> canalFalso;     // else the channel that connects nowhere
    QPointer<PanelChat> panelChat;
    QPointer<Pendientes> pendientes;
    QPointer<Widgets> widgets;
    QList<QPointer<Llamada>> llamadas;
    bool llamadaTerminaAlColgar = true;

    Reloj& reloj() override { return relojV; }
    std::optional<Cuenta> leerCuenta() override {
        if (bloqueado) traza.anotar(QStringLiteral("llavero desbloquear"));
        return bloqueado ? std::nullopt : guardada;
    }
    bool llaveroBloqueado() override { return bloqueado; }
    std::optional<QString> guardarCuenta(const Cuenta& c) override {
        traza.anotar(QStringLiteral("llavero guardar ") + c.url);
        if (!falloGuardar) guardada = c;
        return falloGuardar;
    }
    void borrarCuenta() override {
        traza.anotar(QStringLiteral("llavero borrar"));
        guardada.reset();
    }
    PuertoSonidos& sonidos() override { return sonidosF; }
    std::optional<QString> abrirAlIniciarSesion(bool si) override {
        traza.anotar(QStringLiteral("inicio de sesión ") + (si ? "sí" : "no"));
        if (!falloInicio) inicio = si;
        return falloInicio;
    }
    bool alIniciarSesion() override { return inicio; }
    std::unique_ptr<PuertoIsla> crearIsla(EstadoVoz& v, AccionesIsla a) override {
        traza.anotar(QStringLiteral("isla"));
        voz = &v;
        auto i = std::make_unique<Isla>(traza);
        i->acciones = std::move(a);
        isla = i.get();
        return i;
    }
    // The real hot keys over the fake desktop's keys (or the real desktop's, where a test runs
    // one): a test presses one through `teclas.alEvento`, or calls `pulsar` and `soltar` directly.
    std::unique_ptr<PuertoAtajos> crearAtajos(std::function<void(Atajos::Cual)> p, std::function<void(Atajos::Cual)> s) override {
        traza.anotar(QStringLiteral("atajos"));
        pulsar = p;
        soltar = s;
        auto a = std::make_unique<AtajosReales>(teclasDelEscritorio ? *teclasDelEscritorio : teclas, std::move(p),
                                                std::move(s));
        atajos = &a->atajos();
        puertoAtajos = a.get();
        return a;
    }
    // The real tray item (its menu is what the tests read); no tray host shows it.
    std::unique_ptr<PuertoBandeja> crearBandeja() override {
        auto b = std::make_unique<Bandeja>();
        bandeja = b.get();
        return b;
    }
    // The widget host, asked to take the keyboard.
    std::optional<QString> irALosWidgets() override {
        traza.anotar(QStringLiteral("widgets teclado"));
        return std::nullopt;
    }
    std::unique_ptr<PuertoActualizaciones> crearActualizaciones() override {
        auto a = std::make_unique<Actualizador>(traza);
        actualizador = a.get();
        return a;
    }
    void instalarAcorde(std::function<void()> p, std::function<void()> s, std::function<void()> c) override {
        traza.anotar(QStringLiteral("acorde"));
        acordePulsar = std::move(p);
        acordeSoltar = std::move(s);
        acordeCancelar = std::move(c);
    }
    void observarDespertar(std::function<void()> d) override {
        traza.anotar(QStringLiteral("despertar"));
        despertar = std::move(d);
    }
    void reanudarEsperas() override { CanalEnVivo::reanudarPendientes(); }
    std::unique_ptr<PuertoLlamada> crearLlamada(const Cuenta&, std::optional<QString> agente,
                                                std::optional<qint64> consulta) override {
        traza.anotar(QStringLiteral("llamada nueva"));
        auto l = std::make_unique<Llamada>(traza, agente, consulta);
        l->terminaAlColgar = llamadaTerminaAlColgar;
        llamada = l.get();
        llamadas << l.get();
        return l;
    }
    // The channel, the chat, the widgets' feeder and the pending store, noted in the order they
    // are made; no file actions (they run only over the real channel).
    EnVivo crearEnVivo(const Cuenta& c) override {
        EnVivo r;
        traza.anotar(QStringLiteral("canal ") + c.url);
        if (!canalReal) {
            auto k = std::make_unique<Canal>();
            canalFalso = k.get();
            r.canal = std::move(k);
        } else {
            auto k = std::make_unique<CanalReal>(c, relojV);
            canal = &k->canal();
            r.canal = std::move(k);
        }
        if (!conChat) return r;
        traza.anotar(QStringLiteral("chat"));
        auto ch = std::make_unique<Chat>(traza);
        chat = ch.get();
        r.chat = std::move(ch);
        traza.anotar(QStringLiteral("widgets"));
        auto w = std::make_unique<Widgets>();
        widgets = w.get();
        r.widgets = std::move(w);
        traza.anotar(QStringLiteral("pendientes"));
        auto p = std::make_unique<Pendientes>();
        pendientes = p.get();
        r.pendientes = std::move(p);
        traza.anotar(QStringLiteral("enMiMac"));
        r.conversacion = [this] {
            traza.anotar(QStringLiteral("conversacion"));
            auto k = std::make_unique<Conversacion>(traza);
            conversacion = k.get();
            return k;
        };
        r.panelChat = [this](std::function<void()>) {
            traza.anotar(QStringLiteral("panel del chat"));
            auto k = std::make_unique<PanelChat>(traza);
            panelChat = k.get();
            return k;
        };
        return r;
    }
    void borrarInstantanea() override { traza.anotar(QStringLiteral("instantánea vacía")); }
    EnlaceConVentana crearEnlace() override {
        auto m = std::make_unique<falsos::Enlace>();
        enlace = m.get();
        return {std::move(m), std::make_unique<Ventana>(traza, QStringLiteral("enlace"))};
    }
    // The real settings model over the hot keys made here, in the window `crearVentanaAjustes` makes.
    Ajustes crearAjustes(EstadoVoz& v, AccionesAjustes a) override {
        if (!atajos) return {};
        fotoAjustes = a.foto;
        auto m = std::make_unique<AjustesReales>(*atajos, v, std::move(a));
        modeloAjustes = &m->modelo();
        auto ventana = crearVentanaAjustes(m->modelo());
        return {std::move(m), std::move(ventana)};
    }
    // A stand-in window unless a test wants the real one.
    virtual std::unique_ptr<PuertoVentana> crearVentanaAjustes(ModeloAjustes&) {
        auto v = std::make_unique<Ventana>(traza, QStringLiteral("ajustes"));
        ajustes = v.get();
        return v;
    }
    void encenderAcorde(bool si) override { traza.anotar(QStringLiteral("acorde ") + (si ? "sí" : "no")); }
    void anunciar(const QString& texto) override { traza.anotar(QStringLiteral("dicho «") + texto + QStringLiteral("»")); }
    // The real cards and their contents: tests find and press them on screen.
    std::unique_ptr<PuertoTarjeta> crearTarjetaDudas(AlmacenDudas almacen, std::optional<qint64> abierta,
                                                     std::function<void(PuertoDudas&)> preparar,
                                                     std::function<void()> abrirChat, double ancho) override {
        return TarjetaEscritorio::deDudas(std::move(almacen), abierta, preparar, std::move(abrirChat), ancho);
    }
    std::unique_ptr<PuertoTarjeta> crearTarjetaAgentes(
        std::vector<Instantanea::Agente> lista,
        std::function<QCoro::Task<std::optional<QString>>(qint64 id, bool activo)> cambiar) override {
        return TarjetaEscritorio::deAgentes(std::move(lista), std::move(cambiar));
    }
    std::unique_ptr<PuertoTarjeta> crearTarjetaRespuesta(::Pendientes::PedidoRespuesta pedido) override {
        return TarjetaEscritorio::deRespuesta(std::move(pedido));
    }
    std::unique_ptr<PuertoTarjeta> crearTarjetaCreditos(Instantanea foto) override {
        return TarjetaEscritorio::deCreditos(std::move(foto));
    }
    std::unique_ptr<PuertoTarjeta> crearTarjetaDia(Instantanea foto) override {
        return TarjetaEscritorio::deDia(std::move(foto));
    }
    QPointer<Ventana> ajustes;
    Teclas teclas;
    TeclasGlobales* teclasDelEscritorio = nullptr;  // the real desktop's, where a test runs one
    CapturaDePantalla captura;
    bool pantallaFunciona = true;
    QCoro::Task<CapturaDePantalla> capturarPantalla() override {
        traza.anotar(QStringLiteral("capturar pantalla"));
        co_return captura;
    }
    QCoro::Task<bool> probarPantalla() override { co_return pantallaFunciona; }
    void pedirPermisoPantalla() override { traza.anotar(QStringLiteral("pedir permiso de pantalla")); }
    void avisarAlServicio(const Cuenta& c, const QString& ruta, const QString& metodo,
                          std::optional<QJsonObject> cuerpo) override {
        traza.anotar(metodo + QLatin1Char(' ') + ruta);
        // With the stand-in service the report really goes out, and nobody waits for it.
        if (canalReal) [](Cuenta k, QString r, QString m, std::optional<QJsonObject> b) -> QCoro::Task<void> {
                try {
                    co_await API::pedir(std::move(k), std::move(r), std::move(m), std::move(b), 20);
                } catch (...) {
                }
            }(c, ruta, metodo, cuerpo);
        avisos << QJsonObject{{QStringLiteral("cuenta"), c.url},
                              {QStringLiteral("ruta"), ruta},
                              {QStringLiteral("metodo"), metodo},
                              {QStringLiteral("cuerpo"), cuerpo ? QJsonValue(*cuerpo) : QJsonValue()}};
    }
    QString tamanosDeWidgets() override { return QStringLiteral("{}"); }
    void terminarProceso() override {
        traza.anotar(QStringLiteral("terminar"));
        ++terminado;
    }
};

// A notice in the island, as a failed screenshot gives one.
inline void avisar(App& app, Entorno& e, const QString& texto) {
    e.captura = CapturaDePantalla{std::nullopt, false, texto};
    app.verPantallaEnChat();
}

// The log lines written during one test.
class Lineas {
public:
    Lineas() {
        Registro::observar([this](const QString& l) { lineas << l; });
    }
    ~Lineas() { Registro::observar({}); }
    bool hay(const QString& l) const { return lineas.contains(l); }
    QStringList lineas;
};

// The floating card on screen, if one shows: the program shows one at a time.
inline PanelFlotante* tarjeta() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<PanelFlotante*>(w); t && t->isVisible()) return t;
    return nullptr;
}

// The account as the tray menu names it (the item before «Salir de Zentu AI»); «Enlazar con el
// panel…» while none is paired.
inline QString cuentaDelMenu(const App& app) {
    const PuertoBandeja* bandeja = app.bandeja();
    const QList<QAction*> acciones = bandeja && bandeja->menu() ? bandeja->menu()->actions() : QList<QAction*>();
    return acciones.size() < 2 ? QString() : acciones[acciones.size() - 2]->text();
}

inline Cuenta cuentaDePrueba(const QString& url = QStringLiteral("http://zentu.prueba")) {
    return Cuenta{url, QStringLiteral("token-bueno"), QStringLiteral("dueno@negocio.mx"), QStringLiteral("Negocio")};
}

// A program started for a test in the fake world `e`, paired with the test account: the
// preferences wiped, no morning summary in the way and the login start already registered; the
// trace of its start forgotten.
inline std::unique_ptr<App> arrancada(Entorno& e) {
    Preferencias::almacen().clear();
    Preferencias::almacen().setValue(QStringLiteral("zentu.resumenManana"), false);
    Preferencias::almacen().setValue(QStringLiteral("zentu.inicioRegistrado"), true);
    e.guardada = cuentaDePrueba();
    auto app = std::make_unique<App>(e);
    app->arrancar();
    e.traza.olvidar();
    return app;
}

}  // namespace falsos
