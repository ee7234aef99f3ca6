// The memory and the main thread through a switch to a context whose captured dock settings hold one setting of a
// list of a million elements (a 5 MB data file), or as many settings of 1 KB as asked for (10,000: a 10 MB data
// file), with GNOME's dock behind the Dock domain. Each round is a child
// process of its own: the context manager on the program's executor (Qt's event loop and thread pool), the simulated
// machine with GNOME's dock put in, whose settings are GLib's keyfile backend in a temporary home with the dock
// extension's schema compiled beside the machine's. Its resident size is sampled every 2 ms from another thread, and a
// timer on the main thread every 5 ms measures the longest time the main thread was kept from it, the drift check
// the program runs when it comes to the front included (once, half a second after the switch). The reference of
// each round is the same process once the data is loaded, before the switch; the figure is the median of the
// per-round ratios of the size 20 s after the switch ended to it (bench/PairedRatios.h). The goals are absolute: 20 s
// after, within 20 MB of before, and no main-thread slice over 100 ms; the medians of the peak, the size 3 s after
// and the switch's time are given too.
//
//   bench/docksettings/run [rounds (default 3)] [elements (default 1000000)] [settings of 1 KB (default 0)]
//   bench_docksettings --switch <elements> <settings>  (a child: prints "before peak after3 after20 slice
//                                                       milliseconds", sizes in kB, times in ms)

#include "BenchHome.h"
#include "ChildOutput.h"
#include "PairedRatios.h"
#include "ResidentSize.h"
#include "engine/ContextManager.h"
#include "engine/DockPersistentApps.h"
#include "foundation/Memory.h"
#include "foundation/Paths.h"
#include "model/AppData.h"
#include "platform/Host.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/GioSettings.h"
#include "platform/linux/GnomeDock.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimulatedHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nookery;
namespace stdfs = std::filesystem;

constexpr double kGoalMB = 20;
constexpr double kGoalSliceMs = 100;

using bench::PeakSampler;
using bench::residentKB;

// Two contexts: "Plain", active, and "Docked", with a captured Dock of one favourite whose dock settings hold the
// shortcut list of `elements` elements and `settings` more settings of 1 KB each.
UUID layOut(int elements, int settings) {
    const auto archive = DockPersistentApps::encode(
        {DockPersistentApps::tile(URL::fileURL("/usr/share/applications/org.gnome.Terminal.desktop"))});
    if (!archive) std::abort();
    std::string shortcuts = "[";
    for (int i = 0; i < elements; ++i) shortcuts += i == 0 ? "'a'" : ", 'a'";
    shortcuts += "]";

    AppData data;
    data.contexts.push_back(ContextProfile::make("Plain", "house"));
    ContextProfile docked = ContextProfile::make("Docked", "briefcase");
    docked.dockConfig.pinnedApps = *archive;
    docked.dockConfig.size = 48;
    SharedSettings::Map captured{{"shortcut", shortcuts}, {"dash-max-icon-size", "48"}};
    for (int i = 0; i < settings; ++i) captured["forked-setting-" + std::to_string(i)] = "'" + std::string(1022, 'k') + "'";
    docked.dockConfig.desktopSettings = std::move(captured);
    data.contexts.push_back(std::move(docked));
    data.activeContextID = data.contexts.front().id;
    stdfs::create_directories(paths::dataFile()->parent_path());
    std::ofstream(*paths::dataFile(), std::ios::binary | std::ios::trunc) << encodeAppData(data);
    return data.contexts.back().id;
}

// The dock extension's schema compiled into a folder of the home; none when it cannot be.
std::optional<stdfs::path> compiledDockSchema(const stdfs::path& home) {
    const stdfs::path folder = home / "schemas";
    stdfs::create_directories(folder);
    std::error_code failed;
    stdfs::copy_file(NOOKERY_DOCK_SCHEMA, folder / stdfs::path(NOOKERY_DOCK_SCHEMA).filename(), failed);
    if (failed) return std::nullopt;
    LinuxProcessPort processes;
    const auto compiled = processes.run("/usr/bin/glib-compile-schemas", {folder.string()});
    if (!compiled.ok() || compiled.value() != 0) return std::nullopt;
    return folder;
}

