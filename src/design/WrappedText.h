#pragma once

#include <QTextLayout>
#include <QTextOption>

namespace nookery {

// Lays `layout` out in lines of `width` (at least 1) with `wrap`, each line placed below the one before; the number
// of lines. Painting the layout afterwards draws exactly these lines, so what is measured is what is drawn.
int layOutWrappedText(QTextLayout& layout, int width, QTextOption::WrapMode wrap);

}  // namespace nookery
