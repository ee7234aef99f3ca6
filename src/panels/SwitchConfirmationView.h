#pragma once

#include "engine/ContextManager.h"
#include "model/ContextProfile.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace nookery {

class DHButton;
class FillBar;

// The heads-up card: "Switch to "<name>"?", what triggered it, a ten-second countdown with its bar, and the
// buttons "Cancel" and "Switch". It counts down one tenth of a second per `tick` and confirms when the count
// reaches zero. The card always has its full height for its width: the title wraps over as many lines as it needs.
class SwitchConfirmationView : public QWidget {
public:
    static constexpr int kCardWidth = 380;
    static constexpr double kCountdownSeconds = 10.0;
    static constexpr double kTickSeconds = 0.1;

    SwitchConfirmationView(const ContextProfile& context, ContextManager::SwitchTrigger trigger,
                           std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent = nullptr);

    // One tick of the countdown: 0.1 s less, never below 0; reaching exactly 0 calls onConfirm.
    void tick();
    double remaining() const { return remaining_; }
    // `remaining` rounded up to whole seconds.
    int secondsLeft() const;

    // The icon and label of a trigger.
    static QString triggerIcon(ContextManager::SwitchTrigger trigger);
    static QString title(const ContextProfile& context);

    QString titleText() const;
    QString triggerText() const;
    QString countdownText() const;
    double barFraction() const;
    DHButton* cancelButton() const { return cancel_; }
    DHButton* switchButton() const { return switch_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void refreshCountdown();

    std::function<void()> onConfirm_;
    double remaining_ = kCountdownSeconds;
    QWidget* host_;
    QLabel* title_;
    QLabel* trigger_;
    QLabel* countdown_;
    FillBar* bar_;
    DHButton* cancel_;
    DHButton* switch_;
};

}  // namespace nookery
