#pragma once

#include "foundation/Result.h"
#include "platform/Workspace.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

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

// The process a launch started, while it runs this program's child: its end is seen here, with its status.
class LaunchedProcess {
public:
    struct Ending;
    LaunchedProcess(pid_t pid, std::string program, std::shared_ptr<Ending> ending)
        : pid_(pid), program_(std::move(program)), ending_(std::move(ending)) {}

    pid_t pid() const { return pid_; }
    // The program it was started as (the Exec line's first word, or the terminal it runs in).
    const std::string& program() const { return program_; }
    // Waits up to `limit` for it to end: its wait status ("waitpid") once it has ended; none while it runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit) const;

private:
    pid_t pid_;
    std::string program_;
    std::shared_ptr<Ending> ending_;
};

// The installed applications of a Linux session: the freedesktop desktop entries of the "applications" folders
// of the XDG data folders. The entries are read here (GLib's key-file reader), not by GIO's GDesktopAppInfo: its
// first use indexes every data folder of the session and follows folder links, so that one link back up the
// tree ("loop -> .") makes it walk without end. The rules are those every desktop's menu uses: Type=Application,
// Hidden, NoDisplay, OnlyShowIn, NotShowIn against XDG_CURRENT_DESKTOP, TryExec and Exec naming a program that
// exists.
//
// An entry's desktop file id is its path below an "applications" folder with "/" turned into "-"; of several
// files with the same id the first folder's wins, also when that file hides the application (Hidden=true) or
// cannot be used (its TryExec program is missing). Links to folders are never followed (one that leads back up
// its own tree is logged once).
//
// The folders are indexed once and kept: every instance made for the same folders shares the index, which is
// read again when a folder's content changes (seen through inotify). `keepIndexedInBackground` moves that work
// to a thread of its own, so that no caller ever waits for it after the first index. Thread-safe.
class DesktopEntries {
public:
    // "$XDG_DATA_HOME/applications" (default "~/.local/share"), then those of "$XDG_DATA_DIRS" (default
    // "/usr/local/share:/usr/share"), as the environment says now; relative folders are left out.
    static std::vector<std::filesystem::path> sessionFolders();
    // The identifier of a desktop file id (its ".desktop" dropped); none when it does not end in ".desktop".
    static std::optional<std::string> bundleIDForDesktopFileID(const std::string& desktopFileID);

    explicit DesktopEntries(std::vector<std::filesystem::path> folders = sessionFolders());

    // Every usable entry of the folders, shown or not, in folder order. The list is shared and never changes;
    // a later change of the folders gives a new list.
    std::shared_ptr<const std::vector<DesktopEntry>> indexedEntries() const;
    // The same entries, copied.
    std::vector<DesktopEntry> entries() const;
    // What a menu lists: the shown entries as applications, sorted by name.
    std::vector<InstalledApplication> applications() const;
    // The usable entry with this identifier (desktop file id without ".desktop"), shown or not; none for an
    // identifier of another platform ("com.apple.Safari") or an entry that is hidden, missing or unusable.
    std::optional<DesktopEntry> entry(const std::string& bundleID) const;
    // The usable entry whose file `path` is (the file that wins for its id); none for any other path.
    std::optional<DesktopEntry> entryAt(const std::string& path) const;

    // Launches the entry whose file `path` is (as `entryAt` finds it), as GIO launches one: its own Exec line
    // with the field codes expanded and no file or URL, started directly (never through a shell) in its Path
    // folder, or activated over D-Bus when the entry says so (its Exec line when that fails). The process is
    // marked with GIO_LAUNCHED_DESKTOP_FILE and GIO_LAUNCHED_DESKTOP_FILE_PID, and runs in a session of its own,
    // apart from this program's terminal and job. The process started; none for an application activated over
    // D-Bus.
    Result<std::optional<LaunchedProcess>> launch(const std::string& path) const;

    // From now on the index of these folders is built and rebuilt on a thread of its own, as soon as a folder
    // changes; queries answer from the latest index without waiting (but for the very first one).
    void keepIndexedInBackground() const;
    // Runs `observer` on that thread after each index it makes (from the next one on): to prepare, off the
    // callers' threads, what is derived from the entries.
    using IndexedObserver = std::function<void(const std::shared_ptr<const std::vector<DesktopEntry>>& entries)>;
    void whenIndexed(IndexedObserver observer) const;

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

    class Index;

private:
    std::vector<std::filesystem::path> folders_;
    std::shared_ptr<Index> index_;
};

}  // namespace nookery
