#pragma once

#include "design/Binding.h"

#include <QAbstractButton>

namespace nookery {

// A switch bound to a Boolean, tinted with the accent colour when on. It has no label of its own.
class DHToggle : public QAbstractButton {
public:
    static constexpr int switchWidth = 38;
    static constexpr int switchHeight = 22;

    explicit DHToggle(Binding<bool> isOn, QWidget* parent = nullptr);

    bool isOn() const { return isOn_.get(); }
    // Redraws after the owner changed the value behind the binding.
    void refresh() { update(); }

    QSize sizeHint() const override { return {switchWidth, switchHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Binding<bool> isOn_;
};

}  // namespace nookery
