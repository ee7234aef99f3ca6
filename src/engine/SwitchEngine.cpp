#include "engine/SwitchEngine.h"

#include "engine/AppsPhase.h"
#include "engine/DockPhase.h"
#include "engine/DriftMonitor.h"
#include "engine/SwitchConfirmationController.h"
#include "engine/WallpaperPhase.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/UserNotificationCenter.h"

namespace nookery {

namespace {

constexpr double kProgressClearDelaySeconds = 1.0;
constexpr double kNotificationClearDelaySeconds = 2.0;

bool asksForConfirmation(SwitchTrigger trigger) {
    using T = SwitchTrigger;
    return trigger == T::time || trigger == T::wifi || trigger == T::focusMode || trigger == T::compound;
}

}  // namespace

std::string_view displayName(SwitchTrigger trigger) {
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

SwitchEngine::SwitchEngine(Host& host, Store& store, WallpaperPhase& wallpapers, DockPhase& dock,
                           DesktopFilesPhase& desktopFiles, AppsPhase& apps, DriftMonitor& drift)
    : host_(host),
      store_(store),
      wallpapers_(wallpapers),
      dock_(dock),
      desktopFiles_(desktopFiles),
      apps_(apps),
      drift_(drift) {}

// ---- The request -------------------------------------------------------------------------------------------

void SwitchEngine::switchToContext(const UUID& id, SwitchTrigger trigger, bool force) {
    RunLoop& main = host_.executor->main();
    if (!main.isCurrent()) {
        main.post([this, weak = store_.weakStore(), id, trigger, force] {
            if (auto held = weak.lock()) switchToContext(id, trigger, force);
        });
        return;
    }

    using Kind = SwitchRequestEvent::Kind;
    const std::optional<ContextProfile> target = store_.context(id);
    if (!target) {
        store_.addLog("Error: Context with ID " + id.uuidString() + " not found.");
        tell(id, Kind::notFound);
        return;
    }

    if (!force && store_.activeID() == id) {
        logger_.info("Switch skipped — %{public}s is already active", target->name);
        tell(id, Kind::alreadyActive);
        return;
    }

    if (trigger == SwitchTrigger::manual) {
        // The automation switch the heads-up announced, if any, is dropped without a word.
        host_.switchConfirmation->dismiss();
        if (auto announced = std::exchange(announcedID_, std::nullopt); announced && *announced != id)
            tell(*announced, Kind::replaced);
    } else if (asksForConfirmation(trigger) && store_.confirmsAutomationSwitches() && !force) {
        const std::string name = target->name;
        if (auto announced = std::exchange(announcedID_, id); announced && *announced != id)
            tell(*announced, Kind::replaced);
        const std::uint64_t announcement = ++announcement_;
        // Once neither button can be pressed any more (both callbacks are gone) and this announcement is still
        // the current one, it went unanswered.
        std::shared_ptr<void> answerWatch(nullptr, [this, executor = host_.executor, weak = store_.weakStore(), id,
                                                     announcement](void*) {
            if (weak.expired()) return;
            executor->main().post([this, weak, id, announcement] {
                auto held = weak.lock();
                if (!held || announcement_ != announcement || announcedID_ != id) return;
                announcedID_.reset();
                tell(id, Kind::unanswered);
            });
        });
        host_.switchConfirmation->show(
            *target, trigger,
            [this, weak = store_.weakStore(), id, trigger, announcement, answerWatch] {
                auto held = weak.lock();
                if (!held) return;
                if (announcement_ == announcement) announcedID_.reset();
                switchToContext(id, trigger, true);
            },
            [this, weak = store_.weakStore(), id, name, announcement, answerWatch] {
                auto held = weak.lock();
                if (!held) return;
                held->addLog("Automation switch to " + name + " cancelled by user.");
                if (announcement_ != announcement) return;
                announcedID_.reset();
                tell(id, Kind::cancelled);
            });
        return;
    }

    if (isSwitching_) {
        // The slot keeps the newest request, without its forced mark.
        if (pendingSwitch_ && pendingSwitch_->first != id) tell(pendingSwitch_->first, Kind::replaced);
        pendingSwitch_ = std::make_pair(id, trigger);
        store_.addLog("Switch to " + target->name + " queued — another switch is in progress.");
        tell(id, Kind::queued, runningName_);
        return;
    }

    start(*target, trigger);
}

Subscription SwitchEngine::observeRequests(std::function<void(const SwitchRequestEvent&)> observer) {
    const std::uint64_t key = nextObserver_++;
    requestObservers_.emplace(key, std::move(observer));
    return Subscription([this, weak = store_.weakStore(), key] {
        if (auto held = weak.lock()) requestObservers_.erase(key);
    });
}

void SwitchEngine::tell(const UUID& id, SwitchRequestEvent::Kind kind, std::string runningName,
                        std::vector<std::string> issues) {
    const SwitchRequestEvent event{id, kind, std::move(runningName), std::move(issues)};
    // An observer may end its own subscription while being told.
    auto observers = requestObservers_;
    for (const auto& [key, observer] : observers)
        if (requestObservers_.count(key)) observer(event);
}

void SwitchEngine::start(const ContextProfile& target, SwitchTrigger trigger) {
    isSwitching_ = true;
    runningName_ = target.name;
    ++switchGeneration_;
    const UUID id = target.id;
    StartUndo undo{store_.activeID(), std::nullopt};
    store_.setActiveContextID(id);
    if (auto stamped = store_.context(id)) {
        undo.previousActivation = stamped->lastActivatedAt;
        stamped->lastActivatedAt = host_.executor->clock().now();
        store_.updateContext(stamped, id);
    }
    // The file phase keeps its place among the Desktop work from now on, before anything asked for later.
    DesktopFilesPhase::Reservation filePhase = desktopFiles_.reserve(undo.previousActiveID);
    store_.addLog("--- CONTEXT SWITCH TRIGGERED: Switching to " + target.name + " (via " +
                  std::string(displayName(trigger)) + ") ---");
    // Nothing moves before the data file names this switch as under way (with whose items it hides): a crash in
    // the middle of it leaves a record from which the next start puts the Desktop in order. A record that cannot
    // be written would leave the next start believing the Desktop is the previous context's, so then nothing
    // moves at all.
    store_.recordSwitch(UnfinishedSwitch{id, filePhase.ownerID},
                        [this, weak = store_.weakStore(), target, trigger, undo, filePhase](const auto& problem) {
                            if (!weak.lock()) return;
                            if (problem) stopUnrecordedSwitch(target, undo, *problem);
                            else runPhases(target, trigger, filePhase);
                        });
}

void SwitchEngine::runPhases(const ContextProfile& target, SwitchTrigger trigger,
                             const DesktopFilesPhase::Reservation& filePhase) {
    if (trigger != SwitchTrigger::manual) sendSwitchNotification(target, trigger);
    tell(target.id, SwitchRequestEvent::Kind::started);

    lastSwitchIssues_ = std::vector<std::string>{};
    stepsNotTaken_ = std::vector<SwitchPhase>{};
    setSwitchProgress(SwitchPhase::wallpapers);

    auto issues = std::make_shared<SwitchIssues>();
    wallpapers_.applyPhase(target, *issues);
    if (!issues->stepsNotTaken.empty()) stepsNotTaken_ = issues->stepsNotTaken;

    // The worker holds the store until its Dock phases are done. They share the Dock queue with captures and
    // applies; the file phase then runs in its reserved place on the Desktop queue.
    dock_.queue().post([this, held = store_.weakStore().lock(), context = target, issues, filePhase]() mutable {
        runPhasesInBackground(std::move(held), std::move(context), std::move(issues), std::move(filePhase));
    });

    host_.executor->main().post([this, weak = store_.weakStore()] {
        if (auto held = weak.lock()) drift_.clear();
    });
}

void SwitchEngine::stopUnrecordedSwitch(const ContextProfile& target, const StartUndo& undo,
                                        const std::string& problem) {
    // The reserved file phase gives its place up as the last copy of it goes with this switch.
    store_.dropSwitchRecord();
    store_.setActiveContextID(store_.context(undo.previousActiveID) ? undo.previousActiveID : std::nullopt);
    if (auto stamped = store_.context(target.id)) {
        stamped->lastActivatedAt = undo.previousActivation;
        store_.updateContext(stamped, target.id);
    }
    store_.addLog("Switch to " + target.name + " stopped before changing anything — " + problem);
    postNotification("Context Not Switched",
                     "The switch to \"" + target.name + "\" stopped before changing anything.\n" + problem);
    isSwitching_ = false;
    tell(target.id, SwitchRequestEvent::Kind::stopped, {}, {problem});
    takeWaitingRequest();
}

void SwitchEngine::sendSwitchNotification(const ContextProfile& target, SwitchTrigger trigger) {
    std::string body = "Switched to \"" + target.name + "\" via " + std::string(displayName(trigger));
    // The notification goes out before the steps run; what this desktop cannot take of the context is known
    // already, and is said here too, since nothing else may be seen of an automation switch.
    for (auto text : {wallpapers_.stepNotTakenHere(target), dock_.stepNotTakenHere(target.dockConfig)})
        if (text) body += "\n" + *text;
    postNotification("Context Switched", std::move(body));
}

void SwitchEngine::postNotification(std::string title, std::string body) {
    NotificationRequest request;
    request.identifier = UUID::random().uuidString();
    request.content.title = std::move(title);
    request.content.body = std::move(body);
    request.content.defaultSound = true;
    host_.userNotificationCenter->add(std::move(request), [logger = logger_](Result<void> added) {
        if (!added) logger.error("Failed to show notification: %{public}s", added.error().message);
    });
}

// ---- The background worker ---------------------------------------------------------------------------------

void SwitchEngine::runPhasesInBackground(std::shared_ptr<ContextStore> held, ContextProfile context,
                                         std::shared_ptr<SwitchIssues> issues,
                                         DesktopFilesPhase::Reservation filePhase) {
    RunLoop& main = host_.executor->main();
    auto publish = [this, held, &main](SwitchPhase phase) {
        main.post([this, held, phase] { setSwitchProgress(phase); });
    };

    if (context.dockConfig.pinnedApps.empty()) {
        store_.addLog("Dock switching skipped — no captured Dock for this context");
    } else if (auto text = dock_.stepNotTakenHere(context.dockConfig)) {
        // Neither written nor restarted: said once, and neither step is shown as done.
        store_.addLog(*text);
        issues->texts.push_back(std::move(*text));
        issues->stepsNotTaken.push_back(SwitchPhase::dock);
        issues->stepsNotTaken.push_back(SwitchPhase::restartingDock);
        main.post([this, held, steps = issues->stepsNotTaken] { stepsNotTaken_ = steps; });
    } else {
        publish(SwitchPhase::dock);
        for (auto& text : dock_.applyDockConfig(context.dockConfig)) issues->texts.push_back(std::move(text));
        publish(SwitchPhase::restartingDock);
        if (auto text = dock_.restartDock()) issues->texts.push_back(std::move(*text));
    }

    publish(SwitchPhase::files);
    main.post([this, held, context = std::move(context), issues, filePhase] {
        runFilePhase(held, context, issues, filePhase);
    });
}

void SwitchEngine::runFilePhase(std::shared_ptr<ContextStore> held, const ContextProfile& context,
                                std::shared_ptr<SwitchIssues> issues, const DesktopFilesPhase::Reservation& filePhase) {
    // The file phase runs in its reserved place on the Desktop queue and logs its own problems; the rest of the
    // switch follows from there, once its problems are in the list.
    desktopFiles_.run(filePhase, context, [this, held, context, issues](std::vector<std::string> texts) {
        for (auto& text : texts) issues->texts.push_back(std::move(text));
        RunLoop& main = host_.executor->main();
        main.post([this, held, context, issues] {
            setSwitchProgress(SwitchPhase::quitApps);
            for (auto& text : apps_.quitDisabledApps(context)) issues->texts.push_back(std::move(text));
        });
        main.post([this, held, context] {
            setSwitchProgress(SwitchPhase::launchApps);
            apps_.launchContextApps(context);
        });
        main.post([this, held, context, issues] { finishSwitch(context, issues); });
    });
}

void SwitchEngine::finishInterruptedSwitch(const ContextProfile& target, const std::optional<UUID>& from) {
    assertOnMainQueue(*host_.executor);
    isSwitching_ = true;
    runningName_ = target.name;
    store_.addLog("The switch to " + target.name + " did not finish — its Desktop items are put in place now.");
    // Run again from the start with the same owner, the file phase leaves what it already moved where it is and
    // moves the rest.
    desktopFiles_.run(desktopFiles_.reserve(from), target,
                      [this, held = store_.weakStore().lock(), name = target.name](auto) {
        host_.executor->main().post([this, held, name] {
            store_.recordSwitch(std::nullopt, [this, weak = store_.weakStore(), name](const auto& problem) {
                if (!weak.lock()) return;
                // The Desktop is in order; a start after the next end of the program puts it in order again.
                if (problem) {
                    store_.addLog("The Desktop items of " + name + " are in place, but the data file could not "
                                  "record it — " + *problem);
                    postNotification("Switch Not Recorded",
                                     "The Desktop items of \"" + name + "\" are in place, but the data file still "
                                     "records the switch as under way.\n" + *problem);
                }
                isSwitching_ = false;
                takeWaitingRequest();
            });
        });
    });
}

void SwitchEngine::setSwitchProgress(std::optional<SwitchPhase> phase) {
    switchProgress_ = phase;
    if (phase) logger_.debug("switchProgress -> %{public}s", std::string(rawValue(*phase)));
}

// ---- Finishing ---------------------------------------------------------------------------------------------

void SwitchEngine::finishSwitch(const ContextProfile& context, std::shared_ptr<SwitchIssues> issues) {
    // Nothing says the switch is done before the data file names the new context with no switch under way: a
    // program killed the moment it has said so finds the switch made at its next start. A file that could not be
    // written is one of the switch's problems: the next start would not find it made.
    store_.recordSwitch(std::nullopt, [this, weak = store_.weakStore(), context, issues](const auto& problem) {
        auto held = weak.lock();
        if (!held) return;
        if (problem) issues->texts.push_back(*problem);
        publishFinish(context, issues);
    });
}

void SwitchEngine::publishFinish(const ContextProfile& context, const std::shared_ptr<SwitchIssues>& issues) {
    lastSwitchIssues_ = issues ? issues->texts : std::vector<std::string>{};
    setSwitchProgress(SwitchPhase::complete);
    lastSwitchNotification_ = "Switched to " + context.name;

    // A switch that starts before these run (the waiting one starts at once, below) owns the progress and the
    // text from then on; clearing them would wipe its state.
    const std::uint64_t generation = switchGeneration_;
    RunLoop& main = host_.executor->main();
    main.scheduleOnce(kNotificationClearDelaySeconds, [this, weak = store_.weakStore(), generation] {
        auto held = weak.lock();
        if (held && switchGeneration_ == generation) lastSwitchNotification_ = std::nullopt;
    });
    main.scheduleOnce(kProgressClearDelaySeconds, [this, weak = store_.weakStore(), generation] {
        auto held = weak.lock();
        if (held && switchGeneration_ == generation) switchProgress_ = std::nullopt;
    });

    isSwitching_ = false;
    tell(context.id, SwitchRequestEvent::Kind::finished, {}, lastSwitchIssues_.get());
    takeWaitingRequest();
}

void SwitchEngine::takeWaitingRequest() {
    if (auto pending = std::exchange(pendingSwitch_, std::nullopt))
        switchToContext(pending->first, pending->second, false);
}

}  // namespace nookery
