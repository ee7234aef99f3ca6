#pragma once

#include "foundation/Executor.h"
#include "foundation/LifetimeGuard.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace nookery {

class Clock;
class PanelFadeCover;

// A small borderless window that floats above ordinary windows on every workspace and never takes the keyboard
// focus or activates the application: the frame of the progress panel, the heads-up, the drift prompt and the
// quit prompt; it has no button in a taskbar or pager. It is transparent; the hosted view draws the card, its
// corners and its shadow. Where no compositing manager runs (an X11 session without one) nothing blends a
// translucent window's clear pixels: there the window is an opaque one of the screen's own visual and colormap,
// cut to its cards, so what lies around a card shows through, in a screenshot too (xwd reads a window of another
// visual or colormap whole, its clear pixels black, as if it were not cut).
//
// A panel stays shown through a window manager's restart, with or without a compositor.
//
// In a Wayland session the window system decides what a panel can be (see platform/qt/PanelWindows.h): through
// Xwayland an unmanaged window placed by the panel itself; where the compositor fades no window, the panel fades its
// own drawing.
//
// Fades last 0.18 s. Their timing (the steps and the completion) runs on the given run loop and its clock, so
// tests move them with virtual time; the opacity changes only draw.
class FloatingPanel : public QWidget {
public:
    static constexpr double kFadeSeconds = 0.18;

    FloatingPanel(RunLoop& main, Clock& clock, bool movableByBackground);
    ~FloatingPanel() override;

    // Replaces the hosted view; the earlier one is deleted on a later turn (it may be the view whose button is
    // being clicked), and it is hidden and cut off from the panel at once.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Sets the size the hosted view asks for at `width`: its height for that width, at least `minHeight`, at most
    // `maxHeight` and the height of the screen's visible area.
    void fitContent(int width, int minHeight, int maxHeight);

    // Alpha 0, shown in front without activation, then up to 1 over 0.18 s.
    void fadeIn();
    // Down to 0 over 0.18 s, then hidden and `completion` runs (unless a show stopped the fade first).
    void fadeOut(std::function<void()> completion);
    bool isFadingOut() const { return fadeOutTimer_.has_value(); }
    // Stops a fade-out under way: the opacity goes back to 1 and its completion never runs.
    void stopFadeOut();
    // Shows it in front again without activation, opacity untouched.
    void orderFront();

    // Centres the panel on the primary screen's visible area; without a screen it stays where it is.
    void centerOnScreen();
    // Bottom centre of the primary screen's visible area, `above` points over its bottom edge.
    void placeAtBottom(int above);
    // The visible area of the screen panels go to; none without a screen.
    static std::optional<QRect> visibleArea();

    // The opacity the panel is drawn at now.
    qreal alpha() const { return alpha_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // The cards of the hosted view, in the panel's coordinates.
    QRegion cardRegion() const;
    // Cuts the window to its cards while it is opaque; uncut while it is translucent.
    void updateShape();
    // Translucent while a compositing manager draws the windows, opaque and cut to its cards while none does.
    void setTranslucent(bool translucent);
    void followCompositing(bool active);
    // Maps the shown panel again when a window manager ended or started and the server has it unmapped.
    void followWindowManager();
    // Where the window system fades windows (an X11 compositing manager), by the window's opacity; elsewhere the
    // hosted view is drawn at that opacity over the clear ground.
    void setAlpha(qreal alpha);
    void animate(qreal from, qreal to);
    void stopAnimation();
    // Shows the window in front without activating it, asking for every workspace before it is mapped.
    void showWithoutActivating();

    RunLoop& main_;
    Clock& clock_;
    bool movable_;
    bool translucent_ = true;
    qreal alpha_ = 1.0;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    PanelFadeCover* fadeCover_ = nullptr;
    std::optional<TimerHandle> stepTimer_;
    std::optional<TimerHandle> fadeOutTimer_;
    std::optional<QPoint> dragOffset_;
    // Closures on the run loop check it, so a step or completion after the panel is gone does nothing.
    LifetimeGuard guard_;
};

// A controller's one panel, from its making until the end of its fade-out (while it fades out it is still held).
class PanelSlot {
public:
    PanelSlot(RunLoop& main, Clock& clock, bool movableByBackground)
        : main_(main), clock_(clock), movable_(movableByBackground) {}
    ~PanelSlot();
    PanelSlot(const PanelSlot&) = delete;
    PanelSlot& operator=(const PanelSlot&) = delete;

    FloatingPanel* get() const { return panel_; }
    FloatingPanel* operator->() const { return panel_; }
    explicit operator bool() const { return !panel_.isNull(); }

    // A new panel hosting `content`, not yet placed or shown.
    FloatingPanel* make(QWidget* content);
    // Shows `content` at `width`, its height fitted up to `maxHeight`, centred. A panel already held (even one
    // fading out, whose fade stops) is reused, resized, centred again and brought to the front without a fade;
    // otherwise a new one fades in.
    void showCentred(QWidget* content, int width, int maxHeight);
    // Fades the panel out and lets it go when the fade ends, then runs `released`. Nothing without a panel or
    // while it already fades out.
    void fadeOut(std::function<void()> released = {});

private:
    RunLoop& main_;
    Clock& clock_;
    bool movable_;
    QPointer<FloatingPanel> panel_;
    LifetimeGuard guard_;
};

}  // namespace nookery
