// The memory of the engine through bursts of switch requests with many contexts: 300 requests in 30 batches of
// 10, as ten `nookery switch` commands started at once, then the next ten once all ten have their answer. Each
// round is a child process of its own: the context manager on the program's executor (Qt's event loop and thread
// pool) and the simulated machine, in a temporary home holding a data file of 10,000 contexts and a Desktop of 40
// items. Each context has a wallpaper, two rules and 25 kept Desktop names (a 14 MB file); with "docks", each has a
// captured Dock of 15 apps too (a 64 MB file). Its resident size is sampled every 2 ms from another thread. Each
// request is looked up among the saved contexts first, as the program does with the context a command names. The
// reference of each round is the same process once the data is loaded, before the first request; the figure is the
// median of the per-round ratios of the peak through the burst to it (bench/PairedRatios.h). The goal is absolute:
// a peak under 150 MB; the medians of the loaded size, the peak, the size 5 s after the last answer and the time
// the burst took are given too.
//
//   bench/switches/run [rounds (default 5)] [contexts (default 10000)] [docks]
//   bench_switches --burst <contexts> [docks]  (a child: prints "loaded peak after milliseconds", sizes in kB)

#include "BenchHome.h"
#include "ChildOutput.h"
#include "PairedRatios.h"
#include "ResidentSize.h"
#include "engine/ContextManager.h"
#include "engine/DockPersistentApps.h"
#include "foundation/Memory.h"
#include "foundation/Paths.h"
#include "intents/AppIntents.h"
#include "model/AppData.h"
#include "platform/Host.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimulatedHost.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace nookery;
namespace stdfs = std::filesystem;

constexpr int kBatches = 30;
constexpr int kBatchSize = 10;
constexpr int kDesktopItems = 40;
constexpr double kGoalMB = 150;

using bench::PeakSampler;
using bench::residentKB;

// `count` contexts, the first active, each with a captured Dock when `docks`, and a Desktop of items each
// context keeps a part of.
void layOut(const stdfs::path& home, int count, bool docks) {
    DockPersistentApps::TileList tiles;
    for (int i = 0; i < 15; ++i)
        tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/Application " + std::to_string(i) + ".app")));
    const auto archive = DockPersistentApps::encode(tiles);
    if (!archive) std::abort();

    AppData data;
    for (int i = 0; i < count; ++i) {
        ContextProfile c = ContextProfile::make("Context " + std::to_string(i + 1), "briefcase");
        c.wallpaperPaths["Built-in Retina Display-1512.0x982.0"] =
            URL::fileURL("/Users/me/Pictures/Wallpapers/Picture " + std::to_string(i) + ".heic");
        if (docks) c.dockConfig.pinnedApps = *archive;
        c.automationRules = {
            AutomationRule{UUID::random(), {TimePredicate{UUID::random(), "09:00", std::set<std::int64_t>{2, 3, 4, 5, 6}}}},
            AutomationRule{UUID::random(), {WiFiPredicate{UUID::random(), "Home Wi-Fi"}}}};
        for (int j = 0; j < 25; ++j)
            c.desktopFileRules.fileNames.push_back("Document " + std::to_string((i + j) % kDesktopItems) + ".pdf");
        c.hotkeySlot = i < 9 ? std::optional<std::int64_t>(i + 1) : std::nullopt;
        data.contexts.push_back(std::move(c));
    }
    data.activeContextID = data.contexts.front().id;
    stdfs::create_directories(paths::dataFile()->parent_path());
    std::ofstream(*paths::dataFile(), std::ios::binary | std::ios::trunc) << encodeAppData(data);

    stdfs::create_directories(home / "Desktop");
    for (int i = 0; i < kDesktopItems; ++i)
        std::ofstream(home / "Desktop" / ("Document " + std::to_string(i) + ".pdf")) << "item " << i;
}

