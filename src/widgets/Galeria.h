#pragma once

#include "compartido/VistasWidgets.h"

#include <QDialog>
#include <functional>

// The gallery as a window of its own: every widget with its preview, what it shows and one button
// per size that places it. Unlike the menu's, it is reached and worked with the keyboard alone:
// Tab walks the buttons, Space or Enter places a widget (and closes the gallery), Esc closes it.
class Galeria : public QDialog {
    Q_OBJECT
public:
    // `anadir` places a widget of that kind and size; `oscuro` chooses the previews' scheme.
    Galeria(std::function<void(const QString& tipo, FamiliaW familia)> anadir, bool oscuro, QWidget* padre = nullptr);

    static QString titulo();  // "Añadir widget"
};
