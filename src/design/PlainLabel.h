#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace nookery {

// A label that shows its text as plain text (never rich text, never a mnemonic), in a font and colour of the
// design system, on a transparent ground.
QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

// Changes the text colour of a label made by makePlainLabel.
void setLabelColor(QLabel* label, const QColor& color);

}  // namespace nookery
