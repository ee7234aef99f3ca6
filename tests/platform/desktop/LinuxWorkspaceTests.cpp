#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/desktop/XcbSessionWindows.h"

#include "SwitchingManager.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/VirtualClock.h"
#include "support/TempHome.h"
#include "support/XvfbDisplay.h"
#include "support/ScopedVariable.h"
#include "support/Eventually.h"

#include <QProcess>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>

namespace nookery {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;

std::vector<std::string> fileLines(const stdfs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string workspaceTestLowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::uint32_t> windowIds(const std::vector<SessionWindows::Window>& windows) {
    std::vector<std::uint32_t> found;
    for (const auto& window : windows) found.push_back(window.id);
    return found;
}

// The X session's windows, counting the close requests the workspace sends.
class CountingWindows final : public SessionWindows {
public:
    explicit CountingWindows(std::shared_ptr<SessionWindows> windows) : windows_(std::move(windows)) {}
    bool canRequestClose() const override { return windows_->canRequestClose(); }
    std::vector<Window> topLevelWindows() const override { return windows_->topLevelWindows(); }
    bool requestClose(std::uint32_t window) override {
        ++requests;
        asked.push_back(window);
        return windows_->requestClose(window);
    }
    int requests = 0;
    std::vector<std::uint32_t> asked;

private:
    std::shared_ptr<SessionWindows> windows_;
};

// The session's applications on a private X server: desktop entries in a temporary folder that launch the probe
// application, which notes how it was started and closes its window when asked (or refuses).
class LinuxWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::XvfbDisplay::missingProgram({"Xvfb"})) GTEST_SKIP() << "Xvfb is not installed (tools/deps installs it)";
        if (!display.ok()) GTEST_SKIP() << "Xvfb could not be started: " << display.error().toStdString();
        stdfs::create_directories(applications);
        stdfs::create_directories(notes);
        displayVariable.emplace("DISPLAY", display.name().toStdString());
        x11 = XcbSessionWindows::connect(display.name().toStdString().c_str());
        ASSERT_TRUE(x11);
        windows = std::make_shared<CountingWindows>(x11);
        workspace = std::make_unique<LinuxWorkspace>(DesktopEntries({applications}), windows);
        workspace->installRoute(router);
    }
    void TearDown() override {
        // The probes this test launched, by their own identifiers.
        for (pid_t pid : launched) ::kill(pid, SIGKILL);
    }

    std::string writeEntry(const std::string& fileName, const std::string& name, const std::string& arguments,
                           const std::string& moreLines = {}) {
        const stdfs::path file = applications / fileName;
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << NOOKERY_APP_PROBE
                            << " " << arguments << "\n" << moreLines;
        return file.string();
    }

    // Writes the entry `id` named `name` whose Exec is a shell script of `body` (after "#!/bin/sh") and opens it as
    // a switch does.
    void openScriptEntry(const std::string& id, const std::string& name, const std::string& body) {
        const stdfs::path script = home.root() / ("launcher-" + id + ".sh");
        std::ofstream(script) << "#!/bin/sh\n" << body;
        stdfs::permissions(script, stdfs::perms::owner_all);
        openExecEntry(id, name, script.string());
    }

    // A stand-in for systemd-run as it answers in a session without the user's service manager: its path.
    std::string failingSystemdRun() {
        const stdfs::path bin = home.root() / "bin";
        stdfs::create_directories(bin);
        std::ofstream(bin / "systemd-run") << "#!/bin/sh\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n";
        stdfs::permissions(bin / "systemd-run", stdfs::perms::owner_all);
        return (bin / "systemd-run").string();
    }

    // Writes the entry `id` named `name` whose Exec is `exec` and opens it as a switch does.
    void openExecEntry(const std::string& id, const std::string& name, const std::string& exec) {
        const stdfs::path entry = applications / (id + ".desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n";
        const auto outcome = router.route("/usr/bin/open", {"-gj", entry.string()});
        ASSERT_TRUE(outcome && outcome->ok() && outcome->value() == 0);
    }

    // Opens the entry as a switch does and waits for the probe's note: its process identifier.
    pid_t open(const std::string& entry) {
        const auto outcome = router.route("/usr/bin/open", {"-gj", entry});
        EXPECT_TRUE(outcome && outcome->ok() && outcome->value() == 0);
        pid_t pid = 0;
        EXPECT_TRUE(test::eventually(
            [&] {
                for (const auto& item : stdfs::directory_iterator(notes)) {
                    if (item.path().extension() != ".launched") continue;
                    const pid_t found = static_cast<pid_t>(std::stol(item.path().stem().string()));
                    if (std::find(launched.begin(), launched.end(), found) != launched.end()) continue;
                    pid = found;
                    return true;
                }
                return false;
            }));
        if (pid) launched.push_back(pid);
        return pid;
    }

    // Starts the probe (or a copy of it, `program`) as the user would, not through an entry (with DISPLAY naming
    // `shownOn`, by default this session's display), and waits for its note.
    pid_t startDirectly(const QStringList& arguments, const test::XvfbDisplay* shownOn = nullptr,
                        const QString& program = QStringLiteral(NOOKERY_APP_PROBE)) {
        QProcess process;
        process.setProcessEnvironment((shownOn ? *shownOn : display).environment());
        process.setProgram(program);
        process.setArguments(arguments);
        qint64 pid = 0;
        EXPECT_TRUE(process.startDetached(&pid));
        if (pid > 0) launched.push_back(static_cast<pid_t>(pid));
        EXPECT_TRUE(test::eventually([&] { return stdfs::exists(notes / (std::to_string(pid) + ".launched")); }));
        return static_cast<pid_t>(pid);
    }

    // The probe noted with `tag` as its first argument, other than those of `seen`: its process and the one the
    // launcher's mark names (0 for none).
    std::optional<std::pair<pid_t, pid_t>> noted(const std::string& tag, const std::vector<pid_t>& seen = {}) const {
        std::optional<std::pair<pid_t, pid_t>> found;
        test::eventually([&] {
            for (const auto& item : stdfs::directory_iterator(notes)) {
                if (item.path().extension() != ".launched") continue;
                const pid_t pid = static_cast<pid_t>(std::stol(item.path().stem().string()));
                if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
                const auto lines = fileLines(item.path());
                if (lines.empty() || lines.front() != "arg:" + tag) continue;
                pid_t marked = 0;
                for (const auto& line : lines)
                    if (line.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=") && line.size() > 30)
                        marked = static_cast<pid_t>(std::stol(line.substr(30)));
                found.emplace(pid, marked);
                return true;
            }
            return false;
        });
        return found;
    }

    std::vector<SessionWindows::Window> windowsOf(pid_t pid) const {
        std::vector<SessionWindows::Window> found;
        for (const auto& window : windows->topLevelWindows())
            if (window.processIdentifier == pid) found.push_back(window);
        return found;
    }

    std::optional<RunningApplication> running(pid_t pid) const {
        for (const auto& app : workspace->runningApplications())
            if (app.processIdentifier == pid) return app;
        return std::nullopt;
    }

    // Opens a new entry of the probe with these arguments; the running app it became.
    std::optional<RunningApplication> openRunning(const std::string& id, const std::string& arguments) {
        const pid_t pid = open(writeEntry(id + ".desktop", id, arguments));
        return pid > 0 ? running(pid) : std::nullopt;
    }

    test::TempHome home;
    test::XvfbDisplay display;
    stdfs::path applications = home.root() / "data/applications";
    stdfs::path notes = home.root() / "notes";
    ScopedVariable notesVariable{"NOOKERY_APP_PROBE_DIR", (home.root() / "notes").string()};
    std::optional<ScopedVariable> displayVariable;
    std::shared_ptr<XcbSessionWindows> x11;
    std::shared_ptr<CountingWindows> windows;
    ProcessRouter router;
    std::unique_ptr<LinuxWorkspace> workspace;
    std::vector<pid_t> launched;
};

TEST_F(LinuxWorkspaceTest, OpensTheProgramTheEntryNamesWithItsOwnArgumentsAndNoShell) {
    const stdfs::path mark = home.root() / "shell-ran";
    // Shell syntax in Exec and field codes in the entry's own file name.
    const std::string entry =
        writeEntry("hostile %f %u.desktop", "Hostile", "first ; $(touch " + mark.string() + ") `id` %k");
    const pid_t pid = open(entry);
    ASSERT_GT(pid, 0);

    EXPECT_THAT(fileLines(notes / (std::to_string(pid) + ".launched")),
                ElementsAre("arg:first", "arg:;", "arg:$(touch", "arg:" + mark.string() + ")", "arg:`id`",
                            "arg:" + entry, "GIO_LAUNCHED_DESKTOP_FILE=" + entry,
                            "GIO_LAUNCHED_DESKTOP_FILE_PID=" + std::to_string(pid)));
    EXPECT_FALSE(stdfs::exists(mark));

    // Found running by the launcher's mark, under the entry's identifier.
    const auto app = running(pid);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, "hostile %f %u");
    EXPECT_EQ(app->localizedName, "Hostile");
    EXPECT_TRUE(app->startTime);

    // What is not an installed entry's file is never launched.
    std::ofstream(home.root() / "elsewhere.desktop") << "[Desktop Entry]\nType=Application\nName=X\nExec=/bin/true\n";
    for (const std::string& path : {(home.root() / "elsewhere.desktop").string(), std::string("/Applications/Safari.app"),
                                   std::string("--help")}) {
        const auto outcome = router.route("/usr/bin/open", {"-gj", path});
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ(outcome->value(), 1) << path;
    }
}

