#include "zentu/app/MenuBandeja.h"

#include "apariencia/Paleta.h"
#include "compartido/Renglon.h"

#include "compartido/VistaAgentesW.h"
#include "plataforma/base/Relevo.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace MenuBandeja {

namespace {

Elemento separador() {
    Elemento e;
    e.tipo = Elemento::Tipo::separador;
    return e;
}

Elemento encabezado(const QString& titulo) {
    Elemento e;
    e.tipo = Elemento::Tipo::encabezado;
    e.titulo = titulo;
    e.habilitado = false;
    return e;
}

// A hot-key item: its combination after two spaces, written as every other view writes it. A
// key equivalent would be named by the tray (or Qt) in words of its own ("Shift", "Meta"), and it
// acts nowhere: the hot key itself is global. A hot key that does not work is not offered.
Elemento conAtajo(const QString& titulo, const std::optional<Combinacion>& combinacion, Accion accion) {
    Elemento e;
    e.titulo = combinacion ? titulo + QStringLiteral("  ") + combinacion->texto() : titulo;
    e.accion = accion;
    return e;
}

Elemento simple(const QString& titulo, Accion accion) {
    Elemento e;
    e.titulo = titulo;
    e.accion = accion;
    return e;
}

Elemento agente(const Instantanea::Agente& a) {
    Elemento e;
    e.titulo = nombreAgente(a.nombre);
    e.marcado = a.activo;
    e.etiqueta = a.id;
    if (a.coordinador) {
        e.subtitulo = QStringLiteral("Coordina el equipo");
        e.ayuda = QStringLiteral("Zentu coordina el equipo");
        return e;  // the coordinator cannot be paused: no action
    }
    e.accion = Accion::alternarAgente;
    if (a.activo) {
        e.ayuda = QStringLiteral("Clic para pausarlo");
        if (a.conversaciones == 1)
            e.subtitulo = QStringLiteral("1 conversación");
        else if (a.conversaciones > 1)
            e.subtitulo = QString::number(a.conversaciones) + QStringLiteral(" conversaciones");
    } else {
        e.ayuda = QStringLiteral("Clic para reanudarlo");
    }
    return e;
}

Elemento submenuAgentes(const std::vector<Instantanea::Agente>& agentes) {
    std::vector<Instantanea::Agente> activos, pausados;
    for (const auto& a : agentes) (a.activo ? activos : pausados).push_back(a);

    Elemento e;
    e.tipo = Elemento::Tipo::submenu;
    e.titulo = QStringLiteral("Tus agentes");
    e.subtitulo = subtituloAgentes(agentes);
    e.hijos.push_back(encabezado(QStringLiteral("Trabajando")));
    for (const auto& a : VistaAgentesW::ordenados(activos)) e.hijos.push_back(agente(a));
    if (!pausados.empty()) {
        e.hijos.push_back(separador());
        e.hijos.push_back(encabezado(QStringLiteral("En pausa")));
        for (const auto& a : VistaAgentesW::ordenados(pausados)) e.hijos.push_back(agente(a));
    }
    e.hijos.push_back(separador());
    e.hijos.push_back(simple(QStringLiteral("Ver el equipo…"), Accion::agentes));
    return e;
}

// The waiting questions and permission requests, newest first, each opening its own card, under
// an item with their count that opens them all.
void seccionPendientes(std::vector<Elemento>& m, std::vector<Pendiente> pendientes) {
    if (pendientes.empty()) return;
    std::stable_sort(pendientes.begin(), pendientes.end(), [](const Pendiente& a, const Pendiente& b) {
        if (a.fecha.isValid() != b.fecha.isValid()) return a.fecha.isValid();
        if (a.fecha != b.fecha) return a.fecha > b.fecha;
        return a.id > b.id;
    });
    m.push_back(separador());
    m.push_back(simple(ayudaContador(int(pendientes.size())).value_or(QString()), Accion::pendientes));
    for (const Pendiente& p : pendientes) {
        Elemento e;
        const bool duda = p.tipo == Pendiente::Tipo::duda;
        // Named as its card is, then what it asks.
        e.titulo = duda ? QStringLiteral("Duda de ") + p.agente : p.agente + QStringLiteral(" pide permiso");
        e.subtitulo = duda ? recortar(p.texto, 70) : QStringLiteral("Quiere escribirle a ") + recortar(p.texto, 50);
        e.accion = duda ? Accion::duda : Accion::permiso;
        e.etiqueta = p.id;
        m.push_back(std::move(e));
    }
}

}  // namespace