// The child: loads, switches once, and prints its figures.
int runSwitch(int argc, char** argv, int elements, int settings) {
    returnLargeBlocksWhenFreed();  // as the program does
    bench::BenchHome home("docksettings");
    const UUID docked = layOut(elements, settings);
    const auto schemas = compiledDockSchema(home.root());
    if (!schemas) return 1;
    stdfs::create_directories(home.root() / "settings");
    QCoreApplication app(argc, argv);
    auto executor = std::make_shared<QtExecutor>();
    auto host = makeSimulatedHost(*paths::hostRoot(), executor);
    auto gnome = GnomeDock::open(GioSettings::keyfile(home.root() / "settings" / "keyfile", *schemas),
                                 std::make_shared<DesktopEntries>());
    if (!gnome || !(*gnome)->hasDockSettings()) return 1;
    host->dockPreferences = *gnome;
    auto manager = ContextManager::create(*host);

    long before = 0, after3 = 0, after20 = 0;
    double milliseconds = 0, longestSlice = 0;
    std::unique_ptr<PeakSampler> sampler;
    std::chrono::steady_clock::time_point started;

    // The longest the main thread kept a 5 ms timer waiting, beyond its 5 ms.
    QTimer probe;
    QElapsedTimer sinceTick;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestSlice = std::max(longestSlice, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 5);
        sinceTick.restart();
    });

    Subscription answers = manager->observeSwitchRequests([&](const SwitchRequestEvent& event) {
        if (event.kind != SwitchRequestEvent::Kind::finished) return;
        milliseconds = bench::millisecondsSince(started);
        // The drift check the program runs on the main thread when it comes to the front, as a user who opens it
        // after the switch makes it do.
        QTimer::singleShot(500, [&] { manager->checkForDrift(); });
        QTimer::singleShot(3000, [&] { after3 = residentKB(); });
        QTimer::singleShot(20000, [&] {
            after20 = residentKB();
            QCoreApplication::quit();
        });
    });
    Subscription ready = manager->isLoaded.subscribeOn(executor->main(), [&](const bool& isLoaded) {
        if (!isLoaded) return;
        // Once the start's work has settled: what the program holds with the contexts loaded.
        QTimer::singleShot(2000, [&] {
            before = residentKB();
            sampler = std::make_unique<PeakSampler>();
            sinceTick.start();
            probe.start(5);
            started = std::chrono::steady_clock::now();
            manager->switchToContext(docked, ContextManager::SwitchTrigger::manual);
        });
    });
    app.exec();
    probe.stop();
    const long peak = sampler ? sampler->stopNow() : -1;
    answers.cancel();
    ready.cancel();
    manager.reset();
    std::printf("%ld %ld %ld %ld %.1f %.0f\n", before, peak, after3, after20, longestSlice, milliseconds);
    return 0;
}

struct SwitchRound {
    double before = 0, peak = 0, after3 = 0, after20 = 0, slice = 0, milliseconds = 0;
};

SwitchRound childRound(const char* self, int elements, int settings) {
    SwitchRound round;
    const auto text = bench::childOutput(self, {"--switch", std::to_string(elements), std::to_string(settings)});
    if (!text || std::sscanf(text->c_str(), "%lf %lf %lf %lf %lf %lf", &round.before, &round.peak, &round.after3,
                             &round.after20, &round.slice, &round.milliseconds) != 6)
        return SwitchRound{};
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--switch")
        return runSwitch(argc, argv, std::max(1, std::atoi(argv[2])), std::max(0, std::atoi(argv[3])));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int elements = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000000;
    const int settings = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;

    std::printf("%d rounds: one switch to a context whose dock setting is a list of %d elements, with %d more settings "
                "of 1 KB, under GNOME's dock\n",
                rounds, elements, settings);
    std::vector<double> before, peak, after3, after20, slice, milliseconds;
    for (int r = 0; r < rounds; ++r) {
        const SwitchRound round = childRound(argv[0], elements, settings);
        if (round.before <= 0 || round.peak <= 0) {
            std::fprintf(stderr, "round %d: the child gave no figures\n", r + 1);
            return 1;
        }
        std::printf("  round %d: before %.1f MB, peak %.1f MB, 3 s after %.1f MB, 20 s after %.1f MB, longest "
                    "main-thread slice %.0f ms, switch %.2f s\n",
                    r + 1, round.before / 1024, round.peak / 1024, round.after3 / 1024, round.after20 / 1024,
                    round.slice, round.milliseconds / 1000);
        std::fflush(stdout);
        before.push_back(round.before);
        peak.push_back(round.peak);
        after3.push_back(round.after3);
        after20.push_back(round.after20);
        slice.push_back(round.slice);
        milliseconds.push_back(round.milliseconds);
    }
    std::vector<double> grown;
    for (size_t i = 0; i < before.size(); ++i) grown.push_back((after20[i] - before[i]) / 1024);
    const double grownMB = bench::median(grown);
    const double sliceMs = *std::max_element(slice.begin(), slice.end());
    std::printf("\nresident size 20 s after the switch, against the same process before it: %s\n",
                bench::pairedRatios(after20, before).text().c_str());
    std::printf("medians: before %.1f MB, peak %.1f MB, 3 s after %.1f MB, 20 s after %.1f MB (%+.1f MB; goal: within "
                "%.0f MB, %s); switch %.2f s\n",
                bench::median(before) / 1024, bench::median(peak) / 1024, bench::median(after3) / 1024,
                bench::median(after20) / 1024, grownMB, kGoalMB, std::abs(grownMB) <= kGoalMB ? "met" : "NOT met",
                bench::median(milliseconds) / 1000);
    std::printf("longest main-thread slice of all rounds: %.0f ms (goal: under %.0f ms, %s)\n", sliceMs, kGoalSliceMs,
                sliceMs < kGoalSliceMs ? "met" : "NOT met");
    return 0;
}
