#pragma once

#include "engine/ContextStore.h"
#include "model/ContextProfile.h"
#include "foundation/Executor.h"
#include "foundation/PropertyList.h"
#include "foundation/Published.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

struct Host;

// The Dock: capturing the live Dock into a context, writing a context's Dock back, restarting the Dock, the
// Dock tab's apply action, and editing a context's pinned apps. All Dock work runs on one serial queue, in
// request order: the Dock's preferences are read and written key by key, so two of them at once could leave a
// mixed layout. Operations are called on the main thread unless their comment says otherwise.
class DockPhase {
public:
    DockPhase(Host& host, ContextStore& store);
    DockPhase(const DockPhase&) = delete;
    DockPhase& operator=(const DockPhase&) = delete;

    // True for two seconds after a capture the user asked for succeeded.
    const Published<bool>& captureSuccess = captureSuccess_;
    // True for two seconds after a capture the user asked for found no Dock layout to keep.
    const Published<bool>& captureFoundNothing = captureFoundNothing_;
    // True for two seconds after a capture the user asked for was refused: the Dock holds more tiles than a context
    // can apply again (the log has the count).
    const Published<bool>& captureRefused = captureRefused_;

    // Reads the live Dock on the Dock queue and stores it in the context; `silent` publishes no success.
    void captureDock(const UUID& contextID, bool silent);
    // Off the main thread; returns the issue texts (none or one).
    std::vector<std::string> applyDockConfig(const DockConfig& config);
    // What a switch with `config` cannot change and why, when it holds a captured Dock and this desktop has no dock
    // to change: the one issue of the Dock steps, which are then not taken (neither written nor restarted). Any
    // thread.
    std::optional<std::string> stepNotTakenHere(const DockConfig& config) const;
    // Off the main thread; blocks until the restart command exits. An issue text when it cannot be started.
    std::optional<std::string> restartDock();
    // The Dock tab's apply action: writes the context's Dock and restarts it, on the Dock queue.
    void applyDockSettings(const UUID& contextID);
    void editPinnedApps(const UUID& contextID, const std::function<void(std::vector<plist::Dictionary>&)>& edit);
    // The one serial queue of all Dock work; a switch runs its Dock phases there.
    Queue& queue() { return *queue_; }

private:
    Host& host_;
    ContextStore& store_;
    Published<bool> captureSuccess_{false};
    Published<bool> captureFoundNothing_{false};
    Published<bool> captureRefused_{false};
    TimerHandle captureClearing_;  // the pending end of the outcome shown
    std::shared_ptr<Queue> queue_;
};

}  // namespace nookery
