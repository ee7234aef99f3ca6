// The applications of a session with many desktop entries. A session of 10,000 generated entries (two
// "applications" folders, a tenth of them in the system's) is measured against one of 8 entries, built beside it
// in the same process: every measured round is paired with the reference round run right after it, and the
// figure is the median of the per-pair ratios with their range (bench/PairedRatios.h). Absolute medians are given
// too, as the goals are absolute. Measured, in wall-clock milliseconds of main-thread work:
//   chooser open   the Apps tab's chooser built, shown and drawn (offscreen), as "+" opens it;
//   app phase      a switch's app phase as the program runs it (AppsPhase over the session's workspace, on the
//                  Qt executor): its quit turn, for a context that quits 16 apps that are not running, and its
//                  launch turn, which opens 16 apps; each turn is one slice of the main queue, and the app phase
//                  is the two together. The main thread's own CPU time is given beside it, as a loaded machine
//                  stretches the wall clock with other work. The launches themselves (each entry's program,
//                  the session's copy of /bin/true, started through GIO's launcher) run on the global queue: the
//                  time until all are reported in the log (16; the session of 8 entries opens its 8) is given
//                  apart, as it is no main-thread work;
//   quit turn, 16 running   the quit turn of a context whose 16 apps to quit run (16 more entries, each app
//                  with a window of a stand-in window list whose close requests go nowhere), among every process
//                  of the machine;
// each with the entries' icons all in the installed icon theme, and all unresolved (a name no theme has). The
// first app phase is given apart (3 s after the first index, as the index thread then prepares the matching of
// processes); the index itself is built on its own thread and timed there.
//
// Each session's apps run copies of /bin/true and /bin/sleep of its own, so that no other process of the machine
// (the other session's, the user's own "sleep") is one of its apps, and the bench never ends another process. Every
// app phase and quit turn starts with none of them running: the launches of the round before may still be on their
// way out when their reports are in, and one that is taken for a running app makes a round skip its launch and
// measure something else. A round that falls short (a launch skipped or failed, an app to quit that does not come
// up) ends the benchmark with its reason: it enters no median.
//
//   bench_apps [rounds (default 7)] [entries (default 10000)]      (QT_QPA_PLATFORM=offscreen)

#include "PairedRatios.h"
#include "engine/AppsPhase.h"
#include "engine/ContextStore.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/SessionWindows.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimulatedHost.h"
#include "tabs/TabSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nookery;
namespace stdfs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// One window for each process it is given, each of which can be asked to close; the request is noted and goes
// nowhere. Given none, there are no windows and none can be asked.
class AppsBenchWindows final : public SessionWindows {
public:
    bool canRequestClose() const override { return !owners.empty(); }
    std::vector<Window> topLevelWindows() const override {
        std::vector<Window> windows;
        for (const pid_t owner : owners)
            windows.push_back(Window{static_cast<std::uint32_t>(owner), owner, "bench", "Bench"});
        return windows;
    }
    bool requestClose(std::uint32_t) override { return true; }

    std::vector<pid_t> owners;
};

// The store the app phase reports to: it counts the launches reported and keeps the lines of those that did not
// happen.
class AppsBenchStore final : public ContextStore, public std::enable_shared_from_this<AppsBenchStore> {
public:
    std::optional<ContextProfile> context(const std::optional<UUID>&) const override { return std::nullopt; }
    std::optional<UUID> activeID() const override { return std::nullopt; }
    void updateContext(const std::optional<ContextProfile>&, const std::optional<UUID>&) override {}
    void saveContexts() override {}
    void addLog(std::string message) override {
        if (message.starts_with("Launched ")) ++launched;
        else if (message.starts_with("Failed") || message.starts_with("Skipped")) notLaunched.push_back(message);
    }
    std::weak_ptr<ContextStore> weakStore() override { return weak_from_this(); }

    // Main thread: launches report there.
    int launched = 0;
    std::vector<std::string> notLaunched;
    int reported() const { return launched + static_cast<int>(notLaunched.size()); }
};

