#include "app/PopoverWindow.h"

#include "app/MenuBarPopover.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

PopoverWindow::PopoverWindow(MenuBarPopover* content) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), content_(content) {
    setObjectName(QStringLiteral("menuBarPopover"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content_);
}

QPoint PopoverWindow::clampedToScreen(const QPoint& at, const QRect& screen) {
    return QPoint(std::clamp(at.x(), screen.left(), screen.right()), std::clamp(at.y(), screen.top(), screen.bottom()));
}

QRect PopoverWindow::placement(QPoint at, const QSize& size, const QRect& available, const QRect& screen) {
    // The point comes from another process (the panel): it is brought onto the screen before any arithmetic.
    at = clampedToScreen(at, screen);
    const bool lowerHalf = at.y() > screen.center().y();
    QRect r(QPoint(at.x() - size.width() / 2, lowerHalf ? at.y() - size.height() : at.y()), size);
    if (r.right() > available.right()) r.moveRight(available.right());
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}

void PopoverWindow::openAt(QPoint at) {
    if (at.isNull()) at = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) at = clampedToScreen(at, screen->geometry());
    adjustSize();
    const QSize size = sizeHint().expandedTo(QSize(340, 1));
    if (screen) setGeometry(placement(at, size, screen->availableGeometry(), screen->geometry()));
    show();
    raise();
    activateWindow();
    content_->focusSearch();
}

}  // namespace nookery
