#include "app/PopoverWindow.h"

#include "app/MenuBarPopover.h"
#include "platform/qt/PanelWindows.h"
#include "platform/qt/X11Windows.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPointer>
#include <QWindow>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

PopoverWindow::PopoverWindow(MenuBarPopover* content) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), content_(content) {
    setObjectName(QStringLiteral("menuBarPopover"));
    // Qt's own replay of the closing press is left off: this window passes the press on itself, to this program's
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

QRect PopoverWindow::placement(QPoint at, const QSize& size, const QRect& available, const QRect& screen,
                               const QRect& panel) {
    // The point comes from another process (the panel): it is brought onto the screen before any arithmetic.
    at = clampedToScreen(at, screen);
    // An empty rectangle at the point stands for an unknown panel: its top is the point, its bottom just above it.
    const QRect beside = panel.contains(at) ? panel : QRect(at, QSize(0, 0));
    QRect r(QPoint(), size);
    if (beside.width() >= beside.height()) {
        r.moveLeft(at.x() - size.width() / 2);
        if (beside.top() + beside.height() / 2 > screen.center().y()) r.moveBottom(beside.top() - 1);
        else r.moveTop(beside.bottom() + 1);
    } else {
        r.moveTop(at.y() - size.height() / 2);
        if (beside.left() + beside.width() / 2 > screen.center().x()) r.moveRight(beside.left() - 1);
        else r.moveLeft(beside.right() + 1);
    }
    if (r.right() > available.right()) r.moveRight(available.right());
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}

QRect PopoverWindow::panelAt(const QPoint& at) { return x11::panelAt(at); }

namespace {

// The window of this program under a point on the screen, other than `popover`; none over another program's.
QWindow* ownWindowAt(const QPoint& global, const QWidget* popover) {
    QWidget* under = QApplication::widgetAt(global);
    if (!under || under->window() == popover) return nullptr;
    return under->window()->windowHandle();
}

// Sends `like` (a move or a button of the mouse) to `window`, where on the screen it happened.
void sendMouseEvent(QWindow* window, const QMouseEvent& like, QEvent::Type type) {
    const QPointF local = window->mapFromGlobal(like.globalPosition());
    QMouseEvent event(type, local, local, like.globalPosition(), like.button(), like.buttons(), like.modifiers(),
                      like.pointingDevice());
    QCoreApplication::sendEvent(window, &event);
}

// Keeps the pointer with a window from a press handed to it until the button goes up, as the server does for any
// press on a window, so that the moves of a drag and the release reach it wherever the pointer goes meanwhile.
// What the pop-up's window still receives (the moves and the release the server sent it before the pointer changed
// hands) goes on to the window too.
class PointerHold : public QObject {
public:
    PointerHold(QWindow* window, QWindow* popup) : QObject(window), window_(window), popup_(popup) {
        window->installEventFilter(this);
        if (popup) popup->installEventFilter(this);
        window->setMouseGrabEnabled(true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool mouse = event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove;
        if (!mouse) return false;
        const auto* mouseEvent = static_cast<QMouseEvent*>(event);
        if (watched == popup_) {
            sendMouseEvent(window_, *mouseEvent, event->type());
            return true;
        }
        // Ends with the release, or with the first move without a button (the release went to another program).
        if (watched == window_ && mouseEvent->buttons() == Qt::NoButton) {
            window_->setMouseGrabEnabled(false);
            window_->removeEventFilter(this);
            if (popup_) popup_->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWindow* window_;
    QPointer<QWindow> popup_;
};

}  // namespace

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // While the pop-up is open it has the pointer, so a press anywhere comes here, and the pop-up closes. A press on
    // another window of this program is then handed to that window with the pointer, so the rest of the gesture
    // happens there as if the pop-up had never been: a drag moves a panel, a click on its button clicks.
    QPointer<QWindow> target = ownWindowAt(event->globalPosition().toPoint(), this);
    close();
    if (!target) return;
    // A window that takes the focus (the editor) comes forward as under any press; a panel never does.
    if (!(target->flags() & Qt::WindowDoesNotAcceptFocus)) target->requestActivate();
    new PointerHold(target, windowHandle());
    sendMouseEvent(target, *event, QEvent::MouseButtonPress);
    // A quick click may have ended before the pointer changed hands, its release sent where no one acts on it: the
    // server, asked after the hand-over, tells. The window then gets the release where the press was.
    if (target && x11::mouseButtonDown() == false) {
        QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->scenePosition(),
                            event->globalPosition(), event->button(), Qt::NoButton, event->modifiers(),
                            event->pointingDevice());
        sendMouseEvent(target, release, QEvent::MouseButtonRelease);
    }
}

QPoint PopoverWindow::pointWithoutHost() {
    using panelwindows::Kind;
    const Kind kind = panelwindows::kind();
    if (kind == Kind::unmanagedXwayland || kind == Kind::ordinaryWayland) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry().topRight();
    }
    return QCursor::pos();
}

void PopoverWindow::openAt(QPoint at) {
    const QPoint pointer = QCursor::pos();
    if (at.isNull()) at = pointWithoutHost();
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    at_ = screen ? clampedToScreen(at, screen->geometry()) : at;
    panel_ = panelAt(at_);
    // The item was clicked where the pointer is: a host whose point lies off the panel under the pointer gave a
    // point of its own making (mate-panel gives (0, 25) wherever the item is), and the pointer's panel is the one.
    const QRect pointerPanel = panelAt(pointer);
    if (!pointerPanel.isEmpty() && !pointerPanel.contains(at_)) {
        at_ = pointer;
        panel_ = pointerPanel;
    }
    // On a short screen the list gives up rows rather than the footer going off the screen.
    QScreen* shown = QGuiApplication::screenAt(at_);
    if (!shown) shown = screen;
    if (shown) content_->setHeightLimit(shown->availableGeometry().height());
    adjustSize();
    place(sizeHint().expandedTo(QSize(340, 1)));
    show();
    raise();
    activateWindow();
    content_->focusSearch();
}

void PopoverWindow::takeBackContent() {
    if (content_->parentWidget() == this) return;
    layout()->addWidget(content_);
    content_->show();
}

void PopoverWindow::place(const QSize& size) {
    QScreen* screen = QGuiApplication::screenAt(at_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) setGeometry(placement(at_, size, screen->availableGeometry(), screen->geometry(), panel_));
}

void PopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The content grows or shrinks after it opened (a rebuilt list, a row more in the footer): a window keeps its
    // top left corner, so above a panel it would grow down over it. It is placed again for its new size.
    if (isVisible()) place(event->size());
}

}  // namespace nookery