// A launch is watched on a clock of the test's, which moves only when the test says: each case ends by what the
// launched command does, never by the time it takes.
TEST_F(LinuxWorkspaceTest, ALaunchWhoseCommandFailsAtOnceSaysSoUnlessSomethingOfItRuns) {
    auto clock = std::make_shared<VirtualClock>();
    LinuxWorkspace watched(DesktopEntries({applications}), windows, "/proc", clock);
    ProcessRouter watchedRouter;
    watched.installRoute(watchedRouter);
    const std::string probe = NOOKERY_APP_PROBE;
    const stdfs::path script = home.root() / "leaves-its-app.sh";
    std::ofstream(script) << "#!/bin/sh\n'" << probe << "' left-running --no-window &\nexit 4\n";
    stdfs::permissions(script, stdfs::perms::owner_all);

    struct LaunchWatchCase {
        const char* what;
        std::string exec;
        std::string failure;  // empty: launched
        std::string tag;      // of the probe left running; none when empty
    };
    const std::vector<LaunchWatchCase> cases = {
        {"a launcher that cannot reach the user's service manager",
         failingSystemdRun() + " --user --scope '" + probe + "' never",
         "The application could not be opened: systemd-run ended at once with status 1.", ""},
        {"a command killed at once", "sh -c 'kill -9 $$'",
         "The application could not be opened: sh was ended at once by signal 9 (Killed).", ""},
        {"a command done at once", "/bin/true", "", ""},
        {"a launcher that fails once it has started its app", script.string(), "", "left-running"},
        {"an app that shows a window", "'" + probe + "' shown", "", "shown"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& launch = cases[i];
        SCOPED_TRACE(launch.what);
        const stdfs::path entry = applications / ("org.example.Watched" + std::to_string(i) + ".desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Watched\nExec=" << launch.exec << "\n";
        const auto outcome = watchedRouter.route("/usr/bin/open", {"-gj", entry.string()});
        if (!launch.tag.empty()) {
            const auto note = noted(launch.tag);
            ASSERT_TRUE(note);
            launched.push_back(note->first);
        }
        ASSERT_TRUE(outcome);
        if (launch.failure.empty()) {
            ASSERT_TRUE(outcome->ok()) << outcome->error().message;
            EXPECT_EQ(outcome->value(), 0);
        } else {
            ASSERT_FALSE(outcome->ok());
            EXPECT_EQ(outcome->error().message, launch.failure);
        }
    }

    // An app that runs on without a window is launched once its first moments are over.
    const stdfs::path entry = applications / "org.example.Quiet.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Quiet\nExec='" << probe << "' quiet --no-window\n";
    auto outcome = std::async(std::launch::async, [&] { return watchedRouter.route("/usr/bin/open", {"-gj", entry.string()}); });
    const auto note = noted("quiet");
    ASSERT_TRUE(note);
    launched.push_back(note->first);
    ASSERT_TRUE(test::eventually([&] {
        clock->advance(0.5);
        return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    const auto quiet = outcome.get();
    ASSERT_TRUE(quiet && quiet->ok());
    EXPECT_EQ(quiet->value(), 0);
    EXPECT_EQ(::kill(note->first, 0), 0) << "it still runs";
}

// An entry's StartupWMClass names either part of WM_CLASS, its instance name first. The copies are started by
// hand, and the probe's program is both entries', so it tells neither.
TEST_F(LinuxWorkspaceTest, AnEntrysStartupWMClassNamesEitherPartOfTheWindowClass) {
    // Qt's "-name" gives WM_CLASS its instance name.
    const pid_t named = startDirectly({QStringLiteral("-name"), QStringLiteral("LogoA")});
    const pid_t other = startDirectly({QStringLiteral("-name"), QStringLiteral("Other")});
    ASSERT_TRUE(test::eventually([&] { return !windowsOf(named).empty() && !windowsOf(other).empty(); }));
    const auto window = windowsOf(named).front();
    ASSERT_EQ(window.instanceName, "LogoA");
    ASSERT_EQ(windowsOf(other).front().instanceName, "Other");
    ASSERT_EQ(windowsOf(other).front().className, window.className);
    ASSERT_NE(workspaceTestLowercased(window.className), "logoa");
    ASSERT_NE(workspaceTestLowercased(window.className), "other");
    writeEntry("org.example.ByInstance.desktop", "By Instance", "by-instance", "StartupWMClass=LogoA\n");
    writeEntry("org.example.ByClass.desktop", "By Class", "by-class", "StartupWMClass=" + window.className + "\n");

    const auto namedApp = running(named);
    const auto otherApp = running(other);
    ASSERT_TRUE(namedApp && otherApp);
    EXPECT_EQ(namedApp->bundleIdentifier, "org.example.ByInstance");
    EXPECT_EQ(otherApp->bundleIdentifier, "org.example.ByClass");
}

TEST_F(LinuxWorkspaceTest, AnOpenedAppRunsInASessionOfItsOwnApartFromTheProgramsTerminalAndJob) {
    // The program's terminal and job: the hang-up of its terminal, or its Ctrl-C, reaches every process of its
    // session's foreground job, and an app's own "kill 0" every process of its group.
    const pid_t pid = open(writeEntry("apart.desktop", "Apart", ""));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::getsid(pid), pid) << "the app leads a session of its own";
    EXPECT_EQ(::getpgid(pid), pid) << "and a process group of its own";
    EXPECT_NE(::getsid(pid), ::getsid(0));
    EXPECT_NE(::getpgid(pid), ::getpgrp());
}

TEST_F(LinuxWorkspaceTest, QuittingAsksEachWindowToCloseAndTheAppDecides) {
    const auto politeApp = openRunning("org.example.Polite", "polite");
    const auto refusingApp = openRunning("org.example.Refusing", "--refuse");
    ASSERT_TRUE(politeApp && refusingApp);
    const pid_t polite = politeApp->processIdentifier;
    const pid_t refusing = refusingApp->processIdentifier;

    EXPECT_EQ(workspace->quitObstacle(*politeApp), QuitObstacle::none);
    EXPECT_TRUE(workspace->terminate(*politeApp));
    EXPECT_TRUE(test::eventually([&] { return !running(polite); }));
    EXPECT_TRUE(stdfs::exists(notes / (std::to_string(polite) + ".closed")));

    const stdfs::path refusals = notes / (std::to_string(refusing) + ".refused");
    EXPECT_TRUE(workspace->terminate(*refusingApp));
    EXPECT_TRUE(test::eventually([&] { return stdfs::exists(refusals); }));
    EXPECT_EQ(running(refusing), refusingApp) << "an app that refuses keeps running";

    // The same process identifier with another start time is another process: it is left alone.
    RunningApplication reused = *refusingApp;
    reused.startTime = *reused.startTime + 1;
    const int requests = windows->requests;
    EXPECT_FALSE(workspace->terminate(reused));
    EXPECT_EQ(windows->requests, requests);
}

TEST_F(LinuxWorkspaceTest, AskingAnAppToQuitReadsTheProcessesOfItsWindowsNotEveryProcessOfTheUser) {
    const auto app = openRunning("org.example.Polite", "polite");
    ASSERT_TRUE(app);
    // A /proc of the app's own process and of many bystanders of the user in this session, each a folder of files
    // written here, so that whatever reads a bystander is seen (inotify). Half are other instances of the same
    // entry, marked by the launcher. Their identifiers are above any the kernel gives.
    const stdfs::path proc = home.root() / "proc";
    stdfs::create_directories(proc);
    stdfs::create_directory_symlink("/proc/" + std::to_string(app->processIdentifier),
                                    proc / std::to_string(app->processIdentifier));
    constexpr int kQuitBystanders = 200;
    const auto entry = (applications / "org.example.Polite.desktop").string();
    std::vector<stdfs::path> bystanders;
    for (int i = 0; i < kQuitBystanders; ++i) {
        const std::string pid = std::to_string(4194305 + i);
        const stdfs::path folder = bystanders.emplace_back(proc / pid);
        stdfs::create_directories(folder);
        std::string environment = "DISPLAY=" + display.name().toStdString() + '\0';
        if (i % 2)
            environment += "GIO_LAUNCHED_DESKTOP_FILE=" + entry + '\0' + "GIO_LAUNCHED_DESKTOP_FILE_PID=" + pid + '\0';
        std::ofstream(folder / "environ", std::ios::binary) << environment;
        std::ofstream(folder / "cmdline", std::ios::binary) << "/bin/sleep" << '\0' << "600" << '\0';
        std::ofstream(folder / "stat") << pid << " (sleep) S 1 " << pid << " " << pid
                                       << " 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 " << 1000 + i << " 0 0\n";
        stdfs::create_symlink("/bin/sleep", folder / "exe");
    }
    LinuxWorkspace many(DesktopEntries({applications}), windows, proc);
    int instances = 0;
    for (const auto& listed : many.runningApplications())
        if (listed.bundleIdentifier == "org.example.Polite") ++instances;
    ASSERT_EQ(instances, 1 + kQuitBystanders / 2) << "the fixture holds: the app and the other instances are listed";

    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    for (const auto& folder : bystanders) ASSERT_GE(::inotify_add_watch(opens, folder.c_str(), IN_OPEN), 0);
    EXPECT_EQ(many.quitObstacle(*app), QuitObstacle::none);
    EXPECT_TRUE(many.terminate(*app));
    alignas(inotify_event) char events[4096];
    EXPECT_LE(::read(opens, events, sizeof events), 0) << "no bystander's file was opened";
    ::close(opens);
    const stdfs::path closed = notes / (std::to_string(app->processIdentifier) + ".closed");
    EXPECT_TRUE(test::eventually([&] { return stdfs::exists(closed); }));
}

TEST_F(LinuxWorkspaceTest, WithoutAPoliteRequestNothingIsAskedToQuit) {
    const pid_t pid = open(writeEntry("org.example.Polite.desktop", "Polite", "polite"));
    ASSERT_GT(pid, 0);
    LinuxWorkspace wayland(DesktopEntries({applications}), std::make_shared<NoSessionWindows>());
    const auto app = running(pid);
    ASSERT_TRUE(app);
    EXPECT_EQ(wayland.quitObstacle(*app), QuitObstacle::sessionHasNoRequest);
    EXPECT_FALSE(wayland.terminate(*app));
    EXPECT_TRUE(running(pid));
}

TEST_F(LinuxWorkspaceTest, OfTwoCopiesOfAnAppTheOneOpenedFromItsEntryComesFirst) {
    const pid_t byHand = startDirectly({QStringLiteral("by-hand")});
    const pid_t opened = open(writeEntry("org.example.Copies.desktop", "Copies", "from-entry"));
    ASSERT_GT(byHand, 0);
    ASSERT_GT(opened, 0);
    std::vector<pid_t> copies;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier == "org.example.Copies") copies.push_back(app.processIdentifier);
    // The copy started by hand, earlier, is the entry's app by its program; the switch asks the first one.
    EXPECT_THAT(copies, ElementsAre(opened, byHand));
}

TEST_F(LinuxWorkspaceTest, AProcessIsThisSessionsWhereItsWindowsAreWhateverItsEnvironmentSays) {
    test::XvfbDisplay elsewhere;
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error().toStdString();
    writeEntry("org.example.Placed.desktop", "Placed", "placed");
    struct PlacedCase {
        const char* what;
        const test::XvfbDisplay* environment;  // what DISPLAY names
        const test::XvfbDisplay* shownOn;      // where its window is, by Qt's -display
        bool listed;
    };
    const std::vector<PlacedCase> cases = {
        {"told this display, shown on another", &display, &elsewhere, false},
        {"told another display, shown on this one", &elsewhere, &display, true},
        {"told this display and shown on it", &display, &display, true},
        {"told another display and shown on it", &elsewhere, &elsewhere, false},
    };
    std::vector<pid_t> pids;
    for (const auto& placed : cases)
        pids.push_back(startDirectly({QStringLiteral("-display"), placed.shownOn->name()}, placed.environment));
    std::set<pid_t> listed;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier == "org.example.Placed") listed.insert(app.processIdentifier);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(listed.count(pids[i]) == 1, cases[i].listed) << cases[i].what;
}

// The same session with a window manager (openbox), which closes windows for others (_NET_CLOSE_WINDOW) and
// lists them (_NET_CLIENT_LIST).
class LinuxWorkspaceWindowManagerTest : public LinuxWorkspaceTest {
protected:
    void SetUp() override {
        LinuxWorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (test::XvfbDisplay::missingProgram({"openbox", "xprop", "xmessage"}))
            GTEST_SKIP() << "openbox, xprop or xmessage is not installed (tools/deps installs them)";
        ASSERT_TRUE(display.startWindowManager(windowManager)) << "openbox came up and manages windows";
        ASSERT_TRUE(test::eventually([&] {
            const auto supported =
                display.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
            return supported && supported->contains(QStringLiteral("_NET_CLOSE_WINDOW"));
        }));
    }
    void TearDown() override {
        LinuxWorkspaceTest::TearDown();
        windowManager.terminate();
        windowManager.waitForFinished(3000);
    }

    QProcess windowManager;
};

TEST_F(LinuxWorkspaceWindowManagerTest, QuitAsksOnlyTheWindowsOfTheAppsOwnProcessNeverOthersOfItsClass) {
    // Another instance the user started, whose window class the first entry names.
    const pid_t other = startDirectly({QStringLiteral("elsewhere")});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(test::eventually([&] { return !windowsOf(other).empty(); }));
    const std::string windowClass = windowsOf(other).front().className;
    const pid_t first = open(writeEntry("org.example.Classy.desktop", "Classy", "classy",
                                        "StartupWMClass=" + windowClass + "\n"));
    // Another entry of the same program: its window has the same class.
    const pid_t opened = open(writeEntry("org.example.Other.desktop", "Other", "other"));
    ASSERT_GT(first, 0);
    ASSERT_GT(opened, 0);
    ASSERT_TRUE(test::eventually([&] { return !windowsOf(first).empty() && !windowsOf(opened).empty(); }));
    ASSERT_EQ(running(other)->bundleIdentifier, "org.example.Classy") << "the stand-in is an instance by its class";

    std::vector<std::uint32_t> own;
    for (const auto& window : windowsOf(first)) own.push_back(window.id);
    const auto app = running(first);
    ASSERT_TRUE(app);
    EXPECT_EQ(workspace->quitObstacle(*app), QuitObstacle::none);
    EXPECT_TRUE(workspace->terminate(*app));
    EXPECT_EQ(windows->asked, own) << "only the windows of the instance asked";
    EXPECT_TRUE(test::eventually([&] { return !running(first); }));
    EXPECT_TRUE(running(other));
    EXPECT_TRUE(running(opened));
}

TEST_F(LinuxWorkspaceWindowManagerTest, AWindowThatDoesNotNameItsProcessIsAskedAndAnAppWithoutOneCannotBe) {
    const auto silentApp = openRunning("org.example.Silent", "--no-pid");
    const auto windowlessApp = openRunning("org.example.Windowless", "--no-window");
    ASSERT_TRUE(silentApp && windowlessApp);
    const pid_t silent = silentApp->processIdentifier;
    // The fixture holds: the probe's window, once the window manager lists it, says nothing of its process.
    QString listed;
    ASSERT_TRUE(test::eventually([&] {
        const auto clients =
            display.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
        listed = clients ? clients->section(QLatin1Char('#'), 1).trimmed() : QString();
        return !listed.isEmpty();
    }));
    ASSERT_EQ(listed.count(QLatin1Char(',')), 0) << "one window: " << listed.toStdString();
    const auto pid =
        display.run(QStringLiteral("xprop"), {QStringLiteral("-id"), listed, QStringLiteral("_NET_WM_PID")});
    ASSERT_TRUE(pid);
    EXPECT_TRUE(pid->contains(QStringLiteral("not found"))) << pid->toStdString();

    EXPECT_EQ(workspace->quitObstacle(*silentApp), QuitObstacle::none);
    EXPECT_TRUE(workspace->terminate(*silentApp));
    EXPECT_TRUE(test::eventually([&] { return stdfs::exists(notes / (std::to_string(silent) + ".closed")); }));

    EXPECT_EQ(workspace->quitObstacle(*windowlessApp), QuitObstacle::noWindow);
    const int requests = windows->requests;
    EXPECT_FALSE(workspace->terminate(*windowlessApp));
    EXPECT_EQ(windows->requests, requests);
}

TEST_F(LinuxWorkspaceWindowManagerTest, AWindowThatTakesNoCloseRequestIsNeverAskedSoNothingKillsItsApp) {
    const auto stubbornApp = openRunning("org.example.Stubborn", "--no-delete");
    const auto politeApp = openRunning("org.example.Polite", "polite");
    ASSERT_TRUE(stubbornApp && politeApp);
    const pid_t stubborn = stubbornApp->processIdentifier;
    ASSERT_TRUE(test::eventually([&] { return !windowsOf(stubborn).empty() && !windowsOf(politeApp->processIdentifier).empty(); }));
    const std::uint32_t window = windowsOf(stubborn).front().id;
    // The fixture holds: the window does not take part in WM_DELETE_WINDOW, so openbox, asked to close it, would
    // kill its client.
    const auto protocols = display.run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                                                 QStringLiteral("WM_PROTOCOLS")});
    ASSERT_TRUE(protocols);
    EXPECT_FALSE(protocols->contains(QStringLiteral("WM_DELETE_WINDOW"))) << protocols->toStdString();
    EXPECT_FALSE(windowsOf(stubborn).front().takesCloseRequest);
    EXPECT_TRUE(windowsOf(politeApp->processIdentifier).front().takesCloseRequest);

    EXPECT_FALSE(x11->requestClose(window)) << "no request goes to such a window";
    EXPECT_EQ(workspace->quitObstacle(*stubbornApp), QuitObstacle::noWindowTakesRequest);
    EXPECT_FALSE(workspace->terminate(*stubbornApp));
    EXPECT_TRUE(windows->asked.empty());

    // A request sent after those is handled after them: once the polite app is gone, the other is still there.
    EXPECT_TRUE(workspace->terminate(*politeApp));
    EXPECT_TRUE(test::eventually([&] { return !running(politeApp->processIdentifier); }));
    EXPECT_EQ(running(stubborn), stubbornApp);
    EXPECT_EQ(windowsOf(stubborn).size(), 1u);
}

