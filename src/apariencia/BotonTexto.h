#pragma once

#include <QPushButton>

// A small text button of a plain window (not glass), in both programs: its text on the raised
// colour of the window's palette, a hairline round it, lighter under the pointer, fainter while
// disabled. Tab gives it the keyboard, a click does not; a screen reader meets a button named by
// its text. The keyboard's ring goes round it while Tab has put the keyboard there: the program's
// windows draw that ring over every control themselves, so there it leaves `anilloPropio` off.
class BotonTexto : public QPushButton {
    Q_OBJECT
public:
    explicit BotonTexto(const QString& texto, QWidget* padre = nullptr);

    bool anilloPropio = true;
    // The corners' radius, for a ring drawn round it from outside.
    static constexpr double radio = 5;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* evento) override;

private:
    bool porTeclado_ = false;
};
