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

    // Where a pop-up of `size` opens for the point `at` on the panel `panel` (the area that holds the item), beside
    // the panel and never over it: above a panel that runs along the lower half of the screen, below one in the
    // upper half, and beside a panel that runs up a side, on the screen's side of it; centred on the point along
    // the panel, and moved to stay inside `available`. Without a panel that holds the point, the point alone is
    // the panel: the pop-up opens below it, or above it in the lower half of the screen. Any point is taken, also
    // one far off the screen: it is first brought onto `screen`.
    static QRect placement(QPoint at, const QSize& size, const QRect& available, const QRect& screen,
                           const QRect& panel = {});
    // The desktop's panel (a window of the dock type that the window manager lists) under a point of the screen;
    // empty when there is none or the session is not X11.
    static QRect panelAt(const QPoint& at);
    // The point of `screen` nearest to `at`.
    static QPoint clampedToScreen(const QPoint& at, const QRect& screen);

    // Opens beside the panel under the point and focuses the search field. Without a point ((0, 0)) it opens at
    // the cursor's position in an X11 session; in a Wayland session, where a program learns nothing of the pointer
    // outside its own windows, at the top-right corner of the primary screen's available area (under a top bar
    // the session reports: GNOME's).  A point off the panel the pointer rests on is not where the item was clicked (some hosts give
    // a fixed point wherever the item is): the pop-up then opens at the pointer, beside that panel. While open, a
    // change of the content's size keeps it beside the panel.
    void openAt(QPoint at);
    MenuBarPopover* content() const { return content_; }
    // The point a pop-up opens at when the host gave none: the cursor's in an X11 session, the top-right corner of
    // the primary screen's available area in a Wayland one.
    static QPoint pointWithoutHost();
    // Puts the content back in the pop-up after another window held it.
    void takeBackContent();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts a pop-up of `size` where it belongs for the point and panel it was opened for.
    void place(const QSize& size);

    MenuBarPopover* content_;
    // The point the pop-up was opened for and the panel under it.
    QPoint at_;
    QRect panel_;
};

}  // namespace nookery
