/*
 * Translates stored key codes to X keycodes through a fixed table, and reads what each key types
 * or is called in the current layout. One lazily built Disposicion holds its own X connection, an
 * xkbcommon context and a cached keymap; every free function at the end goes through
 * disposicion(). The keymap and the active group are read on demand and dropped when XKB events on
 * that connection report a change. atenderCambios drains those events when the socket is readable
 * or just before the event loop sleeps. Listeners registered through vigilar are then told once
 * per loop turn, queued on the main thread.
 */
#include "plataforma/teclado/Teclado.h"

#include "plataforma/teclado/TecladoXkb.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
#define explicit explicit_  // a field of the XKB protocol header is named like the C++ keyword
#include <xcb/xkb.h>
#undef explicit

namespace Teclado {
namespace {

// Apple code → Linux evdev code of the key in the same place on a PC keyboard.
constexpr std::pair<quint32, quint32> tabla[] = {
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},    {7, 45},
    {8, 46},    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},   {14, 18},   {15, 19},
    {16, 21},   {17, 20},   {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},    {23, 6},
    {24, 13},   {25, 10},   {26, 8},    {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},
    {32, 22},   {33, 26},   {34, 23},   {35, 25},   {36, 28},   {37, 38},   {38, 36},   {39, 40},
    {40, 37},   {41, 39},   {42, 43},   {43, 51},   {44, 53},   {45, 49},   {46, 50},   {47, 52},
    {48, 15},   {49, 57},   {50, 41},   {51, 14},   {53, 1},    {54, 126},  {55, 125},  {56, 42},
    {57, 58},   {58, 56},   {59, 29},   {60, 54},   {61, 100},  {62, 97},   {64, 187},  {65, 83},
    {67, 55},   {69, 78},   {72, 115},  {73, 114},  {74, 113},  {75, 98},   {76, 96},   {78, 74},
    {79, 188},  {80, 189},  {81, 117},  {82, 82},   {83, 79},   {84, 80},   {85, 81},   {86, 75},
    {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},   {93, 124},  {94, 89},
    {95, 95},   {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66},  {101, 67},  {103, 87},
    {105, 183}, {106, 186}, {107, 184}, {109, 68},  {110, 127}, {111, 88},  {113, 185}, {114, 110},
    {115, 102}, {116, 104}, {117, 111}, {118, 62},  {119, 107}, {120, 60},  {121, 109}, {122, 59},
    {123, 105}, {124, 106}, {125, 108}, {126, 103},
};

constexpr quint32 desplazamientoX = 8;  // X keycode = evdev code + 8

// The layout as last read from the X server, kept until the server says it changed.
class Disposicion {
public:
    // Without a context nothing else is set up, so every read returns none. A failed connection or
    // a server without XKB leaves conexion_ null, and reads then compile the system's default
    // keymap from names instead of the server's.
    Disposicion() : contexto_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
        if (!contexto_) return;
        conexion_ = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even on failure, and that object still has to be
        // disconnected.
        if (xcb_connection_has_error(conexion_)) {
            xcb_disconnect(conexion_);
            conexion_ = nullptr;
            return;
        }
        const auto xkb = TecladoXkb::preparar(conexion_);
        if (!xkb) {
            xcb_disconnect(conexion_);
            conexion_ = nullptr;
            return;
        }
        baseEventos_ = xkb->baseEventos;
        dispositivo_ = xkb->dispositivo;
        // Sends the event selection that preparar made, so the server reports changes before the
        // first read.
        xcb_flush(conexion_);
    }

    ~Disposicion() {
        if (mapa_) xkb_keymap_unref(mapa_);
        if (conexion_) xcb_disconnect(conexion_);
        if (contexto_) xkb_context_unref(contexto_);
    }

    // The buffer starts zeroed, so a key that types nothing gives an empty string rather than
    // none; none comes only when no state could be built.
    std::optional<QString> caracteres(quint32 codigo) {
        xkb_state* estado = estadoSinModificadores();
        if (!estado) return std::nullopt;
        std::array<char, 64> texto{};
        xkb_state_key_get_utf8(estado, codigo, texto.data(), texto.size());
        xkb_state_unref(estado);
        return QString::fromUtf8(texto.data());
    }

    // The keysym the key gives with no modifier in the current layout; none when there is none.
    std::optional<xkb_keysym_t> simbolo(quint32 codigo) {
        xkb_state* estado = estadoSinModificadores();
        if (!estado) return std::nullopt;
        const xkb_keysym_t s = xkb_state_key_get_one_sym(estado, codigo);
        xkb_state_unref(estado);
        if (s == XKB_KEY_NoSymbol) return std::nullopt;
        return s;
    }