TEST_F(LinuxWorkspaceWindowManagerTest, AWindowBelongsToTheClientTheServerKnowsNotToTheProcessItNames) {
    const auto ownerApp = openRunning("org.example.Owner", "owner");
    ASSERT_TRUE(ownerApp);
    const pid_t owner = ownerApp->processIdentifier;
    const auto claimingApp = openRunning("org.example.Claiming", "--claim-pid=" + std::to_string(owner));
    ASSERT_TRUE(claimingApp);
    const pid_t claiming = claimingApp->processIdentifier;
    ASSERT_TRUE(test::eventually([&] { return windowsOf(owner).size() + windowsOf(claiming).size() == 2; }));
    EXPECT_EQ(windowsOf(claiming).size(), 1u) << "the window that names the owner's process is its own client's";

    EXPECT_TRUE(workspace->terminate(*ownerApp));
    EXPECT_EQ(windows->asked.size(), 1u);
    EXPECT_TRUE(test::eventually([&] { return !running(owner); }));
    EXPECT_EQ(running(claiming), claimingApp);
    EXPECT_FALSE(stdfs::exists(notes / (std::to_string(claiming) + ".closed")));
}

TEST_F(LinuxWorkspaceWindowManagerTest, AnAppIsEveryProcessOfTheSessionItsLaunchMadeButAnotherLaunchs) {
    // The processes of each launcher script's session, ended however the case leaves them.
    struct SessionsEnded {
        std::vector<pid_t> leaders;
        ~SessionsEnded() {
            for (pid_t leader : leaders) ::kill(-leader, SIGKILL);
        }
    } sessions;

    // The program the scripts start is an installed app of its own too, as a wrapped program mostly is: the
    // user's own copy of it shares its program and window class.
    const std::string probe = NOOKERY_APP_PROBE;
    const std::string opened = writeEntry("org.example.Wrapped.desktop", "Wrapped", "opened");
    const pid_t byHand = startDirectly({QStringLiteral("by-hand")});
    ASSERT_TRUE(test::eventually([&] { return !windowsOf(byHand).empty(); }));

    struct WrapperCase {
        const char* what;
        std::string script;  // after "#!/bin/sh"
        std::string tag;     // the first argument of the probe that is the app's
        std::string beside;  // that of another app's probe in the same session; none when empty
        QuitObstacle obstacle;
    };
    const std::vector<WrapperCase> cases = {
        {"the program as its child, waited for", "'" + probe + "' child\n", "child", "", QuitObstacle::none},
        {"the program left behind by a subshell that ended, so adopted from outside the session",
         "('" + probe + "' left-behind &)\nexec sleep 600\n", "left-behind", "", QuitObstacle::none},
        {"the program beside another app it opened as GIO opens one, in the same session",
         "GIO_LAUNCHED_DESKTOP_FILE='" + opened + "' sh -c 'GIO_LAUNCHED_DESKTOP_FILE_PID=$$ exec \"$0\" other-app' '" +
             probe + "' &\n'" + probe + "' beside\n",
         "beside", "other-app", QuitObstacle::none},
        {"the program as its child, with no window", "'" + probe + "' windowless --no-window\n", "windowless", "",
         QuitObstacle::noWindow},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& wrapper = cases[i];
        SCOPED_TRACE(wrapper.what);
        const std::string id = "org.example.Launcher" + std::to_string(i);
        openScriptEntry(id, "RS Wrap" + std::to_string(i), wrapper.script);
        if (HasFatalFailure()) return;

        const auto child = noted(wrapper.tag);
        ASSERT_TRUE(child);
        const auto [program, launcher] = *child;
        sessions.leaders.push_back(launcher);
        ASSERT_NE(program, launcher) << "the script did not become the program";
        const auto app = running(launcher);
        ASSERT_TRUE(app);
        ASSERT_EQ(app->bundleIdentifier, id);
        pid_t other = 0;
        if (!wrapper.beside.empty()) {
            const auto beside = noted(wrapper.beside);
            ASSERT_TRUE(beside);
            other = beside->first;
            ASSERT_EQ(::getsid(other), launcher) << "the other app runs in the session the launch made";
            ASSERT_TRUE(test::eventually([&] { return !windowsOf(other).empty(); }));
        }
        if (wrapper.obstacle == QuitObstacle::none) {
            ASSERT_TRUE(test::eventually([&] { return !windowsOf(program).empty(); }));
        }

        const auto programWindows = windowIds(windowsOf(program));
        windows->asked.clear();
        EXPECT_EQ(workspace->quitObstacle(*app), wrapper.obstacle);
        EXPECT_EQ(workspace->terminate(*app), wrapper.obstacle == QuitObstacle::none);
        if (wrapper.obstacle == QuitObstacle::none) {
            EXPECT_EQ(windows->asked, programWindows) << "the windows of the program the launch started";
            EXPECT_TRUE(test::eventually([&] { return stdfs::exists(notes / (std::to_string(program) + ".closed")); }));
        } else {
            EXPECT_TRUE(windows->asked.empty());
        }
        if (other) {
            EXPECT_FALSE(stdfs::exists(notes / (std::to_string(other) + ".closed")));
            EXPECT_FALSE(windowsOf(other).empty());
        }
    }
    EXPECT_FALSE(stdfs::exists(notes / (std::to_string(byHand) + ".closed")));
    EXPECT_FALSE(windowsOf(byHand).empty());
}

