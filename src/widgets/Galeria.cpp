/*
 * Shows a dialog that lists each catalogue widget in one grid row: a preview picture, its name and
 * description, and one button per size family it offers. Clicking a size button passes that kind
 * and family to the `anadir` callback and closes the dialog. "Cerrar" rejects it instead. The
 * first size button of the first widget starts with the focus, and the dialog deletes itself once
 * closed.
 */
#include "widgets/Galeria.h"

#include "apariencia/BotonTexto.h"
#include "widgets/Anfitrion.h"
#include "widgets/Catalogo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Side of the square box each preview is fitted into, in logical pixels.
constexpr int kLadoPrevia = 84;

}  // namespace

QString Galeria::titulo() { return QStringLiteral("Añadir widget"); }

Galeria::Galeria(std::function<void(const QString&, FamiliaW)> anadir, bool oscuro, QWidget* padre) : QDialog(padre) {
    setWindowTitle(titulo());
    setAttribute(Qt::WA_DeleteOnClose);
    // Opened to be worked with the keyboard: the focused button shows its ring from the start.
    setAttribute(Qt::WA_KeyboardFocusChange);
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(14);
    auto* rejilla = new QGridLayout;
    rejilla->setHorizontalSpacing(14);
    rejilla->setVerticalSpacing(16);
    int fila = 0;
    BotonTexto* primero = nullptr;
    for (const DefinicionWidget& def : Catalogo::widgets()) {
        auto* previa = new QLabel(this);
        // Previews are rendered and scaled at the screen's pixel ratio, then tagged with it, so
        // they stay sharp yet take 84 logical pixels; at ratio 2 the longer side is 168 device
        // pixels.
        const qreal razon = devicePixelRatioF();
        // Only the first listed family is previewed, so each definition must list at least one
        // family for front() to be valid.
        QPixmap imagen = Anfitrion::vistaPrevia(def.tipo, def.familias.front(), oscuro, razon);
        imagen = imagen.scaled(QSize(kLadoPrevia, kLadoPrevia) * razon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        imagen.setDevicePixelRatio(razon);
        previa->setPixmap(imagen);
        previa->setFixedWidth(kLadoPrevia);
        previa->setAlignment(Qt::AlignCenter);
        rejilla->addWidget(previa, fila, 0, Qt::AlignTop);

        auto* textos = new QVBoxLayout;
        textos->setSpacing(4);
        auto* nombre = new QLabel(def.nombre, this);
        QFont negrita = nombre->font();
        negrita.setWeight(QFont::DemiBold);
        negrita.setPointSizeF(negrita.pointSizeF() * 1.1);
        nombre->setFont(negrita);
        textos->addWidget(nombre);
        auto* descripcion = new QLabel(def.descripcion, this);
        descripcion->setWordWrap(true);
        textos->addWidget(descripcion);
        auto* botones = new QHBoxLayout;
        botones->setSpacing(8);
        for (FamiliaW f : def.familias) {
            auto* b = new BotonTexto(Catalogo::nombreTamano(f), this);
            // The button says which widget it places; the sizes alone would all sound alike.
            b->setAccessibleName(def.nombre + QStringLiteral(", ") + Catalogo::nombreTamano(f).toLower());
            b->setAccessibleDescription(def.descripcion);
            // Copied so the slot owns its own string rather than reading through the loop's
            // reference.
            const QString tipo = def.tipo;
            connect(b, &QPushButton::clicked, this, [this, anadir, tipo, f] {
                // The callback may be empty; the dialog still closes, and WA_DeleteOnClose then
                // destroys it.
                if (anadir) anadir(tipo, f);
                close();
            });
            botones->addWidget(b);
            // Remembers the very first size button built, across all rows, for the initial focus.
            if (!primero) primero = b;
        }
        botones->addStretch(1);
        textos->addLayout(botones);
        rejilla->addLayout(textos, fila, 1);
        ++fila;
    }
    rejilla->setColumnStretch(1, 1);
    columna->addLayout(rejilla);
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    auto* cerrar = new BotonTexto(QStringLiteral("Cerrar"), this);
    connect(cerrar, &QPushButton::clicked, this, &QDialog::reject);
    pie->addWidget(cerrar);
    columna->addLayout(pie);
    setMinimumWidth(520);
    if (primero) primero->setFocus(Qt::OtherFocusReason);
}
