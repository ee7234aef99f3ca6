#pragma once

#include "engine/ContextManager.h"
#include "model/ContextProfile.h"
#include "platform/Displays.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace nookery {

class CardHost;
class FillBar;
class PanelCard;

// What the progress card shows: where the switch comes from and goes to, its phase and, once done, its issues.
struct SwitchHUDState {
    std::optional<ContextProfile> from;
    ContextProfile to;
    SwitchPhase phase = SwitchPhase::wallpapers;
    std::vector<std::string> issues;
    // The steps this desktop could not take at all: their rows are never shown as done.
    std::vector<SwitchPhase> stepsNotTaken = {};
};

// The card of the switch progress panel: the two wallpapers with an arrow, the phase label, the target's name,
// the progress bar, four step rows and, at the end, the first problem the switch met. A new state updates the
// card in place, so the bar slides to its new fraction.
class SwitchHUDView : public QWidget {
public:
    // `notTaken`: the step could not act at all here (marked "✕"), once it is reached.
    enum class StepStatus { done, active, pending, notTaken };
    static constexpr int kCardWidth = 460;

    // `screens` choose each context's preview wallpaper.
    explicit SwitchHUDView(SwitchHUDState state, std::vector<Display> screens = {}, QWidget* parent = nullptr);

    void setState(SwitchHUDState state);
    const SwitchHUDState& state() const { return state_; }

    // Derived values.
    static bool isDone(SwitchPhase phase) { return phase == SwitchPhase::complete; }
    static QColor accentColor(SwitchPhase phase, const std::vector<std::string>& issues);
    static QString phaseLabel(SwitchPhase phase, const std::vector<std::string>& issues);
    static QString titleWord(SwitchPhase phase);
    static double progressFraction(SwitchPhase phase);
    static StepStatus stepStatus(SwitchPhase row, SwitchPhase current,
                                 const std::vector<SwitchPhase>& stepsNotTaken = {});
    // The rows: label and phase.
    static const std::vector<std::pair<QString, SwitchPhase>>& stepRows();

    // For tests and the gallery.
    QString phaseLabelText() const;
    QString nameText() const;
    QString titleText() const;
    bool showsIssueBox() const;
    QString issueText() const;
    QString moreIssuesText() const;
    StepStatus shownStepStatus(int row) const;
    double barFraction() const;
    bool hasFromThumbnail() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void rebuildThumbnails();
    void refresh(bool animate);

    SwitchHUDState state_;
    std::vector<Display> screens_;
    CardHost* host_ = nullptr;
    PanelCard* card_ = nullptr;
    QHBoxLayout* thumbRow_ = nullptr;
    QWidget* fromSlot_ = nullptr;
    QWidget* toSlot_ = nullptr;
    QWidget* arrow_ = nullptr;
    QLabel* phaseLabel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    FillBar* bar_ = nullptr;
    QWidget* stepList_ = nullptr;
    std::vector<StepStatus> shownStatus_;
    QWidget* issueBox_ = nullptr;
    QLabel* issueLabel_ = nullptr;
    QLabel* moreLabel_ = nullptr;
};

}  // namespace nookery
