/*
 * Turns key presses, stored JSON and a desktop's trigger text into one Combinacion and writes it
 * back as the names a PC keyboard prints. Atajos keeps each action's combination in the
 * preferences under "zentu.atajo.N" and registers it through TeclasGlobales. It records held keys
 * in `refs_` and passes key events on, queued, to `alPulsar` and `alSoltar`. TeclasModificadoras
 * gets modifier masks and key presses from a MonitorTeclado. It uses a Reloj timer to tell a held
 * control+Super chord from a passing one.
 */
#include "compartido/Atajo.h"

#include "plataforma/base/Preferencias.h"
#include "plataforma/base/Registro.h"
#include "plataforma/teclado/Teclado.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Combinacion

QStringList Combinacion::piezas() const {
    // The order is fixed whatever order the keys were pressed in. For example, option|shift with
    // key 49 gives ["Alt", "Mayús", "Espacio"], which `texto` joins as "Alt+Mayús+Espacio".
    QStringList p;
    if (modificadores & Teclado::control) p << QStringLiteral("Ctrl");
    if (modificadores & Teclado::option) p << QStringLiteral("Alt");
    if (modificadores & Teclado::shift) p << QStringLiteral("Mayús");
    if (modificadores & Teclado::command) p << QStringLiteral("Super");
    p << nombre(tecla);
    return p;
}

QString Combinacion::texto() const { return piezas().join(QLatin1Char('+')); }

Combinacion Combinacion::desde(const QKeyEvent& evento) {
    Combinacion c;
    // The physical scan code, not the Qt key, so the stored code does not depend on the layout or
    // on shift. Qt's Meta becomes command, which the header equates with Super.
    c.tecla = Teclado::desdeCodigoX(evento.nativeScanCode());
    const Qt::KeyboardModifiers m = evento.modifiers();
    if (m & Qt::ControlModifier) c.modificadores |= Teclado::control;
    if (m & Qt::AltModifier) c.modificadores |= Teclado::option;
    if (m & Qt::ShiftModifier) c.modificadores |= Teclado::shift;
    if (m & Qt::MetaModifier) c.modificadores |= Teclado::command;
    return c;
}

namespace {

// What a Spanish PC keyboard prints on the keys that type nothing, by their stored code.
constexpr std::pair<quint32, const char*> rotulos[] = {
    {36, "Intro"},      {76, "Intro"},  {48, "Tab"},    {49, "Espacio"}, {53, "Esc"},     {51, "Retroceso"},
    {117, "Supr"},      {114, "Insert"}, {115, "Inicio"}, {119, "Fin"},   {116, "Re Pág"}, {121, "Av Pág"},
    {59, "Ctrl"},       {62, "Ctrl"},   {58, "Alt"},    {61, "Alt"},     {56, "Mayús"},   {60, "Mayús"},
    {55, "Super"},      {54, "Super"},  {57, "Bloq Mayús"}, {110, "Menú"},
};

// The same for keys named only by the layout's symbol.
constexpr std::pair<const char*, const char*> rotulosX[] = {
    {"Print", "Impr Pant"}, {"Pause", "Pausa"}, {"Scroll_Lock", "Bloq Despl"}, {"Num_Lock", "Bloq Num"},
    {"Menu", "Menú"},       {"Insert", "Insert"},
};

}  // namespace

// Tries, in order: the fixed labels, the function keys, what the key types in the current layout,
// and the layout's symbol name. It gives "?" when all of these fail.
QString Combinacion::nombre(quint32 tecla) {
    for (const auto& [codigo, rotulo] : rotulos)
        if (codigo == tecla) return QString::fromUtf8(rotulo);
    // A code's position gives its number: the code at index i is "F" followed by i + 1, so 96, at
    // index 4, is "F5".
    static constexpr quint32 funciones[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (int i = 0; i < 12; ++i)
        if (funciones[i] == tecla) return QStringLiteral("F%1").arg(i + 1);
    const std::optional<QString> escrito = Teclado::caracteres(tecla);
    // Upper case so a letter key shows as "A" and not "a". The text is cut to four characters.
    if (escrito && Teclado::imprimible(*escrito)) return escrito->left(4).toUpper();
    // Nothing printable (an arrow, a dead key, the keypad with NumLock off): a name people know.
    if (const auto conocido = Teclado::nombreSinCaracter(tecla)) {
        for (const auto& [simbolo, rotulo] : rotulosX)
            if (*conocido == QLatin1String(simbolo)) return QString::fromUtf8(rotulo);
        // A symbol name without a Spanish label is shown as the layout names it.
        return *conocido;
    }
    return QStringLiteral("?");
}

QByteArray Combinacion::json() const {
    QJsonObject o;
    o.insert(QStringLiteral("tecla"), static_cast<qint64>(tecla));
    o.insert(QStringLiteral("modificadores"), static_cast<qint64>(modificadores));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Combinacion> Combinacion::desdeJson(const QByteArray& datos) {
    // Any parse error or a top level that is not an object yields no combination, so `combinacion`
    // falls back to the default.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(datos, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    auto entero = [&](const char* clave) -> std::optional<quint32> {
        const QJsonValue v = o.value(QLatin1String(clave));
        if (!v.isDouble()) return std::nullopt;
        const double d = v.toDouble();
        // Rejects negatives, values past the 32-bit range and fractions such as 1.5. The negated
        // form also rejects NaN, since every comparison with it is false.
        if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d) return std::nullopt;
        return static_cast<quint32>(d);
    };
    const auto tecla = entero("tecla");
    const auto modificadores = entero("modificadores");
    if (!tecla || !modificadores) return std::nullopt;
    return Combinacion{*tecla, *modificadores};
}