// The processes that run a program under `root` (the bench's own copies), found by their executable.
std::vector<pid_t> appsBenchProcessesUnder(const stdfs::path& root) {
    std::vector<pid_t> found;
    const std::string prefix = root.string() + "/";
    std::error_code ec;
    for (stdfs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        const std::string executable = stdfs::read_symlink(it->path() / "exe", linkError).string();
        if (!linkError && executable.starts_with(prefix)) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Where the bench keeps its sessions; set once in main.
stdfs::path appsBenchBase;

// Ends the benchmark with `reason`: the processes of its own programs are ended (by their identifiers) and its
// folders removed; no figure is printed.
[[noreturn]] void appsBenchStop(const std::string& reason) {
    std::fprintf(stderr, "bench_apps: stopped: %s\n", reason.c_str());
    for (const pid_t pid : appsBenchProcessesUnder(appsBenchBase)) ::kill(pid, SIGKILL);
    std::error_code ec;
    stdfs::remove_all(appsBenchBase, ec);
    std::exit(1);
}

// The main thread's CPU time, in milliseconds.
double appsBenchThreadCPU() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

enum class AppsBenchIcons { theme, unresolved };

struct AppsBenchPhase {
    double quitTurn = 0;
    double launchTurn = 0;
    double cpu = 0;
    double launchesReported = 0;
    double mainThread() const { return quitTurn + launchTurn; }
};

// A temporary session: its data folders with `count` entries, and the host of the program over them.
struct AppsBenchSession {
    stdfs::path root;
    std::vector<stdfs::path> folders;
    std::shared_ptr<Host> host;
    std::shared_ptr<AppsBenchStore> store = std::make_shared<AppsBenchStore>();
    std::unique_ptr<AppsPhase> phase;
    std::shared_ptr<AppsBenchWindows> windows = std::make_shared<AppsBenchWindows>();
    ContextProfile context = ContextProfile::make("Bench", "briefcase");
    stdfs::path appTrue = root / "bin/bench-true";
    stdfs::path appSleep = root / "bin/bench-sleep";

    AppsBenchSession(const stdfs::path& base, int count, AppsBenchIcons icons,
                     const std::shared_ptr<Executor>& executor)
        : root(base) {
        folders = {root / "home/applications", root / "system/applications"};
        // The session's own programs: no process but its apps runs them.
        stdfs::create_directories(root / "bin");
        stdfs::copy_file("/bin/true", appTrue);
        stdfs::copy_file("/bin/sleep", appSleep);
        // Names of icons the installed themes have (hicolor's and Adwaita's), or of none.
        const char* themeIcons[] = {"folder", "text-x-generic", "user-home", "edit-copy", "document-open"};
        for (int i = 0; i < count; ++i) {
            const stdfs::path folder = folders[i % 10 == 0 ? 1 : 0] / ("group" + std::to_string(i % 20));
            stdfs::create_directories(folder);
            const std::string icon = icons == AppsBenchIcons::theme ? themeIcons[i % 5]
                                                                    : "no-such-icon-" + std::to_string(i);
            std::ofstream(folder / ("org.example.App" + std::to_string(i) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Application " << i << "\nComment=Generated\nIcon="
                << icon << "\nExec=" << appTrue.string() << " %U\nCategories=Utility;\n";
        }
        // The context opens the first 16 entries and quits 16 more, which run until they are ended once
        // quitRunning has opened them.
        for (int i = 0; i < 16; ++i) {
            std::ofstream(folders[0] / ("org.example.Quit" + std::to_string(i) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Quit " << i << "\nExec=" << appSleep.string() << " 3600\n";
            context.disabledApps.push_back(
                DisabledApp{"org.example.Quit" + std::to_string(i), "", "Quit " + std::to_string(i), false});
            if (i >= count) continue;
            const std::string id = "group" + std::to_string(i % 20) + "-org.example.App" + std::to_string(i);
            context.launchApps.push_back(LaunchApp{id, "", "Application " + std::to_string(i)});
        }
        stdfs::create_directories(root / "host");
        use();
        host = makeSimulatedHost(root / "host", executor);
        DesktopEntries entries(folders);
        auto workspace = std::make_shared<LinuxWorkspace>(entries, windows);
        entries.keepIndexedInBackground();
        auto processes = std::make_shared<LinuxProcessPort>();
        workspace->installRoute(processes->router());
        host->workspace = workspace;
        host->processPort = processes;
        phase = std::make_unique<AppsPhase>(*host, *store);
    }

    // The session's folders are the environment's, as the chooser's icon lookup reads them.
    void use() const {
        setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    }

    // Waits until none of the session's apps runs: the launches of the phase before may still be on their way out.
    void waitUntilNothingRuns() const {
        const auto hangLimit = SteadyClock::now() + std::chrono::seconds(30);
        while (!appsBenchProcessesUnder(root).empty()) {
            if (SteadyClock::now() > hangLimit)
                appsBenchStop(std::to_string(appsBenchProcessesUnder(root).size()) +
                              " process(es) of the apps of " + root.string() +
                              " still running 30 s after the phase before");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    AppsBenchPhase appPhase() {
        waitUntilNothingRuns();
        AppsBenchPhase measured;
        store->launched = 0;
        store->notLaunched.clear();
        const double cpuStart = appsBenchThreadCPU();
        const auto start = SteadyClock::now();
        (void)phase->quitDisabledApps(context);
        measured.quitTurn = bench::millisecondsSince(start);
        const auto launchStart = SteadyClock::now();
        phase->launchContextApps(context);
        measured.launchTurn = bench::millisecondsSince(launchStart);
        measured.cpu = appsBenchThreadCPU() - cpuStart;
        // The launches report on later turns of the main queue.
        const auto hangLimit = start + std::chrono::seconds(120);
        const int expected = static_cast<int>(context.launchApps.size());
        while (store->reported() < expected && SteadyClock::now() < hangLimit)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        measured.launchesReported = bench::millisecondsSince(start);
        if (store->launched < expected) {
            std::string reason = "a round of " + root.string() + " fell short: " + std::to_string(store->launched) +
                                 " of " + std::to_string(expected) + " launches reported";
            for (const auto& line : store->notLaunched) reason += "; " + line;
            if (store->reported() < expected) reason += "; the others did not report within 120 s";
            appsBenchStop(reason);
        }
        return measured;
    }

    // The processes of the apps to quit that run now.
    std::vector<pid_t> runningToQuit() const {
        std::set<std::string> quitting;
        for (const auto& app : context.disabledApps) quitting.insert(app.bundleID);
        std::vector<pid_t> running;
        for (const auto& app : host->workspace->runningApplications())
            if (app.bundleIdentifier && quitting.count(*app.bundleIdentifier)) running.push_back(app.processIdentifier);
        return running;
    }

    // The quit turn with the apps to quit running, each with a window; they are ended after (by their own ids).
    double quitRunning() {
        waitUntilNothingRuns();
        for (const auto& app : context.disabledApps)
            if (auto path = host->workspace->urlForApplication(app.bundleID))
                (void)host->processPort->run("/usr/bin/open", {"-gj", *path});
        const auto hangLimit = SteadyClock::now() + std::chrono::seconds(30);
        while ((windows->owners = runningToQuit()).size() < context.disabledApps.size() &&
               SteadyClock::now() < hangLimit) {
        }
        if (windows->owners.size() < context.disabledApps.size())
            appsBenchStop("a round of " + root.string() + " fell short: only " +
                          std::to_string(windows->owners.size()) + " of " +
                          std::to_string(context.disabledApps.size()) + " apps to quit came up within 30 s");
        const auto start = SteadyClock::now();
        (void)phase->quitDisabledApps(context);
        const double turn = bench::millisecondsSince(start);
        for (const pid_t pid : windows->owners) ::kill(pid, SIGTERM);
        windows->owners.clear();
        while (!runningToQuit().empty() && SteadyClock::now() < hangLimit) {
        }
        return turn;
    }

    double chooserOpen() {
        const ApplicationChooser chooser = installedApplicationsChooser(host->workspace);
        double drawn = 0;
        const auto start = SteadyClock::now();
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            (void)dialog->grab();
            drawn = bench::millisecondsSince(start);
            dialog->reject();
        });
        chooser(nullptr);
        return drawn;
    }
};

void appsBenchReport(const char* what, const std::vector<double>& measured, const std::vector<double>& reference) {
    std::printf("  %-26s %8.1f ms (8 entries: %6.1f ms)  paired %s\n", what, bench::median(measured),
                bench::median(reference), bench::pairedRatios(measured, reference).text().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int count = argc > 2 ? std::max(8, std::atoi(argv[2])) : 10000;
    stdfs::create_directories(stdfs::temp_directory_path() / ("nookery-bench-apps-" + std::to_string(::getpid())));
    // As the processes' executables name it, links resolved.
    const stdfs::path base =
        stdfs::canonical(stdfs::temp_directory_path() / ("nookery-bench-apps-" + std::to_string(::getpid())));
    appsBenchBase = base;
    const auto executor = std::make_shared<QtExecutor>();

    for (const auto icons : {AppsBenchIcons::theme, AppsBenchIcons::unresolved}) {
        const char* kind = icons == AppsBenchIcons::theme ? "theme icons" : "unresolved icons";
        {
            AppsBenchSession many(base / "many", count, icons, executor);
            AppsBenchSession few(base / "few", 8, icons, executor);

            auto indexStart = SteadyClock::now();
            DesktopEntries(many.folders).indexedEntries();  // waits for the index thread's first index
            const double index = bench::millisecondsSince(indexStart);
            // The index thread goes on to prepare the workspace's matching of processes; a switch comes later.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            many.use();
            const AppsBenchPhase first = many.appPhase();

            few.use();
            few.appPhase();

            std::vector<double> chooserMany, chooserFew, phaseMany, phaseFew, cpuMany, cpuFew, launchesMany,
                launchesFew, quitMany, quitFew;
            double longest = std::max(first.quitTurn, first.launchTurn);
            for (int round = 0; round < rounds; ++round) {
                many.use();
                chooserMany.push_back(many.chooserOpen());
                const AppsBenchPhase measured = many.appPhase();
                few.use();
                chooserFew.push_back(few.chooserOpen());
                const AppsBenchPhase reference = few.appPhase();
                phaseMany.push_back(measured.mainThread());
                cpuMany.push_back(measured.cpu);
                launchesMany.push_back(measured.launchesReported);
                phaseFew.push_back(reference.mainThread());
                cpuFew.push_back(reference.cpu);
                launchesFew.push_back(reference.launchesReported);
                many.use();
                quitMany.push_back(many.quitRunning());
                few.use();
                quitFew.push_back(few.quitRunning());
                longest = std::max(
                    {longest, chooserMany.back(), measured.quitTurn, measured.launchTurn, quitMany.back()});
            }
            std::printf("%d entries, %s (%d rounds):\n", count, kind, rounds);
            std::printf("  %-26s %8.1f ms (own thread)\n", "index built", index);
            std::printf("  %-26s %8.1f ms (3 s after the index; quit turn %.1f ms, launch turn %.1f ms)\n",
                        "first app phase", first.mainThread(), first.quitTurn, first.launchTurn);
            appsBenchReport("chooser open", chooserMany, chooserFew);
            appsBenchReport("app phase (main thread)", phaseMany, phaseFew);
            appsBenchReport("  its main-thread CPU", cpuMany, cpuFew);
            appsBenchReport("all launches reported", launchesMany, launchesFew);
            appsBenchReport("quit turn, 16 running", quitMany, quitFew);
            std::printf("  %-26s %8.1f ms\n", "longest main-thread slice", longest);
            std::fflush(stdout);
        }
        std::error_code ec;
        stdfs::remove_all(base, ec);
    }
    return 0;
}