TEST_F(LinuxWorkspaceWindowManagerTest, AnAppALaunchOpenedIsItsEntrysThroughAnyWrapperButNotWhatItOpensLater) {
    // Two entries run the probe's own program, so a copy of it started by hand is neither's; a copy of the probe
    // ("solo") is one entry's alone; another ("x-www-browser") is a program that no entry names.
    const std::string probe = NOOKERY_APP_PROBE;
    const stdfs::path bin = home.root() / "bin";
    stdfs::create_directories(bin);
    for (const char* copy : {"solo", "x-www-browser", "nohupped"}) stdfs::copy_file(probe, bin / copy);
    writeEntry("org.example.Open1.desktop", "Open 1", "open-1");
    writeEntry("org.example.Open2.desktop", "Open 2", "open-2");
    std::ofstream(applications / "org.example.Solo.desktop")
        << "[Desktop Entry]\nType=Application\nName=Solo\nExec=" << (bin / "solo").string() << " solo\n";
    // A program one entry runs through a launcher: its own program is the one the launcher is given.
    std::ofstream(applications / "org.example.Nohup.desktop")
        << "[Desktop Entry]\nType=Application\nName=Nohup\nExec=nohup " << (bin / "nohupped").string() << " nohup\n";
    // Every entry the process is listed as.
    const auto listedAs = [&](pid_t pid) {
        std::vector<std::string> found;
        for (const auto& app : workspace->runningApplications())
            if (app.processIdentifier == pid) found.push_back(app.bundleIdentifier.value_or("") + " " + app.localizedName);
        return found;
    };

    struct LaunchCase {
        const char* what;
        std::string name;       // of the entry opened
        std::string script;     // the entry's Exec is this script (after "#!/bin/sh"), or, when it starts with
                                // "probe:", the probe with these arguments, or, with "exec:", this line
        QString byHand;         // the program started by hand, in place of an entry
        std::string tag;        // the first argument of the probe that is the app
        std::string listed;     // the entry and name its process is listed as; none when empty
        bool opensLater = false;  // it opens the browser by a plain exec once its window is up
    };
    const std::vector<LaunchCase> cases = {
        {"a wrapper that forks twice and exits", "Twice", "('" + probe + "' twice &)\n", {}, "twice",
         "org.example.Launch0 Twice"},
        {"a wrapper that starts it in a session of its own and exits", "Setsid", "setsid '" + probe + "' setsid &\n",
         {}, "setsid", "org.example.Launch1 Setsid"},
        {"an app that opens a browser from a link", "Linker",
         "probe:linker --open-later=" + (bin / "x-www-browser").string(), {}, "linker", "org.example.Launch2 Linker",
         true},
        {"a copy started by hand of a program two entries run", "", "", QString::fromStdString(probe), "by-hand", ""},
        {"a copy started by hand of a program one entry runs", "", "", QString::fromStdString((bin / "solo").string()),
         "solo-by-hand", "org.example.Solo Solo"},
        {"a copy started by hand of a program one entry runs through a launcher", "", "",
         QString::fromStdString((bin / "nohupped").string()), "nohupped-by-hand", "org.example.Nohup Nohup"},
        // setsid forks when it leads a process group, as a launched process does, and ends at once.
        {"an app setsid starts, which opens a browser from a link", "Setsid Linker",
         "exec:setsid '" + probe + "' setsid-linker --open-later=" + (bin / "x-www-browser").string(), {},
         "setsid-linker", "org.example.Launch6 Setsid Linker", true},
        {"an app a shell's command starts, which opens a browser from a link", "Shell Linker",
         "exec:sh -c \"exec '" + probe + "' shell-linker --open-later=" + (bin / "x-www-browser").string() + "\"",
         {}, "shell-linker", "org.example.Launch7 Shell Linker", true},
        {"an app env starts with a variable of its own, which opens a browser from a link", "Env Linker",
         "exec:env -u NOOKERY_UNSET LINK=1 '" + probe + "' env-linker --open-later=" + (bin / "x-www-browser").string(),
         {}, "env-linker", "org.example.Launch8 Env Linker", true},
        {"an app a launcher that waits starts", "Setsid Waits", "exec:setsid -w '" + probe + "' setsid-waits", {},
         "setsid-waits", "org.example.Launch9 Setsid Waits"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& launch = cases[i];
        SCOPED_TRACE(launch.what);
        const std::string id = "org.example.Launch" + std::to_string(i);
        if (!launch.byHand.isEmpty())
            startDirectly({QString::fromStdString(launch.tag)}, nullptr, launch.byHand);
        else if (launch.script.starts_with("probe:"))
            open(writeEntry(id + ".desktop", launch.name, launch.script.substr(6)));
        else if (launch.script.starts_with("exec:"))
            openExecEntry(id, launch.name, launch.script.substr(5));
        else
            openScriptEntry(id, launch.name, launch.script);
        if (HasFatalFailure()) return;
        const auto noteOfApp = noted(launch.tag);
        ASSERT_TRUE(noteOfApp);
        const pid_t app = noteOfApp->first;
        launched.push_back(app);
        pid_t later = 0;
        if (launch.opensLater) {
            // Each app opens a browser of its own.
            const auto noteOfLater = noted("opened-by-app", launched);
            ASSERT_TRUE(noteOfLater);
            later = noteOfLater->first;
            launched.push_back(later);
            ASSERT_TRUE(test::eventually([&] { return !windowsOf(later).empty(); }));
        }
        ASSERT_TRUE(test::eventually([&] { return !windowsOf(app).empty(); }));

        if (launch.listed.empty()) {
            EXPECT_THAT(listedAs(app), ::testing::IsEmpty());
            continue;
        }
        // Once a wrapper has ended, the process with the app's window stands for the app.
        EXPECT_TRUE(test::eventually([&] { return listedAs(app) == std::vector<std::string>{launch.listed}; }))
            << ::testing::PrintToString(listedAs(app));
        const auto running = this->running(app);
        ASSERT_TRUE(running);
        if (later) {
            EXPECT_THAT(listedAs(later), ::testing::IsEmpty()) << "the browser is no entry's";
        }

        const auto appWindows = windowIds(windowsOf(app));
        windows->asked.clear();
        EXPECT_EQ(workspace->quitObstacle(*running), QuitObstacle::none);
        EXPECT_TRUE(workspace->terminate(*running));
        EXPECT_EQ(windows->asked, appWindows) << "the windows of the app alone";
        EXPECT_TRUE(test::eventually([&] { return stdfs::exists(notes / (std::to_string(app) + ".closed")); }));
        if (later) {
            EXPECT_FALSE(stdfs::exists(notes / (std::to_string(later) + ".closed")));
            EXPECT_FALSE(windowsOf(later).empty()) << "the browser the app opened stays open";
            // Nor is it the app once the app has ended and it is all that is left of the launch.
            EXPECT_TRUE(test::eventually([&] { return ::kill(app, 0) != 0; }));
            EXPECT_THAT(listedAs(later), ::testing::IsEmpty());
        }
    }
}

TEST_F(LinuxWorkspaceWindowManagerTest, ASwitchFindsAndNamesTheAppAWrapperLeftAndLeavesACopyOfASharedProgram) {
    // Home opens "Twice", whose wrapper starts the probe and exits, "Setsid", which setsid starts and leaves, and
    // "Broken", whose launcher fails at once; Work, once Home has opened them twice, lists "Twice", "Setsid" and
    // "Open 1" to quit without asking. "Open 1" and "Open 2" run the probe's own program, and a copy of it runs,
    // started by hand. The launches are watched on a clock that does not move: each ends by what its command does.
    test::SwitchingManager switching;
    auto linuxWorkspace = std::make_shared<LinuxWorkspace>(DesktopEntries({applications}), windows, "/proc",
                                                           std::make_shared<VirtualClock>());
    auto port = std::make_shared<SimProcessPort>();
    linuxWorkspace->installRoute(port->router());
    switching.sim.host.workspace = linuxWorkspace;
    switching.sim.host.processPort = port;
    ASSERT_TRUE(switching.load());
    const std::string open1 = writeEntry("org.example.Open1.desktop", "Open 1", "open-1");
    writeEntry("org.example.Open2.desktop", "Open 2", "open-2");
    const pid_t byHand = startDirectly({QStringLiteral("by-hand")});
    ASSERT_TRUE(test::eventually([&] { return !windowsOf(byHand).empty(); }));
    const stdfs::path script = home.root() / "twice.sh";
    std::ofstream(script) << "#!/bin/sh\n('" << NOOKERY_APP_PROBE << "' twice &)\n";
    stdfs::permissions(script, stdfs::perms::owner_all);
    const std::string twice = writeEntry("org.example.Twice.desktop", "Twice", "");
    std::ofstream(twice) << "[Desktop Entry]\nType=Application\nName=Twice\nExec=" << script.string() << "\n";

    const std::string setsid = (applications / "org.example.Setsid.desktop").string();
    std::ofstream(setsid) << "[Desktop Entry]\nType=Application\nName=Setsid\nExec=setsid '" << NOOKERY_APP_PROBE
                          << "' setsid-app\n";
    const std::string broken = (applications / "org.example.Broken.desktop").string();
    std::ofstream(broken) << "[Desktop Entry]\nType=Application\nName=Broken\nExec=" << failingSystemdRun()
                          << " --user --scope '" << NOOKERY_APP_PROBE << "' never\n";

    auto homeContext = *switching.manager->context(switching.home);
    homeContext.launchApps = {LaunchApp{"org.example.Twice", twice, "Twice"},
                              LaunchApp{"org.example.Setsid", setsid, "Setsid"},
                              LaunchApp{"org.example.Broken", broken, "Broken"}};
    switching.manager->updateContext(homeContext, switching.home);
    switching.switchHome();
    // The probe noted with `tag` once it shows its window and what it was launched through has ended; 0 for none.
    const auto shownAfterItsLauncher = [&](const std::string& tag) -> pid_t {
        const auto note = noted(tag);
        if (!note) return 0;
        launched.push_back(note->first);
        const bool shown =
            test::eventually([&] { return !windowsOf(note->first).empty() && ::kill(note->second, 0) != 0; });
        return shown ? note->first : 0;
    };
    const pid_t app = shownAfterItsLauncher("twice");
    ASSERT_GT(app, 0) << "the wrapper has ended";
    const pid_t setsidApp = shownAfterItsLauncher("setsid-app");
    ASSERT_GT(setsidApp, 0) << "setsid has ended";

    switching.manager->switchToContext(switching.work, ContextManager::SwitchTrigger::manual);
    switching.sim.executor->runUntilIdle();
    switching.switchHome();
    auto workContext = *switching.manager->context(switching.work);
    workContext.disabledApps = {DisabledApp{"org.example.Twice", twice, "Twice", false},
                                DisabledApp{"org.example.Setsid", setsid, "Setsid", false},
                                DisabledApp{"org.example.Open1", open1, "Open 1", false}};
    switching.manager->updateContext(workContext, switching.work);
    switching.manager->switchToContext(switching.work, ContextManager::SwitchTrigger::manual);
    switching.sim.executor->runUntilIdle();

    std::vector<std::string> appLines;
    for (const auto& line : switching.switchingLog())
        for (const char* name : {"Twice", "Open", "Setsid", "Broken"})
            if (line.find(name) != std::string::npos) {
                appLines.push_back(line);
                break;
            }
    const std::string brokenLine =
        "Failed to launch Broken: The application could not be opened: systemd-run ended at once with status 1.";
    EXPECT_THAT(appLines, ElementsAre("Launched Twice on switch to Home <&>.", "Launched Setsid on switch to Home <&>.",
                                      brokenLine, "Skipped launching Twice — already running.",
                                      "Skipped launching Setsid — already running.", brokenLine,
                                      "Quit Twice (silent) on switch to Work.", "Quit Setsid (silent) on switch to Work."));
    EXPECT_TRUE(test::eventually([&] { return stdfs::exists(notes / (std::to_string(app) + ".closed")); }));
    EXPECT_TRUE(test::eventually([&] { return stdfs::exists(notes / (std::to_string(setsidApp) + ".closed")); }));
    EXPECT_FALSE(stdfs::exists(notes / (std::to_string(byHand) + ".closed")));
    EXPECT_FALSE(windowsOf(byHand).empty()) << "the copy started by hand stays open";
}

// Matching processes to entries by the programs they run, with no display server: stand-in processes are copies
// of one shell script run by an interpreter whose installed file carries its version ("python3" is a link to
// "python3.12", a copy of the system's sh), each waiting on its standard input.
class LinuxWorkspaceMatchingTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& folder : {bin, applications, scripts / "a", scripts / "b", scripts / "other"})
            stdfs::create_directories(folder);
        stdfs::copy_file(stdfs::canonical("/bin/sh"), bin / "python3.12");
        stdfs::create_symlink("python3.12", bin / "python3");
        for (const auto& script : {scripts / "a/app.sh", scripts / "b/app.sh", scripts / "other/app.sh"}) {
            std::ofstream(script) << "#!" << (bin / "python3").string() << "\nread line\n";
            stdfs::permissions(script, stdfs::perms::owner_all);
        }
        writeMatchingEntry("stand-in.a", "python3 " + (scripts / "a/app.sh").string());
        writeMatchingEntry("stand-in.b", (scripts / "b/app.sh").string());
    }
    void TearDown() override {
        // Each stand-in ends when its input does.
        for (auto& process : standIns) {
            process->closeWriteChannel();
            process->waitForFinished(5000);
        }
    }

    void writeMatchingEntry(const std::string& id, const std::string& exec) {
        std::ofstream(applications / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec << "\n";
    }

    pid_t startStandIn(const QStringList& command, const std::map<QString, QString>& variables, const QString& folder) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"),
                           QString::fromStdString(bin.string()) + QStringLiteral(":/usr/bin:/bin"));
        for (const auto& [name, value] : variables) environment.insert(name, value);
        auto& process = standIns.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(folder);
        process->start(command.front(), command.mid(1));
        EXPECT_TRUE(process->waitForStarted(test::kHangLimitMs));
        return static_cast<pid_t>(process->processId());
    }

    test::TempHome home;
    stdfs::path bin = home.root() / "bin";
    stdfs::path applications = home.root() / "data/applications";
    stdfs::path scripts = home.root() / "scripts";
    ScopedVariable pathVariable{"PATH", (home.root() / "bin").string() + ":/usr/bin:/bin"};
    ScopedVariable displayVariable{"DISPLAY", ":97"};
    ScopedVariable waylandVariable{"WAYLAND_DISPLAY", "wayland-97"};
    ScopedVariable sessionVariable{"XDG_SESSION_ID", "c97"};
    std::vector<std::unique_ptr<QProcess>> standIns;
};

