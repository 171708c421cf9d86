#pragma once

#include "plataforma/ventanas/EsquemaColor.h"
#include "plataforma/base/Reloj.h"
#include "zentu/chat/ChatZentu.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTextBrowser>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>


// Calls `pintar` on `zona` in stretches of 64 rows. Qt splits a taller fill or copy among the
// threads of its pool and waits for them, which costs far more than the fill itself at the sizes
// the chat paints (and, on a busy machine, waits for threads that are not running).
void enTiras(const QRect& zona, const std::function<void(const QRect&)>& pintar);

// The last two results of a measure, by the width they were worked out for: a scroll area whose
// bar shows as needed asks its content at two widths in turn, with and without the bar.
template <typename V>
class DosUltimos {
public:
    const V* buscar(int ancho) const {
        for (const auto& e : e_)
            if (e && e->first == ancho) return &e->second;
        return nullptr;
    }
    const V& poner(int ancho, V valor) {
        e_[1] = std::move(e_[0]);
        e_[0].emplace(ancho, std::move(valor));
        return e_[0]->second;
    }
    void olvidar() {
        e_[0].reset();
        e_[1].reset();
    }

private:
    std::optional<std::pair<int, V>> e_[2];
};

// The text of a bubble: rich text that wraps long words too, with no frame, no background and
// no scrolling of its own. It is drawn from one document, laid out once per width. What lets the
// owner select it, follow its links and copy from its menu (a text browser over the same
// document) is made only when the pointer first comes over it: a burst of messages builds no
// editors, and a bubble nobody points at costs one small widget.
class TextoBurbuja : public QWidget {
    Q_OBJECT
public:
    // `texto` as the bubble shows it, inline Markdown and all.
    TextoBurbuja(const QString& texto, const QColor& tinta, const QColor& seleccion, QWidget* padre = nullptr);
    ~TextoBurbuja() override;
    // Another text in the same view (a bubble used again for another message).
    void poner(const QString& texto);
    // The width the text takes when it may use `anchoMax`, and its height at a width.
    int anchoIdeal(int anchoMax) const;
    int altoPara(int ancho) const;
    QTextDocument* document() const { return doc_; }
    QString toPlainText() const;
    // The browser over the text; none until the pointer has been over it.
    QTextBrowser* navegador() const { return navegador_; }

Q_SIGNALS:
    void anchorClicked(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    // A press that comes before the browser (the list scrolled under a still pointer) makes it
    // and hands it the press, and what follows while the button is held.
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseMoveEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void mouseDoubleClickEvent(QMouseEvent* evento) override;
    void contextMenuEvent(QContextMenuEvent* evento) override;

private:
    QTextBrowser* activar();
    void quitarNavegador();
    void pasar(QEvent* evento);
    bool yaCabe(int ancho) const;
    // Measuring lays the document out at other widths; the browser's is put back after.
    void devolverAncho() const;
    // The document laid out for `ancho`: at that width, or kept at a wider one it breaks the
    // same at (see yaCabe).
    void disponer(int ancho) const;

    QTextDocument* doc_ = nullptr;
    QColor tinta_, seleccion_;
    QTextBrowser* navegador_ = nullptr;
    bool pasando_ = false;    // a copy is on its way to the browser
    bool reenviando_ = false; // a press made before the browser is held
    bool simple_ = false;     // the document holds a plain text (or none): one paragraph, default formats
    mutable DosUltimos<int> ideal_;  // anchoMax -> width
    mutable DosUltimos<int> alto_;   // width -> height
    // Laid out since the text was put in: before that, asking its layout would lay it out at the
    // old text's width first.
    mutable bool dispuesto_ = false;
};

// Under the beginning of a text too long for a bubble: how much of it shows, and two links,
// one that opens the whole text in the desktop's text editor and one that copies it.
class PliegueTexto : public QWidget {
    Q_OBJECT
public:
    PliegueTexto(QString entero, QString id, qsizetype mostrados, Esquema esquema, QWidget* padre = nullptr);
    // "Mensaje largo: aquí ves N de M caracteres."
    static QString aviso(qsizetype mostrados, qsizetype total);
    // A count as Spanish writes it: 3999, 12.000, 4.999.999.
    static QString cifra(qsizetype n);
    QString textoAviso() const { return aviso_; }
    QAbstractButton* botonAbrir() const { return abrir_; }
    QAbstractButton* botonCopiar() const { return copiar_; }
    QSize tamanoPara(int anchoMax) const;
    QSize sizeHint() const override { return tamanoPara(300); }