QString Elemento::texto() const {
    return subtitulo.isEmpty() ? titulo : titulo + QStringLiteral(" — ") + subtitulo;
}

QString nombreAgente(const QString& nombre) {
    // A menu item is as wide as its text.
    QString texto = Renglon::acotado(nombre, Renglon::kNombre / 2);
    texto.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!texto.isEmpty()) {
        // The first user-perceived character, which may be two UTF-16 units.
        const int largo = texto.at(0).isHighSurrogate() && texto.size() > 1 ? 2 : 1;
        texto = texto.left(largo).toUpper() + texto.mid(largo);
    }
    return texto;
}

QString recortar(const QString& texto, int largo) {
    const QString limpio = texto.simplified();
    if (limpio.size() <= largo) return limpio;
    qsizetype corte = limpio.lastIndexOf(QLatin1Char(' '), largo);
    if (corte < largo / 2) corte = largo;
    // Not between the two halves of a character outside the basic plane.
    if (corte > 0 && limpio.at(corte - 1).isHighSurrogate()) --corte;
    return limpio.left(corte).trimmed() + QStringLiteral("…");
}

QString subtituloAgentes(const std::vector<Instantanea::Agente>& agentes) {
    qsizetype activos = 0;
    for (const auto& a : agentes) activos += a.activo ? 1 : 0;
    const qsizetype pausados = qsizetype(agentes.size()) - activos;
    QString texto = QString::number(activos) + QStringLiteral(" trabajando");
    if (pausados > 0) texto += QStringLiteral(" · ") + QString::number(pausados) + QStringLiteral(" en pausa");
    return texto;
}

QString ayudaIcono(const std::optional<Combinacion>& llamada, const std::optional<Combinacion>& conversacion) {
    QString texto = QStringLiteral("Zentu AI");
    if (llamada) texto += QStringLiteral(" · llamada ") + llamada->texto();
    if (conversacion) texto += QStringLiteral(" · conversación ") + conversacion->texto();
    return texto;
}

std::optional<QString> ayudaContador(int total) {
    if (total < 1) return std::nullopt;
    return QString::number(total) + (total == 1 ? QStringLiteral(" decisión espera") : QStringLiteral(" decisiones esperan")) +
           QStringLiteral(" por ti");
}

