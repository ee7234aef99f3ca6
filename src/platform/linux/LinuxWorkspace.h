#pragma once

#include "platform/ProcessPort.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/SessionWindows.h"

#include <filesystem>
#include <memory>

namespace nookery {

// The workspace of a Linux session. Installed applications are the desktop entries (DesktopEntries): an app's
// identifier is its desktop file id without ".desktop", its path the entry's file. Records of another platform
// (bundle identifiers, ".app" paths) name no installed application here.
//
// Running applications are the user's own processes of this login session (with a window on this program's X11
// display, else by their environment on its X11 or Wayland display unless their windows are only on another X
// display, or in its logind session when it has no display) matched to an entry: first by the launcher's mark in
// the process environment (GIO_LAUNCHED_DESKTOP_FILE, for the process GIO_LAUNCHED_DESKTOP_FILE_PID names), then
// by a window of the process whose class is the entry's StartupWMClass, then by the program it runs against the
// entry's Exec or TryExec program. An interpreter (python3.11, perl, sh...) runs everything: such a process is
// matched by the script it was given against the script of the entry's Exec, never by the interpreter; a
// launcher (env, flatpak...) matches nothing. A process whose parent is matched to the same entry is part of it
// and not listed again. Each keeps its start time; of several copies of one app, the one opened from its entry
// comes first.
//
// Quitting is a polite close request to each top-level window of the application that takes one: those of its
// process, of the processes it started that are matched to the same entry, and, for an app opened from its entry
// in a session of its own (as this workspace opens one), of every process of that session but another app opened
// from within it (a launcher script's child is the app), never windows of another process that shares its program
// or window class. It may ask to save documents or refuse. An application none of whose
// windows can be asked (none at all, only Wayland windows where the session windows are XWayland's, or only
// windows that do not take WM_DELETE_WINDOW) cannot be asked to quit. Nothing here ever sends a signal to an
// application.
//
// Opening an application is "/usr/bin/open -gj <entry file>" on the process port's router (installRoute),
// launched as GIO launches an entry, without a shell.
class LinuxWorkspace final : public Workspace {
public:
    LinuxWorkspace(DesktopEntries entries, std::shared_ptr<SessionWindows> windows,
                   std::filesystem::path proc = "/proc");

    std::vector<RunningApplication> runningApplications() const override;
    bool terminate(const RunningApplication& application) override;
    pid_t currentProcessIdentifier() const override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    std::optional<std::string> bundleIdentifier(const std::string& path) const override;
    std::vector<InstalledApplication> installedApplications() const override;
    bool isApplicationPath(const std::string& path) const override;
    QuitObstacle quitObstacle(const RunningApplication& application) const override;

    // Answers "/usr/bin/open" with exactly "-gj" and the file of an installed entry by launching it: status 0
    // when GIO started it, its error otherwise; another path ends the command with status 1. The router keeps a
    // reference to this workspace, which must outlive it.
    void installRoute(ProcessRouter& router);

private:
    // The application's top-level windows; none when it no longer runs.
    std::vector<SessionWindows::Window> windowsOf(const RunningApplication& application) const;
    struct EntryMatchers;
    // The matchers of the current index, made once per index (on the index's own thread when it has one).
    struct MatcherCache;
    std::shared_ptr<const EntryMatchers> entryMatchers() const;

    DesktopEntries entries_;
    std::shared_ptr<MatcherCache> matchers_;
    std::shared_ptr<SessionWindows> windows_;
    std::filesystem::path proc_;
};

}  // namespace nookery
