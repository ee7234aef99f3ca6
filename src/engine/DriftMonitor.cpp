#include "engine/DriftMonitor.h"

#include "engine/DockPhase.h"
#include "engine/WallpaperPhase.h"

#include "engine/DockPreferences.h"
#include "model/Hashing.h"
#include "platform/DesktopPictures.h"
#include "platform/Displays.h"
#include "platform/Host.h"
#include "foundation/UserDefaults.h"
#include "platform/PreferencesDomain.h"

namespace nookery {

namespace {

// The fingerprint of a report: its three lists in order, each as its length and then, change by change, the
// property, before and after texts and the kind. The changes' ids play no part, so two checks that find the
// same differences give the same fingerprint.
std::size_t fingerprint(const DriftReport& report) {
    std::size_t seed = 0;
    for (const auto* list : {&report.wallpaper, &report.dock, &report.desktop}) {
        hashCombine(seed, list->size());
        for (const auto& change : *list) {
            hashCombine(seed, change.property);
            hashCombine(seed, change.before);
            hashCombine(seed, change.after);
            hashCombine(seed, change.kind);
        }
    }
    return seed;
}

std::string lastComponentOfURLText(const std::string& text) {
    if (auto url = URL::fromString(text)) return url->lastPathComponent();
    auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

DriftMonitor::DriftMonitor(Host& host, ContextStore& store, WallpaperPhase& wallpapers, DockPhase& dock)
    : host_(host), store_(store), wallpapers_(wallpapers), dock_(dock) {}

void DriftMonitor::checkForDrift() {
    assertOnMainQueue(*host_.executor);
    auto active = store_.context(store_.activeID());
    if (!active) {
        hasDrift_ = false;
        report_ = std::nullopt;
        return;
    }
    DriftReport report;
    report.wallpaper = wallpaperDrift(*active);
    report.dock = dockDrift(*active);
    if (report.wallpaper.empty() && report.dock.empty()) {
        hasDrift_ = false;
        report_ = std::nullopt;
        lastDismissedHash_.reset();
        return;
    }
    hasDrift_ = true;
    const std::size_t print = fingerprint(report);
    const long wallpaperCount = static_cast<long>(report.wallpaper.size());
    const long dockCount = static_cast<long>(report.dock.size());
    // A report the user dismissed is not offered again while the same differences persist.
    if (lastDismissedHash_ == print) report_ = std::nullopt;
    else report_ = std::move(report);
    logger_.info("Drift detected \u2014 wallpaper: %ld, dock: %ld", wallpaperCount, dockCount);
}

std::vector<DriftChange> DriftMonitor::wallpaperDrift(const ContextProfile& context) {
    std::vector<DriftChange> changes;
    const auto screens = host_.displays->screens();
    // A desktop that shows one picture on every display holds only the picture a switch set last: that of the
    // last display with a stored picture. The earlier displays' pictures cannot be shown there, so they are not
    // compared.
    std::optional<size_t> onlyCompared;
    if (host_.desktopPictures->holdsOnePictureForAllDisplays())
        for (size_t i = 0; i < screens.size(); ++i)
            if (context.wallpaperPaths.count(screenID(screens[i]))) onlyCompared = i;
    for (size_t i = 0; i < screens.size(); ++i) {
        const Display& display = screens[i];
        if (onlyCompared && i != *onlyCompared) continue;
        auto stored = context.wallpaperPaths.find(screenID(display));
        if (stored == context.wallpaperPaths.end()) continue;
        auto live = host_.desktopPictures->desktopImageURL(display);
        if (!live) continue;
        // Compared as URL texts, not by the files they name.
        if (stored->second.absoluteString() == *live) continue;
        changes.push_back(DriftChange{UUID::random(), "Wallpaper \u00B7 " + display.localizedName,
                                      stored->second.lastPathComponent(), lastComponentOfURLText(*live),
                                      DriftKind::modified});
    }
    return changes;
}

std::vector<DriftChange> DriftMonitor::dockDrift(const ContextProfile& context) {
    if (context.dockConfig.pinnedApps.empty()) return {};
    auto domain = host_.dockPreferences->open();
    return dock::dockDrift(context.dockConfig, domain.get());
}

void DriftMonitor::dismissDrift() {
    assertOnMainQueue(*host_.executor);
    bannerDismissed_ = true;
    if (report_.get()) lastDismissedHash_ = fingerprint(*report_.get());
    report_ = std::nullopt;
}

void DriftMonitor::updateActiveContextFromCurrentSetup() {
    assertOnMainQueue(*host_.executor);
    auto id = store_.activeID();
    if (!id) return;
    wallpapers_.captureWallpaper(*id, false);
    dock_.captureDock(*id, false);
    clear();
    store_.addLog("Updated active context with current system configuration");
}

void DriftMonitor::clear() {
    hasDrift_ = false;
    report_ = std::nullopt;
    bannerDismissed_ = false;
    lastDismissedHash_.reset();
}

}  // namespace nookery