std::vector<Elemento> construir(const Datos& datos) {
    std::vector<Elemento> m;
    Elemento llamar = conAtajo(QStringLiteral("Llamar a Zentu"), datos.llamada, Accion::llamada);
    if (datos.conversacion)
        llamar.subtitulo = QStringLiteral("O mantén ") + datos.conversacion->texto() + QStringLiteral(" para una nota de voz");
    m.push_back(std::move(llamar));
    m.push_back(conAtajo(QStringLiteral("Abrir el chat"), datos.chat, Accion::chat));
    m.push_back(conAtajo(QStringLiteral("Ver mi pantalla"), datos.pantalla, Accion::pantalla));
    m.push_back(conAtajo(QStringLiteral("Capturar una zona"), datos.zona, Accion::zona));
    seccionPendientes(m, datos.pendientes);
    const bool conAgentes = datos.agentes && !datos.agentes->empty();
    if (conAgentes) {
        m.push_back(separador());
        m.push_back(submenuAgentes(*datos.agentes));
    }
    // Every card of the program has a road here of its own, the desktop's notifications aside
    // (some desktops read them to no screen reader, nor take keys in them).
    if (datos.cuenta) {
        if (!conAgentes) {
            m.push_back(separador());
            m.push_back(simple(QStringLiteral("Ver el equipo…"), Accion::agentes));
        }
        m.push_back(simple(QStringLiteral("Créditos de este mes"), Accion::creditos));
        m.push_back(simple(QStringLiteral("El día de tu negocio"), Accion::dia));
    }
    if (datos.widgets) {
        if (!conAgentes && !datos.cuenta) m.push_back(separador());
        m.push_back(simple(QStringLiteral("Ir a los widgets"), Accion::widgets));
    }
    m.push_back(separador());
    // No key beside "Abrir Zentu AI" and "Salir de Zentu AI": the program has no window of its own
    // always at hand whose keys could reach them, and a tray menu takes no keys of its items.
    m.push_back(simple(QStringLiteral("Abrir Zentu AI"), Accion::ajustes));
    m.push_back(simple(QStringLiteral("Buscar actualizaciones…"), Accion::actualizaciones));
    m.push_back(separador());
    if (datos.cuenta) {
        Elemento cuenta;
        const bool sinNombre = datos.cuenta->nombre.isEmpty();
        cuenta.titulo = sinNombre ? datos.cuenta->correo : datos.cuenta->nombre;
        if (!sinNombre) cuenta.subtitulo = datos.cuenta->correo;
        cuenta.habilitado = false;
        m.push_back(std::move(cuenta));
    } else if (datos.llaveroBloqueado) {
        m.push_back(simple(QStringLiteral("Desbloquear el llavero…"), Accion::desbloquear));
    } else {
        m.push_back(simple(QStringLiteral("Enlazar con el panel…"), Accion::enlazar));
    }
    m.push_back(simple(QStringLiteral("Salir de Zentu AI"), Accion::salir));
    return m;
}

void vaciar(QMenu& menu) {
    for (QMenu* sub : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) vaciar(*sub);
    menu.clear();
}

namespace {

// Which item of the menu an element is, kept on its entry: an action by what it does and to
// what, any other item by its kind and title, a separator by the item it comes before. An entry
// whose element is still there is changed in place rather than made again.
const char* const kClave = "claveMenu";

QString clave(const Elemento& e) {
    switch (e.tipo) {
    case Elemento::Tipo::separador: return QStringLiteral("-");
    case Elemento::Tipo::encabezado: return QStringLiteral("h") + e.titulo;
    case Elemento::Tipo::submenu: return QStringLiteral("s") + e.titulo;
    case Elemento::Tipo::accion: break;
    }
    if (e.accion != Accion::ninguna) return QStringLiteral("a%1:%2").arg(int(e.accion)).arg(e.etiqueta);
    return QStringLiteral("i%1:").arg(e.etiqueta) + e.titulo;
}

// Each property is set only when it differs: every change of an entry is sent to the panel.
void poner(QAction& a, const Elemento& e, const std::function<void(Accion, qint64)>& alElegir) {
    const bool encabezado = e.tipo == Elemento::Tipo::encabezado;
    const QString texto = encabezado ? e.titulo : e.texto();
    if (a.text() != texto) a.setText(texto);
    const bool habilitado = !encabezado && e.habilitado;
    if (a.isEnabled() != habilitado) a.setEnabled(habilitado);
    if (encabezado) return;
    a.setToolTip(e.ayuda);  // an empty one shows the text
    if (a.isCheckable() != e.marcado.has_value()) a.setCheckable(e.marcado.has_value());
    if (e.marcado && a.isChecked() != *e.marcado) a.setChecked(*e.marcado);
    // The choice is bound with the entry itself as receiver: the menu's own bindings (which close
    // it) stay when the entry is rebound.
    QObject::disconnect(&a, &QAction::triggered, &a, nullptr);
    if (e.accion != Accion::ninguna) {
        QObject::connect(&a, &QAction::triggered, &a, [alElegir, accion = e.accion, etiqueta = e.etiqueta] {
            if (alElegir) alElegir(accion, etiqueta);
        });
    } else if (e.marcado) {
        // The coordinator shows its state but cannot be switched.
        QObject::connect(&a, &QAction::triggered, &a, [a = &a, estado = *e.marcado] { a->setChecked(estado); });
    }
}

QAction* nueva(QMenu& menu, const Elemento& e, const QString& suClave,
               const std::function<void(Accion, qint64)>& alElegir) {
    QAction* a = nullptr;
    if (e.tipo == Elemento::Tipo::submenu) {
        auto* sub = new QMenu(e.texto(), &menu);
        llenar(*sub, e.hijos, alElegir);
        a = sub->menuAction();
    } else {
        a = new QAction(&menu);
        if (e.tipo == Elemento::Tipo::separador) a->setSeparator(true);
        else poner(*a, e, alElegir);
    }
    a->setProperty(kClave, suClave);
    return a;
}

void quitar(QMenu& menu, QAction* a) {
    if (QMenu* sub = a->menu()) {
        vaciar(*sub);
        menu.removeAction(a);
        sub->deleteLater();
        return;
    }
    menu.removeAction(a);
    if (a->parent() == &menu) delete a;
}

}  // namespace