TEST_F(LinuxWorkspaceMatchingTest, AProcessIsAnEntrysAppByTheScriptItsInterpreterRunsInThisSessionOnly) {
    const QString python = QStringLiteral("python3");
    const QString a = QString::fromStdString((scripts / "a/app.sh").string());
    const QString b = QString::fromStdString((scripts / "b/app.sh").string());
    const QString other = QString::fromStdString((scripts / "other/app.sh").string());
    const QString x = QStringLiteral("DISPLAY"), wayland = QStringLiteral("WAYLAND_DISPLAY");
    const QString session = QStringLiteral("XDG_SESSION_ID");
    struct StandInCase {
        const char* what;
        QStringList command;
        std::map<QString, QString> variables;
        std::optional<std::string> app;
    };
    const std::vector<StandInCase> cases = {
        {"the entry's script, by the interpreter", {python, a}, {{x, QStringLiteral(":97")}}, "stand-in.a"},
        {"the entry's script, by its name in its folder, on the display's screen 0", {python, QStringLiteral("app.sh")},
         {{x, QStringLiteral(":97.0")}}, "stand-in.a"},
        {"another script of the same interpreter", {python, other}, {{x, QStringLiteral(":97")}}, std::nullopt},
        {"the entry's own script, by its first line", {b}, {{x, QStringLiteral(":97")}}, "stand-in.b"},
        {"the entry's script on another X display of this login session", {python, a},
         {{x, QStringLiteral(":98")}, {session, QStringLiteral("c97")}}, std::nullopt},
        {"the entry's script without a display, in this login session", {python, a}, {{session, QStringLiteral("c97")}},
         "stand-in.a"},
        {"the entry's script without a display, in another login session", {python, a},
         {{session, QStringLiteral("c98")}}, std::nullopt},
        {"the entry's script on another Wayland display", {python, a}, {{wayland, QStringLiteral("wayland-98")}},
         std::nullopt},
        {"the entry's script with only a Wayland window", {python, a}, {{wayland, QStringLiteral("wayland-97")}},
         "stand-in.a"},
    };
    std::vector<pid_t> pids;
    const QString folder = QString::fromStdString((scripts / "a").string());
    for (const auto& standIn : cases) pids.push_back(startStandIn(standIn.command, standIn.variables, folder));

    LinuxWorkspace workspace(DesktopEntries({applications}), std::make_shared<NoSessionWindows>());
    std::map<pid_t, std::string> listed;
    for (const auto& app : workspace.runningApplications())
        listed[app.processIdentifier] = app.bundleIdentifier.value_or("");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto found = listed.find(pids[i]);
        EXPECT_EQ(found == listed.end() ? std::nullopt : std::optional<std::string>(found->second), cases[i].app)
            << cases[i].what;
    }
}

