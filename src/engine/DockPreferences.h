#pragma once

#include "model/ContextProfile.h"
#include "model/DriftReport.h"
#include "foundation/PropertyList.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

class ProcessPort;
class PreferencesDomain;
class PreferencesValues;

// The bridge between a `DockConfig` and the Dock's preferences domain "com.apple.dock": reading the live Dock
// into a configuration, writing a configuration back, restarting the Dock, and comparing the live Dock with a
// saved configuration. The Dock keeps its float keys as 32-bit floats. These functions keep no state; the
// caller opens the domain (a fresh one per operation) and passes null when it could not be opened. Log lines
// go to `log`, which must be safe on the calling thread.
namespace dock {

using LogFunction = std::function<void(const std::string&)>;

inline constexpr std::string_view kSuiteName = "com.apple.dock";
inline constexpr std::string_view kPersistentApps = "persistent-apps";
inline constexpr std::string_view kOrientation = "orientation";
inline constexpr std::string_view kTileSize = "tilesize";
inline constexpr std::string_view kMagnification = "magnification";
inline constexpr std::string_view kAutohide = "autohide";
inline constexpr std::string_view kAutohideDelay = "autohide-delay";
inline constexpr std::string_view kAutohideTimeModifier = "autohide-time-modifier";
inline constexpr std::string_view kLargeSize = "largesize";
inline constexpr std::string_view kPinning = "pinning";
inline constexpr std::string_view kExposeAnimationDuration = "expose-animation-duration";
inline constexpr std::string_view kLaunchAnim = "launchanim";
inline constexpr std::string_view kShowProcessIndicators = "show-process-indicators";
inline constexpr std::string_view kSingleAppMode = "single-app-mode";
inline constexpr std::string_view kScrollToOpen = "scroll-to-open";

// How a stored value is taken as each kind of field. A value that cannot be taken gives nothing, and so does
// an absent key: an absent or unreadable key is never a value of 0 or false.
// A 32-bit float: a finite number within the float range (a wider value is rounded to the nearest float).
std::optional<float> takeFloat(const plist::Value& value);
// A 64-bit floating-point number: any finite number.
std::optional<double> takeDouble(const plist::Value& value);
// A Boolean: a Boolean, or a number that is exactly 0 or 1 (the platform stores them alike).
std::optional<bool> takeBool(const plist::Value& value);
// A text: a text only.
std::optional<std::string> takeText(const plist::Value& value);

// Whether captured desktop settings (kDesktopSettingsKey) are more than a capture keeps and a write gives
// (kMaxDesktopSettings, kMaxDesktopSettingsBytes), and how they are described then ("10000 settings of 10340000 bytes,
// more than a dock has (at most 1000 settings of 262144 bytes in all)"); none when they are within it. A value longer
// than kLongestDesktopSetting, which the desktop is never given and names on its own, counts as a setting but not
// with its bytes. A context over the budget (a data file may hold anything) has its captured settings named as one
// problem of the switch and none written, and no drift check compares them.
std::optional<std::string> desktopSettingsExcess(const std::map<std::string, std::string>& settings);

// The outcome of reading the live Dock.
struct DockReading {
    DockConfig config;          // the configuration read, starting from the one given
    bool domainOpened = false;  // false: nothing could be read and `config` is the one given
    bool tilesArchived = true;  // false: the tile array could not be archived; `pinnedApps` kept its value
    bool foundLayout = false;   // true: the Dock holds a tile array with at least one tile
    // Set when the tile array is larger than an archive may hold to be read back, so that such a Dock could be
    // captured but never applied, or when the desktop's own settings are more than a context keeps (all their bytes
    // counted): the capture is refused with this text and nothing is stored.
    std::optional<std::string> refusal;
};

// Reads the live Dock over `start`, key by key in the order of the key table. A key that is absent, or holds
// something that cannot be taken as its field's type, leaves the field as it is. The tile array is archived
// as the archive of the Dock tile list; when that fails the log gets "Error archiving persistent-apps: " and
// the error's description, and the other keys are still read. A tile array of more objects than the
// unarchiver reads gives a `refusal` instead, and is not archived. The desktop's own settings under
// kDesktopSettingsKey, when the domain gives them, replace `desktopSettings`; more of them than kMaxDesktopSettings,
// or of more bytes than kMaxDesktopSettingsBytes, gives a `refusal`.
DockReading readDockConfig(DockConfig start, const PreferencesValues* domain, const LogFunction& log);

// Writes `config` into the Dock's domain and returns the issue texts. The tile list is written only when the
// archive decodes to an array of text-keyed dictionaries; otherwise the issue is "Dock layout couldn't be
// applied: " with the reason, the log gets "Error unarchiving persistent-apps: " with the error's description,
// and "persistent-apps" is left as it was. The thirteen property keys are written in any case, and the captured
// desktop settings under kDesktopSettingsKey when there are some; then the domain is synchronized and each of its
// notices goes to the log. A float value that no 32-bit float holds (beyond its range), and captured desktop
// settings over the budget (desktopSettingsExcess), are not written: each is an issue, logged with its reason.
// Each write the domain's owner refused is one more issue, logged as well (a synchronize that failed without naming
// one is one).
std::vector<std::string> applyDockConfig(const DockConfig& config, PreferencesValues* domain, const LogFunction& log);

// The user chose the field of `key`: the captured desktop settings behind it are let go of, so that a switch writes
// the field, whatever was captured.
void releaseCapturedSettings(DockConfig& config, std::string_view key, const PreferencesDomain& domain);

// The raw text of the edge the Dock sits at: the position's, or the captured desktop settings' where they put the
// dock at an edge the position cannot name ("top").
std::string shownPosition(const DockConfig& config, const PreferencesDomain& domain);

// How long a Dock restart may take. The switch's file phase, and all Desktop work asked for after it, waits
// for the restart, so a restart that hangs is ended rather than waited for.
inline constexpr double kRestartTimeoutSeconds = 10;

// Runs "/usr/bin/killall" "Dock" and waits for it, for at most `kRestartTimeoutSeconds`. Returns nothing when
// it ran (its exit status is not examined); when it cannot be started, or had to be ended at its time-out,
// logs and returns "Couldn't restart the Dock: " with the reason.
std::optional<std::string> restartDock(ProcessPort& processes, const LogFunction& log);

// The differences between a saved configuration and the live Dock, in the order of the Dock rows: position,
// icon size, auto-hide, magnification, magnification size, pinning, auto-hide delay, auto-hide animation,
// Mission Control animation, launch animation, open-app indicators, single-app mode, scroll to open. Nothing
// when the configuration has no captured Dock or the domain could not be opened; a row whose live key is
// absent or unreadable, or whose values are not finite, is skipped, and so is a row whose saved value a switch
// does not write (no 32-bit float holds it, or the domain leaves the live setting for it: a size of none). The tile
// list is never compared. Then each captured desktop setting whose live printed value differs from what a switch
// writes for it (the captured value, or the field chosen over it), by its name, unless it stands behind a key whose
// row is there already; captured settings over the budget (desktopSettingsExcess) are not compared.
std::vector<DriftChange> dockDrift(const DockConfig& saved, const PreferencesValues* domain);

// The texts of the drift rows: "Bottom" from "bottom" (each word's first letter upper case, the rest lower
// case); "47 px" from 47.9; "0.20s" from 0.2; "On" / "Off".
std::string capitalizedText(std::string_view text);
std::string pixelText(double value);
std::string secondsText(double value);
std::string onOffText(bool value);

}  // namespace dock

}  // namespace nookery