void llenar(QMenu& menu, const std::vector<Elemento>& elementos, const std::function<void(Accion, qint64)>& alElegir) {
    // The entries that stay are kept and changed where they differ; only the items that came or
    // went are added or removed. A menu rebuilt whole at every change would be sent to the panel
    // whole each time, and an open menu would lose its current item.
    const QList<QAction*> viejas = menu.actions();
    QHash<QString, int> porVenir;
    std::vector<QString> claves;
    claves.reserve(elementos.size());
    for (const Elemento& e : elementos) claves.push_back(clave(e));
    for (size_t j = claves.size(); j-- > 0;)
        if (elementos[j].tipo == Elemento::Tipo::separador && j + 1 < claves.size()) claves[j] += claves[j + 1];
    for (const QString& k : claves) ++porVenir[k];
    QStringList clavesViejas;
    clavesViejas.reserve(viejas.size());
    for (const QAction* a : viejas) clavesViejas.push_back(a->property(kClave).toString());
    qsizetype i = 0;
    for (size_t j = 0; j < elementos.size(); ++j) {
        const Elemento& e = elementos[j];
        const QString& k = claves[j];
        // An entry whose item comes no more goes; one whose item comes later waits for it.
        while (i < viejas.size() && clavesViejas[i] != k && porVenir.value(clavesViejas[i]) == 0)
            quitar(menu, viejas[i++]);
        if (i < viejas.size() && clavesViejas[i] == k) {
            QAction* a = viejas[i++];
            if (e.tipo == Elemento::Tipo::submenu) {
                if (a->text() != e.texto()) a->menu()->setTitle(e.texto());
                llenar(*a->menu(), e.hijos, alElegir);
            } else if (e.tipo != Elemento::Tipo::separador) {
                poner(*a, e, alElegir);
            }
        } else {
            menu.insertAction(i < viejas.size() ? viejas[i] : nullptr, nueva(menu, e, k, alElegir));
        }
        --porVenir[k];
    }
    while (i < viejas.size()) quitar(menu, viejas[i++]);
}

QColor contorno(const QColor& tinta) {
    return tinta.lightnessF() < 0.5 ? Marca::contornoClaro : Marca::contornoOscuro;
}

