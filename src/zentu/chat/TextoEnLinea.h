#pragma once

#include <QColor>
#include <QString>

// Inline Markdown (strong, emphasis, strikethrough, code, links) as a fragment of rich text, with
// every other character escaped; block syntax stays as typed and a line feed becomes a break.
// What it does not recognise (an unclosed mark, a link that is not web or mail) stays as typed.
// Links take the colour `tinta`. Pure: the same text gives the same HTML.
QString enLinea(const QString& texto, const QColor& tinta);
