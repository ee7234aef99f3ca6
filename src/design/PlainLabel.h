#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QMessageBox;

namespace nookery {

// A label that shows its text as plain text (never rich text, never a mnemonic), in a font and colour of the
// design system, on a transparent ground.
QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

// Changes the text colour of a label made by makePlainLabel.
void setLabelColor(QLabel* label, const QColor& color);

// A one-line plain label that shortens its text with an ellipsis to the width its layout gives it: it asks for
// the whole text's width and accepts any width down to nothing, so a long name never widens its window.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// Sets the alert's main and informative texts as plain text, as written: a message box shows its informative
// text in automatic format with live links whatever its text format says, and names in it come from outside.
void setPlainAlertTexts(QMessageBox& box, const QString& text, const QString& informative);

}  // namespace nookery
