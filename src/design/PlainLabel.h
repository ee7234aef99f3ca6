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

// A plain label that wraps its text over as many lines as its width needs: at word boundaries, and inside a word
// that is wider than the line (a long name without spaces), so no text runs past its edge. Its height follows its
// width (height for width), so a layout gives it every line; it asks for the whole text's width on one line and
// accepts much less. Set its text with setText; a text that must be cut short uses LineLimitedLabel instead.
class WrappingLabel : public QLabel {
public:
    WrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Sets the alert's main and informative texts as plain text, as written: a message box shows its informative
// text in automatic format with live links whatever its text format says, and names in it come from outside.
void setPlainAlertTexts(QMessageBox& box, const QString& text, const QString& informative);

}  // namespace nookery
