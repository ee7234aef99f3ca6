#pragma once

// The pieces the panel cards share: the card with its ground, outline and shadows, the padded host around it,
// the hairline rule, the icon tile, the countdown/progress bar and labels with letter tracking.

#include "design/DHButton.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QVariantAnimation;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nookery {

// A card of fixed width: a rounded ground, the outline drawn above its content, children kept inside the shape.
// The floating panel finds its cards by type, hence the meta-object.
class PanelCard : public QWidget {
    Q_OBJECT
public:
    PanelCard(int width, qreal radius, QColor ground, QColor edge);

    QVBoxLayout* column() const { return column_; }
    qreal radius() const { return radius_; }
    QPainterPath shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal radius_;
    QColor ground_;
    QColor edge_;
    QVBoxLayout* column_;
    QWidget* outline_;
};

// The root view of a panel: the card with `padding` on every side and the card's shadows drawn around it.
class CardHost : public QWidget {
public:
    CardHost(PanelCard* card, int padding, std::vector<ShadowStyle> shadows, int extraBottom = 0);

    PanelCard* card() const { return card_; }
    // The height needed at `width`.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // How many times the shadows were drawn afresh (blurred): once for each place, size and pixel ratio the card
    // is painted at.
    int shadowsMade() const { return shadowsMade_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelCard* card_;
    int padding_;
    int extraBottom_;
    std::vector<ShadowStyle> shadows_;
    // The shadows as last drawn, for the card's geometry in this host of this size at this pixel ratio.
    QImage shadowImage_;
    QRect shadowCard_;
    int shadowsMade_ = 0;
};

// Makes `card`, with `padding` and `shadows` around it, the whole content of `view`, whose height then follows the
// card's height for its width.
CardHost* hostCard(QWidget* view, PanelCard* card, int padding, std::vector<ShadowStyle> shadows, int extraBottom = 0);
// The same for the three prompt cards: 20 points of padding and their one shadow.
CardHost* hostPromptCard(QWidget* view, PanelCard* card);
// The same again, for a prompt card whose every part keeps its full height: the view's height follows the card's,
// and when the view is given less, the card with its padding scrolls as a whole, never cut or squeezed.
QScrollArea* hostScrollingPromptCard(QWidget* view, PanelCard* card);

// The head of a prompt card, 18 points of padding and 12 between its items: the icon tile, then a column with
// the title (14 points, semibold, wrapping) over `below`, then `trailing` if any.
QHBoxLayout* makePromptHeader(QWidget* tile, QLabel* title, QWidget* below, QWidget* trailing = nullptr);
// The title label of a prompt card.
QLabel* makePromptTitle(const QString& text);
// The amber icon tile of the drift and quit prompts.
QWidget* makeAmberTile(const QString& icon, qreal iconSize);

// A vertical scroll area over `content` on the darkest ground, without a frame or a horizontal bar.
QScrollArea* makeGroundScrollArea(QWidget* content);

// A rounded outline drawn above its parent's content, `width` points inside the edge; it lets clicks through.
class OutlineOverlay : public QWidget {
public:
    OutlineOverlay(QWidget* parent, qreal radius, QColor color, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor color_;
    qreal width_;
};

// A 1-point line across the card in `Color.line`.
QWidget* makeRule();

// The rounded icon tile at the head of a card: `fill` and a 1-point `edge`, the icon centred on it.
QWidget* makeIconTile(const QString& icon, qreal iconSize, const QColor& iconColor, const QColor& fill,
                      const QColor& edge);

// A label in `font` and `color` with letter tracking (points), shown as plain text.
QLabel* makeTrackedLabel(const QString& text, QFont font, qreal tracking, const QColor& color);
// The same, wrapping over as many lines as it needs.
QLabel* makeWrappingLabel(const QString& text, QFont font, qreal tracking, const QColor& color);

// A wrapping plain-text label of at most `maxLines` lines; a longer text is cut at the end of the last line with
// an ellipsis, for whatever width the label is given. It wraps as WrappingLabel does, a long word included.
class LineLimitedLabel : public WrappingLabel {
public:
    LineLimitedLabel(QString text, const QFont& font, const QColor& color, int maxLines);

    const QString& fullText() const { return full_; }
    void setFullText(QString text);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString fitted(int width) const;
    QString full_;
    int maxLines_;
};

// A 4-point bar: a faint track and an accent gradient fill from the leading edge, `fraction` of the width
// (at least `minimumFill` points), with a soft glow.
class FillBar : public QWidget {
public:
    explicit FillBar(qreal minimumFill = 0, QWidget* parent = nullptr);

    qreal fraction() const { return fraction_; }
    // The fraction drawn now (it differs from `fraction` while an animation runs).
    qreal shownFraction() const { return shown_; }
    void setFraction(qreal fraction);
    // Moves the drawn fraction towards the new one with an ease-out curve; drawing only.
    void animateTo(qreal fraction, int milliseconds);
    qreal fillWidth() const;

    QSize sizeHint() const override { return {100, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal minimumFill_;
    qreal fraction_ = 0;
    qreal shown_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

// A row of buttons at the trailing edge, with `padding` on every side and 8 between the buttons.
QWidget* makeButtonRow(const std::vector<DHButton*>& buttons, int padding);

}  // namespace nookery
