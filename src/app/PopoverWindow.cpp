#include "app/PopoverWindow.h"

#include "app/MenuBarPopover.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

PopoverWindow::PopoverWindow(MenuBarPopover* content) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), content_(content) {
    setObjectName(QStringLiteral("menuBarPopover"));
    // Qt's own replay of the closing press is left off: this window passes the click on itself, to this program's
    // windows only.
    setAttribute(Qt::WA_NoMouseReplay);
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

namespace {

// The window of this program under a point on the screen, other than `popover`; none over another program's.
QWindow* ownWindowAt(const QPoint& global, const QWidget* popover) {
    QWidget* under = QApplication::widgetAt(global);
    if (!under || under->window() == popover) return nullptr;
    return under->window()->windowHandle();
}

// Delivers one mouse event of a click to `window`, where on the screen `like` happened.
void sendClickEvent(QWindow* window, QEvent::Type type, const QMouseEvent& like, Qt::MouseButtons buttons) {
    const QPointF local = window->mapFromGlobal(like.globalPosition());
    QMouseEvent event(type, local, local, like.globalPosition(), like.button(), buttons, like.modifiers(),
                      like.pointingDevice());
    QCoreApplication::sendEvent(window, &event);
}

}  // namespace

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // While the pop-up is open it has the pointer, so a press anywhere comes here. Outside, over another program,
    // the pop-up closes at once. Over a window of this program, the pop-up waits for the release, which also comes
    // here, and then hands that window the whole click.
    clickTarget_ = ownWindowAt(event->globalPosition().toPoint(), this);
    if (!clickTarget_) close();
}

void PopoverWindow::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<QWindow> target = clickTarget_;
    clickTarget_.clear();
    if (!target) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    close();
    // A window that takes the focus (the editor) comes forward as under any click; a panel never does.
    if (!(target->flags() & Qt::WindowDoesNotAcceptFocus)) target->requestActivate();
    sendClickEvent(target, QEvent::MouseButtonPress, *event, event->buttons() | event->button());
    if (target) sendClickEvent(target, QEvent::MouseButtonRelease, *event, event->buttons());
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
