#include "engine/DockPhase.h"

#include "engine/ActionOutcome.h"
#include "engine/DockPersistentApps.h"
#include "engine/DockPreferences.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/ProcessPort.h"
#include "foundation/UserDefaults.h"
#include "platform/PreferencesDomain.h"

#include <cerrno>

namespace nookery {

DockPhase::DockPhase(Host& host, ContextStore& store)
    : host_(host), store_(store), queue_(host.executor->makeSerialQueue("com.nookery.dock")) {}

void DockPhase::captureDock(const UUID& contextID, bool silent) {
    assertOnMainQueue(*host_.executor);
    auto target = store_.context(contextID);
    if (!target) return;

    if (auto reason = host_.dockPreferences->unavailability()) {
        // Nothing can be read here: no layout stands in for the desktop's dock.
        store_.addLog("Dock capture found no Dock: " + *reason + " \u2014 nothing was changed");
        if (!silent)
            announceOutcome(captureFoundNothing_, {&captureSuccess_, &captureRefused_}, captureClearing_,
                            host_.executor->main(), store_.weakStore());
        return;
    }
    // The background half holds the store (and so this object) strongly until the store step has run.
    auto store = store_.weakStore().lock();
    queue_->post([this, store, start = target->dockConfig, contextID, silent] {
        // A fresh domain per capture: nothing is cached between operations.
        auto domain = host_.dockPreferences->open();
        auto reading = dock::readDockConfig(start, domain.get(), [store](const std::string& line) { store->addLog(line); });

        host_.executor->main().post([this, store, reading = std::move(reading), contextID, silent] {
            auto fresh = store->context(contextID);
            if (!fresh) return;  // deleted meanwhile: the capture is dropped without a word
            if (!reading.domainOpened) {
                // Nothing was read, so nothing is stored and nothing is claimed.
                store->addLog("Error capturing Dock configuration: the Dock's preferences couldn't be opened");
                return;
            }
            if (reading.refusal) {
                store->addLog(*reading.refusal);
                if (!silent)
                    announceOutcome(captureRefused_, {&captureSuccess_, &captureFoundNothing_}, captureClearing_,
                                    host_.executor->main(), store->weakStore());
                return;
            }
            if (!reading.foundLayout) {
                // An empty list would stand for a Dock to apply, and the other keys alone are no layout.
                store->addLog("Dock capture found no Dock layout \u2014 nothing was changed");
                if (!silent)
                    announceOutcome(captureFoundNothing_, {&captureSuccess_, &captureRefused_}, captureClearing_,
                                    host_.executor->main(), store->weakStore());
                return;
            }
            fresh->dockConfig = reading.config;
            store->updateContext(fresh, contextID);
            store->saveContexts();
            // When the tile array could not be archived the log already says so, and the capture is not
            // reported as a success.
            if (!reading.tilesArchived) return;
            store->addLog("Dock configuration captured successfully");
            if (!silent)
                announceOutcome(captureSuccess_, {&captureFoundNothing_, &captureRefused_}, captureClearing_,
                                host_.executor->main(), store->weakStore());
        });
    });
}

std::vector<std::string> DockPhase::applyDockConfig(const DockConfig& config) {
    auto domain = host_.dockPreferences->open();
    return dock::applyDockConfig(config, domain.get(), [this](const std::string& line) { store_.addLog(line); });
}

std::optional<std::string> DockPhase::stepNotTakenHere(const DockConfig& config) const {
    if (config.pinnedApps.empty()) return std::nullopt;
    auto reason = host_.dockPreferences->unavailability();
    if (!reason) return std::nullopt;
    return "Dock couldn't be changed: " + *reason;
}

std::optional<std::string> DockPhase::restartDock() {
    // A desktop's own dock shows its settings as they are written; there is nothing to restart.
    if (host_.dockPreferences->appliesChangesLive()) return std::nullopt;
    auto log = [this](const std::string& line) { store_.addLog(line); };
    // A desktop without a dock this program knows has nothing to restart; the command would reach no Dock.
    if (auto reason = host_.dockPreferences->unavailability()) {
        std::string text = "Couldn't restart the Dock: " + *reason;
        log(text);
        return text;
    }
    return dock::restartDock(*host_.processPort, log);
}

void DockPhase::applyDockSettings(const UUID& contextID) {
    assertOnMainQueue(*host_.executor);
    auto target = store_.context(contextID);
    if (!target) return;
    if (target->dockConfig.pinnedApps.empty()) return;
    if (auto text = stepNotTakenHere(target->dockConfig)) {
        // Nothing is written or restarted, and nothing is claimed.
        store_.addLog(*text + " \u2014 the Dock settings of " + target->name + " were not applied.");
        return;
    }

    std::weak_ptr<ContextStore> weak = store_.weakStore();
    std::shared_ptr<Executor> executor = host_.executor;
    queue_->post([this, weak, executor, config = target->dockConfig, name = target->name] {
        std::vector<std::string> issues;
        {
            auto store = weak.lock();
            if (!store) return;
            issues = applyDockConfig(config);
            if (auto restartIssue = restartDock()) issues.push_back(*restartIssue);
        }
        executor->main().post([weak, name, count = issues.size()] {
            auto store = weak.lock();
            if (!store) return;
            if (count == 0) store->addLog("Applied Dock settings for " + name + ".");
            else
                store->addLog("Applied Dock settings for " + name + " with " + std::to_string(count) +
                              " problem(s) \u2014 see log.");
        });
    });
}

void DockPhase::editPinnedApps(const UUID& contextID,
                                    const std::function<void(std::vector<plist::Dictionary>&)>& edit) {
    assertOnMainQueue(*host_.executor);
    auto target = store_.context(contextID);
    if (!target) return;

    auto tiles = DockPersistentApps::decode(target->dockConfig.pinnedApps);
    if (!tiles) {
        // Editing an empty list here would replace the captured layout with the edit alone.
        store_.addLog("Error: the pinned apps of context " + contextID.uuidString() +
               " can't be edited — its Dock layout can't be read");
        return;
    }
    edit(*tiles);
    auto archive = DockPersistentApps::encode(*tiles);
    if (!archive) {
        store_.addLog("Error: failed to encode persistent-apps for context " + contextID.uuidString());
        return;
    }
    target->dockConfig.pinnedApps = std::move(*archive);
    store_.updateContext(target, contextID);
    store_.saveContexts();
}

}  // namespace nookery
