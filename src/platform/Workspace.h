#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace nookery {

// One running application as the workspace lists it.
struct RunningApplication {
    // None for a process that is not an application bundle.
    std::optional<std::string> bundleIdentifier;
    pid_t processIdentifier = 0;
    std::string localizedName;
    // When the process started, on the system's own scale (on Linux the clock ticks since boot of
    // /proc/<pid>/stat); none when unknown. With the process identifier it tells a process apart from a later
    // one that was given the same identifier.
    std::optional<std::uint64_t> startTime;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// One installed application as a chooser lists it.
struct InstalledApplication {
    // What records keep as the app's identifier: a bundle identifier, or on Linux the desktop file id without
    // its ".desktop" ("org.gnome.TextEditor").
    std::string bundleID;
    // What records keep as the app's path: the bundle folder, or on Linux the desktop entry's file.
    std::string bundlePath;
    // The localized name.
    std::string name;
    // An icon-theme name, or the absolute path of an image; empty when the app names none.
    std::string icon;

    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

// Why a running application cannot be asked to quit.
enum class QuitObstacle {
    none,  // it can be asked
    // The session has no request another program may send (Wayland).
    sessionHasNoRequest,
    // It shows no window this session could ask to close.
    noWindow,
    // None of its windows takes a request to close: asking would have the window manager kill it.
    noWindowTakesRequest,
};

// The running applications and the installed ones: what the app phases of a switch need of the system's
// workspace. The running applications and the quit request are used on the main thread; the lookups may be
// used from any thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Every running application, in the workspace's own order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Asks the application to quit, the ordinary way: it may ask to save documents or refuse. Never forced.
    // False when the request could not be delivered (the process is gone, or nothing can ask it).
    virtual bool terminate(const RunningApplication& application) = 0;
    // This process's own identifier.
    virtual pid_t currentProcessIdentifier() const = 0;

    // The path of the installed application bundle with that identifier; none when no such app is installed.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const = 0;
    // The bundle identifier of the application bundle at `path`; none when it is not one or names none.
    virtual std::optional<std::string> bundleIdentifier(const std::string& path) const = 0;
    // The applications a person may choose from, sorted by name (case-insensitively).
    virtual std::vector<InstalledApplication> installedApplications() const = 0;
    // Whether `path`, read from a record, may be handed to the open command as an application: by default an
    // application bundle (isApplicationBundlePath).
    virtual bool isApplicationPath(const std::string& path) const;
    // Why this running application cannot be asked to quit here; none when it can. Where it cannot, nothing is
    // asked.
    virtual QuitObstacle quitObstacle(const RunningApplication&) const { return QuitObstacle::none; }
};

// Sorts applications by name as a desktop's file chooser lists them (letter case aside, numbers by their value),
// those of the same name by identifier.
void sortByName(std::vector<InstalledApplication>& applications);

// Whether the process `application` records still runs: the workspace lists a running application with its
// process identifier and, when both know it, the same start time. A process that ended and whose identifier was
// given to a newer one does not count.
bool isStillRunning(const Workspace& workspace, const RunningApplication& application);

// Whether `path` may be handed to the open command as an application: an absolute path without "." or ".."
// components or NUL characters, whose last component ends in ".app", naming an existing folder. Paths come
// from the data file, backups and lookups, so anything else (an option, a relative path, a plain file) is
// refused rather than passed on.
bool isApplicationBundlePath(const std::string& path);

}  // namespace nookery