namespace {

// The badge's figures are drawn as strokes of our own rather than as text: text would bring up
// the font machinery (fontconfig, FreeType, HarfBuzz, the font files), some 3 MB that a tray
// program idling with one pending question would carry only for one digit.
constexpr double kAltoCifra = 6;  // a figure's box is 4 wide and 6 tall, y down
constexpr double kPasoCifra = 5.4;

QPainterPath cifra(QChar c) {
    QPainterPath t;
    switch (c.unicode()) {
        case '0': t.addRoundedRect(QRectF(0, 0, 4, 6), 2, 2); break;
        case '1': t.moveTo(0.9, 1.1); t.lineTo(2.4, 0); t.lineTo(2.4, 6); break;
        case '2':
            t.arcMoveTo(QRectF(0, 0, 4, 3.6), 160);
            t.arcTo(QRectF(0, 0, 4, 3.6), 160, -200);
            t.lineTo(0, 6);
            t.lineTo(4, 6);
            break;
        case '3':
            t.arcMoveTo(QRectF(0.2, 0, 3.6, 3), 150);
            t.arcTo(QRectF(0.2, 0, 3.6, 3), 150, -240);
            t.arcTo(QRectF(0, 3, 4, 3), 90, -240);
            break;
        case '4': t.moveTo(3, 6); t.lineTo(3, 0); t.lineTo(0, 4.2); t.lineTo(4, 4.2); break;
        case '5':
            t.moveTo(3.8, 0);
            t.lineTo(0.5, 0);
            t.lineTo(0.3, 2.8);
            t.arcTo(QRectF(0, 2.2, 4, 3.8), 140, -280);
            break;
        case '6':
            t.addEllipse(QRectF(0, 2.4, 4, 3.6));
            t.moveTo(3.3, 0.2);
            t.quadTo(0, 0.6, 0, 4.2);
            break;
        case '7': t.moveTo(0, 0); t.lineTo(4, 0); t.lineTo(1.5, 6); break;
        case '8':
            t.addEllipse(QRectF(0.3, 0, 3.4, 2.8));
            t.addEllipse(QRectF(0, 2.8, 4, 3.2));
            break;
        case '9':
            t.addEllipse(QRectF(0, 0, 4, 3.6));
            t.moveTo(4, 1.8);
            t.quadTo(4, 5.4, 0.7, 6);
            break;
        case '+': t.moveTo(2, 1.2); t.lineTo(2, 4.8); t.moveTo(0.2, 3); t.lineTo(3.8, 3); break;
        default: break;
    }
    return t;
}

}  // namespace

QPainterPath cifras(const QString& texto) {
    QPainterPath todo;
    for (qsizetype i = 0; i < texto.size(); ++i) todo.addPath(cifra(texto[i]).translated(i * kPasoCifra, 0));
    return todo;
}

QImage dibujarMarca(int lado, const QColor& tinta) {
    QImage imagen(lado, lado, QImage::Format_ARGB32_Premultiplied);
    imagen.fill(Qt::transparent);
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(lado / 18.0, lado / 18.0);
    const QPointF c(9, 9);
    p.setBrush(Qt::NoBrush);
    auto trazar = [&](const QPen& lapiz) {
        p.setPen(lapiz);
        p.drawEllipse(c, 7.5, 7.5);
        for (double grados : {60.0, 120.0}) {
            p.save();
            p.translate(c);
            p.rotate(grados);
            p.drawEllipse(QPointF(0, 0), 7.5, 3.2);
            p.restore();
        }
    };
    // The panel's own colour is unknown (a dark panel under a light desktop, or the reverse): an
    // outline in the opposite shade under every stroke lets the mark read on either.
    trazar(QPen(contorno(tinta), 1.3 + 2 * kContorno));
    trazar(QPen(tinta, 1.3));
    return imagen;
}

