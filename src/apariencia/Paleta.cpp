/*
 * Fills a Paleta from one of two fixed sets, dark or light, then derives the shade, its text and
 * the fainter text steps from the chosen text colour. `paletaVentana` turns one Paleta into a
 * QPalette for plain windows: it maps each toolkit role to a Paleta colour and adds the bevel
 * greys and disabled text, which Paleta does not hold.
 */
#include "apariencia/Paleta.h"

#include "apariencia/Colores.h"

using Colores::conOpacidad;

Paleta::Paleta(Esquema esquema) {
    // Any scheme other than `oscuro` takes the light set, so the `Acento` constants are used only
    // on this branch.
    if (esquema == Esquema::oscuro) {
        lima = Acento::lima;
        turquesa = Acento::turquesa;
        rojo = Acento::rojo;
        tinta = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
        sobreLima = Qt::black;
        plena = Qt::white;
        aviso = QColor(245, 158, 11);
        limaTrazo = lima;
        velo = QColor::fromRgbF(1, 1, 1, 0.025f);
        muestraDesde = QColor::fromRgbF(0.11f, 0.17f, 0.27f);
        muestraHasta = QColor::fromRgbF(0.05f, 0.06f, 0.09f);
        vidrio = QColor(30, 30, 34);
        superficie = QColor(36, 36, 38);
        elevada = QColor(58, 58, 62);
        hundida = QColor(28, 28, 30);
        texto = QColor(242, 242, 244);
    } else {
        lima = QColor(74, 140, 0);
        turquesa = QColor(0, 138, 122);
        rojo = QColor(214, 48, 49);
        tinta = QColor::fromRgbF(0.1f, 0.1f, 0.1f);
        sobreLima = Qt::white;
        plena = Qt::black;
        aviso = QColor(133, 77, 14);
        limaTrazo = QColor::fromRgbF(0.25f, 0.42f, 0.0f);
        velo = QColor::fromRgbF(1, 1, 1, 0.45f);
        muestraDesde = QColor::fromRgbF(0.86f, 0.90f, 0.96f);
        muestraHasta = QColor::fromRgbF(0.78f, 0.83f, 0.90f);
        vidrio = QColor(246, 246, 248);
        superficie = QColor(246, 246, 247);
        elevada = QColor(255, 255, 255);
        hundida = QColor(255, 255, 255);
        texto = QColor(26, 26, 28);
    }
    sombra = Qt::black;
    sobreSombra = Qt::white;
    // Derived after the branch so they follow whichever `texto` was chosen. `conOpacidad`
    // multiplies the alpha: an opaque text gives 0.62 here, 0.40 (dark) or 0.44 (light) for the
    // third step, and `apagado` gets 0.62 × 0.5 = 0.31.
    textoSecundario = conOpacidad(texto, 0.62);
    textoTerciario = conOpacidad(texto, esquema == Esquema::oscuro ? 0.40 : 0.44);
    apagado = conOpacidad(textoSecundario, 0.5);
}

QPalette paletaVentana(Esquema esquema) {
    const bool oscuro = esquema == Esquema::oscuro;
    const Paleta c(esquema);
    QPalette p;
    p.setColor(QPalette::Window, c.superficie);
    p.setColor(QPalette::WindowText, c.texto);
    p.setColor(QPalette::Base, c.hundida);
    p.setColor(QPalette::AlternateBase, c.superficie);
    p.setColor(QPalette::Text, c.texto);
    p.setColor(QPalette::PlaceholderText, conOpacidad(c.texto, 0.45));
    p.setColor(QPalette::Button, c.elevada);
    p.setColor(QPalette::ButtonText, c.texto);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, c.elevada);
    p.setColor(QPalette::ToolTipText, c.texto);
    // The selection takes the second accent. Its text is black on the bright dark-scheme turquoise
    // and white on the darker light-scheme one.
    p.setColor(QPalette::Highlight, c.turquesa);
    p.setColor(QPalette::HighlightedText, oscuro ? Qt::black : Qt::white);
    // The bevels of the toolkit's style, around the raised colour.
    p.setColor(QPalette::Light, oscuro ? QColor(80, 80, 86) : QColor(255, 255, 255));
    p.setColor(QPalette::Midlight, oscuro ? QColor(66, 66, 70) : QColor(232, 232, 234));
    p.setColor(QPalette::Mid, oscuro ? QColor(48, 48, 52) : QColor(200, 200, 204));
    p.setColor(QPalette::Dark, oscuro ? QColor(20, 20, 22) : QColor(160, 160, 164));
    p.setColor(QPalette::Shadow, Qt::black);
    // Only these three text roles get a disabled colour of their own, the text at alpha 0.4. The
    // colours set above apply to every colour group, so the other roles look the same when
    // disabled.
    for (QPalette::ColorRole rol : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, rol, conOpacidad(c.texto, 0.4));
    return p;
}