private:
    // A state of the current layout with no modifier held; the caller unrefs it.
    xkb_state* estadoSinModificadores() {
        // Without a context not even the fallback keymap can be compiled.
        if (!contexto_) return nullptr;
        xkb_layout_index_t grupo = 0;
        if (conexion_) {
            if (xcb_connection_has_error(conexion_)) return nullptr;
            // Pending XKB events are drained first, so a keymap or group that changed since the
            // last read is dropped before it could be reused.
            atenderCambios();
            // The keymap is compiled from the server only when absent: at first use, or after
            // atenderCambios freed it on a map or keyboard change.
            if (!mapa_) mapa_ = xkb_x11_keymap_new_from_device(contexto_, conexion_, dispositivo_,
                                                               XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (!mapa_) return nullptr;
            // The layout the owner has switched to right now; its modifiers are left out. While
            // the server tells each switch (once watched), the one read last stands until then.
            if (lector_ && grupo_) {
                // The group is cached only while lector_ watches group switches. Without a
                // watcher, no event would clear a stale value, so each call asks the server again.
                grupo = *grupo_;
            } else if (xkb_state* actual = xkb_x11_state_new_from_device(mapa_, conexion_, dispositivo_)) {
                grupo = xkb_state_serialize_layout(actual, XKB_STATE_LAYOUT_EFFECTIVE);
                xkb_state_unref(actual);
                if (lector_) grupo_ = grupo;
            }
        } else if (!mapa_) {
            // No X server: the default layout of the system (XKB_DEFAULT_* or the built-in one).
            mapa_ = xkb_keymap_new_from_names(contexto_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (!mapa_) return nullptr;
        }
        xkb_state* estado = xkb_state_new(mapa_);
        // The depressed, latched and locked modifiers and the depressed and latched groups are all
        // zero; only the locked group is set. With grupo 1, for example, a key yields its second
        // group's symbol with no modifier.
        if (estado) xkb_state_update_mask(estado, 0, 0, 0, 0, 0, grupo);
        return estado;
    }

public:
    void vigilar(QObject* contexto, std::function<void()> alCambiar) {
        // Needs a live connection and a Qt application, because the notifier is parented to the
        // application; otherwise the listener is dropped and never called.
        if (!conexion_ || xcb_connection_has_error(conexion_) || !QCoreApplication::instance()) return;
        oyentes_.push_back({contexto, std::move(alCambiar)});
        // The event selection and the notifier are set up once; later callers only join the list.
        if (lector_) return;
        // A switch between the layout's groups changes no map: it is asked for on its own.
        xcb_xkb_select_events_details_t detalles{};
        // Only the group part of the keyboard state is selected, so modifier presses cause no
        // events on this connection.
        detalles.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
        detalles.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
        xcb_xkb_select_events_aux(conexion_, static_cast<xcb_xkb_device_spec_t>(dispositivo_),
                                  XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &detalles);
        xcb_flush(conexion_);
        // Made with the application and gone with it, before this object is.
        lector_ = new QSocketNotifier(xcb_get_file_descriptor(conexion_), QSocketNotifier::Read,
                                      QCoreApplication::instance());
        QObject::connect(lector_, &QSocketNotifier::activated, lector_, [this] { atenderCambios(); });
        // A reply read from the socket may have brought events along, which the notifier never sees.
        if (auto* despachador = QAbstractEventDispatcher::instance())
            QObject::connect(despachador, &QAbstractEventDispatcher::aboutToBlock, lector_,
                             [this] { atenderCambios(true); });
    }

private:
    // With soloEncolados, only events xcb has already queued are taken and the socket is not read,
    // which keeps the pre-sleep hook cheap.
    void atenderCambios(bool soloEncolados = false) {
        if (!conexion_ || xcb_connection_has_error(conexion_)) return;
        bool cambio = false;
        while (xcb_generic_event_t* evento =
                   soloEncolados ? xcb_poll_for_queued_event(conexion_) : xcb_poll_for_event(conexion_)) {
            // The low seven bits hold the event code; the top bit marks an event sent by another
            // client. Every XKB event shares the one base code.
            if ((evento->response_type & 0x7f) == baseEventos_) {
                cambio = true;
                // Any XKB event clears the cached group, so the next read asks the server.
                grupo_.reset();
                // XKB's own event code follows the response type.
                const uint8_t tipo = reinterpret_cast<const uint8_t*>(evento)[1];
                // A state notify is only a group switch and keeps the keymap. New-keyboard and map
                // notifies free it, so the next read compiles it again.
                if (tipo != XCB_XKB_STATE_NOTIFY && mapa_) {
                    xkb_keymap_unref(mapa_);
                    mapa_ = nullptr;
                }
            }
            // Events returned by xcb are malloc'd and owned by the caller.
            std::free(evento);
        }
        if (cambio) avisar();
    }

    // Once per turn of the event loop, whoever read the change first.
    void avisar() {
        // Changes read in the same turn, by the notifier and by the pre-sleep hook alike, collapse
        // into one queued call.
        if (avisoPendiente_ || oyentes_.empty() || !lector_) return;
        avisoPendiente_ = true;
        QMetaObject::invokeMethod(
            lector_,
            [this] {
                avisoPendiente_ = false;
                // Listeners whose context has been destroyed have a null QPointer and are removed
                // before anyone is called.
                std::erase_if(oyentes_, [](const Oyente& o) { return !o.contexto; });
                // Calls go over a copy, so a callback that registers another listener cannot
                // reallocate the vector being looped over.
                const std::vector<Oyente> ahora = oyentes_;
                for (const Oyente& o : ahora)
                    if (o.contexto && o.alCambiar) o.alCambiar();
            },
            Qt::QueuedConnection);
    }

    struct Oyente {
        QPointer<QObject> contexto;
        std::function<void()> alCambiar;
    };
    std::vector<Oyente> oyentes_;
    QPointer<QSocketNotifier> lector_;
    bool avisoPendiente_ = false;

    xkb_context* contexto_ = nullptr;
    xcb_connection_t* conexion_ = nullptr;
    int32_t dispositivo_ = -1;
    uint8_t baseEventos_ = 0;
    xkb_keymap* mapa_ = nullptr;
    // Holds a value only while lector_ exists, and every XKB event resets it.
    std::optional<xkb_layout_index_t> grupo_;
};

// Built on first use, which opens its X connection then, and kept until the process exits.
Disposicion& disposicion() {
    static Disposicion d;
    return d;
}

// Names by the key's place, for keys whose layout output is nothing a person can read.
constexpr std::pair<quint32, const char*> simbolos[] = {
    {123, "←"},   {124, "→"},   {125, "↓"},   {126, "↑"},   {51, "⌫"},   {117, "⌦"},  {115, "↖"},
    {119, "↘"},   {116, "⇞"},   {121, "⇟"},   {76, "⌅"},    {71, "⌧"},   {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},  {82, "0"},
    {83, "1"},    {84, "2"},    {85, "3"},    {86, "4"},    {87, "5"},    {88, "6"},    {89, "7"},
    {91, "8"},    {92, "9"},    {65, "."},    {67, "*"},    {69, "+"},    {75, "/"},    {78, "-"},
    {81, "="},    {55, "⌘"},    {54, "⌘"},    {56, "⇧"},    {60, "⇧"},    {58, "⌥"},    {61, "⌥"},
    {59, "⌃"},    {62, "⌃"},    {57, "⇪"},
};

// A dead key is named by the accent it puts on the next letter.
constexpr std::pair<xkb_keysym_t, const char*> acentos[] = {
    {XKB_KEY_dead_grave, "`"},    {XKB_KEY_dead_acute, "´"},     {XKB_KEY_dead_circumflex, "^"},
    {XKB_KEY_dead_tilde, "~"},    {XKB_KEY_dead_diaeresis, "¨"}, {XKB_KEY_dead_cedilla, "¸"},
    {XKB_KEY_dead_macron, "¯"},   {XKB_KEY_dead_breve, "˘"},     {XKB_KEY_dead_abovedot, "˙"},
    {XKB_KEY_dead_abovering, "˚"}, {XKB_KEY_dead_doubleacute, "˝"}, {XKB_KEY_dead_caron, "ˇ"},
    {XKB_KEY_dead_ogonek, "˛"},
};

}  // namespace

