// Shows the context editor on the real window system (the X display of $DISPLAY) on a simulated machine whose active
// context is "Work", with two other framed windows open beside it and the program's WindowsOnScreen filter, as the
// program has them. Its time is a virtual clock that this program moves as real time passes.
//
// It reads commands on its standard input, one a line:
//   drift   changes the desktop picture by hand and brings the program forward, which reports drift; once the
//           editor's drift sheet shows the new report it prints
//           "sheet <X id> <ground x> <ground y> <button x> <button y>": the window that shows the sheet, a point
//           of the card's own ground above its header and the centre of "Keep New Layout", in that window's
//           coordinates;
//   state   prints "shown <name>": the context the editor shows;
// and it prints "cleared" once no report is left and the sheet and the floating prompt are gone. It prints "ready"
// once the editor is on screen, followed by "editor <X id> <x> <y>": the editor's window and the centre of the
// strip's second card ("Home") in it. It ends when its standard input closes.
//
// The floating panels are installed as the program installs them. Given the argument "pending", the picture is
// changed by hand and the drift reported before the editor opens, so that the report is waiting, in the floating
// drift prompt, when the editor comes on screen; its sheet is then printed as after "drift".

#include "editor/ContextEditorWindow.h"
#include "editor/ContextStrip.h"
#include "editor/GalleryCard.h"
#include "engine/ContextManager.h"
#include "panels/DriftPromptController.h"
#include "panels/DriftPromptView.h"
#include "panels/PanelParts.h"
#include "panels/Panels.h"
#include "platform/qt/WindowsOnScreen.h"
#include "support/SimulatedHost.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLayout>
#include <QPalette>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace nookery;

std::string editorSheetProbeImage(test::SimulatedHost& sim, int n) {
    const auto path = sim.home.root() / "Pictures" / ("picture-" + std::to_string(n) + ".png");
    std::filesystem::create_directories(path.parent_path());
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 60) % 360, 160, 200));
    image.save(QString::fromStdString(path.string()), "PNG");
    return URL::fileURL(path.string()).absoluteString();
}

