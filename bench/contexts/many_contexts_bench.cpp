// The editor window and the menu-bar popover with many contexts. Each size (1,000 and 10,000 contexts) is
// measured against the same views holding 8, built beside it in the same process: every measured round is paired
// with the reference round run right after it, and the figure is the median of the per-pair ratios with their
// range (bench/PairedRatios.h). Measured, each in wall-clock milliseconds until the views have settled (queued
// refreshes run, layouts done, the windows painted offscreen):
//   popover open   the popover refreshed and shown, as the status item opens it;
//   editor open    a new editor window built and shown;
//   tab change     the next tab of a shown editor chosen;
//   card click     a click on another context's card in the strip;
// and the longest single slice of main-thread work seen in any of them (one queue drain or one event pass).
// Memory: a child process holding 1,000 contexts with the editor and the popover shown, against a child showing a
// bare Qt window of the editor's size, paired round by round; the same views over 8 contexts, for the part the
// views themselves take; and, for what showing any text costs, two windows of the editor's and the popover's
// size with labels in the program's fonts, in sizes and weights its views use.
// Every context carries a captured Dock of 15 apps, two rules and a wallpaper per display; with BENCH_LARGE_DOCKS
// set, one context in 50 of the measured side (20 of 1,000, the first included) carries a Dock of 4,000 apps
// instead. Each side lives in a temporary home of its own, and nothing of the real home is touched.
//
//   bench_contexts [rounds] [sizes...]             (QT_QPA_PLATFORM=offscreen; sizes default to 1000 10000)
//   bench_contexts --resident <contexts>           (a child: prints its resident size in kB with both views over
//                                                  the data file of its home; 0: a bare window of the same size;
//                                                  -1: the two windows of text)

#include "ChildOutput.h"
#include "PairedRatios.h"
#include "app/MenuBarPopover.h"
#include "design/Font.h"
#include "editor/ContextEditorWindow.h"
#include "editor/ContextStrip.h"
#include "engine/ContextManager.h"
#include "engine/DockPersistentApps.h"
#include "foundation/Paths.h"
#include "model/AppData.h"
#include "platform/Host.h"
#include "platform/sim/SimulatedHost.h"
#include "platform/qt/QtExecutor.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace nookery;
namespace stdfs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

std::vector<std::uint8_t> benchDockArchive() {
    DockPersistentApps::TileList tiles;
    for (int i = 0; i < 15; ++i)
        tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/Application " + std::to_string(i) + ".app")));
    return DockPersistentApps::encode(tiles).value_or(std::vector<std::uint8_t>(6000, 0x5a));
}

// A Dock of `apps` favourites as GNOME's are captured: each tile its URL and label.
std::vector<std::uint8_t> benchLargeDockArchive(int apps) {
    DockPersistentApps::TileList tiles;
    for (int i = 0; i < apps; ++i) {
        const std::string id = "org.example.Application" + std::to_string(i) + ".desktop";
        tiles.push_back({{"tile-type", plist::Value("file-tile")},
                         {"tile-data", plist::Value(plist::Dictionary{
                                           {"file-data", plist::Value(plist::Dictionary{
                                                             {"_CFURLString", plist::Value("file:///usr/share/applications/" + id)}})},
                                           {"file-label", plist::Value("Application " + std::to_string(i))}})}});
    }
    auto archive = DockPersistentApps::encode(tiles);
    if (!archive) std::abort();
    return *archive;
}

ContextProfile benchContext(int index, const std::vector<std::uint8_t>& archive) {
    ContextProfile c = ContextProfile::make("Context " + std::to_string(index + 1), "briefcase");
    c.wallpaperPaths["Built-in Retina Display-1512.0x982.0"] =
        URL::fileURL("/Users/me/Pictures/Wallpapers/Picture " + std::to_string(index) + ".heic");
    c.dockConfig.pinnedApps = archive;
    c.automationRules = {
        AutomationRule{UUID::random(), {TimePredicate{UUID::random(), "09:00", std::set<std::int64_t>{2, 3, 4, 5, 6}}}},
        AutomationRule{UUID::random(), {WiFiPredicate{UUID::random(), "Home Wi-Fi"}}}};
    c.hotkeySlot = index < 9 ? std::optional<std::int64_t>(index + 1) : std::nullopt;
    return c;
}

// A temporary home: HOME and the XDG folders point into it while one side's work runs.
class BenchHome {
public:
    BenchHome() {
        char pattern[] = "/tmp/nookery-bench-contexts-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root_ = pattern;
        enter();
    }
    ~BenchHome() {
        std::error_code ignored;
        stdfs::remove_all(root_, ignored);
    }
    void enter() const {
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
    }

private:
    stdfs::path root_;
};

