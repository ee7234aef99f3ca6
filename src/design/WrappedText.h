#pragma once

#include <QTextLayout>
#include <QTextOption>

namespace nookery {

// Lays `layout` out in lines of `width` (at least 1) with `wrap`, each line placed below the one before; the number
// of lines. Painting the layout afterwards draws exactly these lines, so what is measured is what is drawn.
int layOutWrappedText(QTextLayout& layout, int width, QTextOption::WrapMode wrap);

// Lays `text` out in `layout` as a wrapping label draws it, in lines of `width` with `option`'s alignment and
// direction: at word boundaries, and anywhere inside a word wider than the line, a line feed starting a new line.
// The number of lines and the height they take (the bottom of the last line, rounded up).
struct WrappedTextSize {
    int lines = 0;
    int height = 0;
};
WrappedTextSize layOutLabelText(QTextLayout& layout, const QString& text, const QFont& font, int width,
                                QTextOption option = QTextOption());

}  // namespace nookery
