#pragma once

#include "compartido/Instantanea.h"
#include "zentu/conexion/Cuenta.h"
#include "compartido/Atajo.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

// The tray menu as plain data, so that its texts, order and states can be checked without a
// desktop, and one function that turns it into the QMenu the tray exports. The tray protocol
// has no subtitles or section headers: a subtitle follows the title after " — " and a header is
// a disabled item.
namespace MenuBandeja {

enum class Accion {
    ninguna,
    llamada,
    chat,
    pantalla,
    zona,
    ajustes,
    actualizaciones,
    enlazar,
    desbloquear,      // asks the keyring again to unlock the stored account
    salir,
    agentes,          // "Ver el equipo…"
    alternarAgente,   // pause or resume the agent whose id is `etiqueta`
    pendientes,       // the decision cards, every one that waits
    duda,             // the card of the question whose id is `etiqueta`
    permiso,          // the card of the permission request whose id is `etiqueta`
    creditos,         // the credits card
    dia,              // the day card
    widgets,          // the keyboard to the desktop's widgets
};

struct Elemento {
    enum class Tipo { accion, separador, encabezado, submenu };
    Tipo tipo = Tipo::accion;
    QString titulo;
    QString subtitulo;                              // empty: none
    QString ayuda;                                  // tooltip; empty: none
    Accion accion = Accion::ninguna;
    qint64 etiqueta = 0;                            // the agent's id
    bool habilitado = true;
    std::optional<bool> marcado;                    // agents show whether they are active
    std::vector<Elemento> hijos;                    // the submenu's items

    // What the tray shows as the item's one line.
    QString texto() const;

    bool operator==(const Elemento&) const = default;
};

// One question or permission request that waits for the owner, as its card is named.
struct Pendiente {
    enum class Tipo { duda, permiso };
    Tipo tipo = Tipo::duda;
    qint64 id = 0;
    QString agente;  // as the cards name it ("Ventas")
    QString texto;   // the question; for a permission, whom the agent wants to write to
    QDateTime fecha; // when it was asked; invalid when the service did not say
};

// What the menu depends on. A hot key is none when it does not work (the desktop kept its
// combination, or the session hands no global keys to programs): the menu then offers the action
// without a key. `agentes` is none without a widget feeder or when its snapshot has no agent list.
// `pendientes` in any order. `widgets`: the widget host can be reached.
struct Datos {
    std::optional<Combinacion> llamada, conversacion, pantalla, zona, chat;
    std::optional<Cuenta> cuenta;
    bool llaveroBloqueado = false;  // without an account: one is stored in a locked keyring
    std::optional<std::vector<Instantanea::Agente>> agentes;
    std::vector<Pendiente> pendientes;
    bool widgets = false;
};

std::vector<Elemento> construir(const Datos& datos);

// "Zentu AI · llamada Alt+Espacio · conversación Alt+Mayús+Espacio"; a hot key that does not
// work is left out.
QString ayudaIcono(const std::optional<Combinacion>& llamada, const std::optional<Combinacion>& conversacion);

// The tooltip of the pending count: "1 decisión espera por ti", "3 decisiones esperan por ti";
// none below 1 (the tooltip then stays as it was).
std::optional<QString> ayudaContador(int total);

// The agent's name as the menu shows it: first character upper-cased, "_" as spaces.
QString nombreAgente(const QString& nombre);

// A long text cut at a word to about `largo` characters, with "…" where it was cut.
QString recortar(const QString& texto, int largo);

// "2 trabajando" or "2 trabajando · 1 en pausa".
QString subtituloAgentes(const std::vector<Instantanea::Agente>& agentes);

// Removes every action of `menu` and of its submenus. Qt frees the exported (D-Bus) entry of an
// action when the action leaves its menu, not when the menu is destroyed: a menu is emptied so
// before it goes.
void vaciar(QMenu& menu);

// Makes `menu` show the items; a chosen item calls `alElegir` with it. The entries of items it
// already shows stay and change only where they differ; the others are added or removed.
void llenar(QMenu& menu, const std::vector<Elemento>& elementos,
            const std::function<void(Accion, qint64)>& alElegir);

// The tray icon: a circle of diameter 15 and two ellipses 15 × 6.4 turned by 60° and 120°,
// stroked 1.3 wide on an 18 × 18 grid in `tinta` over an outline `kContorno` wider on each side
// in the opposite shade (`contorno`), drawn `lado` pixels square. With a pending count of 1 or
// more the count is painted over the icon's lower right corner.
inline constexpr double kContorno = 0.7;
QColor contorno(const QColor& tinta);
QImage dibujarIcono(int lado, const QColor& tinta, int total = 0);
// The mark alone, drawn afresh (the icon keeps the marks it drew, or those drawn ahead).
QImage dibujarMarca(int lado, const QColor& tinta);
// What the badge reads for a pending count: nothing below 1, "99+" above 99.
QString insignia(int total);
// The badge's figures ("0"–"9", "+") as strokes, each 4 × 6 with 1.4 between them.
QPainterPath cifras(const QString& texto);
QIcon icono(const QColor& tinta, int total = 0);
// The sizes the icon carries, in pixels: the panel takes the one it draws at.
inline constexpr std::array<int, 8> kLados{18, 22, 24, 32, 36, 44, 48, 64};

// The mark without a badge at one of kLados in one ink, drawn ahead by this same code as the
// program is built (`lado` × `lado` premultiplied ARGB pixels, row after row). The program starts
// with these instead of drawing its icon: the tray item is the first thing it shows.
struct MarcaHecha {
    QRgb tinta;
    int lado;
    const uchar* pixeles;
};
// Hands the marks drawn ahead to the icon, before any icon is made (they are read, never copied
// or freed: static data).
void usarMarcasHechas(const MarcaHecha* marcas, size_t cuantas);

}  // namespace MenuBandeja
