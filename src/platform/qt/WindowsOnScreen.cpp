/*
 * Watches the application's events for windows that get a native surface, are exposed or are
 * hidden. A new surface of a top-level window gets the screen's colormap; the first expose of a
 * framed one moves it inside its screen. The list of placed windows limits this to once per
 * showing, and hiding a window clears its entry.
 */
#include "platform/qt/WindowsOnScreen.h"

#include "platform/qt/X11Windows.h"

#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace nookery {

WindowsOnScreen::WindowsOnScreen(QObject* parent) : QObject(parent) {}

QRect WindowsOnScreen::placedInside(const QRect& frame, const QRect& area) {
    const auto along = [](int start, int length, int areaStart, int areaLength) {
        // Besides pinning an oversized frame, this keeps clamp's lower bound below its upper one,
        // which it requires. With an area of 0 to 1920, a frame 400 long at 1800 goes to 1520.
        if (length >= areaLength) return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return {QPoint(along(frame.x(), frame.width(), area.x(), area.width()),
                   along(frame.y(), frame.height(), area.y(), area.height())),
            frame.size()};
}

bool WindowsOnScreen::isFramedWindow(const QWindow* window) {
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    return !(window->flags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint));
}

void WindowsOnScreen::keepInside(QWindow* window) {
    const QRect frame = window->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    // No screen holds the centre when the window manager left it past every edge.
    if (!screen) screen = window->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (area.contains(frame)) return;

    // The window manager's frame around the window: what the window's own size leaves of the area.
    const QMargins frameMargins = window->frameMargins();
    const QSize room = area.size().shrunkBy(frameMargins);
    // The minimum size is applied last and so wins over the room: such a window may still stick
    // out, and placedInside then pins its top-left corner.
    const QSize fitting = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (fitting != window->size()) window->resize(fitting);
    const QRect target = placedInside(QRect(frame.topLeft(), fitting.grownBy(frameMargins)), area);
    if (target.topLeft() != frame.topLeft()) window->setFramePosition(target.topLeft());
}

bool WindowsOnScreen::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::PlatformSurface) {
        // The native window exists and is not mapped yet.
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && !window->parent() &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
            x11::useScreenColormap(window);
        return false;
    }
    if (type != QEvent::Expose && type != QEvent::Hide) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || window->parent() || !isFramedWindow(window)) return false;
    // Entries of deleted windows go first, since erasing later would invalidate the iterator found
    // next.
    std::erase_if(placed_, [](const QPointer<QWindow>& w) { return w.isNull(); });
    const auto known = std::find(placed_.begin(), placed_.end(), window);
    if (type == QEvent::Hide) {
        // Shown again later, it may open elsewhere: it is looked at again then.
        if (known != placed_.end()) placed_.erase(known);
        return false;
    }
    // The first time a shown window is exposed the window manager has placed and framed it.
    if (known != placed_.end() || !window->isExposed()) return false;
    // Recorded before the move, so that an expose caused by the resize finds the window known.
    placed_.emplace_back(window);
    keepInside(window);
    return false;
}

}  // namespace nookery
