#include "panels/FloatingPanel.h"

#include "foundation/Clock.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#if defined(NOOKERY_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nookery {

namespace {

constexpr double kStepSeconds = 1.0 / 60.0;

#if defined(NOOKERY_HAVE_XCB)
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}
#endif

// Puts the window on every workspace: the window manager reads the desktop number when the window is mapped,
// so this is set before the first show. Only X11 has such a property; elsewhere nothing happens.
void markForAllWorkspaces([[maybe_unused]] QWidget* window) {
#if defined(NOOKERY_HAVE_XCB)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto window_id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    const uint32_t all = 0xFFFFFFFFu;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window_id, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    xcb_flush(connection);
#endif
}

// Sets the window's opacity and, on X11, sends it to the server at once. Qt only queues the property change on its
// X connection, and nothing else flushes that queue between the steps of a fade: the server would see the fade's
// last value alone, when the window is unmapped.
void setOpacityNow(QWidget* window, qreal opacity) {
    window->setWindowOpacity(opacity);
#if defined(NOOKERY_HAVE_XCB)
    if (!window->testAttribute(Qt::WA_WState_Created)) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) xcb_flush(x11->connection());
#endif
}

}  // namespace

FloatingPanel::FloatingPanel(RunLoop& main, Clock& clock, bool movableByBackground)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      main_(main),
      clock_(clock),
      movable_(movableByBackground) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    // Qt shows a tooltip only over the active window; a panel never becomes one, so its tooltips are let through.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    move(0, 0);
}

FloatingPanel::~FloatingPanel() { stopAnimation(); }

void FloatingPanel::setContent(QWidget* content) {
    if (content_) {
        QWidget* old = content_;
        layout_->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    content_ = content;
    if (content) layout_->addWidget(content, 0, Qt::AlignTop | Qt::AlignHCenter);
}

void FloatingPanel::fitContent(int width, int minHeight, int maxHeight) {
    int height = minHeight;
    if (content_) {
        content_->setFixedWidth(width);
        int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
        wanted = std::min(wanted, maxHeight);
        if (auto area = visibleArea()) wanted = std::min(wanted, area->height());
        content_->setFixedHeight(wanted);
        height = std::max(wanted, minHeight);
    }
    setFixedSize(width, height);
}

void FloatingPanel::showWithoutActivating() {
    if (!isVisible()) {
        (void)winId();
        markForAllWorkspaces(this);
        show();
    }
    raise();
}

void FloatingPanel::fadeIn() {
    stopFadeOut();
    setOpacityNow(this, 0.0);
    showWithoutActivating();
    animate(0.0, 1.0);
}

void FloatingPanel::fadeOut(std::function<void()> completion) {
    stopFadeOut();
    animate(windowOpacity(), 0.0);
    auto token = guard_.token();
    fadeOutTimer_ = main_.scheduleOnce(kFadeSeconds, [this, token, completion = std::move(completion)] {
        if (!LifetimeGuard::alive(token)) return;
        fadeOutTimer_.reset();
        stopAnimation();
        setOpacityNow(this, 0.0);
        hide();
        if (completion) completion();
    });
}

void FloatingPanel::stopFadeOut() {
    if (!fadeOutTimer_) return;
    fadeOutTimer_->cancel();
    fadeOutTimer_.reset();
    stopAnimation();
    setOpacityNow(this, 1.0);
}

void FloatingPanel::orderFront() { showWithoutActivating(); }

void FloatingPanel::animate(qreal from, qreal to) {
    stopAnimation();
    const double start = clock_.monotonicSeconds();
    auto token = guard_.token();
    stepTimer_ = main_.scheduleRepeating(kStepSeconds, 0.0, [this, token, start, from, to] {
        if (!LifetimeGuard::alive(token)) return;
        const double t = std::clamp((clock_.monotonicSeconds() - start) / kFadeSeconds, 0.0, 1.0);
        setOpacityNow(this, from + (to - from) * t);
        if (t >= 1.0) stopAnimation();
    });
}

void FloatingPanel::stopAnimation() {
    if (stepTimer_) stepTimer_->cancel();
    stepTimer_.reset();
}

std::optional<QRect> FloatingPanel::visibleArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const auto screens = QGuiApplication::screens();
        if (screens.isEmpty()) return std::nullopt;
        screen = screens.first();
    }
    return screen->availableGeometry();
}

void FloatingPanel::centerOnScreen() {
    const auto area = visibleArea();
    if (!area) return;
    move(area->x() + (area->width() - width()) / 2, area->y() + (area->height() - height()) / 2);
}

void FloatingPanel::placeAtBottom(int above) {
    const auto area = visibleArea();
    if (!area) return;
    move(area->x() + (area->width() - width()) / 2, area->y() + area->height() - above - height());
}

void FloatingPanel::mousePressEvent(QMouseEvent* event) {
    if (movable_ && event->button() == Qt::LeftButton) {
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

// ---- PanelSlot ---------------------------------------------------------------------------------------------

PanelSlot::~PanelSlot() { delete panel_.data(); }

FloatingPanel* PanelSlot::make(QWidget* content) {
    delete panel_.data();
    panel_ = new FloatingPanel(main_, clock_, movable_);
    panel_->setContent(content);
    return panel_;
}

void PanelSlot::showCentred(QWidget* content, int width, int maxHeight) {
    if (panel_) {
        panel_->stopFadeOut();
        panel_->setContent(content);
        panel_->fitContent(width, 0, maxHeight);
        panel_->centerOnScreen();
        panel_->orderFront();
        return;
    }
    FloatingPanel* panel = make(content);
    panel->fitContent(width, 0, maxHeight);
    panel->centerOnScreen();
    panel->fadeIn();
}

void PanelSlot::fadeOut(std::function<void()> released) {
    if (!panel_ || panel_->isFadingOut()) return;
    auto token = guard_.token();
    panel_->fadeOut([this, token, released = std::move(released)] {
        if (!LifetimeGuard::alive(token)) return;
        if (FloatingPanel* panel = panel_) panel->deleteLater();
        panel_ = nullptr;
        if (released) released();
    });
}

}  // namespace nookery