// ---------------------------------------------------------------------------------------------
// Atajos

namespace {

// For example, Cual::zona (4) is stored under "zentu.atajo.4".
QString clave(Atajos::Cual cual) {
    return QStringLiteral("zentu.atajo.%1").arg(static_cast<quint32>(cual));
}

}  // namespace

// Assigning the three callbacks replaces whatever an earlier instance set on the same keys, so
// only the newest one hears them.
Atajos::Atajos(TeclasGlobales& teclas, QObject* padre) : QObject(padre), teclas_(teclas) {
    // Held weakly: the keys outlive this instance, and say nothing to it once it is gone.
    QPointer<Atajos> yo(this);
    // The QPointer turns null when this object is destroyed, so a late event reaches nothing
    // instead of a freed object.
    teclas_.alEvento = [yo](quint32 id, bool soltada) {
        if (yo) yo->recibir(id, soltada);
    };
    // What the desktop bound changes what the menu and the settings show.
    teclas_.alCambiarAsignadas = [yo] {
        if (yo) emit yo->registroCambio();
    };
    // The keys are the program's own from now on: each action is taken again (a paused set
    // stays paused; it registers them itself when it resumes).
    teclas_.alCambiarVia = [yo] {
        if (!yo) return;
        // While paused, nothing is taken back. `pausar(false)` registers every action later.
        if (!yo->pausado_)
            for (Cual cual : todas) yo->registrar(cual);
        emit yo->registroCambio();
    };
    // The message `registrar` returns on a refusal is dropped here, so at start a refusal is only
    // logged.
    for (Cual cual : todas) registrar(cual);
}

std::optional<Combinacion> Atajos::desdeTextoDelEscritorio(const QString& texto) {
    // The first of several triggers ("Alt+Shift+C, Meta+C") is the one shown.
    const QString primero = texto.section(QLatin1Char(','), 0, 0).trimmed();
    if (primero.isEmpty()) return std::nullopt;
    QStringList piezas = primero.split(QLatin1Char('+'));
    // "Ctrl++" is the plus key.
    if (primero.endsWith(QLatin1String("++"))) {
        piezas.removeLast();
        piezas.last() = QStringLiteral("+");
    }
    Combinacion c;
    const QString tecla = piezas.takeLast().trimmed();
    // Every piece but the last must be a known modifier, compared in lower case. One unknown word,
    // as in "Hyper+C", rejects the whole trigger.
    for (const QString& pieza : piezas) {
        const QString m = pieza.trimmed().toLower();
        if (m == QLatin1String("ctrl") || m == QLatin1String("control"))
            c.modificadores |= Teclado::control;
        else if (m == QLatin1String("alt"))
            c.modificadores |= Teclado::option;
        else if (m == QLatin1String("shift") || m == QLatin1String("mayús") || m == QLatin1String("mayúsculas"))
            c.modificadores |= Teclado::shift;
        else if (m == QLatin1String("meta") || m == QLatin1String("super") || m == QLatin1String("logo"))
            c.modificadores |= Teclado::command;
        else
            return std::nullopt;
    }
    // Words a desktop may write for a key, mapped to the symbol names `desdeNombreSimbolo` looks
    // up. Anything else ("C", "F5") is looked up as written.
    static const std::pair<const char*, const char*> nombres[] = {
        {"espacio", "space"}, {"intro", "Return"}, {"return", "Return"}, {"retorno", "Return"},
        {"tab", "Tab"}, {"tabulador", "Tab"}, {"esc", "Escape"}, {"escape", "Escape"}};
    QString simbolo = tecla;
    for (const auto& [visto, xkb] : nombres)
        if (tecla.compare(QLatin1String(visto), Qt::CaseInsensitive) == 0) simbolo = QLatin1String(xkb);
    const auto codigo = Teclado::desdeNombreSimbolo(simbolo);
    if (!codigo) return std::nullopt;
    c.tecla = *codigo;
    return c;
}

