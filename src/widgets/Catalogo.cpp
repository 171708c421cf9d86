/*
 * The fixed catalog of desktop widgets, together with the per-kind choices that painting, links
 * and spoken text look up by the kind string. pintar wraps a kind's view in a MarcoW frame and
 * fills ZonasEnlace with link areas, which enlaceEn later searches for a click. enPalabras builds
 * a sentence from the same Instantanea the views draw, for those who cannot see the drawing. A
 * kind missing from the list draws no content and gets no whole-widget link.
 */
#include "widgets/Catalogo.h"

#include "compartido/Cifras.h"
#include "compartido/EnlaceZentu.h"
#include "compartido/VistaAgentesW.h"
#include "compartido/VistaDiaW.h"
#include "compartido/VistasWidgets.h"


namespace Catalogo {

const std::vector<DefinicionWidget>& widgets() {
    using F = FamiliaW;
    // A function-local static, so the list is built once on the first call. Every other lookup
    // here walks or returns entries of this list, so its order is the order callers see.
    static const std::vector<DefinicionWidget> lista = {
        {QStringLiteral("pendientes"), QStringLiteral("Lo que espera por ti"),
         QStringLiteral("Las decisiones que tus agentes esperan."), {F::pequena, F::mediana, F::grande}, false},
        {QStringLiteral("hablar"), QStringLiteral("Hablar con Zentu"), QStringLiteral("Llámalo o abre el chat con un clic."),
         {F::pequena}, false},
        {QStringLiteral("creditos"), QStringLiteral("Créditos"), QStringLiteral("Los créditos que te quedan este mes."),
         {F::pequena}, false},
        {QStringLiteral("dia"), QStringLiteral("El día de tu negocio"),
         QStringLiteral("Las conversaciones de hoy y lo que tus agentes atendieron sin ti."), {F::mediana, F::grande}, false},
        {QStringLiteral("agentes"), QStringLiteral("Tus agentes"),
         QStringLiteral("Quién está trabajando, cuántas conversaciones lleva y quién está en pausa."),
         {F::pequena, F::mediana, F::grande}, true},
    };
    return lista;
}

// Linear scan that returns the first entry with that kind. The pointer is into the static list and
// stays valid for the rest of the program; an unknown kind gives nullptr.
const DefinicionWidget* buscar(const QString& tipo) {
    for (const auto& d : widgets())
        if (d.tipo == tipo) return &d;
    return nullptr;
}

// False for unknown kinds as well as for sizes not listed. For example, ("hablar", mediana) is
// false because "hablar" lists only pequena.
bool ofrece(const QString& tipo, FamiliaW familia) {
    const DefinicionWidget* d = buscar(tipo);
    return d && std::find(d->familias.begin(), d->familias.end(), familia) != d->familias.end();
}

QSizeF tamano(FamiliaW familia) {
    switch (familia) {
    case FamiliaW::pequena: return {170, 170};
    case FamiliaW::mediana: return {364, 170};
    case FamiliaW::grande: return {364, 382};
    }
    // Reached only for a value outside the three enumerators; it falls back to the small size.
    return {170, 170};
}

// Inverse of nombreFamilia over the three families. Any other name gives none, so a caller can
// tell an unrecognised size name apart from a known one.
std::optional<FamiliaW> familiaDeNombre(const QString& nombre) {
    for (FamiliaW f : {FamiliaW::pequena, FamiliaW::mediana, FamiliaW::grande})
        if (nombreFamilia(f) == nombre) return f;
    return std::nullopt;
}

QString nombreTamano(FamiliaW familia) {
    switch (familia) {
    case FamiliaW::pequena: return QStringLiteral("Pequeño");
    case FamiliaW::mediana: return QStringLiteral("Mediano");
    case FamiliaW::grande: return QStringLiteral("Grande");
    }
    return {};
}

// Returns the point the frame stores as marco.brillo. "agentes" gets the centre only when small
// and the corner otherwise. Every kind not named here, "hablar" and "creditos" included, gets the
// centre.
QPointF brillo(const QString& tipo, FamiliaW familia) {
    if (tipo == QLatin1String("pendientes")) return {0, 0};
    if (tipo == QLatin1String("dia")) return {1, 1};
    if (tipo == QLatin1String("agentes")) return familia == FamiliaW::pequena ? QPointF(0.5, 0.5) : QPointF(0, 0);
    return {0.5, 0.5};
}

// "hablar" and unknown kinds get none, so pintar adds no whole-widget zone for them.
std::optional<QUrl> enlace(const QString& tipo) {
    if (tipo == QLatin1String("pendientes")) return EnlaceZentu::pendientes();
    if (tipo == QLatin1String("creditos")) return EnlaceZentu::creditos();
    if (tipo == QLatin1String("dia")) return EnlaceZentu::dia();
    if (tipo == QLatin1String("agentes")) return EnlaceZentu::agentes();
    return std::nullopt;
}

// The frame shows no update time for "hablar" or while the snapshot is not linked.
std::optional<QDateTime> actualizado(const QString& tipo, const Instantanea& foto) {
    if (tipo == QLatin1String("hablar") || !foto.enlazada) return std::nullopt;
    return foto.actualizado;
}

void pintar(QPainter& pintor, const QRectF& rect, const QString& tipo, FamiliaW familia, const Instantanea& foto,
            qint64 indice, bool oscuro, ZonasEnlace* zonas, const QDateTime& ahora) {
    MarcoW marco;
    marco.oscuro = oscuro;
    marco.brillo = brillo(tipo, familia);
    marco.actualizado = actualizado(tipo, foto);
    // Captures the locals by reference, which works only because marco.pintar runs it before this
    // function returns. The "dia" and "agentes" views receive no zones, so their whole area
    // answers only with the widget's own link.
    marco.contenido = [&](QPainter& p, const QRectF& r, const PaletaW& pal, ZonasEnlace* z) {
        if (tipo == QLatin1String("pendientes")) VistaPendientesW{foto, familia, pal, ahora}.pintar(p, r, z);
        else if (tipo == QLatin1String("hablar")) VistaHablarW{pal}.pintar(p, r, z);
        else if (tipo == QLatin1String("creditos")) VistaCreditosW{foto, pal}.pintar(p, r, z);
        else if (tipo == QLatin1String("dia")) VistaDiaW{foto, familia, pal}.pintar(p, r);
        else if (tipo == QLatin1String("agentes")) VistaAgentesW{foto, familia, pal, indice}.pintar(p, r);
    };
    marco.pintar(pintor, rect, zonas, ahora);
    // The whole widget's link comes last, so that the content's own links win where they lie.
    if (zonas && !CapturaW::activa)
        if (const auto url = enlace(tipo)) zonas->push_back({rect, *url});
}

// The first zone containing the point wins. Since pintar appends the whole-widget rectangle last,
// a click on a content link returns that link rather than the widget's.
std::optional<QUrl> enlaceEn(const ZonasEnlace& zonas, QPointF punto) {
    for (const auto& z : zonas)
        if (z.zona.contains(punto)) return z.url;
    return std::nullopt;
}

namespace {

QString numero(qint64 n) { return Cifras::conPuntos(n); }

QString agenteEnPalabras(const Instantanea::Agente& a) {
    return VistaDiaW::nombreVisible(a.nombre) + QStringLiteral(", ") + VistaAgentesW::estado(a).toLower();
}

}  // namespace

QString enPalabras(const QString& tipo, FamiliaW familia, const Instantanea& foto, qint64 indice) {
    // "hablar" reads the same whether or not the snapshot is linked. Every other kind, even an
    // unknown one, gets the linking prompt while unlinked.
    if (tipo == QLatin1String("hablar")) return QStringLiteral("Llamar a Zentu o abrir el chat.");
    if (!foto.enlazada) return QStringLiteral("Enlaza Zentu AI: abre la app y escanea el código de tu panel.");
    QStringList partes;
    if (tipo == QLatin1String("pendientes")) {
        const qint64 n = foto.totalPendientes;
        // Zero and negative counts both read as nothing pending.
        if (n < 1) partes << QStringLiteral("Nada espera por ti.");
        else
            partes << numero(n) + QLatin1Char(' ') + VistaPendientesW::etiqueta(n, true) + QLatin1Char('.');
        if (!foto.dudas.empty())
            partes << QStringLiteral("La primera, de ") + VistaPendientesW::nombreVisible(foto.dudas.front().agente) +
                          QStringLiteral(": ") + foto.dudas.front().pregunta;
        if (foto.permisos >= 1) partes << VistaPendientesW::lineaPermisos(foto.permisos) + QLatin1Char('.');
    } else if (tipo == QLatin1String("creditos")) {
        // Any missing value, or a quota of zero or less, gives the no-data sentence. With 40
        // remaining of 100, it reads "Te quedan 40 de 100 créditos este mes."
        if (!foto.creditos || !foto.creditos->cupo || !foto.creditos->restantes || *foto.creditos->cupo <= 0)
            partes << QStringLiteral("Sin datos de créditos todavía.");
        else
            partes << QStringLiteral("Te quedan ") + numero(*foto.creditos->restantes) + QStringLiteral(" de ") +
                          numero(*foto.creditos->cupo) + QStringLiteral(" créditos este mes.");
    } else if (tipo == QLatin1String("dia")) {
        if (!foto.dia) {
            partes << QStringLiteral("Todavía sin datos del día.");
        } else {
            const auto& d = *foto.dia;
            // Singular only for exactly one conversation; zero and two or more take the plural.
            QString hoy = QStringLiteral("Hoy, ") + numero(d.conversacionesHoy) +
                          (d.conversacionesHoy == 1 ? QStringLiteral(" conversación") : QStringLiteral(" conversaciones"));
            if (const auto c = VistaDiaW::comparacion(d.conversacionesHoy, d.conversacionesAyer))
                hoy += QStringLiteral(", ") + c->texto;
            partes << hoy + QLatin1Char('.');
            if (d.solas) partes << QString::number(*d.solas) + QStringLiteral(" % atendidas sin ti.");
            if (familia == FamiliaW::grande && !d.actividad.empty())
                partes << QStringLiteral("Lo último: ") + VistaDiaW::nombreVisible(d.actividad.front().agente) +
                              QStringLiteral(", ") + d.actividad.front().texto;
        }
    } else if (tipo == QLatin1String("agentes")) {
        // A missing agent list is treated as empty, so it reads "Sin agentes todavía."
        const std::vector<Instantanea::Agente> lista = VistaAgentesW::ordenados(foto.agentes.value_or(std::vector<Instantanea::Agente>{}));
        if (lista.empty()) {
            partes << QStringLiteral("Sin agentes todavía.");
        } else if (familia == FamiliaW::pequena) {
            // The small size names a single agent, picked from `indice` by VistaAgentesW::posicion
            // within the sorted list.
            const int k = VistaAgentesW::posicion(indice, int(lista.size()));
            partes << agenteEnPalabras(lista[size_t(k)]) + QLatin1Char('.');
        } else {
            // The summary's " · " separators become commas so the text reads as a sentence.
            partes << VistaAgentesW::resumen(lista).replace(QStringLiteral(" \u00B7 "), QStringLiteral(", ")) + QLatin1Char('.');
            QStringList agentes;
            for (const auto& a : lista) agentes << agenteEnPalabras(a);
            partes << agentes.join(QStringLiteral("; ")) + QLatin1Char('.');
        }
    }
    // An unknown kind on a linked snapshot leaves `partes` empty and yields an empty string.
    return partes.join(QLatin1Char(' '));
}

}  // namespace Catalogo
