#pragma once

#include "foundation/Result.h"
#include "platform/PreferencesDomain.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nookery {

class DesktopEntries;
class GioSettings;

// GNOME's dock behind the Dock's preferences domain, so that the Dock work reads and writes the desktop's own
// settings under the Dock's keys:
//   "persistent-apps"          org.gnome.shell favorite-apps: each favourite an application tile ("tile-type"
//                              "file-tile", "tile-data" with the entry's "file" URL, its name as "file-label" and the
//                              desktop file id as "bundle-identifier"); written back as the desktop file ids of the
//                              tiles in tile order (an installed application's by its id, else by its entry's path,
//                              else the tile's own id), a favourite that is not installed kept (GNOME skips it until
//                              it is) and named in the domain's notices, a tile with no desktop file id left out as a
//                              write failure; when no tile has one, the favourites are left as they are (a failure)
// and, where the dock extension's schema (org.gnome.shell.extensions.dash-to-dock) is installed:
//   "orientation"              dock-position: "bottom", "left", "right" (TOP, which the Dock cannot hold, reads as
//                              "bottom")
//   "tilesize"                 dash-max-icon-size, in whole pixels from 1 to 1000 (another is a write failure, a
//                              captured one as well; a size of 0, which a capture without the dock extension reads,
//                              is none: a notice says the dock keeps its own)
//   "autohide"                 dock-fixed false with autohide true; writing false fixes the dock, as GNOME's own
//                              setting does
//   "autohide-delay"           hide-delay, in seconds
//   "show-process-indicators"  show-running
//   kDesktopSettingsKey        every key of the extension's schema, printed as gsettings prints it
// A write puts back the printed settings given under kDesktopSettingsKey, then each translated key where the user
// chose it: where its value differs from what those settings give, or where a setting behind it is not among them (so
// an unedited capture comes back exactly, dodging windows, a dock at the top and a delay of 0.3 included), and writes
// only settings that differ from the live ones. A given setting the schema has no key for, or whose value GNOME would
// refuse (text that is no value, another type, outside the key's range), is a write failure with GNOME's whole reason,
// and the live setting stays as it is, as does the key it stands behind; so is each setting the backend refuses, and
// a given value longer than any dock setting needs (kLongestDesktopSetting), which GNOME is not given at all. A key
// whose settings the installed schema (an older or forked extension) partly lacks is a write failure naming the
// missing one, and none of its settings is written. Every other key is absent when read and is not written. GNOME shows changes as they are written. Settings go through GIO (GioSettings); a domain reads the
// settings once, at its first read, and writes what was set at synchronize(), which returns once the settings backend
// holds them. Any thread.
class GnomeDock final : public PreferencesDomain {
public:
    static constexpr const char* kShellSchema = "org.gnome.shell";
    static constexpr const char* kDockSchema = "org.gnome.shell.extensions.dash-to-dock";

    // The dock in `settings`: fails, with the reason, when the shell's schema is not installed or has no favourites.
    // The dock extension's settings are used when its schema is there.
    static Result<std::shared_ptr<GnomeDock>> open(std::shared_ptr<const GioSettings> settings,
                                                   std::shared_ptr<const DesktopEntries> applications);

    std::unique_ptr<PreferencesValues> open() const override;
    bool appliesChangesLive() const override { return true; }
    bool holdsKey(std::string_view key) const override;
    std::vector<std::string> settingsOfKey(std::string_view key) const override;
    // "top" for a captured dock-position of TOP, which the Dock's positions lack.
    std::optional<std::string> edgeBeyondPositions(const std::map<std::string, std::string>& settings) const override;

    // Whether the dock extension's settings are there.
    bool hasDockSettings() const { return !dockKeys_.empty(); }

    struct Settings;

private:
    GnomeDock(std::shared_ptr<const GioSettings> settings, std::shared_ptr<const DesktopEntries> applications,
              std::set<std::string> dockKeys);

    std::shared_ptr<Settings> settings_;
    std::set<std::string> dockKeys_;
};

}  // namespace nookery

namespace nookery {

class Logger;
struct Host;

// Puts GNOME's dock behind the host's Dock domain when the session is GNOME and its settings (`settings`, the
// session's when null) have the shell's favourites, keeping the simulated Dock otherwise, and says which in one line
// of the log.
void useGnomeDockWhenAvailable(Host& host, const Logger& logger, std::shared_ptr<const GioSettings> settings = nullptr);

}  // namespace nookery
