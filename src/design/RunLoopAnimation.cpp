#include "design/RunLoopAnimation.h"

#include "foundation/Clock.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace nookery {

namespace {

// The y of the cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2) at the point whose x
// is `x`, found by bisection (x grows with the parameter for every curve used here).
double cubicBezierAt(double x1, double y1, double x2, double y2, double x) {
    auto coordinate = [](double a, double b, double s) {
        const double r = 1 - s;
        return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
    };
    double low = 0, high = 1, s = x;
    for (int i = 0; i < 40; ++i) {
        s = (low + high) / 2;
        if (coordinate(x1, x2, s) < x) low = s;
        else high = s;
    }
    return coordinate(y1, y2, s);
}

}  // namespace

double RunLoopAnimation::curved(Curve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t <= 0 || t >= 1) return t;
    switch (curve) {
    case Curve::easeInOut: return cubicBezierAt(0.42, 0, 0.58, 1, t);
    case Curve::easeOut: return cubicBezierAt(0, 0, 0.58, 1, t);
    }
    return t;
}

void RunLoopAnimation::start(double seconds, Curve curve, std::function<void(double)> step) {
    stop();
    step_ = std::move(step);
    curve_ = curve;
    seconds_ = seconds;
    start_ = clock_.monotonicSeconds();
    if (seconds_ <= 0) {
        auto last = std::move(step_);
        if (last) last(1);
        return;
    }
    if (step_) step_(0);
    auto token = guard_.token();
    timer_ = loop_.scheduleRepeating(kStepSeconds, 0.0, [this, token] {
        if (LifetimeGuard::alive(token)) tick();
    });
}

void RunLoopAnimation::stop() {
    if (timer_) timer_->cancel();
    timer_.reset();
    step_ = nullptr;
}

void RunLoopAnimation::tick() {
    const double t = std::clamp((clock_.monotonicSeconds() - start_) / seconds_, 0.0, 1.0);
    // The step may start another change: it runs last, with this change already put away when it is the final one.
    auto step = step_;
    if (t >= 1) stop();
    if (step) step(curved(curve_, t));
}

OpacityFade::OpacityFade(RunLoop& loop, Clock& clock, const std::vector<QWidget*>& widgets) : animation_(loop, clock) {
    for (QWidget* widget : widgets) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setEnabled(false);
        widget->setGraphicsEffect(effect);
        effects_.push_back(effect);
    }
}

void OpacityFade::run(double from, double to, double seconds, RunLoopAnimation::Curve curve,
                      std::function<void()> finished) {
    animation_.start(seconds, curve, [this, from, to, finished = std::move(finished)](double v) {
        show(from + (to - from) * v);
        if (v >= 1 && finished) finished();
    });
}

void OpacityFade::stop() {
    animation_.stop();
    show(1);
}

void OpacityFade::show(double opacity) {
    opacity_ = opacity;
    for (auto* effect : effects_) {
        effect->setOpacity(opacity);
        effect->setEnabled(opacity < 1);
    }
}

}  // namespace nookery
