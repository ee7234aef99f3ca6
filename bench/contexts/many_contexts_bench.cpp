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
// Editing, each in milliseconds of the main thread's processor time, from the person's input until the views have
// settled and what the input sent to the background queues has come back and been drawn:
//   keystroke      a key typed in the General tab's name field (a letter, then a Backspace, in turn);
//   New Context    a click on the editor's "New Context" button;
//   Delete         the selected context (the one just added) deleted from the more-actions menu, "Delete" answered;
//   save           the main thread's part of writing the data file after an edit (the debounced save; the file
//                  itself is encoded and written on the persistence queue);
// and, in wall-clock milliseconds, editor command: the "editor" action a later start hands to the running
// instance, through the window registry, until the new editor window has been painted.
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

#include "BenchHome.h"
#include "ChildOutput.h"
#include "PairedRatios.h"
#include "ResidentSize.h"
#include "app/MenuBarPopover.h"
#include "app/SingleInstance.h"
#include "app/WindowRegistry.h"
#include "design/DHButton.h"
#include "design/Font.h"
#include "editor/ContextEditorWindow.h"
#include "editor/ContextStrip.h"
#include "editor/GeneralSettingsTab.h"
#include "editor/SubHeader.h"
#include "editor/TabHost.h"
#include "engine/ContextManager.h"
#include "engine/DockPersistentApps.h"
#include "foundation/Paths.h"
#include "model/AppData.h"
#include "platform/Host.h"
#include "platform/sim/SimulatedHost.h"
#include "platform/qt/QtExecutor.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <time.h>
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
#include <utility>
#include <vector>

