/*
 * Moves desktop pictures between the connected displays and the contexts, where each picture is
 * filed under its display's screen key. A capture reads the displays into a context; a switch sets
 * the pictures its context holds, and a direct change stores one picture and may set it too. Both
 * setting paths run the local file test before they hand a URL to the platform. The operations ask
 * the host for its displays anew, so they do not depend on the published key list having been
 * refreshed. A changed context goes back through the store's update and then its save, in that
 * order.
 */
#include "engine/WallpaperPhase.h"

#include "engine/ActionOutcome.h"
#include "platform/DesktopPictures.h"
#include "platform/Displays.h"
#include "foundation/Executor.h"
#include "platform/Host.h"

#include <cctype>
#include <filesystem>
#include <set>

namespace nookery {

namespace {

std::vector<Display> connectedDisplays(Host& host) {
    return host.displays->screens();
}

// Only a local file may become a desktop picture: a URL read from the data file or a backup is outside input,
// and any other kind of URL (another scheme, a file on a remote host) is refused before its path is looked at.
bool isLocalFileURL(const URL& url) {
    if (!url.isFileURL()) return false;
    const std::string& text = url.absoluteString();
    const std::string rest = text.substr(5);  // after "file:"
    std::string_view afterAuthority;
    if (rest.rfind("///", 0) == 0) {
        afterAuthority = std::string_view(rest).substr(2);
    } else {
        static const std::string localhost = "//localhost/";
        // Also keeps the loop below inside the text. The one-slash form "file:/a.png" ends here,
        // as its 6 remaining characters are fewer than the 12 needed.
        if (rest.size() < localhost.size()) return false;
        // Host names ignore case, so "//LOCALHOST/" passes as well, while "//server/a.png" is
        // refused at its third character.
        for (size_t i = 0; i < localhost.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(rest[i])) != localhost[i]) return false;
        afterAuthority = std::string_view(rest).substr(localhost.size() - 1);
    }
    // A NUL would end the name early in a C string, so the file opened could differ from the one
    // named here.
    const std::string path = url.path();
    return !afterAuthority.empty() && !path.empty() && path.front() == '/' &&
           path.find('\0') == std::string::npos;
}

// Gives a refusal the same form as a failed platform call, so that callers report both in one
// branch.
Error notALocalFile(const URL& url) {
    return Error{262, "The picture is not a local file.", "NSCocoaErrorDomain", "NSURL=" + url.absoluteString()};
}

}  // namespace

// Asks for no displays: the key list stays empty until the first refresh. If a screen change is
// handled before that, every display present is logged as connected.
WallpaperPhase::WallpaperPhase(Host& host, ContextStore& store) : host_(host), store_(store) {}

void WallpaperPhase::refreshConnectedScreens() {
    std::vector<std::string> keys;
    for (const auto& display : connectedDisplays(host_)) keys.push_back(screenID(display));
    connectedScreens_ = std::move(keys);
}

void WallpaperPhase::handleScreenParametersChange() {
    // The old keys must be copied before the refresh replaces them. With A and B before and B and
    // C after, C is logged as connected and A as disconnected.
    const std::set<std::string> before(connectedScreens->begin(), connectedScreens->end());
    refreshConnectedScreens();
    const std::set<std::string> after(connectedScreens->begin(), connectedScreens->end());

    for (const auto& key : after) {
        if (before.count(key)) continue;
        for (const auto& display : connectedDisplays(host_)) {
            if (screenID(display) == key) {
                store_.addLog("Display connected: " + display.localizedName);
                break;
            }
        }
    }
    // A display that is gone can no longer be asked for its name: the key stands for it.
    for (const auto& key : before)
        if (!after.count(key)) store_.addLog("Display disconnected: " + key);
}

void WallpaperPhase::captureWallpaper(const UUID& contextID, bool silent) {
    assertOnMainQueue(*host_.executor);
    auto target = store_.context(contextID);
    if (!target) return;

    if (auto reason = host_.desktopPictures->unavailability()) {
        // Nothing can be read here: no picture stands in for the one the display shows.
        store_.addLog("Wallpaper capture found no desktop picture: " + *reason + " \u2014 nothing was changed");
        if (!silent)
            announceOutcome(captureFoundNothing_, {&captureSuccess_}, captureClearing_, host_.executor->main(),
                            store_.weakStore());
        return;
    }
    int count = 0;
    for (const auto& display : connectedDisplays(host_)) {
        auto current = host_.desktopPictures->desktopImageURL(display);
        // A skipped display, here or for text that is no URL, keeps the picture stored for it
        // earlier, if there is one.
        if (!current) continue;
        auto url = URL::fromString(*current);
        if (!url) continue;
        target->wallpaperPaths.insert_or_assign(screenID(display), *url);
        ++count;
        store_.addLog("Captured wallpaper for " + display.localizedName + ": " + url->lastPathComponent());
    }
    // Reached when every display was skipped or none is connected. Returning before the update
    // leaves the stored context as it was and saves nothing.
    if (count == 0) {
        store_.addLog("Wallpaper capture found no desktop picture \u2014 nothing was changed");
        if (!silent)
            announceOutcome(captureFoundNothing_, {&captureSuccess_}, captureClearing_, host_.executor->main(),
                                   store_.weakStore());
        return;
    }
    store_.updateContext(target, contextID);
    store_.saveContexts();
    store_.addLog("Wallpaper captured successfully for " + std::to_string(count) + " screen(s)");

    // A silent capture still writes its log lines; only the published outcome is left out.
    if (!silent)
        announceOutcome(captureSuccess_, {&captureFoundNothing_}, captureClearing_, host_.executor->main(),
                               store_.weakStore());
}

