#pragma once

#include "engine/ContextStore.h"
#include "model/DriftReport.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace nookery {

struct Host;
class DockPhase;
class WallpaperPhase;

// Drift: comparing the live desktop pictures and Dock with the active context, publishing the differences,
// and the two answers the user can give (dismiss, keep the new layout). Main thread.
class DriftMonitor {
public:
    DriftMonitor(Host& host, ContextStore& store, WallpaperPhase& wallpapers, DockPhase& dock);
    DriftMonitor(const DriftMonitor&) = delete;
    DriftMonitor& operator=(const DriftMonitor&) = delete;

    const Published<bool>& hasDrift = hasDrift_;
    const Published<bool>& bannerDismissed = bannerDismissed_;
    // The differences to offer; none while there are none, or while the user has dismissed these very ones.
    const Published<std::optional<DriftReport>>& report = report_;

    void checkForDrift();
    std::vector<DriftChange> wallpaperDrift(const ContextProfile& context);
    std::vector<DriftChange> dockDrift(const ContextProfile& context);
    void dismissDrift();
    // Captures the live pictures and Dock into the active context and forgets the drift.
    void updateActiveContextFromCurrentSetup();
    // Forgets the drift and the dismissed report (a switch has just set the machine up).
    void clear();

private:
    Host& host_;
    ContextStore& store_;
    WallpaperPhase& wallpapers_;
    DockPhase& dock_;
    Logger logger_{kEngineLogCategory};
    Published<bool> hasDrift_{false};
    Published<bool> bannerDismissed_{false};
    Published<std::optional<DriftReport>> report_;
    std::optional<std::size_t> lastDismissedHash_;
};

}  // namespace nookery