// A framed window of one colour, as the log or Permissions stand beside the editor.
std::unique_ptr<QWidget> editorSheetProbeWindow(const QString& title, QSize size, QColor colour) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->resize(size);
    window->show();
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    WindowsOnScreen windowsOnScreen;
    app.installEventFilter(&windowsOnScreen);

    test::SimulatedHost sim;
    const nookery::Display studio{"display-1", "Studio Display", {0, 0, 800, 600}};
    sim.displays->setScreens({studio});
    test::SimulatedHost::write(
        sim.dataFile(),
        R"({"contexts":[{"id":"00000001-0000-4000-8000-000000000001","name":"Work","icon":"briefcase"},)"
        R"({"id":"00000002-0000-4000-8000-000000000002","name":"Home","icon":"house"}],)"
        R"("activeContextID":"00000001-0000-4000-8000-000000000001"})");
    auto manager = ContextManager::create(sim.host);
    // The floating panels as the program has them: a report while the editor is not on screen shows the floating
    // drift prompt.
    ContextEditorWindow* shownEditor = nullptr;
    InstalledPanels panels =
        installPanels(sim.host, manager, [&] { return shownEditor && shownEditor->isVisibleToPerson(); });
    const auto settle = [&] {
        for (int i = 0; i < 5; ++i) {
            sim.executor->runUntilIdle();
            QApplication::processEvents();
        }
    };
    settle();
    // The context's saved picture is the one the display shows.
    int pictures = 0;
    const std::string first = editorSheetProbeImage(sim, ++pictures);
    auto work = *manager->context(*UUID::fromString("00000001-0000-4000-8000-000000000001"));
    work.wallpaperPaths["Studio Display-800.0x600.0"] = *URL::fromString(first);
    manager->updateContext(work, work.id);
    sim.pictures->setPictureByHand(studio.identifier, first);
    settle();

    // The virtual clock follows real time, so that what the editor schedules happens.
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { sim.executor->advance(0.02); });
    clock.start(20);

    // A report already waiting when the editor opens.
    int printedPicture = pictures;
    if (argc > 1 && std::string(argv[1]) == "pending") {
        sim.pictures->setPictureByHand(studio.identifier, editorSheetProbeImage(sim, ++pictures));
        sim.events->didBecomeActive.send();
        settle();
    }

    auto log = editorSheetProbeWindow(QStringLiteral("Switching Log"), QSize(640, 440), QColor(0x33, 0x66, 0x99));
    auto permissions = editorSheetProbeWindow(QStringLiteral("Permissions"), QSize(480, 390), QColor(0x66, 0x99, 0x33));
    ContextEditorWindow::Options options;
    options.title = QStringLiteral("Nookery Editor");
    options.welcomeTitle = QStringLiteral("Welcome to Nookery");
    options.driftCard = [](const QString& name, const DriftReport& report, DriftCardActions actions) -> QWidget* {
        return new DriftPromptView(name.toStdString(), report, std::move(actions.onRestore), std::move(actions.onUpdate),
                                   std::move(actions.onDismiss));
    };
    ContextEditorWindow editor(manager, std::move(options));
    shownEditor = &editor;
    editor.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
    editor.show();

    // Tells what the person now sees: the editor, the card of the newest report in the sheet, the sheet gone.
    bool cleared = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        static bool ready = false;
        if (!ready && editor.windowHandle() && editor.windowHandle()->isExposed()) {
            const auto cards = editor.strip()->cards();
            if (cards.size() < 2) return;
            ready = true;
            const QPoint home = cards[1]->mapTo(&editor, cards[1]->rect().center());
            std::cout << "ready" << std::endl;
            std::cout << "editor " << editor.winId() << ' ' << home.x() << ' ' << home.y() << std::endl;
        }
        if (!ready) return;
        QDialog* sheet = editor.driftSheet();
        if (!sheet) {
            const FloatingPanel* floating = panels.drift ? panels.drift->panel() : nullptr;
            if (!cleared && !manager->driftReport.get() && !(floating && floating->isVisible())) {
                cleared = true;
                std::cout << "cleared" << std::endl;
            }
            return;
        }
        QLayoutItem* item = sheet->layout() ? sheet->layout()->itemAt(0) : nullptr;
        auto* view = item ? dynamic_cast<DriftPromptView*>(item->widget()) : nullptr;
        QWidget* shownIn = sheet->window();
        if (!view || printedPicture == pictures || !shownIn->windowHandle() || !shownIn->windowHandle()->isExposed())
            return;
        if (!view->rowTexts().join(' ').contains(QStringLiteral("picture-%1.png").arg(pictures))) return;
        PanelCard* card = nullptr;
        for (QWidget* child : view->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<PanelCard*>(child)) card = found;
        if (!card) return;
        printedPicture = pictures;
        cleared = false;
        const QPoint ground = card->mapTo(shownIn, QPoint(card->width() / 2, 6));
        const QPoint button = view->updateButton()->mapTo(shownIn, view->updateButton()->rect().center());
        std::cout << "sheet " << shownIn->winId() << ' ' << ground.x() << ' ' << ground.y() << ' ' << button.x() << ' '
                  << button.y() << std::endl;
    });
    watch.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, size_t(got));
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "state") {
                const auto shown = editor.shownContext();
                std::cout << "shown " << (shown ? shown->name : std::string("none")) << std::endl;
                continue;
            }
            if (command != "drift") continue;
            // The person changes the desktop picture by hand and comes back to the program.
            sim.pictures->setPictureByHand(studio.identifier, editorSheetProbeImage(sim, ++pictures));
            sim.events->didBecomeActive.send();
        }
    });
    const int status = app.exec();
    shownEditor = nullptr;
    panels = InstalledPanels{};
    manager.reset();
    settle();
    return status;
}
