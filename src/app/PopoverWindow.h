#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace nookery {

class MenuBarPopover;

// The frameless pop-up that holds the menu-bar popover: opened at a point given by the panel, closed by a
// press outside it, without animation. A press outside that lands on another window of this program (a floating
// panel) closes the pop-up and reaches that window too, so one click or drag does what the person meant.
class PopoverWindow : public QWidget {
public:
    explicit PopoverWindow(MenuBarPopover* content);

    // Where a pop-up of `size` opens for the point `at`: below the point, or above it when the point is in the
    // lower half of the screen, centred on it horizontally, and moved to stay inside `available`. Any point is
    // taken, also one far off the screen: it is first brought onto `screen`.
    static QRect placement(QPoint at, const QSize& size, const QRect& available, const QRect& screen);
    // The point of `screen` nearest to `at`.
    static QPoint clampedToScreen(const QPoint& at, const QRect& screen);

    // Opens at the point (the cursor's position when the point is (0, 0)) and focuses the search field.
    void openAt(QPoint at);
    MenuBarPopover* content() const { return content_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    MenuBarPopover* content_;
};

}  // namespace nookery
