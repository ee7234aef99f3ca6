// The applications of a session with many desktop entries. A session of 10,000 generated entries (two
// "applications" folders, a tenth of them in the system's) is measured against one of 8 entries, built beside it
// in the same process: every measured round is paired with the reference round run right after it, and the
// figure is the median of the per-pair ratios with their range (bench/PairedRatios.h). Absolute medians are given
// too, as the goals are absolute. Measured, each in wall-clock milliseconds of main-thread work:
//   chooser open   the Apps tab's chooser built, shown and drawn (offscreen), as "+" opens it;
//   app phase      the workspace calls of a switch's app phase that opens 16 apps: the running apps listed,
//                  each app's entry found and opened through the "/usr/bin/open -gj" route (which starts the
//                  entry's program, /bin/true), the running apps listed again;
// each with the entries' icons all in the installed icon theme, and all unresolved (a name no theme has). The
// first app phase is given apart (3 s after the first index, as the index thread then prepares the matching of
// processes); the index itself is built on its own thread and timed there.
//
//   bench_apps [rounds (default 7)] [entries (default 10000)]      (QT_QPA_PLATFORM=offscreen)

#include "PairedRatios.h"
#include "platform/ProcessPort.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/SessionWindows.h"
#include "tabs/TabSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nookery;
namespace stdfs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

class AppsBenchNoWindows final : public SessionWindows {
public:
    bool canRequestClose() const override { return false; }
    std::vector<Window> topLevelWindows() const override { return {}; }
    bool requestClose(std::uint32_t) override { return false; }
};

enum class AppsBenchIcons { theme, unresolved };

// A temporary session: its data folders with `count` entries, and the workspace over them.
struct AppsBenchSession {
    stdfs::path root;
    std::vector<stdfs::path> folders;
    std::shared_ptr<LinuxWorkspace> workspace;
    ProcessRouter router;
    std::vector<std::string> opened;

    AppsBenchSession(const stdfs::path& base, int count, AppsBenchIcons icons) : root(base) {
        folders = {root / "home/applications", root / "system/applications"};
        // Names of icons the installed themes have (hicolor's and Adwaita's), or of none.
        const char* themeIcons[] = {"folder", "text-x-generic", "user-home", "edit-copy", "document-open"};
        for (int i = 0; i < count; ++i) {
            const stdfs::path folder = folders[i % 10 == 0 ? 1 : 0] / ("group" + std::to_string(i % 20));
            stdfs::create_directories(folder);
            const std::string icon = icons == AppsBenchIcons::theme ? themeIcons[i % 5]
                                                                    : "no-such-icon-" + std::to_string(i);
            std::ofstream(folder / ("org.example.App" + std::to_string(i) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Application " << i << "\nComment=Generated\nIcon="
                << icon << "\nExec=/bin/true %U\nCategories=Utility;\n";
        }
        for (int i = 0; i < 16 && i < count; ++i) opened.push_back("group" + std::to_string(i % 20) + "-org.example.App" + std::to_string(i));
        use();
        DesktopEntries entries(folders);
        workspace = std::make_shared<LinuxWorkspace>(entries, std::make_shared<AppsBenchNoWindows>());
        entries.keepIndexedInBackground();
        workspace->installRoute(router);
    }

    // The session's folders are the environment's, as the chooser's icon lookup reads them.
    void use() const {
        setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    }

    double appPhase() {
        const auto start = SteadyClock::now();
        auto running = workspace->runningApplications();
        for (const auto& id : opened) {
            const auto path = workspace->urlForApplication(id);
            if (!path || !workspace->isApplicationPath(*path)) std::fprintf(stderr, "bench_apps: %s not found\n", id.c_str());
            else router.route("/usr/bin/open", {"-gj", *path});
        }
        running = workspace->runningApplications();
        return bench::millisecondsSince(start);
    }

    double chooserOpen() {
        const ApplicationChooser chooser = installedApplicationsChooser(workspace);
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
    std::printf("  %-24s %8.1f ms (8 entries: %6.1f ms)  paired %s\n", what, bench::median(measured),
                bench::median(reference), bench::pairedRatios(measured, reference).text().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int count = argc > 2 ? std::max(8, std::atoi(argv[2])) : 10000;
    const stdfs::path base = stdfs::temp_directory_path() / ("nookery-bench-apps-" + std::to_string(::getpid()));

    for (const auto icons : {AppsBenchIcons::theme, AppsBenchIcons::unresolved}) {
        const char* kind = icons == AppsBenchIcons::theme ? "theme icons" : "unresolved icons";
        AppsBenchSession many(base / "many", count, icons);
        AppsBenchSession few(base / "few", 8, icons);

        auto indexStart = SteadyClock::now();
        DesktopEntries(many.folders).indexedEntries();  // waits for the index thread's first index
        const double index = bench::millisecondsSince(indexStart);
        // The index thread goes on to prepare the workspace's matching of processes; a switch comes later.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        many.use();
        const double firstPhase = many.appPhase();

        few.use();
        few.appPhase();

        std::vector<double> chooserMany, chooserFew, phaseMany, phaseFew;
        double longest = firstPhase;
        for (int round = 0; round < rounds; ++round) {
            many.use();
            chooserMany.push_back(many.chooserOpen());
            phaseMany.push_back(many.appPhase());
            few.use();
            chooserFew.push_back(few.chooserOpen());
            phaseFew.push_back(few.appPhase());
            longest = std::max({longest, chooserMany.back(), phaseMany.back()});
        }
        std::printf("%d entries, %s (%d rounds):\n", count, kind, rounds);
        std::printf("  %-24s %8.1f ms (own thread)\n", "index built", index);
        std::printf("  %-24s %8.1f ms (3 s after the index)\n", "first app phase", firstPhase);
        appsBenchReport("chooser open", chooserMany, chooserFew);
        appsBenchReport("app phase", phaseMany, phaseFew);
        std::printf("  %-24s %8.1f ms\n", "longest main-thread slice", longest);
        std::fflush(stdout);
        std::error_code ec;
        stdfs::remove_all(base, ec);
    }
    return 0;
}
