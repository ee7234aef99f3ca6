#pragma once

#include "engine/ContextStore.h"
#include "engine/SwitchTypes.h"
#include "model/URL.h"
#include "foundation/Executor.h"
#include "foundation/Published.h"

#include <optional>
#include <string>
#include <vector>

namespace nookery {

struct Host;

// The displays and their desktop pictures: the connected displays by screen key, capturing the pictures the
// displays show now into a context, setting one display's picture, and the wallpaper phase of a switch.
// Main thread.
class WallpaperPhase {
public:
    WallpaperPhase(Host& host, ContextStore& store);
    WallpaperPhase(const WallpaperPhase&) = delete;
    WallpaperPhase& operator=(const WallpaperPhase&) = delete;

    // The screen keys of the connected displays, in the displays' order.
    const Published<std::vector<std::string>>& connectedScreens = connectedScreens_;
    // True for two seconds after a capture the user asked for.
    const Published<bool>& captureSuccess = captureSuccess_;
    // True for two seconds after a capture the user asked for found no desktop picture.
    const Published<bool>& captureFoundNothing = captureFoundNothing_;

    void refreshConnectedScreens();
    // Refreshes the keys and logs each display that came or went.
    void handleScreenParametersChange();
    // Stores the picture of every connected display in the context and saves; `silent` publishes no success.
    void captureWallpaper(const UUID& contextID, bool silent);
    // Stores (or, with no URL, forgets) one display's picture, applying it at once when the context is active.
    void setWallpaper(const UUID& contextID, const std::string& screenKey, const std::optional<URL>& url);
    void applyWallpaperNow(const URL& url, const std::string& screenKey);
    // Forgets the stored pictures of the displays that are not connected.
    void forgetDisconnectedWallpapers(const UUID& contextID);
    // The wallpaper phase of a switch: sets each connected display's stored picture and adds the phase's
    // issue texts to `issues`, in display order. Where the desktop has no pictures to set, says so once and marks
    // the step as not taken.
    void applyPhase(const ContextProfile& context, SwitchIssues& issues);
    // What a switch to `context` cannot set and why, when it holds a picture for a connected display and this
    // desktop has no pictures to set: the phase's one issue then.
    std::optional<std::string> stepNotTakenHere(const ContextProfile& context) const;

private:
    Host& host_;
    ContextStore& store_;
    Published<std::vector<std::string>> connectedScreens_;
    Published<bool> captureSuccess_{false};
    Published<bool> captureFoundNothing_{false};
    TimerHandle captureClearing_;  // the pending end of the outcome shown
};

}  // namespace nookery