std::optional<Combinacion> Atajos::enUso(Cual cual) const {
    // Where the program decides, an action has keys only while it holds its own combination. Where
    // the desktop decides, its bound text is read back, and none comes back if that text does not
    // parse.
    if (!teclas_.decideElEscritorio()) return registrada(cual) ? std::optional(combinacion(cual)) : std::nullopt;
    if (!registrada(cual)) return std::nullopt;
    return desdeTextoDelEscritorio(teclas_.asignada(static_cast<quint32>(cual)));
}

QString Atajos::textoEnUso(Cual cual) const {
    if (const auto c = enUso(cual)) return c->texto();
    // The raw desktop text is shown only when the desktop bound something this code could not
    // parse. Otherwise the result is empty.
    return teclas_.decideElEscritorio() && registrada(cual) ? teclas_.asignada(static_cast<quint32>(cual)) : QString();
}

Combinacion Atajos::porDefecto(Cual cual) {
    // These are the stored key codes. 49 is the one `nombre` labels "Espacio", and the letter
    // keys' names come from the layout.
    constexpr quint32 espacio = 49, p = 35, z = 6, c = 8;
    switch (cual) {
    case Cual::llamada: return {espacio, Teclado::option};
    case Cual::conversacion: return {espacio, Teclado::option | Teclado::shift};
    case Cual::pantalla: return {p, Teclado::option | Teclado::shift};
    case Cual::zona: return {z, Teclado::option | Teclado::shift};
    case Cual::chat: return {c, Teclado::option | Teclado::shift};
    }
    // Reached only by a value outside the enum, which gets the call's default.
    return {espacio, Teclado::option};
}

QString Atajos::nombreDe(Cual cual) {
    switch (cual) {
    case Cual::llamada: return QStringLiteral("la llamada");
    case Cual::conversacion: return QStringLiteral("la conversación");
    case Cual::pantalla: return QStringLiteral("ver la pantalla");
    case Cual::zona: return QStringLiteral("capturar una zona");
    case Cual::chat: return QStringLiteral("abrir el chat");
    }
    return {};
}

Combinacion Atajos::combinacion(Cual cual) {
    // Read from the preferences on every call; nothing is cached, so a change made by `cambiar` or
    // `restablecer` shows at once.
    const QVariant guardada = Preferencias::almacen().value(clave(cual));
    if (guardada.isValid())
        if (auto c = Combinacion::desdeJson(guardada.toByteArray())) return *c;
    return porDefecto(cual);
}

std::optional<QString> Atajos::registrar(Cual cual) {
    const auto id = static_cast<quint32>(cual);
    // Any earlier hold on this id is released first, so registering the same action again replaces
    // its keys instead of adding a second binding.
    if (refs_.erase(cual)) teclas_.quitar(id);
    const Combinacion c = combinacion(cual);
    const int estado = teclas_.registrar(id, c.tecla, c.modificadores);
    // A zero status from the keys means success. Only then does the action enter `refs_`, so on a
    // refusal `registrada` is false and `pausar` has nothing to release for it.
    if (estado == 0) {
        refs_[cual] = true;
        emit registroCambio();
        return std::nullopt;
    }
    // The signal is sent on failure too, because the old hold was already released above.
    emit registroCambio();
    Registro::escribir(QStringLiteral("[atajo] no se pudo registrar ") + c.texto() + QStringLiteral(" (") +
                       QString::number(estado) + QStringLiteral(")"));
    return QStringLiteral("El escritorio u otra app ya usa ") + c.texto() + QStringLiteral(". Elige otra combinación.");
}

std::optional<QString> Atajos::cambiar(Cual cual, const Combinacion& nueva) {
    // The check is against the stored combinations of the other four actions, so a clash with the
    // desktop or another program is caught only by `registrar`.
    for (Cual otra : todas) {
        if (otra == cual) continue;
        if (combinacion(otra) == nueva)
            return QStringLiteral("Esa combinación ya es la de ") + nombreDe(otra) + QStringLiteral(".");
    }
    const Combinacion vieja = combinacion(cual);
    // Written before registering because `registrar` reads the combination from the preferences
    // and not from its argument.
    Preferencias::almacen().setValue(clave(cual), nueva.json());
    if (auto mensaje = registrar(cual)) {
        // On a refusal the old value is written back and registered again, and the refusal's
        // message is returned.
        Preferencias::almacen().setValue(clave(cual), vieja.json());
        registrar(cual);
        return mensaje;
    }
    return std::nullopt;
}

void Atajos::restablecer() {
    // With the keys removed, `combinacion` falls through to `porDefecto`, so the loop below
    // registers the defaults.
    for (Cual cual : todas) Preferencias::almacen().remove(clave(cual));
    for (Cual cual : todas) registrar(cual);
}