// A data file of `count` contexts in the current home.
void writeDataFile(int count) {
    AppData data;
    const auto archive = benchDockArchive();
    // BENCH_LARGE_DOCKS=1: one context in 50 (the first among them) carries a captured Dock of 4,000 apps.
    const bool largeDocks = std::getenv("BENCH_LARGE_DOCKS") != nullptr && count > 8;
    const auto large = largeDocks ? benchLargeDockArchive(4000) : archive;
    for (int i = 0; i < count; ++i) data.contexts.push_back(benchContext(i, i % 50 == 0 ? large : archive));
    data.activeContextID = data.contexts.front().id;
    stdfs::create_directories(paths::dataFile()->parent_path());
    std::ofstream(*paths::dataFile(), std::ios::binary | std::ios::trunc) << encodeAppData(data);
}

// One set of views over a manager loaded with `count` contexts.
class Specimen {
public:
    // Loads `count` contexts from a data file written here, in a home of its own; with no count, loads the data
    // file of the current home (a child measuring its memory, whose data file its parent wrote).
    explicit Specimen(std::optional<int> count) {
        if (count) {
            home_.emplace();
            writeDataFile(*count);
        }
        host_ = makeSimulatedHost(*paths::hostRoot(), executor_);
        manager_ = ContextManager::create(*host_);
        while (!manager_->isLoaded.get()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        PopoverServices services;
        services.manager = manager_;
        popover_ = std::make_unique<MenuBarPopover>(services);
        settle();
        longestSlice_ = 0;  // loading is measured apart
    }
    ~Specimen() {
        editor_.reset();
        popover_.reset();
        manager_.reset();
        settle();
    }

    double longestSlice() const { return longestSlice_; }

    double popoverOpen() {
        enterHome();
        const auto start = SteadyClock::now();
        slice([&] { popover_->refresh(); });
        slice([&] { popover_->show(); });
        settle();
        const double ms = msSince(start);
        popover_->hide();
        settle();
        return ms;
    }

    double editorOpen() {
        enterHome();
        editor_.reset();
        settle();
        const auto start = SteadyClock::now();
        slice([&] {
            ContextEditorWindow::Options options;
            options.title = QStringLiteral("Nookery Editor");
            options.welcomeTitle = QStringLiteral("Welcome to Nookery");
            editor_ = std::make_unique<ContextEditorWindow>(manager_, std::move(options));
            editor_->resize(1100, 760);
        });
        slice([&] { editor_->show(); });
        settle();
        return msSince(start);
    }

    double tabChange() {
        enterHome();
        tab_ = (tab_ + 1) % int(kAllEditorTabs.size());
        const auto start = SteadyClock::now();
        slice([&] { editor_->setTab(kAllEditorTabs[size_t(tab_)]); });
        settle();
        const double ms = msSince(start);
        if (std::getenv("BENCH_EACH_TAB"))
            std::printf("  tab %s: %.1f ms\n", qPrintable(title(kAllEditorTabs[size_t(tab_)])), ms);
        return ms;
    }

    // A click on the second or the third card of the strip, as the pointer gives it.
    double cardClick() {
        enterHome();
        clicks_ += 1;
        const auto cards = editor_->strip()->cards();
        GalleryCard* card = cards.at(size_t(1 + clicks_ % 2));
        const QPointF at(card->width() / 2.0, card->height() / 2.0);
        const auto start = SteadyClock::now();
        slice([&] {
            QMouseEvent press(QEvent::MouseButtonPress, at, card->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(card, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, card->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(card, &release);
        });
        settle();
        return msSince(start);
    }

    // Qt's event loop is the main queue, as in the program: each pass runs what is posted to it, and the
    // background queues (saving, thumbnails) run on their own threads meanwhile.
    void settle() {
        for (int i = 0; i < 4; ++i) slice([] { QCoreApplication::processEvents(); });
    }

private:
    template <class F>
    void slice(F&& work) {
        const auto start = SteadyClock::now();
        work();
        longestSlice_ = std::max(longestSlice_, msSince(start));
    }

    void enterHome() const {
        if (home_) home_->enter();
    }

    std::optional<BenchHome> home_;
    std::shared_ptr<QtExecutor> executor_ = std::make_shared<QtExecutor>();
    std::shared_ptr<Host> host_;
    std::shared_ptr<ContextManager> manager_;
    std::unique_ptr<MenuBarPopover> popover_;
    std::unique_ptr<ContextEditorWindow> editor_;
    int tab_ = 0;
    int clicks_ = 0;
    double longestSlice_ = 0;
};

// ---- Memory --------------------------------------------------------------------------------------------------

long residentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A window of `size` with a label for each font size and weight of the program, in its system and monospaced
// faces.
std::unique_ptr<QWidget> textWindow(QSize size, const QString& text) {
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    auto* column = new QVBoxLayout(window.get());
    for (const qreal points : {11.0, 13.0, 15.0, 20.0})
        for (const auto weight : {FontWeight::regular, FontWeight::medium, FontWeight::semibold, FontWeight::bold})
            for (const QFont& font : {Font::system(points, weight), Font::mono(points, weight)}) {
                auto* label = new QLabel(text, window.get());
                label->setFont(font);
                column->addWidget(label);
            }
    window->show();
    return window;
}

int printResident(int contexts) {
    if (contexts < 0) {
        BenchHome home;
        Font::registerFonts();
        const auto editor = textWindow(QSize(1100, 760), QStringLiteral("Context 12 \u00b7 Manual \u00b7 6 apps"));
        const auto popover = textWindow(QSize(MenuBarPopover::kWidth, 600), QStringLiteral("Context 12 \u2318\u23031"));
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        std::printf("%ld\n", residentKB());
        return 0;
    }
    if (contexts == 0) {
        BenchHome home;
        QWidget window;
        window.resize(1100, 760);
        window.show();
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        std::printf("%ld\n", residentKB());
        return 0;
    }
    Specimen specimen(std::nullopt);
    specimen.popoverOpen();
    specimen.editorOpen();
    std::printf("%ld\n", residentKB());
    return 0;
}

// Runs this program as a child that prints its resident size.
double childResidentKB(const char* self, int contexts) {
    const auto text = bench::childOutput(self, {"--resident", std::to_string(contexts)});
    return text ? std::atof(text->c_str()) : -1;
}

// ---- Report --------------------------------------------------------------------------------------------------

struct Operation {
    const char* name;
    double (Specimen::*run)();
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--resident") return printResident(std::atoi(argv[2]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    // In this order: the editor is open before its tabs and cards are measured.
    const Operation operations[] = {{"popover open", &Specimen::popoverOpen},
                                    {"editor open", &Specimen::editorOpen},
                                    {"tab change", &Specimen::tabChange},
                                    {"card click", &Specimen::cardClick}};
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::max(9, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {1000, 10000};
    for (int count : sizes) {
        std::printf("\n%d contexts against 8, %d rounds (goal: each at most 100 ms, no slice over 100 ms)\n", count,
                    rounds);
        std::printf("%-14s %12s %12s   %s\n", "", "measured ms", "8 ctx ms", "measured / 8 contexts");
        const auto loadStart = SteadyClock::now();
        Specimen measured(count);
        const double loadMs = msSince(loadStart);
        Specimen reference(8);
        for (const auto& op : operations) {
            std::vector<double> mine, theirs;
            (measured.*op.run)();  // warm-up: fonts, icons and caches are made here
            (reference.*op.run)();
            for (int r = 0; r < rounds; ++r) {
                mine.push_back((measured.*op.run)());
                theirs.push_back((reference.*op.run)());
            }
            std::printf("%-14s %12.1f %12.1f   %s\n", op.name, bench::median(mine), bench::median(theirs),
                        bench::pairedRatios(mine, theirs).text().c_str());
        }
        std::printf("%-14s %12.1f %12.1f\n", "longest slice", measured.longestSlice(), reference.longestSlice());
        std::printf("%-14s %12.1f   (data file written, loaded, popover built)\n", "load", loadMs);
    }

    // The children load a data file written here, so that building it leaves nothing in their memory. The same
    // views over 8 contexts show what the views themselves cost.
    BenchHome eightHome;
    writeDataFile(8);
    BenchHome thousandHome;
    writeDataFile(1000);
    std::vector<double> thousand, eight, text, bare;
    for (int r = 0; r < std::min(rounds, 5); ++r) {
        thousandHome.enter();
        thousand.push_back(childResidentKB("/proc/self/exe", 1000));
        bare.push_back(childResidentKB("/proc/self/exe", 0));
        eightHome.enter();
        eight.push_back(childResidentKB("/proc/self/exe", 8));
        text.push_back(childResidentKB("/proc/self/exe", -1));
    }
    std::printf("\nresident size with both views shown against a bare Qt window (goal at 1,000: at most 1.5x)\n");
    std::printf("%-14s %12.0f kB %12.0f kB   %s\n", "1,000 contexts", bench::median(thousand), bench::median(bare),
                bench::pairedRatios(thousand, bare).text().c_str());
    std::printf("%-14s %12.0f kB %12.0f kB   %s\n", "8 contexts", bench::median(eight), bench::median(bare),
                bench::pairedRatios(eight, bare).text().c_str());
    std::printf("%-14s %12.0f kB %12.0f kB   %s\n", "text windows", bench::median(text), bench::median(bare),
                bench::pairedRatios(text, bare).text().c_str());
    return 0;
}
