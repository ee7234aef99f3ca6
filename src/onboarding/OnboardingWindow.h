#pragma once

#include "platform/HotKeys.h"

#include "foundation/Published.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;

namespace nookery {

class ContextManager;
class DHButton;
class OpacityFade;
class RunLoopAnimation;
class PermissionChecker;

// The first-run window: seven steps, each an illustration beside a text column, the last of which activates a
// first context and opens the editor. Without a parent it is the window itself: 860 × 620, fixed, titled
// "Welcome to <name>", movable by its background; closing it never ends the program.
class OnboardingWindow : public QWidget {
public:
    static constexpr int kWidth = 860;
    static constexpr int kHeight = 620;
    static constexpr int kColumnWidth = 320;
    static constexpr int kStepCount = 7;
    // "Back" and the advancing buttons change the step in an ease-in-out animation of this length; the pills
    // follow in an ease-out of their own.
    static constexpr double kStepSeconds = 0.18;
    static constexpr double kPillSeconds = 0.2;

    // What the window asks of the rest of the program.
    struct Actions {
        // Opens the context editor (the "context_editor" scene) and brings it forward.
        std::function<void()> openEditor;
        // Switches launch at login on the first time only (LaunchAtLoginManager::enableByDefaultOnce).
        std::function<void()> enableLaunchAtLoginByDefaultOnce;
    };

    struct StepText {
        QString eyebrow;  // as stored; shown in capitals
        QString title;
        QString body;
    };
    // Where hot keys are not available (`hotKeys`), the last step says so and what to do instead, rather than
    // promising a key that does nothing.
    static StepText stepText(int step, const QString& displayName, const HotKeyAvailability& hotKeys = {});
    // "Welcome to " followed by the display name.
    static QString welcomeWindowTitle(const QString& displayName);
    // The user default that marks onboarding as done.
    static constexpr const char* kCompletedKey = "onboarding.completed";

    OnboardingWindow(std::shared_ptr<ContextManager> manager, PermissionChecker& checker, Actions actions,
                     const QString& displayName, QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    int step() const { return step_; }
    void setStep(int step);

    // "Back" and the primary button.
    void goBack();
    void goForward();
    // The last step's action. Does nothing until the stored contexts have been loaded.
    void activate();

    DHButton* backButton() const { return back_; }
    DHButton* primaryButton() const { return primary_; }
    QLabel* counterLabel() const { return counter_; }
    QLabel* eyebrowLabel() const { return eyebrow_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* bodyView() const { return body_; }
    QString bodyText() const;
    QWidget* currentStage() const;
    // Pill i: accent-coloured up to the current step, glowing at it; while a change of step animates, the colour
    // drawn and the strength of the glow (0 to 1) are on their way from the old step's look.
    struct PillState {
        bool filled;
        bool glowing;
        QColor fill;
        qreal glow;
    };
    PillState pill(int index) const;
    // The opacity of the stage, the text and the counter: below 1 while a change of step fades them in.
    qreal stepOpacity() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void animateStep(int step);
    void refresh();
    void refreshPrimaryEnabled();

    std::shared_ptr<ContextManager> manager_;
    PermissionChecker& checker_;
    Actions actions_;
    QString displayName_;
    int step_ = 0;
    QStackedWidget* stages_;
    QWidget* stageActivate_;
    QLabel* counter_;
    QWidget* pills_;
    QLabel* eyebrow_;
    QLabel* title_;
    QWidget* body_;
    DHButton* back_;
    DHButton* primary_;
    std::vector<Subscription> subscriptions_;
    std::unique_ptr<OpacityFade> stepFade_;
    std::unique_ptr<RunLoopAnimation> pillAnimation_;
};

}  // namespace nookery