void Atajos::pausar(bool si) {
    pausado_ = si;
    if (si) {
        // Releases only what `refs_` says is held. Clearing it makes every `registrada` false
        // until resumed.
        for (const auto& [cual, _] : refs_) teclas_.quitar(static_cast<quint32>(cual));
        refs_.clear();
        emit registroCambio();
    } else {
        for (Cual cual : todas) registrar(cual);
    }
}

void Atajos::recibir(quint32 id, bool soltada) {
    // Delivered from the event loop, never from inside the keyboard layer's own event handling.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [atajos = QPointer<Atajos>(this), id, soltada] {
            // The id must be one of the five Cual values. The object is checked again here because
            // it may be destroyed before the queued call runs.
            if (!atajos || id < 1 || id > 5) return;
            const auto cual = static_cast<Cual>(id);
            if (soltada) {
                if (atajos->alSoltar) atajos->alSoltar(cual);
            } else if (atajos->alPulsar) {
                atajos->alPulsar(cual);
            }
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// TeclasModificadoras

namespace {
// The preference key that holds whether the chord is wanted.
const QString claveAcorde = QStringLiteral("zentu.fnControl");
}

TeclasModificadoras::TeclasModificadoras(MonitorTeclado& monitor, Reloj& reloj, QObject* padre)
    : QObject(padre), monitor_(monitor), reloj_(reloj) {
    // Both callbacks capture `this`. The destructor clears them so the monitor cannot call into a
    // destroyed object.
    monitor_.alCambiarModificadores = [this](quint32 mascara) { modificadores(mascara); };
    monitor_.alPulsarTecla = [this] { teclaPulsada(); };
}

TeclasModificadoras::~TeclasModificadoras() {
    monitor_.apagar();
    monitor_.alCambiarModificadores = nullptr;
    monitor_.alPulsarTecla = nullptr;
}

TeclasModificadoras& TeclasModificadoras::shared() {
    // Created on first use over the system monitor and clock and never deleted, so it lives as
    // long as the process.
    static auto* instancia = new TeclasModificadoras(MonitorTeclado::sistema());
    return *instancia;
}

// Missing or non-Boolean values count as on.
bool TeclasModificadoras::encendido() { return Preferencias::booleano(claveAcorde, true); }

void TeclasModificadoras::encender(bool si) {
    Preferencias::almacen().setValue(claveAcorde, si);
    // Stopped first in both cases, so turning it on again restarts the monitor from a clean state.
    monitor_.apagar();
    if (!si) {
        // Nothing will report the release any more: a chord in progress ends here.
        pendiente_.cancelar();
        // A chord held when listening stops is reported as released, so whoever acted on
        // `alPulsar` is not left waiting.
        if (sostenido_) {
            sostenido_ = false;
            if (alSoltar) alSoltar();
        }
        return;
    }
    // The desktop's equivalent of being allowed to watch the keyboard: an X11 session whose
    // server hands out raw key events. Nothing grants it later, so there is nothing to wait for.
    const bool permitido = monitor_.encender() &&
                           (!TeclasGlobales::sesionWayland() || &monitor_ == TeclasGlobales::sistema().acorde());
    Registro::escribir(QStringLiteral("[atajo] control + Super: escuchando · permiso de Accesibilidad: ") +
                       (permitido ? QStringLiteral("true") : QStringLiteral("false")));
}

void TeclasModificadoras::modificadores(quint32 mascara) {
    // Non-modifier bits are dropped, then the mask must equal control|command exactly. So
    // control+Super+shift is not the chord, and adding shift while held counts as letting go.
    mascara &= Teclado::modificadores;
    if (mascara == (Teclado::control | Teclado::command)) {
        // Repeated reports of the same mask neither restart the wait nor fire `alPulsar` twice.
        if (sostenido_ || pendiente_.activo()) return;
        // The flags are not looked at again when it fires: any change before then cancels it.
        pendiente_ = reloj_.programar(espera, this, [this] {
            sostenido_ = true;
            if (alPulsar) alPulsar();
        });
        return;
    }
    // Any other mask ends a wait before it fires and, once held, reports the release.
    pendiente_.cancelar();
    if (sostenido_) {
        sostenido_ = false;
        if (alSoltar) alSoltar();
    }
}

void TeclasModificadoras::teclaPulsada() {
    // A key typed during the wait only cancels it. The same chord reported again starts a new
    // wait.
    pendiente_.cancelar();
    if (sostenido_) {
        sostenido_ = false;
        // Once held, a typed key reports a cancel instead of a release, and `alSoltar` does not
        // follow when the modifiers come up.
        if (alCancelar) alCancelar();
    }
}
