#pragma once

#include "foundation/Clock.h"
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
// display, or in its logind session when it has no display) matched to an entry.
//
// An app opened from an entry, through whatever wrapper, is that entry's app: the launcher's mark
// (GIO_LAUNCHED_DESKTOP_FILE, for the process GIO_LAUNCHED_DESKTOP_FILE_PID names) is inherited by every process
// the launch leads to, wherever it is left behind or whatever session it makes for itself, and the processes
// without one in the session the launch made are the launch's too. The app among them is the first of them, by
// start, to show a window here, with every one of them that runs the same program; the launched process stands
// for it while it runs, that window's process once it has ended (a wrapper that forked twice and exited). Another
// program one of them opened later for the person (a browser opened from a link) is not the app, nor is another
// launch started from within it; with no window of the launch here, the app is its launched process alone. A
// launched process that runs a launcher (setsid -w, a sandbox) never stands for the app once the app shows a window.
//
// An entry's own program is the one its Exec runs once the launchers it goes through are passed with their
// options, variables and option values (setsid, nohup, env, nice, ionice, stdbuf, systemd-run, dbus-launch,
// dbus-run-session, and a shell's "-c" of one plain command, "exec" included), or the script an interpreter is
// given. A launcher that runs what no word names on this machine (flatpak run, snap, gtk-launch, xdg-open, sudo,
// a sandbox) gives none. Once the launched process has ended, when the entry has such a program that is its app
// (not a shell script, which starts another), only processes of that program are the app: what the app left
// behind in another program is what it opened for the person.
//
// Any other process (a copy started by hand) is matched by a window of the process whose WM_CLASS instance, else
// class, is the entry's StartupWMClass, then by the program it runs against the entry's own program or TryExec,
// and only where that class or program is that one entry's: a program several entries run tells none of them. An
// interpreter (python3.11, perl, sh...) runs everything: such a process is matched by the script it was given,
// never by the interpreter; a process running a launcher matches nothing. A process whose parent is matched to the
// same entry is part of it and not listed again. Each keeps its start time; of several copies of one app, the one
// opened from its entry comes first.
//
// Quitting is a polite close request to each top-level window of the application that takes one: for an app
// opened from its entry, those of its processes as above; for a copy started by hand, those of its process and of
// the processes it started that are matched to the same entry; never windows of another process that shares its
// program or window class. It may ask to save documents or refuse. An application none of whose
// windows can be asked (none at all, only Wayland windows where the session windows are XWayland's, or only
// windows that do not take WM_DELETE_WINDOW) cannot be asked to quit. Nothing here ever sends a signal to an
// application.
//
// Opening an application is "/usr/bin/open -gj <entry file>" on the process port's router (installRoute),
// launched as GIO launches an entry, without a shell. The command ends once the launch is under way: when one of
// its processes shows a window here, or its first moments are over, or its launched process has ended; a launch
// whose launched process failed at once (a program missing, no user service manager for systemd-run) and left
// nothing running ends it with that failure.
class LinuxWorkspace final : public Workspace {
public:
    // `clock` times the first moments of a launch (the system's clock when none is given).
    LinuxWorkspace(DesktopEntries entries, std::shared_ptr<SessionWindows> windows,
                   std::filesystem::path proc = "/proc", std::shared_ptr<const Clock> clock = nullptr);

    std::vector<RunningApplication> runningApplications() const override;
    bool terminate(const RunningApplication& application) override;
    pid_t currentProcessIdentifier() const override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    std::optional<std::string> bundleIdentifier(const std::string& path) const override;
    std::vector<InstalledApplication> installedApplications() const override;
    bool isApplicationPath(const std::string& path) const override;
    QuitObstacle quitObstacle(const RunningApplication& application) const override;

    // Answers "/usr/bin/open" with exactly "-gj" and the file of an installed entry by launching it: status 0
    // when it started, its error otherwise, also when what it started failed at once (failureAtOnce); another
    // path ends the command with status 1. The router keeps a reference to this workspace, which must outlive it.
    void installRoute(ProcessRouter& router);

private:
    // Why a launch failed at once: through the launch's first moments (on the clock), until one of its
    // processes shows a window here, its launched process ended with a failure and nothing of the launch is left
    // running. Blocks while it watches.
    std::optional<Error> failureAtOnce(const std::string& desktopFile, const LaunchedProcess& process) const;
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
    std::shared_ptr<const Clock> clock_;
};

}  // namespace nookery
