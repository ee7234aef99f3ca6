#pragma once

// What a person sees of a laid-out view, judged from the widgets' geometry and from what they draw: whether a
// control can be brought into view, whether a text is drawn whole, how many lines of ink a widget draws, and the
// tooltip that resting the pointer on a widget shows.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QString>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>

#include <cmath>
#include <string>
#include <vector>

namespace nookery::test {

// A name of exactly 200 characters: words with spaces, or one word without any. Its last letter is "Z", so a
// test can tell whether its end is shown.
inline std::string longTestName(bool spaces) {
    const std::string piece = spaces ? "Quarterly planning offsite " : "Quarterly_planning_offsite_";
    std::string name;
    while (name.size() < 200) name += piece;
    name.resize(200);
    name.back() = 'Z';
    return name;
}

// Whether a person can bring `widget` into view inside `top`: it lies inside each of its ancestors up to `top`,
// except along an axis that a scroll area between them can scroll, where it needs only to lie inside the
// scrolled content. When it cannot, `why` names the ancestor that cuts it off.
inline bool canBeBroughtIntoView(const QWidget* widget, const QWidget* top, std::string* why = nullptr) {
    QRect rect(QPoint(0, 0), widget->size());
    for (const QWidget* w = widget; w != top && w->parentWidget(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        rect.translate(w->pos());
        auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        const bool inViewport = area && area->viewport() == parent;
        // A scroll bar that is never shown scrolls nothing a person can reach.
        const bool scrollsAcross = inViewport && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                                   area->horizontalScrollBar()->maximum() > 0;
        const bool scrollsDown = inViewport && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                                 area->verticalScrollBar()->maximum() > 0;
        const QRect bounds = parent->rect();
        const bool across = scrollsAcross || (rect.left() >= bounds.left() && rect.right() <= bounds.right());
        const bool down = scrollsDown || (rect.top() >= bounds.top() && rect.bottom() <= bounds.bottom());
        if (!across || !down) {
            if (why)
                *why = std::string(parent->metaObject()->className()) + " " + parent->objectName().toStdString() +
                       " cuts it off " + (across ? "below or above" : "at the side");
            return false;
        }
        // What scrolls into view stands for the whole viewport along that axis.
        if (scrollsAcross) rect.setLeft(bounds.left()), rect.setRight(bounds.right());
        if (scrollsDown) rect.setTop(bounds.top()), rect.setBottom(bounds.bottom());
    }
    return true;
}

// The controls a person works with: buttons (toggles, chips, menus and tiles among them), text fields, sliders,
// combo boxes, and segmented controls (any widget whose class name says so).
inline std::vector<QWidget*> visibleControls(QWidget* root) {
    std::vector<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const bool segmented = QString::fromLatin1(w->metaObject()->className()).contains(QLatin1String("Segmented"));
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w) ||
            qobject_cast<QComboBox*>(w) || segmented)
            controls.push_back(w);
    }
    return controls;
}

// The lines `text` in `font` needs at `width` when it may break between words and inside a word wider than the
// line, and their height.
struct NeededLines {
    int lines = 0;
    int height = 0;
};
inline NeededLines linesNeeded(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    NeededLines needed;
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++needed.lines;
    }
    layout.endLayout();
    needed.height = int(std::floor(y));
    return needed;
}

// The bands of pixel rows with ink in them inside `area` of what `widget` draws (its whole rectangle when empty),
// top to bottom: one per drawn line of text when the lines do not touch.
inline int inkBands(QWidget& widget, QRect area = QRect()) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (area.isNull()) area = image.rect();
    area = area.intersected(image.rect());
    int bands = 0;
    bool inBand = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x) ink = qAlpha(image.pixel(x, y)) > 60;
        if (ink && !inBand) ++bands;
        inBand = ink;
    }
    return bands;
}

// The visible label under `root` that shows exactly `text`, or null.
inline QLabel* visibleLabelShowing(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == text) return label;
    return nullptr;
}

// The tooltip a person gets by resting the pointer on the middle of `widget`, or an empty text when none shows.
inline QString toolTipOnHover(QWidget* widget) {
    const QPoint centre = widget->rect().center();
    QTest::mouseMove(widget, centre);
    QHelpEvent hover(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &hover);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

}  // namespace nookery::test
