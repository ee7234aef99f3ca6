#include "panels/FloatingPanel.h"

#include "foundation/Clock.h"
#include "panels/PanelParts.h"
#include "platform/qt/PanelWindows.h"
#include "platform/qt/X11Windows.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

namespace {

constexpr double kStepSeconds = 1.0 / 60.0;

// Sets the window's opacity and, on X11, sends it to the server at once. Qt only queues the property change on its
// X connection, and nothing else flushes that queue between the steps of a fade: the server would see the fade's
// last value alone, when the window is unmapped.
void setOpacityNow(QWidget* window, qreal opacity) {
    window->setWindowOpacity(opacity);
    if (window->testAttribute(Qt::WA_WState_Created)) x11::flush();
}

Qt::WindowFlags floatingPanelFlags() {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    // Through Xwayland a managed window is the compositor's to place, focus and list: a panel stays unmanaged.
    if (panelwindows::kind() == panelwindows::Kind::unmanagedXwayland) flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

// Whether an X window manager adopts the panel (and a compositing manager may come and go).
bool managedByX11WindowManager() { return panelwindows::kind() == panelwindows::Kind::managedX11; }

}  // namespace

// Lies over everything the panel shows and, drawn last, multiplies what lies under it by the fade's opacity: the
// panel's own drawing fades, for a window system that fades no window. (An opacity effect on the hosted view would
// nest the effects of its buttons, which Qt cannot draw.) Shown only while the opacity is below 1.
class PanelFadeCover : public QWidget {
public:
    explicit PanelFadeCover(QWidget* panel) : QWidget(panel) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    void setOpacity(qreal opacity) {
        if (opacity == opacity_ && isHidden() == (opacity >= 1.0)) return;
        opacity_ = opacity;
        setGeometry(parentWidget()->rect());
        raise();
        setVisible(opacity < 1.0);
        // The whole panel is drawn again, the cover last.
        parentWidget()->update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(event->rect(), QColor(0, 0, 0, qRound(std::clamp(opacity_, 0.0, 1.0) * 255)));
    }

private:
    qreal opacity_ = 1.0;
};

FloatingPanel::FloatingPanel(RunLoop& main, Clock& clock, bool movableByBackground)
    : QWidget(nullptr, floatingPanelFlags()), main_(main), clock_(clock), movable_(movableByBackground) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A Wayland compositor blends every window it shows; only an X11 session may lack a compositing manager.
    setTranslucent(!managedByX11WindowManager() || CompositingWatch::instance().active());
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    // Qt shows a tooltip only over the active window; a panel never becomes one, so its tooltips are let through.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    fadeCover_ = new PanelFadeCover(this);
    move(0, 0);
    // Managers may come and go while the panel is up.
    if (managedByX11WindowManager()) {
        connect(&CompositingWatch::instance(), &CompositingWatch::activeChanged, this,
                &FloatingPanel::followCompositing);
        connect(&WindowManagerWatch::instance(), &WindowManagerWatch::changed, this,
                &FloatingPanel::followWindowManager);
    }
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
    if (content) {
        layout_->addWidget(content, 0, Qt::AlignTop | Qt::AlignHCenter);
        fadeCover_->raise();
        // The shape follows each card wherever it and the widgets holding it move or resize.
        for (PanelCard* card : content->findChildren<PanelCard*>())
            for (QWidget* w = card; w && w != this; w = w->parentWidget()) w->installEventFilter(this);
    }
    updateShape();
}

QRegion FloatingPanel::cardRegion() const {
    QRegion region;
    if (!content_) return region;
    for (const PanelCard* card : content_->findChildren<PanelCard*>()) {
        if (!card->isVisibleTo(this)) continue;
        region += QRegion(card->shape().toFillPolygon().toPolygon()).translated(card->mapTo(this, QPoint(0, 0)));
    }
    return region;
}

void FloatingPanel::setTranslucent(bool translucent) {
    translucent_ = translucent;
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    // Qt sets this with a translucent background and leaves it when that goes: the opaque window fills its ground.
    setAttribute(Qt::WA_NoSystemBackground, translucent);
}

void FloatingPanel::followCompositing(bool active) {
    if (active == translucent_) return;
    // A window's depth is chosen when it is made: the native window is made again, and shown again if it was.
    const bool shown = testAttribute(Qt::WA_WState_Created) && isVisible();
    if (testAttribute(Qt::WA_WState_Created)) {
        hide();
        destroy();
    }
    setTranslucent(active);
    updateShape();
    if (shown) showWithoutActivating();
}

void FloatingPanel::followWindowManager() {
    // A panel shown (or made again for a compositor that ended with its window manager) while that manager ended
    // asked the ending manager to map it, and nobody did; the next manager adopts only what it finds mapped.
    if (testAttribute(Qt::WA_WState_Created) && isVisible()) x11::mapAgainIfUnmapped(windowHandle());
}

void FloatingPanel::updateShape() {
    const QRegion cards = translucent_ ? QRegion() : cardRegion();
    if (cards.isEmpty()) clearMask();
    else setMask(cards);
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: updateShape(); break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fadeCover_->setGeometry(rect());
    updateShape();
}

bool FloatingPanel::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // The window manager manages the window by the time it is mapped: the time to ask it for every workspace.
    if (managedByX11WindowManager() && x11::isMapNotify(eventType, message, windowHandle()))
        x11::askAllWorkspaces(windowHandle());
    return QWidget::nativeEvent(eventType, message, result);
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
        if (!translucent_) x11::useScreenColormap(windowHandle());
        if (managedByX11WindowManager()) x11::askFloatingStatesBeforeMapping(windowHandle());
        show();
    }
    raise();
}

void FloatingPanel::fadeIn() {
    stopFadeOut();
    setAlpha(0.0);
    showWithoutActivating();
    animate(0.0, 1.0);
}

void FloatingPanel::fadeOut(std::function<void()> completion) {
    stopFadeOut();
    animate(alpha_, 0.0);
    auto token = guard_.token();
    fadeOutTimer_ = main_.scheduleOnce(kFadeSeconds, [this, token, completion = std::move(completion)] {
        if (!LifetimeGuard::alive(token)) return;
        fadeOutTimer_.reset();
        stopAnimation();
        setAlpha(0.0);
        hide();
        if (completion) completion();
    });
}

void FloatingPanel::stopFadeOut() {
    if (!fadeOutTimer_) return;
    fadeOutTimer_->cancel();
    fadeOutTimer_.reset();
    stopAnimation();
    setAlpha(1.0);
}

void FloatingPanel::orderFront() { showWithoutActivating(); }

void FloatingPanel::setAlpha(qreal alpha) {
    alpha_ = alpha;
    if (panelwindows::fadesByWindowOpacity()) setOpacityNow(this, alpha);
    else fadeCover_->setOpacity(alpha);
}

void FloatingPanel::animate(qreal from, qreal to) {
    stopAnimation();
    const double start = clock_.monotonicSeconds();
    auto token = guard_.token();
    stepTimer_ = main_.scheduleRepeating(kStepSeconds, 0.0, [this, token, start, from, to] {
        if (!LifetimeGuard::alive(token)) return;
        const double t = std::clamp((clock_.monotonicSeconds() - start) / kFadeSeconds, 0.0, 1.0);
        setAlpha(from + (to - from) * t);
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