// A launcher starts the program it is given and is nothing of the app: an entry's program is the one its
// launchers, with their options, variables and the values of their options, are given. Where no word names it, the
// entry tells no copy by its program. Each copy here is started by hand, as a program the user runs.
TEST_F(LinuxWorkspaceMatchingTest, AnEntrysProgramIsTheOneItsLaunchersAreGiven) {
    // Launchers this machine may not have: only their names and arguments count here.
    for (const char* launcher : {"systemd-run", "flatpak"}) stdfs::copy_file(stdfs::canonical("/bin/true"), bin / launcher);
    struct ThroughCase {
        const char* what;
        std::string exec;  // "{S}" stands for the entry's own script
        bool matched;
    };
    const std::vector<ThroughCase> cases = {
        {"setsid with its options", "setsid -f -w python3 {S}", true},
        {"nohup, of the script itself", "nohup {S}", true},
        {"env with options and variables of its own", "env -i -u HOME A=1 B=2 python3 {S}", true},
        {"systemd-run with options and their values", "systemd-run --user --scope -p CPUWeight=20 --unit app python3 {S}",
         true},
        {"one launcher through another", "nice -n 5 setsid python3 {S}", true},
        {"a shell's one plain command", "sh -c \"exec python3 {S} --flag\"", true},
        {"a shell's several commands", "sh -c \"python3 {S}; true\"", false},
        {"env splitting a command line of its own", "env -S \"python3 {S}\"", false},
        {"a flatpak's app, which is none of this machine's programs", "flatpak run {S}", false},
        {"setsid with nothing to run", "setsid -f", false},
    };
    stdfs::create_directories(scripts / "through");
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const stdfs::path script = scripts / "through" / ("app" + std::to_string(i) + ".sh");
        stdfs::copy_file(scripts / "a/app.sh", script);
        std::string exec = cases[i].exec;
        if (const auto at = exec.find("{S}"); at != std::string::npos) exec.replace(at, 3, script.string());
        writeMatchingEntry("through." + std::to_string(i), exec);
        pids.push_back(startStandIn({QStringLiteral("python3"), QString::fromStdString(script.string())},
                                    {{QStringLiteral("DISPLAY"), QStringLiteral(":97")}},
                                    QString::fromStdString((scripts / "through").string())));
    }

    LinuxWorkspace workspace(DesktopEntries({applications}), std::make_shared<NoSessionWindows>());
    std::map<pid_t, std::string> listed;
    for (const auto& app : workspace.runningApplications()) listed[app.processIdentifier] = app.bundleIdentifier.value_or("");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto found = listed.find(pids[i]);
        EXPECT_EQ(found == listed.end() ? std::nullopt : std::optional<std::string>(found->second),
                  cases[i].matched ? std::optional<std::string>("through." + std::to_string(i)) : std::nullopt)
            << cases[i].what;
    }
}

}  // namespace
}  // namespace nookery
