#pragma once

#include "foundation/Executor.h"
#include "foundation/LifetimeGuard.h"

#include <functional>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QWidget;

namespace nookery {

class Clock;

// One animated change of a view: a progress from 0 to 1 over a duration, shaped by a timing curve, handed to a
// step function about sixty times a second. Its steps are timers of the main run loop and its time is that
// loop's clock, so a test moves it by advancing the virtual clock. Main thread only.
class RunLoopAnimation {
public:
    enum class Curve { easeInOut, easeOut };
    static constexpr double kStepSeconds = 1.0 / 60;

    RunLoopAnimation(RunLoop& loop, Clock& clock) : loop_(loop), clock_(clock) {}
    ~RunLoopAnimation() { stop(); }
    RunLoopAnimation(const RunLoopAnimation&) = delete;
    RunLoopAnimation& operator=(const RunLoopAnimation&) = delete;

    // Starts over: `step` gets the curved progress at once (0) and on every step after, the last time with 1.
    // A change under way stops where it is; its step function is not called again.
    void start(double seconds, Curve curve, std::function<void(double)> step);
    // Stops without a last step.
    void stop();
    bool isRunning() const { return timer_.has_value(); }

    // The curve's value at `t` (0 to 1): ease-in-out is the cubic Bézier (0.42, 0, 0.58, 1), ease-out (0, 0, 0.58,
    // 1), the standard curves of those names.
    static double curved(Curve curve, double t);

private:
    void tick();

    RunLoop& loop_;
    Clock& clock_;
    std::optional<TimerHandle> timer_;
    std::function<void(double)> step_;
    Curve curve_ = Curve::easeInOut;
    double start_ = 0;
    double seconds_ = 0;
    LifetimeGuard guard_;
};

// Fades a few widgets together, through an opacity effect on each that is switched off whenever they are fully
// opaque (a widget can hold one graphics effect only: never one that carries a shadow).
class OpacityFade {
public:
    OpacityFade(RunLoop& loop, Clock& clock, const std::vector<QWidget*>& widgets);
    // From `from` to `to` opacity; `finished` runs after the last step unless another run or stop comes first.
    void run(double from, double to, double seconds, RunLoopAnimation::Curve curve, std::function<void()> finished = {});
    // Fully opaque at once.
    void stop();
    double opacity() const { return opacity_; }
    bool isRunning() const { return animation_.isRunning(); }

private:
    void show(double opacity);

    RunLoopAnimation animation_;
    std::vector<QGraphicsOpacityEffect*> effects_;
    double opacity_ = 1;
};

}  // namespace nookery