    // Writes the whole text to a file of the private attachments folder (away from the main
    // thread) and opens it; says so in the notice when it cannot.
    void abrir();
    void copiar();

protected:
    void paintEvent(QPaintEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;

private:
    void colocar();
    QString entero_, id_, aviso_;
    Esquema esquema_;
    QAbstractButton* abrir_ = nullptr;
    QAbstractButton* copiar_ = nullptr;
};

// One bubble of the chat list, as wide as the list: the owner's on the trailing side in the
// accent colour, the agents' on the leading side in a faint wash of ink, with the agent's
// name, the attachment area and the text (inline styling only).
class Burbuja : public QWidget {
    Q_OBJECT
public:
    using Abrir = std::function<void(const ChatZentu::Adjunto&)>;

    // `album` is the group the bubble stands for (`m` first); a single message may come as a
    // group of one or as an empty group.
    Burbuja(ChatZentu::Mensaje m, QList<ChatZentu::Mensaje> album, Abrir abrir,
            Esquema esquema = EsquemaColor::sistema().actual(), QWidget* padre = nullptr);
    // Shows another message (or group) in this same view: a bubble the list let go of is used
    // for the next one it shows, which spares building a widget, showing it and deleting one.
    void poner(ChatZentu::Mensaje m, QList<ChatZentu::Mensaje> album);
    // Drops what it shows while it waits to be used again: nothing of an old message stays in it
    // for a screen reader to find.
    void vaciar();

    // Splits the chat's messages into bubbles: the owner's photos and files sent together
    // (captionless, within 10 s of one another) share one.
    static QList<QList<ChatZentu::Mensaje>> agrupar(const QList<ChatZentu::Mensaje>& mensajes);
    // Whether `m` joins the bubble whose last message is `u` (the rule `agrupar` applies).
    static bool seUne(const ChatZentu::Mensaje& u, const ChatZentu::Mensaje& m);
    // The text the bubble shows: for the owner, without a leading mention of an agent.
    static QString textoVisible(const ChatZentu::Mensaje& m);
    // Inline Markdown (strong, emphasis, strikethrough, code, links) as rich text; block
    // syntax stays as typed. Only web and mail links become links.
    static QString html(const QString& texto, const QColor& tinta);
    // The longest text a bubble lays out, in UTF-16 units. A longer one (the channel takes
    // messages of up to 32 MiB) shows its beginning and a fold that opens or copies it whole:
    // laying out megabytes of text would hold the program for seconds to minutes.
    static constexpr qsizetype kMaximoTexto = 4000;
    // What a bubble shows of `texto`: all of it up to kMaximoTexto; else its beginning, cut at
    // the last line break or space of the final stretch before the limit (never inside a
    // character), followed by "…".
    static QString principio(const QString& texto);

    const ChatZentu::Mensaje& mensaje() const { return m_; }
    // The bubble's rectangle within the widget, for the current width.
    QRectF marcoBurbuja() const { return burbuja_; }
    TextoBurbuja* etiquetaTexto() const { return texto_; }
    // The fold under a text cut at kMaximoTexto; none for a text shown whole.
    PliegueTexto* pliegue() const { return pliegue_; }
    QWidget* areaAdjunto() const { return area_; }
    bool muestraAutor() const { return !autor_.isEmpty(); }
    // Whether every image in it has finished loading (or failed).
    bool imagenesListas() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
    void resizeEvent(QResizeEvent* evento) override;

private:
    struct Disposicion {
        QRectF burbuja;
        QRect autor, area, texto, pliegue;
        int alto = 0;
    };
    Disposicion calcular(int ancho) const;
    void aplicar();
    void ponerArea();
    void ponerFila(const ChatZentu::Adjunto& a);

    ChatZentu::Mensaje m_;
    QList<ChatZentu::Mensaje> album_;
    Abrir abrir_;
    Esquema esquema_;
    QString autor_;
    QWidget* area_ = nullptr;
    TextoBurbuja* texto_ = nullptr;
    PliegueTexto* pliegue_ = nullptr;
    bool textoAcotado_ = false;  // an album's caption wraps at 240
    QRectF burbuja_;
    // The last layouts worked out, by width; measuring text is not free and layouts ask often.
    mutable DosUltimos<Disposicion> cache_;
};

// The bubble the screenshot renderer draws: `m` alone, opening nothing.
class BurbujaParaCaptura : public Burbuja {
    Q_OBJECT
public:
    explicit BurbujaParaCaptura(ChatZentu::Mensaje m, Esquema esquema = EsquemaColor::sistema().actual(),
                                QWidget* padre = nullptr);
};
