// The Dock side of the context manager: capturing the live Dock into a context, writing a context's Dock back,
// restarting the Dock, the Dock tab's apply action, and editing a context's pinned apps.

#include "engine/ContextManager.h"

#include "engine/DockPersistentApps.h"
#include "engine/DockPreferences.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/ProcessPort.h"
#include "foundation/UserDefaults.h"
#include "platform/PreferencesDomain.h"

#include <cerrno>

namespace nookery {

std::shared_ptr<Queue> ContextManager::makeDockQueue(Host& host) {
    return host.executor->makeSerialQueue("com.nookery.dock");
}

void ContextManager::captureDock(const UUID& contextID, bool silent) {
    assertOnMainQueue(*host_.executor);
    auto target = context(contextID);
    if (!target) return;

    // The background half holds the manager strongly until the store step has run.
    auto self = shared_from_this();
    dockQueue_->post([self, start = target->dockConfig, contextID, silent] {
        // A fresh domain per capture: nothing is cached between operations.
        auto domain = self->host_.dockPreferences->open();
        auto reading = dock::readDockConfig(start, domain.get(), [self](const std::string& line) { self->addLog(line); });

        self->host_.executor->main().post([self, reading = std::move(reading), contextID, silent] {
            auto fresh = self->context(contextID);
            if (!fresh) return;  // deleted meanwhile: the capture is dropped without a word
            if (!reading.domainOpened) {
                // Nothing was read, so nothing is stored and nothing is claimed.
                self->addLog("Error capturing Dock configuration: the Dock's preferences couldn't be opened");
                return;
            }
            fresh->dockConfig = reading.config;
            self->updateContext(fresh, contextID);
            self->saveContexts();
            // When the tile array could not be archived the log already says so, and the capture is not
            // reported as a success.
            if (!reading.tilesArchived) return;
            self->addLog("Dock configuration captured successfully");
            if (!silent) {
                self->dockCaptureSuccess_ = true;
                std::weak_ptr<ContextManager> weak = self;
                self->host_.executor->main().scheduleOnce(2.0, [weak] {
                    if (auto manager = weak.lock()) manager->dockCaptureSuccess_ = false;
                });
            }
        });
    });
}

std::vector<std::string> ContextManager::applyDockConfig(const DockConfig& config) {
    auto domain = host_.dockPreferences->open();
    return dock::applyDockConfig(config, domain.get(), [this](const std::string& line) { addLog(line); });
}

std::optional<std::string> ContextManager::restartDock() {
    auto log = [this](const std::string& line) { addLog(line); };
    return dock::restartDock(*host_.processPort, log);
}

void ContextManager::applyDockSettings(const UUID& contextID) {
    assertOnMainQueue(*host_.executor);
    auto target = context(contextID);
    if (!target) return;
    if (target->dockConfig.pinnedApps.empty()) return;

    std::weak_ptr<ContextManager> weak = weak_from_this();
    std::shared_ptr<Executor> executor = host_.executor;
    dockQueue_->post([weak, executor, config = target->dockConfig, name = target->name] {
        std::vector<std::string> issues;
        {
            auto self = weak.lock();
            if (!self) return;
            issues = self->applyDockConfig(config);
            if (auto restartIssue = self->restartDock()) issues.push_back(*restartIssue);
        }
        executor->main().post([weak, name, count = issues.size()] {
            auto self = weak.lock();
            if (!self) return;
            if (count == 0) self->addLog("Applied Dock settings for " + name + ".");
            else
                self->addLog("Applied Dock settings for " + name + " with " + std::to_string(count) +
                             " problem(s) \u2014 see log.");
        });
    });
}

void ContextManager::editPinnedApps(const UUID& contextID,
                                    const std::function<void(std::vector<plist::Dictionary>&)>& edit) {
    assertOnMainQueue(*host_.executor);
    auto target = context(contextID);
    if (!target) return;

    auto tiles = DockPersistentApps::decode(target->dockConfig.pinnedApps);
    if (!tiles) {
        // Editing an empty list here would replace the captured layout with the edit alone.
        addLog("Error: the pinned apps of context " + contextID.uuidString() +
               " can't be edited — its Dock layout can't be read");
        return;
    }
    edit(*tiles);
    auto archive = DockPersistentApps::encode(*tiles);
    if (!archive) {
        addLog("Error: failed to encode persistent-apps for context " + contextID.uuidString());
        return;
    }
    target->dockConfig.pinnedApps = std::move(*archive);
    updateContext(target, contextID);
    saveContexts();
}

}  // namespace nookery
