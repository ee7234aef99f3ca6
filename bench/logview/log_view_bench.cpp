// What the Switching Log window costs on a full log (500 lines), each figure against the same step on a log of 10
// lines, paired round by round:
//   - one line added while the window is open: the manager's change delivered, the rows updated, the window
//     drawn;
//   - opening the window: the view built, laid out and drawn.
// Each should fit in one frame (16 ms) however long the log is.
//   bench_logview [rounds]        (QT_QPA_PLATFORM=offscreen)
#include "PairedRatios.h"

#include "app/LogView.h"
#include "engine/ContextManager.h"
#include "foundation/Paths.h"
#include "platform/Host.h"
#include "platform/sim/SimulatedHost.h"
#include "platform/sim/VirtualExecutor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace nookery;

namespace {

constexpr double kFrameMs = 16.0;

// A context manager on the simulated host in its own temporary home, its log filled with `lines` lines of the
// usual kinds (some long enough to wrap).
struct LoggedManager {
    QTemporaryDir home;
    std::shared_ptr<VirtualExecutor> executor = std::make_shared<VirtualExecutor>();
    std::shared_ptr<Host> host;
    std::shared_ptr<ContextManager> manager;
    int added = 0;

    explicit LoggedManager(int lines) {
        const QByteArray h = home.path().toLocal8Bit();
        setenv("HOME", h.constData(), 1);
        setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
        host = makeSimulatedHost(*paths::hostRoot(), executor);
        manager = ContextManager::create(*host);
        run();
        manager->clearLog();
        for (int i = 0; i < lines; ++i) addLine();
        run();
    }
    ~LoggedManager() {
        manager.reset();
        run();
    }
    void run() {
        executor->runUntilIdle();
        QCoreApplication::processEvents();
        executor->runUntilIdle();
    }
    void addLine() {
        const int n = added++;
        if (n % 7 == 3)
            manager->addLog("3 Desktop items skipped for \"Context " + std::to_string(n) +
                            "\": a file of the same name is already there in the hidden storage folder, so they stay "
                            "where they are until the name is free again.");
        else if (n % 5 == 1)
            manager->addLog("Couldn't restart the Dock: the command could not be started");
        else
            manager->addLog("Switched to Context " + std::to_string(n) + " (Manual)");
    }
};

// Everything a frame does after a change: the main queue's work, Qt's events (the delayed layout), and the paint.
void frame(LoggedManager& logged, QWidget& window) {
    logged.executor->runUntilIdle();
    QCoreApplication::processEvents();
    window.repaint();
}

// Milliseconds for one line added to the open window.
double addMs(LoggedManager& logged, LogView& view) {
    QElapsedTimer timer;
    timer.start();
    logged.addLine();
    frame(logged, view);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds from building the window to its first drawing.
double openMs(LoggedManager& logged) {
    QElapsedTimer timer;
    timer.start();
    LogView view(logged.manager, [] {});
    view.resize(640, 440);
    view.show();
    frame(logged, view);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    view.hide();
    return ms;
}

void report(const char* what, const std::vector<double>& full, const std::vector<double>& small) {
    const double worst = *std::max_element(full.begin(), full.end());
    std::printf("%-34s %9.2f %9.2f %9.2f   %s   %s\n", what, bench::median(full), worst, bench::median(small),
                bench::pairedRatios(full, small).text().c_str(),
                bench::median(full) <= kFrameMs ? "within one frame" : "LONGER THAN ONE FRAME");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    LoggedManager full(int(ContextManager::kLogCapacity));
    LoggedManager small(10);
    std::printf("\n%d rounds; a full log is %zu lines, the reference 10\n", rounds, ContextManager::kLogCapacity);
    std::printf("%-34s %9s %9s %9s   %s\n", "", "full ms", "worst ms", "10 ms", "full / 10");

    {
        LogView fullView(full.manager, [] {});
        LogView smallView(small.manager, [] {});
        for (LogView* view : {&fullView, &smallView}) {
            view->resize(640, 440);
            view->show();
        }
        frame(full, fullView);
        frame(small, smallView);
        addMs(full, fullView);  // warm-up: fonts and glyphs are made here
        addMs(small, smallView);
        std::vector<double> fullTimes, smallTimes;
        for (int r = 0; r < rounds; ++r) {
            fullTimes.push_back(addMs(full, fullView));
            smallTimes.push_back(addMs(small, smallView));
        }
        report("one line added, window open", fullTimes, smallTimes);
    }
    {
        openMs(full);
        openMs(small);
        std::vector<double> fullTimes, smallTimes;
        for (int r = 0; r < rounds; ++r) {
            fullTimes.push_back(openMs(full));
            smallTimes.push_back(openMs(small));
        }
        report("opening the window", fullTimes, smallTimes);
    }
    return 0;
}
