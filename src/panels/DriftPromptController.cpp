/*
 * Turns the manager's drift reports into a floating prompt, and the prompt's answers into calls on
 * the manager. The first report and all later ones go through handleDriftReport(), which fades the
 * panel out or shows a newly built card. The answers do not close the panel themselves: it goes
 * once the manager publishes an empty report.
 */
#include "panels/DriftPromptController.h"

#include "panels/DriftPromptView.h"

namespace nookery {

DriftPromptController::DriftPromptController(std::shared_ptr<ContextManager> manager, RunLoop& main, Clock& clock,
                                             std::function<bool()> editorWindowIsVisible)
    : manager_(std::move(manager)),
      editorWindowIsVisible_(std::move(editorWindowIsVisible)),
      panel_(main, clock, /*movableByBackground=*/true) {
    // Queued callbacks can run after the controller is gone; each checks this token before it
    // touches a member.
    auto token = guard_.token();
    // The current report first, then every change, each on a later turn of the main queue.
    main.post([this, token, report = manager_->driftReport.get()] {
        if (LifetimeGuard::alive(token)) handleDriftReport(report);
    });
    cancellables_.push_back(
        manager_->driftReport.subscribeOn(main, [this, token](const std::optional<DriftReport>& report) {
            if (LifetimeGuard::alive(token)) handleDriftReport(report);
        }));
}

void DriftPromptController::handleDriftReport(const std::optional<DriftReport>& report) {
    if (!report) {
        dismiss();
        return;
    }
    // Without a callback the editor counts as not visible, and the panel shows.
    if (editorWindowIsVisible_ && editorWindowIsVisible_()) {
        dismiss();
        return;
    }
    const auto active = manager_->context(manager_->activeContextID.get());
    // With no active context there is no name for the title; a panel already up stays as it is.
    if (!active) return;
    show(*report, active->name);
}

void DriftPromptController::show(const DriftReport& report, const std::string& contextName) {
    auto token = guard_.token();
    auto* view = new DriftPromptView(
        contextName, report,
        [this, token] {
            if (LifetimeGuard::alive(token)) restore();
        },
        [this, token] {
            if (LifetimeGuard::alive(token)) manager_->updateActiveContextFromCurrentSetup();
        },
        [this, token] {
            if (LifetimeGuard::alive(token)) manager_->dismissDrift();
        });
    view_ = view;

    if (panel_) {
        // New content only; the panel keeps its place (also one the user dragged it to). A fade-out under way
        // stops, so the new report stays.
        FloatingPanel* panel = panel_.get();
        const QPoint topLeft = panel->pos();
        panel->stopFadeOut();
        panel->setContent(view);
        panel->fitContent(kPanelWidth, 0, QWIDGETSIZE_MAX);
        panel->move(topLeft);
        return;
    }
    FloatingPanel* panel = panel_.make(view);
    panel->fitContent(kPanelWidth, 0, QWIDGETSIZE_MAX);
    panel->centerOnScreen();
    panel->fadeIn();
}

void DriftPromptController::dismiss() { panel_.fadeOut(); }

void DriftPromptController::restore() {
    // The active context is read at the click, not when the card was built; without one nothing
    // happens.
    if (const auto active = manager_->activeContextID.get())
        manager_->switchToContext(*active, ContextManager::SwitchTrigger::manual, true);
}

}  // namespace nookery
