#pragma once

#include "foundation/Result.h"
#include "platform/Workspace.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// One installed desktop entry with what tells its running processes apart.
struct DesktopEntry {
    InstalledApplication application;
    // The desktop file id ("org.gnome.TextEditor.desktop"): the application's identifier with ".desktop".
    std::string desktopFileID;
    // Whether a menu shows it here (not NoDisplay, OnlyShowIn/NotShowIn allow the current desktop).
    bool shown = false;
    // "StartupWMClass"; empty when the entry sets none.
    std::string startupWMClass;
    // The program of "Exec" (its first word, field codes and quoting undone) and "TryExec"; either may be empty.
    std::string execProgram;
    std::string tryExec;
    // The arguments "Exec" gives its program, quoting undone and field codes ("%f", "%U"...) left out.
    std::vector<std::string> execArguments;
};

// The installed applications of a Linux session: the freedesktop desktop entries of the "applications" folders
// of the XDG data folders, read and launched by GLib's GIO (GDesktopAppInfo), so that the entry rules (Hidden,
// NoDisplay, OnlyShowIn, NotShowIn, TryExec, Exec's field codes) are those every desktop's menu uses.
//
// An entry's desktop file id is its path below an "applications" folder with "/" turned into "-"; of several
// files with the same id the first folder's wins, also when that file hides the application (Hidden=true) or
// cannot be used (its TryExec program is missing). Every call reads the folders afresh. Thread-safe.
class DesktopEntries {
public:
    // "$XDG_DATA_HOME/applications" (default "~/.local/share"), then those of "$XDG_DATA_DIRS" (default
    // "/usr/local/share:/usr/share"), as the environment says now; relative folders are left out.
    static std::vector<std::filesystem::path> sessionFolders();
    // The identifier of a desktop file id (its ".desktop" dropped); none when it does not end in ".desktop".
    static std::optional<std::string> bundleIDForDesktopFileID(const std::string& desktopFileID);

    explicit DesktopEntries(std::vector<std::filesystem::path> folders = sessionFolders());

    // Every usable entry of the folders, shown or not, in folder order.
    std::vector<DesktopEntry> entries() const;
    // What a menu lists: the shown entries as applications, sorted by name.
    std::vector<InstalledApplication> applications() const;
    // The usable entry with this identifier (desktop file id without ".desktop"), shown or not; none for an
    // identifier of another platform ("com.apple.Safari") or an entry that is hidden, missing or unusable.
    std::optional<DesktopEntry> entry(const std::string& bundleID) const;
    // The usable entry whose file `path` is (the file that wins for its id); none for any other path.
    std::optional<DesktopEntry> entryAt(const std::string& path) const;

    // Launches the entry whose file `path` is (as `entryAt` finds it) through GIO: its own Exec line with the
    // field codes expanded and no file or URL, started directly (never through a shell), or activated over
    // D-Bus when the entry says so. GIO marks the process with GIO_LAUNCHED_DESKTOP_FILE and
    // GIO_LAUNCHED_DESKTOP_FILE_PID.
    Result<void> launch(const std::string& path) const;

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace nookery