namespace {

using namespace nookery;
using bench::BenchHome;
namespace stdfs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The processor time the calling thread has used, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Notes the first paint of the window it watches.
class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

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
            home_.emplace("contexts");
            writeDataFile(*count);
        }
        host_ = makeSimulatedHost(*paths::hostRoot(), executor_);
        manager_ = ContextManager::create(*host_);
        while (!manager_->isLoaded.get()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        PopoverServices services;
        services.manager = manager_;
        popover_ = std::make_unique<MenuBarPopover>(services);
        // The editor scene as the program registers it, opened by the "editor" action a later start hands over.
        windows_.registerScene(QStringLiteral("context_editor"), [this]() -> QWidget* {
            editor_ = std::make_unique<ContextEditorWindow>(manager_, editorOptions());
            editor_->resize(1100, 760);
            editor_->installEventFilter(&firstPaint_);
            return editor_.get();
        });
        QObject::connect(&service_, &ApplicationService::sceneRequested, &service_, [this](const QString& scene) {
            windows_.openOrFocusWindow(editorTitle(), scene);
        });
        settle();
        longestSlice_ = 0;  // loading is measured apart
    }
    ~Specimen() {
        editor_.reset();
        popover_.reset();
        // A save still on the persistence queue would write into the home after it is removed: this one waits for
        // it.
        if (home_) {
            enterHome();
            manager_->performSave(true);
        }
        manager_.reset();
        settle();
    }

    double longestSlice() const { return longestSlice_; }
    // The operation the longest slice was seen in.
    const char* longestSliceIn() const { return longestSliceIn_; }
    void measuring(const char* operation) { operation_ = operation; }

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
            editor_ = std::make_unique<ContextEditorWindow>(manager_, editorOptions());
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
        const auto start = SteadyClock::now();
        slice([&] { click(card); });
        settle();
        return msSince(start);
    }

    // ---- Editing (main-thread processor milliseconds) ----

    // One key typed in the name field of the General tab: a letter, then a Backspace, in turn.
    double keystroke() {
        enterHome();
        QLineEdit* field = nameField();
        keys_ += 1;
        const bool letter = keys_ % 2 == 1;
        return mainThreadWork([&] {
            QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                            letter ? QStringLiteral("x") : QString());
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, letter ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                              letter ? QStringLiteral("x") : QString());
            QApplication::sendEvent(field, &release);
        });
    }

    // A click on the editor's "New Context" button.
    double newContext() {
        enterHome();
        QWidget* button = editor_->newContextButton();
        return mainThreadWork([&] { click(button); });
    }

    // The selected context deleted through the more-actions menu, the alert answered with "Delete". Run after
    // New Context, it deletes the context just added, so each pair of rounds keeps the count.
    double deleteContext() {
        enterHome();
        QAction* action = editor_->subHeader()->deleteAction();
        if (!action->isEnabled()) std::abort();  // the shown context must be one that may be deleted
        return mainThreadWork([&] { action->trigger(); });
    }

    // The main thread's part of the debounced save after an edit.
    double save() {
        enterHome();
        const double before = threadCpuMs();
        slice([&] { manager_->performSave(false); });
        return threadCpuMs() - before;
    }

    // Wall-clock milliseconds from the "editor" action of a later start to the new editor window painted.
    double editorCommand() {
        enterHome();
        editor_.reset();
        settle();
        firstPaint_.painted = false;
        const auto start = SteadyClock::now();
        slice([&] { service_.receiveAction(QStringLiteral("editor")); });
        QTimer tick;
        tick.start(5);
        while (!firstPaint_.painted && msSince(start) < 10000)
            slice([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
        const double ms = msSince(start);
        settle();
        return ms;
    }

    // Qt's event loop is the main queue, as in the program: each pass runs what is posted to it, and the
    // background queues (saving, thumbnails) run on their own threads meanwhile.
    void settle() {
        for (int i = 0; i < 4; ++i) slice([] { QCoreApplication::processEvents(); });
    }

private:
    ContextEditorWindow::Options editorOptions() {
        ContextEditorWindow::Options options;
        options.title = editorTitle();
        options.welcomeTitle = QStringLiteral("Welcome to Nookery");
        options.services.runAlert = [](QWidget*, const AlertSpec&) { return 0; };  // "Delete"
        return options;
    }

    // Each side's editor has a title of its own: the registry finds a window by its title.
    QString editorTitle() const { return QStringLiteral("Nookery Editor %1").arg(quintptr(this)); }

    // The General tab's name field, the tab chosen and the field given the focus the first time.
    QLineEdit* nameField() {
        if (editor_->tab() != EditorTab::general) {
            editor_->setTab(EditorTab::general);
            settle();
        }
        auto* general = dynamic_cast<GeneralSettingsTab*>(editor_->tabHost()->body());
        if (!general) std::abort();
        general->nameField()->setFocus();
        return general->nameField();
    }

    static void click(QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    // The main thread's processor time for `input` and everything it sets off: the queued redraws and paints, and
    // what comes back from the background queues within the next 150 ms. A save the input asked for (0.75 s
    // later in the program) is run at once afterwards, apart (see save()).
    template <class F>
    double mainThreadWork(F&& input) {
        const double before = threadCpuMs();
        slice(input);
        settle();
        const auto start = SteadyClock::now();
        // Woken every 10 ms, so that waiting for the background queues costs no processor time.
        QTimer tick;
        tick.start(10);
        while (msSince(start) < 150) slice([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
        const double used = threadCpuMs() - before;
        // The save's turn is a slice of its own, told apart from the input's.
        const char* measuring = std::exchange(operation_, "save");
        slice([&] { manager_->performSave(false); });
        operation_ = measuring;
        settle();
        return used;
    }

    template <class F>
    void slice(F&& work) {
        const auto start = SteadyClock::now();
        work();
        if (const double ms = msSince(start); ms > longestSlice_) {
            longestSlice_ = ms;
            longestSliceIn_ = operation_;
        }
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
    WindowRegistry windows_;
    ApplicationService service_{QDBusConnection(QStringLiteral("nookery-bench-no-bus"))};
    FirstPaint firstPaint_;
    int keys_ = 0;
    int tab_ = 0;
    int clicks_ = 0;
    double longestSlice_ = 0;
    const char* operation_ = "";
    const char* longestSliceIn_ = "";
};

// ---- Memory --------------------------------------------------------------------------------------------------

using bench::residentKB;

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
        BenchHome home("contexts");
        Font::registerFonts();
        const auto editor = textWindow(QSize(1100, 760), QStringLiteral("Context 12 \u00b7 Manual \u00b7 6 apps"));
        const auto popover = textWindow(QSize(MenuBarPopover::kWidth, 600), QStringLiteral("Context 12 \u2318\u23031"));
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        std::printf("%ld\n", residentKB());
        return 0;
    }
    if (contexts == 0) {
        BenchHome home("contexts");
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

// Each operation's rounds, measured side and reference side in turn, after a warm-up round of each.
void measureOperations(Specimen& measured, Specimen& reference, const Operation* begin, const Operation* end,
                       int rounds) {
    std::vector<std::vector<double>> mine(size_t(end - begin)), theirs(size_t(end - begin));
    // Operations that belong together (New Context, then Delete) run one after the other in each round.
    const auto run = [](Specimen& specimen, const Operation& op) {
        specimen.measuring(op.name);
        return (specimen.*op.run)();
    };
    for (const Operation* op = begin; op != end; ++op) {
        run(measured, *op);  // warm-up: fonts, icons and caches are made here
        run(reference, *op);
    }
    for (int r = 0; r < rounds; ++r)
        for (const Operation* op = begin; op != end; ++op) {
            mine[size_t(op - begin)].push_back(run(measured, *op));
            theirs[size_t(op - begin)].push_back(run(reference, *op));
        }
    for (const Operation* op = begin; op != end; ++op) {
        const size_t i = size_t(op - begin);
        std::printf("%-14s %12.1f %12.1f   %s\n", op->name, bench::median(mine[i]), bench::median(theirs[i]),
                    bench::pairedRatios(mine[i], theirs[i]).text().c_str());
    }
}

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
        for (const auto& op : operations) measureOperations(measured, reference, &op, &op + 1, rounds);
        std::printf("\nediting, main-thread processor ms (goal: keystroke at most 16, New Context and Delete at "
                    "most 100)\n");
        std::printf("%-14s %12s %12s   %s\n", "", "measured ms", "8 ctx ms", "measured / 8 contexts");
        const Operation typing[] = {{"keystroke", &Specimen::keystroke}, {"save", &Specimen::save}};
        measureOperations(measured, reference, std::begin(typing), std::end(typing), rounds);
        const Operation adding[] = {{"New Context", &Specimen::newContext}, {"Delete", &Specimen::deleteContext}};
        measureOperations(measured, reference, std::begin(adding), std::end(adding), rounds);
        std::printf("\ncommand to painted, wall-clock ms\n");
        const Operation command[] = {{"editor command", &Specimen::editorCommand}};
        measureOperations(measured, reference, std::begin(command), std::end(command), rounds);
        std::printf("\n%-14s %12.1f %12.1f   (goal: at most 100 ms; measured in %s, 8 ctx in %s)\n",
                    "longest slice", measured.longestSlice(), reference.longestSlice(), measured.longestSliceIn(),
                    reference.longestSliceIn());
        std::printf("%-14s %12.1f   (data file written, loaded, popover built)\n", "load", loadMs);
    }

    // The children load a data file written here, so that building it leaves nothing in their memory. The same
    // views over 8 contexts show what the views themselves cost.
    BenchHome eightHome("contexts");
    writeDataFile(8);
    BenchHome thousandHome("contexts");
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