// The child: loads, sends the batches, and prints "loaded peak after milliseconds".
int runBurst(int argc, char** argv, int contexts, bool docks) {
    returnLargeBlocksWhenFreed();  // as the program does
    bench::BenchHome home("switches");
    layOut(home.root(), contexts, docks);
    QCoreApplication app(argc, argv);
    auto executor = std::make_shared<QtExecutor>();
    auto host = makeSimulatedHost(*paths::hostRoot(), executor);
    auto manager = ContextManager::create(*host);

    long loaded = 0;
    long after = 0;
    double milliseconds = 0;
    std::unique_ptr<PeakSampler> sampler;
    std::chrono::steady_clock::time_point started;
    int batch = 0;
    int waiting = 0;

    const auto sendBatch = [&] {
        waiting = kBatchSize;
        const auto& list = manager->contexts.get();
        for (int i = 0; i < kBatchSize; ++i) {
            // Each request names another context, as the commands of one batch do, and is looked up among the
            // saved contexts first, as the program looks up the context a command names.
            const UUID id = list[static_cast<size_t>(1 + (batch * kBatchSize + i) % (contexts - 1))].id;
            ContextEntityQuery().entities(*host, {id}, [&executor, &manager, id](std::vector<ContextEntity>) {
                executor->main().post([&manager, id] { manager->switchToContext(id, SwitchTrigger::manual); });
            });
        }
        ++batch;
    };
    Subscription answers = manager->observeSwitchRequests([&](const SwitchRequestEvent& event) {
        using Kind = SwitchRequestEvent::Kind;
        if (event.kind == Kind::started || event.kind == Kind::queued) return;
        if (--waiting > 0) return;
        if (batch < kBatches) {
            // The next batch comes as new commands do: on a later turn, not inside the answer.
            executor->main().post(sendBatch);
            return;
        }
        milliseconds = bench::millisecondsSince(started);
        QTimer::singleShot(5000, [&] {
            after = residentKB();
            QCoreApplication::quit();
        });
    });
    Subscription ready = manager->isLoaded.subscribeOn(executor->main(), [&](const bool& isLoaded) {
        if (!isLoaded) return;
        // Once the start's work has settled: what the program holds with the contexts loaded.
        QTimer::singleShot(2000, [&] {
            loaded = residentKB();
            sampler = std::make_unique<PeakSampler>();
            started = std::chrono::steady_clock::now();
            sendBatch();
        });
    });
    app.exec();
    const long peak = sampler ? sampler->stopNow() : -1;
    answers.cancel();
    ready.cancel();
    manager.reset();
    std::printf("%ld %ld %ld %.0f\n", loaded, peak, after, milliseconds);
    return 0;
}

struct BurstRound {
    double loaded = 0, peak = 0, after = 0, milliseconds = 0;
};

// Runs this program as a child for one round.
BurstRound childRound(const char* self, int contexts, bool docks) {
    BurstRound round;
    std::vector<std::string> arguments{"--burst", std::to_string(contexts)};
    if (docks) arguments.emplace_back("docks");
    const auto text = bench::childOutput(self, arguments);
    if (!text || std::sscanf(text->c_str(), "%lf %lf %lf %lf", &round.loaded, &round.peak, &round.after,
                             &round.milliseconds) != 4)
        return BurstRound{};
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    const bool docks = argc > 3 && std::string(argv[3]) == "docks";
    if (argc > 2 && std::string(argv[1]) == "--burst")
        return runBurst(argc, argv, std::max(20, std::atoi(argv[2])), docks);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int contexts = argc > 2 ? std::max(20, std::atoi(argv[2])) : 10000;

    std::printf("%d rounds: %d switch requests in %d batches of %d, %d contexts%s\n", rounds, kBatches * kBatchSize,
                kBatches, kBatchSize, contexts, docks ? ", each with a captured Dock" : "");
    std::vector<double> loaded, peak, after, milliseconds;
    for (int r = 0; r < rounds; ++r) {
        const BurstRound round = childRound(argv[0], contexts, docks);
        if (round.loaded <= 0 || round.peak <= 0) {
            std::fprintf(stderr, "round %d: the child gave no figures\n", r + 1);
            return 1;
        }
        std::printf("  round %d: loaded %.1f MB, peak %.1f MB, 5 s after %.1f MB, %.1f s\n", r + 1, round.loaded / 1024,
                    round.peak / 1024, round.after / 1024, round.milliseconds / 1000);
        std::fflush(stdout);
        loaded.push_back(round.loaded);
        peak.push_back(round.peak);
        after.push_back(round.after);
        milliseconds.push_back(round.milliseconds);
    }
    const double peakMB = bench::median(peak) / 1024;
    std::printf("\nresident size through the burst, peak against the same process loaded: %s\n",
                bench::pairedRatios(peak, loaded).text().c_str());
    std::printf("medians: loaded %.1f MB, peak %.1f MB (goal: under %.0f MB, %s), 5 s after %.1f MB; burst %.1f s\n",
                bench::median(loaded) / 1024, peakMB, kGoalMB, peakMB < kGoalMB ? "met" : "NOT met",
                bench::median(after) / 1024, bench::median(milliseconds) / 1000);
    return 0;
}