// Any control, format, line-separator or paragraph-separator character rejects the text at once.
// Otherwise at least one non-space character is needed, so both "" and " " give false.
bool imprimible(const QString& texto) {
    bool algoVisible = false;
    for (const QChar c : texto) {
        const auto categoria = c.category();
        if (categoria == QChar::Other_Control || categoria == QChar::Other_Format ||
            categoria == QChar::Separator_Line || categoria == QChar::Separator_Paragraph) {
            return false;
        }
        if (!c.isSpace()) algoVisible = true;
    }
    return algoVisible;
}

// The fixed names by Apple code come first and never touch the layout: tecla 123 gives "←". Next
// come dead-key accents, then the keysym's own name, but only if it is printable.
std::optional<QString> nombreSinCaracter(quint32 tecla) {
    for (const auto& [codigo, nombre] : simbolos)
        if (codigo == tecla) return QString::fromUtf8(nombre);
    const auto x = codigoX(tecla);
    if (!x) return std::nullopt;
    const auto s = disposicion().simbolo(*x);
    if (!s) return std::nullopt;
    for (const auto& [muerta, acento] : acentos)
        if (muerta == *s) return QString::fromUtf8(acento);
    std::array<char, 64> nombre{};
    // A negative result means an invalid keysym, and zero an empty name; either gives none.
    if (xkb_keysym_get_name(*s, nombre.data(), nombre.size()) <= 0) return std::nullopt;
    const QString leido = QString::fromUtf8(nombre.data());
    if (!imprimible(leido)) return std::nullopt;
    return leido;
}