namespace {

// The marks drawn ahead as the program was built (none until it hands them over).
const MenuBandeja::MarcaHecha* marcasHechas = nullptr;
size_t cuantasMarcasHechas = 0;

const MenuBandeja::MarcaHecha* marcaHecha(int lado, const QColor& tinta) {
    for (size_t i = 0; i < cuantasMarcasHechas; ++i)
        if (marcasHechas[i].lado == lado && marcasHechas[i].tinta == tinta.rgba()) return &marcasHechas[i];
    return nullptr;
}

// The stroked mark is most of an icon's drawing and never changes with the count, which changes
// with every question asked or settled: it is drawn once per size and ink (a scheme change brings
// a second ink; the sizes are the panel's handful) and the badge painted over a copy.
const QImage& marca(int lado, const QColor& tinta) {
    struct Hecha {
        int lado;
        QRgb tinta;
        QImage imagen;
    };
    static std::vector<Hecha> hechas;
    for (const Hecha& h : hechas)
        if (h.lado == lado && h.tinta == tinta.rgba()) return h.imagen;
    if (hechas.size() >= 32) hechas.clear();
    // Drawn ahead: the picture reads the program's own data (a badge painted over it paints a copy).
    if (const MenuBandeja::MarcaHecha* m = marcaHecha(lado, tinta))
        hechas.push_back({lado, tinta.rgba(), QImage(m->pixeles, lado, lado, lado * 4, QImage::Format_ARGB32_Premultiplied)});
    else
        hechas.push_back({lado, tinta.rgba(), dibujarMarca(lado, tinta)});
    return hechas.back().imagen;
}

}  // namespace

QImage dibujarIcono(int lado, const QColor& tinta, int total) {
    QImage imagen = marca(lado, tinta);
    const QString texto = insignia(total);
    if (texto.isEmpty()) return imagen;
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(lado / 18.0, lado / 18.0);
    // A panel item has no room for a title beside it: the count sits on the icon.
    const double alto = texto.size() > 2 ? 4.4 : 5.6;  // the figures' height, in the icon's 18
    const QPainterPath trazos = cifras(texto);
    const double k = alto / kAltoCifra;
    const double ancho = std::max(10.0, trazos.boundingRect().width() * k + 4);
    const QRectF marco(18 - ancho, 8, ancho, 10);
    p.setPen(Qt::NoPen);
    // The danger colour at the depth the white figures read on, whatever the panel's scheme.
    p.setBrush(Paleta(Esquema::claro).rojo);
    p.drawRoundedRect(marco, 5, 5);
    p.translate(marco.center() - QPointF(trazos.boundingRect().center().x() * k, alto / 2));
    p.scale(k, k);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Marca::cifras, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trazos);
    return imagen;
}

void usarMarcasHechas(const MarcaHecha* marcas, size_t cuantas) {
    marcasHechas = marcas;
    cuantasMarcasHechas = cuantas;
}

QString insignia(int total) {
    if (total < 1) return {};
    return total > 99 ? QStringLiteral("99+") : QString::number(total);
}

QIcon icono(const QColor& tinta, int total) {
    // A count going up and down between a few values (a question asked, then answered) finds its
    // icon made; a handful is kept.
    struct Hecho {
        QRgb tinta;
        QString insignia;
        QIcon icono;
    };
    static std::vector<Hecho> hechos;
    const QString texto = insignia(total);
    for (const Hecho& h : hechos)
        if (h.tinta == tinta.rgba() && h.insignia == texto) return h.icono;
    std::array<QImage, kLados.size()> imagenes;
    const auto dibujar = [&] {
        for (size_t i = 0; i < kLados.size(); ++i) imagenes[i] = dibujarIcono(kLados[i], tinta, total);
    };
    // Without a badge, in an ink drawn ahead, there is nothing to draw: no worker is woken for it.
    const bool hecho = texto.isEmpty() && std::all_of(kLados.begin(), kLados.end(), [&](int lado) {
                           return marcaHecha(lado, tinta) != nullptr;
                       });
    if (hecho)
        dibujar();
    else
        Relevo::aTrabajadorYEsperar(dibujar);
    QIcon resultado;
    for (const QImage& imagen : imagenes) resultado.addPixmap(QPixmap::fromImage(imagen));
    if (hechos.size() >= 6) hechos.erase(hechos.begin());
    hechos.push_back({tinta.rgba(), texto, resultado});
    return resultado;
}

}  // namespace MenuBandeja
