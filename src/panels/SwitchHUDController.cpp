#include "panels/SwitchHUDController.h"

#include "panels/FloatingPanel.h"
#include "platform/Displays.h"

namespace nookery {

SwitchHUDController::SwitchHUDController(std::shared_ptr<ContextManager> manager, RunLoop& main, Clock& clock,
                                         std::shared_ptr<Displays> displays)
    : manager_(std::move(manager)),
      main_(main),
      displays_(std::move(displays)),
      panel_(main, clock, /*movableByBackground=*/false) {
    activeID_ = manager_->activeContextID.get();
    previousActiveID_ = activeID_;
    issues_ = manager_->lastSwitchIssues.get();
    stepsNotTaken_ = manager_->stepsNotTaken.get();
    phase_ = manager_->switchProgress.get();

    // Four streams on one queue: their deliveries keep the order in which the manager published them.
    auto token = guard_.token();
    cancellables_.push_back(manager_->activeContextID.subscribeOn(main_, [this, token](const std::optional<UUID>& id) {
        if (LifetimeGuard::alive(token)) activeChanged(id);
    }));
    cancellables_.push_back(
        manager_->lastSwitchIssues.subscribeOn(main_, [this, token](const std::vector<std::string>& issues) {
            if (LifetimeGuard::alive(token)) issues_ = issues;
        }));
    cancellables_.push_back(
        manager_->stepsNotTaken.subscribeOn(main_, [this, token](const std::vector<SwitchPhase>& steps) {
            if (LifetimeGuard::alive(token)) stepsNotTaken_ = steps;
        }));
    cancellables_.push_back(
        manager_->switchProgress.subscribeOn(main_, [this, token](const std::optional<SwitchPhase>& phase) {
            if (LifetimeGuard::alive(token)) handlePhase(phase);
        }));
}

SwitchHUDController::~SwitchHUDController() { cancelHide(); }

void SwitchHUDController::activeChanged(const std::optional<UUID>& id) {
    // A switch makes its target active just before its first phase; the context active until then is where it
    // comes from. A change while a switch is under way is no new switch.
    if (!phase_ || *phase_ == SwitchPhase::complete) previousActiveID_ = activeID_;
    activeID_ = id;
}

SwitchHUDState SwitchHUDController::stateFor(const ContextProfile& target, SwitchPhase phase) const {
    return SwitchHUDState{fromContext_, target, phase, issues_, stepsNotTaken_};
}

void SwitchHUDController::handlePhase(const std::optional<SwitchPhase>& phase) {
    phase_ = phase;
    // The clearing a second after completion changes nothing here.
    if (!phase) return;

    if (*phase != SwitchPhase::complete) cancelHide();

    if (const auto target = manager_->context(activeID_)) {
        // The first phase of every switch, or the first one seen without a panel, fixes the "from" side.
        if (!panel_ || *phase == SwitchPhase::wallpapers) fromContext_ = manager_->context(previousActiveID_);
        if (panel_) updatePanel(stateFor(*target, *phase));
        else showPanel(stateFor(*target, *phase));
    }

    if (*phase == SwitchPhase::complete) scheduleHide(issues_.empty() ? kHideDelay : kHideDelayWithIssues);
}

std::vector<Display> SwitchHUDController::screens() const {
    return displays_ ? displays_->screens() : std::vector<Display>{};
}

void SwitchHUDController::showPanel(const SwitchHUDState& state) {
    auto* view = new SwitchHUDView(state, screens());
    FloatingPanel* panel = panel_.make(view);
    panel->fitContent(kPanelWidth, kPanelMinHeight, QWIDGETSIZE_MAX);
    view_ = view;
    panel->placeAtBottom(kBottomOffset);
    panel->fadeIn();
}

void SwitchHUDController::updatePanel(const SwitchHUDState& state) {
    if (!view_) return;
    // A phase during the fade-out keeps the panel: the fade stops and its completion never runs.
    panel_->stopFadeOut();
    view_->setState(state);
    // The card grows with its issue box; the panel follows and keeps its place above the bottom edge.
    panel_->fitContent(kPanelWidth, kPanelMinHeight, QWIDGETSIZE_MAX);
    panel_->placeAtBottom(kBottomOffset);
}

void SwitchHUDController::scheduleHide(double seconds) {
    cancelHide();
    auto token = guard_.token();
    hideTimer_ = main_.scheduleOnce(seconds, [this, token] {
        if (LifetimeGuard::alive(token)) hide();
    });
}

void SwitchHUDController::cancelHide() {
    if (hideTimer_) hideTimer_->cancel();
    hideTimer_.reset();
}

void SwitchHUDController::hide() {
    cancelHide();
    panel_.fadeOut([this] { view_ = nullptr; });
}

}  // namespace nookery