std::optional<QString> nombreSimbolo(quint32 tecla) {
    const auto x = codigoX(tecla);
    if (!x) return std::nullopt;
    const auto s = disposicion().simbolo(*x);
    if (!s) return std::nullopt;
    std::array<char, 64> nombre{};
    if (xkb_keysym_get_name(*s, nombre.data(), nombre.size()) <= 0) return std::nullopt;
    return QString::fromUtf8(nombre.data());
}

// Tries each Apple code of the table in order and returns the first match. Keys stored above
// baseSinCodigo are never found, and each try builds a fresh layout state.
std::optional<quint32> desdeNombreSimbolo(const QString& nombre) {
    for (const auto& [apple, evdev] : tabla) {
        const auto n = nombreSimbolo(apple);
        if (n && n->compare(nombre, Qt::CaseInsensitive) == 0) return apple;
    }
    return std::nullopt;
}

std::optional<quint32> codigoX(quint32 tecla) {
    // Codes above the base carry their X keycode directly: baseSinCodigo + 200 gives 200. X
    // keycodes run from 8 to 255, so baseSinCodigo + 5 gives none.
    if (tecla >= baseSinCodigo) {
        const quint32 x = tecla - baseSinCodigo;
        if (x >= 8 && x <= 255) return x;
        return std::nullopt;
    }
    for (const auto& [apple, evdev] : tabla)
        if (apple == tecla) return evdev + desplazamientoX;
    return std::nullopt;
}

// The inverse of codigoX. A keycode found in the table returns its Apple code; any other is stored
// as baseSinCodigo + x, which codigoX turns back into x when x is between 8 and 255.
quint32 desdeCodigoX(quint32 x) {
    for (const auto& [apple, evdev] : tabla)
        if (evdev + desplazamientoX == x) return apple;
    return baseSinCodigo + x;
}

std::optional<QString> caracteres(quint32 tecla) {
    const auto x = codigoX(tecla);
    if (!x) return std::nullopt;
    return disposicion().caracteres(*x);
}

void alCambiarDisposicion(QObject* contexto, std::function<void()> alCambiar) {
    disposicion().vigilar(contexto, std::move(alCambiar));
}

}  // namespace Teclado
