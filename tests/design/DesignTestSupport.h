#pragma once

#include "foundation/Executor.h"

#include <QColor>
#include <QImage>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace nookery::test {

// Lays the widget out at its preferred size (or `size`) and paints it, children included, onto a transparent
// image. A widget without a parent is painted inside a transparent host, as it would be on screen, so that its
// shadow effect takes part; it is without a parent again afterwards.
inline QImage renderWidget(QWidget& widget, QSize size = {}) {
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    widget.resize(size.isValid() ? size : widget.sizeHint());
    if (widget.layout()) widget.layout()->activate();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (widget.parentWidget()) {
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    const bool visible = widget.isVisible();
    QWidget host;
    host.resize(widget.size());
    widget.setParent(&host);
    widget.move(0, 0);
    widget.show();
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    widget.setParent(nullptr);
    if (visible) widget.show();
    return image;
}

// Colours compare per component (red, green, blue, alpha) within `tolerance` of 255 steps.
inline ::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance = 3) {
    const int d[] = {actual.red() - expected.red(), actual.green() - expected.green(),
                     actual.blue() - expected.blue(), actual.alpha() - expected.alpha()};
    for (int v : d)
        if (std::abs(v) > tolerance)
            return ::testing::AssertionFailure()
                   << "got " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                   << expected.name(QColor::HexArgb).toStdString();
    return ::testing::AssertionSuccess();
}

// `color` composited over an opaque `ground`.
inline QColor over(const QColor& color, const QColor& ground) {
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + ground.redF() * (1 - a)),
                            float(color.greenF() * a + ground.greenF() * (1 - a)),
                            float(color.blueF() * a + ground.blueF() * (1 - a)), 1.0f);
}

// `top` composited over `bottom`, both possibly translucent (source-over).
inline QColor overAlpha(const QColor& top, const QColor& bottom) {
    const double ta = top.alphaF(), ba = bottom.alphaF();
    const double a = ta + ba * (1 - ta);
    if (a <= 0) return QColor(0, 0, 0, 0);
    auto mix = [&](double t, double b) { return float((t * ta + b * ba * (1 - ta)) / a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()), float(a));
}

// Linear interpolation between two colours, `t` from 0 to 1.
inline QColor lerp(const QColor& a, const QColor& b, double t) {
    auto m = [t](double x, double y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(m(a.redF(), b.redF()), m(a.greenF(), b.greenF()), m(a.blueF(), b.blueF()),
                            m(a.alphaF(), b.alphaF()));
}

// A queue whose tasks run only when the test says so, in the order it chooses.
class ManualQueue final : public Queue {
public:
    explicit ManualQueue(std::string label = "manual") : label_(std::move(label)) {}
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    bool isCurrent() const override { return false; }
    const std::string& label() const override { return label_; }

    size_t pending() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Runs the task at `index` of those waiting and removes it.
    void runAt(size_t index) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            task = std::move(tasks_.at(index));
            tasks_.erase(tasks_.begin() + long(index));
        }
        task();
    }
    // Runs waiting tasks, and what they post, until none is left.
    void runAll() {
        while (pending() > 0) runAt(0);
    }

private:
    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
    std::string label_;
};

}  // namespace nookery::test