void WallpaperPhase::setWallpaper(const UUID& contextID, const std::string& screenKey, const std::optional<URL>& url) {
    assertOnMainQueue(*host_.executor);
    auto target = store_.context(contextID);
    if (!target) return;
    // The choice is stored before it is applied, so it stays even if the display is not connected
    // or the picture is refused. Forgetting a picture does not change what the display shows, as
    // only a given URL is applied below.
    if (url) target->wallpaperPaths.insert_or_assign(screenKey, *url);
    else target->wallpaperPaths.erase(screenKey);
    store_.updateContext(target, contextID);
    store_.saveContexts();
    if (url && store_.activeID() == contextID) applyWallpaperNow(*url, screenKey);
}

// Acts on the first display with this key and stops there. Success, refusal and an unknown key all
// end as log lines, so the caller learns nothing of the outcome.
void WallpaperPhase::applyWallpaperNow(const URL& url, const std::string& screenKey) {
    for (const auto& display : connectedDisplays(host_)) {
        if (screenID(display) != screenKey) continue;
        Result<void> set = Result<void>::success();
        if (!isLocalFileURL(url)) set = notALocalFile(url);
        else set = host_.desktopPictures->setDesktopImageURL(url.absoluteString(), display);
        if (!set) store_.addLog("Error setting wallpaper: " + set.error().message);
        else store_.addLog("Applied wallpaper to " + display.localizedName);
        return;
    }
    store_.addLog("Screen not found for ID: " + screenKey);
}

void WallpaperPhase::forgetDisconnectedWallpapers(const UUID& contextID) {
    auto target = store_.context(contextID);
    if (!target) return;
    std::set<std::string> connected;
    for (const auto& display : connectedDisplays(host_)) connected.insert(screenID(display));
    // With no display connected the set is empty, and every stored picture of the context is
    // forgotten.
    std::erase_if(target->wallpaperPaths, [&](const auto& entry) { return !connected.count(entry.first); });
    store_.updateContext(target, contextID);
    store_.saveContexts();
}

std::optional<std::string> WallpaperPhase::stepNotTakenHere(const ContextProfile& context) const {
    auto reason = host_.desktopPictures->unavailability();
    if (!reason) return std::nullopt;
    // A missing ability counts as a problem only if the switch had something to set: a context
    // with pictures for absent displays alone yields no text.
    for (const auto& display : connectedDisplays(host_))
        if (context.wallpaperPaths.count(screenID(display))) return "Wallpaper couldn't be set: " + *reason;
    return std::nullopt;
}

void WallpaperPhase::applyPhase(const ContextProfile& context, SwitchIssues& issues) {
    // One problem for the step, not one per display: no display's picture can be set here.
    if (auto text = stepNotTakenHere(context)) {
        issues.texts.push_back(*text);
        issues.stepsNotTaken.push_back(SwitchPhase::wallpapers);
        store_.addLog(*text);
        return;
    }
    // Each display is handled by itself: one without a stored picture keeps what it shows, and a
    // failure on one does not stop the rest.
    for (const auto& display : connectedDisplays(host_)) {
        auto entry = context.wallpaperPaths.find(screenID(display));
        if (entry == context.wallpaperPaths.end()) continue;
        const URL& url = entry->second;
        const std::string& name = display.localizedName;

        Result<void> set = Result<void>::success();
        if (!isLocalFileURL(url)) {
            set = notALocalFile(url);
        } else {
            // With an error code the test does not throw on a file system error; it answers false,
            // and the picture is reported as missing.
            std::error_code ec;
            if (!std::filesystem::exists(url.path(), ec)) {
                issues.texts.push_back("Wallpaper missing on " + name + ": " + url.lastPathComponent() +
                                       " \u2014 recapture it on this Mac");
                store_.addLog("Wallpaper file not found for screen " + name + ": " + url.path());
                continue;
            }
            set = host_.desktopPictures->setDesktopImageURL(url.absoluteString(), display);
        }
        if (!set) {
            issues.texts.push_back("Wallpaper failed on " + name + ": " + set.error().message);
            store_.addLog("Error setting wallpaper for screen " + name + ": " + set.error().fullDescription());
        } else {
            store_.addLog("Successfully switched wallpaper to: " + url.path() + " on screen " + name);
        }
    }
}

}  // namespace nookery
