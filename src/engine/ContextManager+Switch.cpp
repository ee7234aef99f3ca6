// The switch engine of the context manager: a request is tested, announced for automation kinds, queued in the
// one waiting slot or started; a started switch is stamped, saved, logged and notified, and runs its phases in
// order on their threads: wallpapers inside the request, the Dock and the Desktop files on a background queue,
// the apps and the finish back on the main queue.
//
// Switches are serialised on the main thread by the busy flag and the waiting slot; no lock is taken.

#include "engine/ContextManager.h"

#include "engine/SwitchConfirmationController.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/UserNotificationCenter.h"

namespace nookery {

namespace {

constexpr double kProgressClearDelaySeconds = 1.0;
constexpr double kNotificationClearDelaySeconds = 2.0;

bool asksForConfirmation(ContextManager::SwitchTrigger trigger) {
    using T = ContextManager::SwitchTrigger;
    return trigger == T::time || trigger == T::wifi || trigger == T::focusMode || trigger == T::compound;
}

}  // namespace

std::string_view ContextManager::displayName(SwitchTrigger trigger) {
    switch (trigger) {
        case SwitchTrigger::manual: return "Manual";
        case SwitchTrigger::time: return "Time Schedule";
        case SwitchTrigger::wifi: return "Wi-Fi Network";
        case SwitchTrigger::focusMode: return "Focus Mode";
        case SwitchTrigger::hotkey: return "Hotkey";
        case SwitchTrigger::compound: return "Automation Rule";
    }
    return "Manual";
}

std::string_view rawValue(SwitchPhase phase) {
    switch (phase) {
        case SwitchPhase::wallpapers: return "wallpapers";
        case SwitchPhase::dock: return "dock";
        case SwitchPhase::restartingDock: return "restartingDock";
        case SwitchPhase::files: return "files";
        case SwitchPhase::quitApps: return "quitApps";
        case SwitchPhase::launchApps: return "launchApps";
        case SwitchPhase::complete: return "complete";
    }
    return "complete";
}

// ---- The request -------------------------------------------------------------------------------------------

void ContextManager::switchToContext(const UUID& id, SwitchTrigger trigger, bool force) {
    RunLoop& main = host_.executor->main();
    if (!main.isCurrent()) {
        std::weak_ptr<ContextManager> weak = weak_from_this();
        main.post([weak, id, trigger, force] {
            if (auto self = weak.lock()) self->switchToContext(id, trigger, force);
        });
        return;
    }

    const std::optional<ContextProfile> target = context(id);
    if (!target) {
        addLog("Error: Context with ID " + id.uuidString() + " not found.");
        return;
    }

    if (!force && activeContextID.get() == id) {
        logger_.info("Switch skipped — %{public}s is already active", target->name);
        return;
    }

    if (trigger == SwitchTrigger::manual) {
        // The automation switch the heads-up announced, if any, is dropped without a word.
        host_.switchConfirmation->dismiss();
    } else if (asksForConfirmation(trigger) && confirmAutomationSwitches.get() && !force) {
        std::weak_ptr<ContextManager> weak = weak_from_this();
        const std::string name = target->name;
        host_.switchConfirmation->show(
            *target, trigger,
            [weak, id, trigger] {
                if (auto self = weak.lock()) self->switchToContext(id, trigger, true);
            },
            [weak, name] {
                if (auto self = weak.lock()) self->addLog("Automation switch to " + name + " cancelled by user.");
            });
        return;
    }

    if (isSwitching_) {
        // The slot keeps the newest request, without its forced mark.
        pendingSwitch_ = std::make_pair(id, trigger);
        addLog("Switch to " + target->name + " queued — another switch is in progress.");
        return;
    }

    // Start.
    isSwitching_ = true;
    ++switchGeneration_;
    const std::optional<UUID> previousActiveID = activeContextID.get();
    activeContextID_ = id;
    if (auto stamped = context(id)) {
        stamped->lastActivatedAt = host_.executor->clock().now();
        updateContext(stamped, id);
    }
    saveContexts();
    // The file phase keeps its place among the Desktop work from now on, before anything asked for later.
    DesktopFilePhase filePhase = reserveDesktopFilePhase(previousActiveID);

    addLog("--- CONTEXT SWITCH TRIGGERED: Switching to " + target->name + " (via " + std::string(displayName(trigger)) +
           ") ---");
    if (trigger != SwitchTrigger::manual) sendSwitchNotification(target->name, trigger);

    lastSwitchIssues_ = std::vector<std::string>{};
    setSwitchProgress(SwitchPhase::wallpapers);

    auto issues = std::make_shared<SwitchIssues>();
    applyWallpaperPhase(*target, *issues);

    // The worker holds the manager until the switch has finished. Its Dock phases share the Dock queue with
    // captures and applies; the file phase then runs in its reserved place on the Desktop queue.
    dockQueue_->post([self = shared_from_this(), context = *target, issues, filePhase]() mutable {
        self->runSwitchPhasesInBackground(std::move(context), std::move(issues), std::move(filePhase));
    });

    std::weak_ptr<ContextManager> weak = weak_from_this();
    main.post([weak] {
        if (auto self = weak.lock()) self->clearDriftState();
    });
}

void ContextManager::sendSwitchNotification(const std::string& name, SwitchTrigger trigger) {
    NotificationRequest request;
    request.identifier = UUID::random().uuidString();
    request.content.title = "Context Switched";
    request.content.body = "Switched to \"" + name + "\" via " + std::string(displayName(trigger));
    request.content.defaultSound = true;
    host_.userNotificationCenter->add(std::move(request), [logger = logger_](Result<void> added) {
        if (!added) logger.error("Failed to show notification: %{public}s", added.error().message);
    });
}

// ---- The background worker ---------------------------------------------------------------------------------

void ContextManager::runSwitchPhasesInBackground(ContextProfile context, std::shared_ptr<SwitchIssues> issues,
                                                 DesktopFilePhase filePhase) {
    auto self = shared_from_this();
    RunLoop& main = host_.executor->main();
    auto publish = [self, &main](SwitchPhase phase) { main.post([self, phase] { self->setSwitchProgress(phase); }); };

    if (context.dockConfig.pinnedApps.empty()) {
        addLog("Dock switching skipped — no captured Dock for this context");
    } else {
        publish(SwitchPhase::dock);
        for (auto& text : applyDockConfig(context.dockConfig)) issues->texts.push_back(std::move(text));
        publish(SwitchPhase::restartingDock);
        if (auto text = restartDock()) issues->texts.push_back(std::move(*text));
    }

    publish(SwitchPhase::files);
    // The file phase runs in its reserved place on the Desktop queue and logs its own problems; the rest of the
    // switch follows from there, once its problems are in the list.
    runDesktopFilePhase(filePhase, context, [self, context, issues](std::vector<std::string> texts) {
        for (auto& text : texts) issues->texts.push_back(std::move(text));
        RunLoop& main = self->host_.executor->main();
        main.post([self, context] {
            self->setSwitchProgress(SwitchPhase::quitApps);
            self->quitDisabledApps(context);
        });
        main.post([self, context] {
            self->setSwitchProgress(SwitchPhase::launchApps);
            self->launchContextApps(context);
        });
        main.post([self, context, issues] { self->finishSwitch(context, issues); });
    });
}

void ContextManager::setSwitchProgress(std::optional<SwitchPhase> phase) {
    switchProgress_ = phase;
    if (phase) logger_.debug("switchProgress -> %{public}s", std::string(rawValue(*phase)));
}

// ---- Finishing ---------------------------------------------------------------------------------------------

void ContextManager::finishSwitch(const ContextProfile& context, std::shared_ptr<SwitchIssues> issues) {
    lastSwitchIssues_ = issues ? issues->texts : std::vector<std::string>{};
    setSwitchProgress(SwitchPhase::complete);
    lastSwitchNotification_ = "Switched to " + context.name;

    // A switch that starts before these run (the waiting one starts at once, below) owns the progress and the
    // text from then on; clearing them would wipe its state.
    std::weak_ptr<ContextManager> weak = weak_from_this();
    const std::uint64_t generation = switchGeneration_;
    RunLoop& main = host_.executor->main();
    main.scheduleOnce(kNotificationClearDelaySeconds, [weak, generation] {
        auto self = weak.lock();
        if (self && self->switchGeneration_ == generation) self->lastSwitchNotification_ = std::nullopt;
    });
    main.scheduleOnce(kProgressClearDelaySeconds, [weak, generation] {
        auto self = weak.lock();
        if (self && self->switchGeneration_ == generation) self->switchProgress_ = std::nullopt;
    });

    isSwitching_ = false;
    if (auto pending = std::exchange(pendingSwitch_, std::nullopt))
        switchToContext(pending->first, pending->second, false);
}

void ContextManager::clearDriftState() {
    hasDrift_ = false;
    driftReport_ = std::nullopt;
    driftBannerDismissed_ = false;
    lastDismissedDriftHash_.reset();
}

}  // namespace nookery
