#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QWindow;

namespace nookery {

// Keeps every window of the program that a window manager frames inside the available area of the screen it opens
// on, its frame included. A window manager places a new window by a policy of its own (in a free spot, under the
// pointer, in rows) and may leave part of it past the screen's edge; once it has placed and framed the window, the
// window is moved in, and made smaller first when it is larger than the area and may shrink. Pop-ups, tool windows
// and windows without a frame place themselves and are left alone, as is a window the user moves later.
//
// On X11 every window of the program, framed or not, is also given the screen's own colormap when it is drawn in the
// screen's own visual (Qt makes a colormap of its own for it). The window looks the same on the screen either way,
// but a screenshot tool that reads the screen window by window (xwd) reads a window of another colormap through the
// lowest window of that colormap whose area holds it: a window that lies wholly over another window of the program
// (a log moved inside the screen over the editor, the editor's drift sheet) came out black.
//
// Installed on the application as an event filter; GUI thread only.
class WindowsOnScreen final : public QObject {
public:
    explicit WindowsOnScreen(QObject* parent = nullptr);

    // Where a frame of `frame` goes inside `area`: the same place when it lies inside, else moved in by the least;
    // a frame wider or taller than the area keeps its top-left corner at the area's, so that its title bar shows.
    static QRect placedInside(const QRect& frame, const QRect& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves (and shrinks, when it must and may) a window that has just been framed and shown into its area.
    static void keepInside(QWindow* window);
    static bool isFramedWindow(const QWindow* window);

    // The windows shown and placed since they were last hidden.
    std::vector<QPointer<QWindow>> placed_;
};

}  // namespace nookery
