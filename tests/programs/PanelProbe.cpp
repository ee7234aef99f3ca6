// Shows the automation heads-up on the real window system (the X display of $DISPLAY; in a Wayland session that
// display, Xwayland, as the program takes it). Once the panel is on screen
// it prints "window <X id>" and "focus <yes|no>" (whether the server gives the keyboard focus to this program's
// panel, asked after everything the program sent has been handled), then runs until its standard input closes;
// when the panel is made again as another native window (a compositing manager came or went) it prints "window
// <X id>" again.
// The test that starts it looks at the window from outside.
//
// The panel's time is a virtual clock that only this program moves. With "--fades" it fades the panel in and then
// out on that clock, one step at a time, and after each step waits, without returning to Qt's event loop, for the
// X server to report the change: over a connection of its own that listens for PropertyNotify on the panel's
// _NET_WM_WINDOW_OPACITY and reads the value at each. It prints "fade-in <values>" and "fade-out <values>" (every
// value the server reported, in order, as a fraction; a removed property counts as 1) and ends. A step the server
// never hears of (one left in the program's connection buffer) ends it with "<fade> lost after <values>" and exit
// status 3. However slow the machine, every step sent is counted, and only a hang meets the time limit.
//
// With "--popover" it shows the drift prompt in its floating panel and the menu-bar popover beside it, open, and
// prints "window <X id>", "keep <x> <y>" and "dismiss <x> <y>" (the centres of "Keep New Layout" and of the close
// button, on the screen) and "background <x> <y>" (a point of the card's ground) once both are on screen; then
// "clicked keep" when that button acts, "popover closed" when the popover goes, and "tooltip <text>" for each
// tooltip shown.
//
// With "--popover-without-point" it opens the menu-bar popover alone over the contexts "Work" and "Home", as for a
// panel's host that gives no point, and prints "popover shown" once it is on screen, "query <text> rows <n>" for
// each change of the search field's text (with the number of contexts the list then shows) and "popover closed"
// when it goes.

#include "app/MenuBarPopover.h"
#include "app/PopoverWindow.h"
#include "design/DHButton.h"
#include "engine/ContextManager.h"
#include "model/ContextProfile.h"
#include "panels/DriftPromptView.h"
#include "panels/FloatingPanel.h"
#include "panels/PanelParts.h"
#include "panels/SwitchConfirmationPanel.h"
#include "platform/qt/PanelWindows.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimulatedHost.h"
#include "platform/sim/VirtualExecutor.h"
#include "support/ProbeInput.h"
#include "support/XcbEvents.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Only a hang of the X server or of this program runs into it.
constexpr auto kPanelProbeHangLimit = std::chrono::seconds(60);

xcb_atom_t panelProbeAtom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
        atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

// Hears every change of one window's _NET_WM_WINDOW_OPACITY, over a connection that is not Qt's.
class OpacityListener {
public:
    explicit OpacityListener(xcb_window_t window) : window_(window) {
        connection_ = xcb_connect(nullptr, nullptr);
        atom_ = panelProbeAtom(connection_, "_NET_WM_WINDOW_OPACITY");
        // Checked, so the selection is in force before the first step is made.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_change_window_attributes_checked(connection_, window_, XCB_CW_EVENT_MASK, &mask));
        ok_ = !error && !xcb_connection_has_error(connection_);
        std::free(error);
    }
    ~OpacityListener() { xcb_disconnect(connection_); }
    OpacityListener(const OpacityListener&) = delete;
    OpacityListener& operator=(const OpacityListener&) = delete;

    bool ok() const { return ok_; }

    // The value at the next change the server reports; none if none comes before `deadline`.
    std::optional<double> next(std::chrono::steady_clock::time_point deadline) {
        while (auto event = nookery::test::nextXcbEvent(connection_, deadline)) {
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (change->window == window_ && change->atom == atom_)
                return change->state == XCB_PROPERTY_DELETE ? 1.0 : read();
        }
        return std::nullopt;
    }

private:
    double read() const {
        auto cookie = xcb_get_property(connection_, 0, window_, atom_, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        double value = 1.0;
        if (reply && xcb_get_property_value_length(reply) == 4) {
            uint32_t raw = 0;
            std::memcpy(&raw, xcb_get_property_value(reply), 4);
            value = double(raw) / double(0xFFFFFFFFu);
        }
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
    bool ok_ = false;
};

// Runs one fade on the virtual clock, half a step at a time, and after each advance waits until the server has
// reported as many opacity changes as the panel's window made. Prints the fade's line; false when a change never
// arrived.
bool recordFade(const char* name, nookery::VirtualExecutor& executor, QWindow& window, OpacityListener& listener,
                const std::function<void()>& start) {
    int made = 0;
    const auto connection = QObject::connect(&window, &QWindow::opacityChanged, [&made] { ++made; });
    std::vector<double> heard;
    bool complete = true;
    const auto catchUp = [&] {
        const auto deadline = std::chrono::steady_clock::now() + kPanelProbeHangLimit;
        while (complete && int(heard.size()) < made) {
            if (auto value = listener.next(deadline)) heard.push_back(*value);
            else complete = false;
        }
    };
    start();
    catchUp();
    constexpr double kHalfStep = 1.0 / 120;
    for (double t = 0; complete && t < nookery::FloatingPanel::kFadeSeconds + 4 * kHalfStep; t += kHalfStep) {
        executor.advance(kHalfStep);
        catchUp();
    }
    QObject::disconnect(connection);
    std::string line = complete ? name : std::string(name) + " lost after";
    for (double value : heard) line += " " + std::to_string(value);
    std::cout << line << std::endl;
    return complete;
}

// Asks the server, over Qt's own connection and so after every request it sent before, which window has the
// keyboard focus.
bool serverFocusIsOn(xcb_window_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* connection = x11->connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool focused = reply && reply->focus == window;
    std::free(reply);
    return focused;
}

// Prints what the person sees happen: tooltips shown and the popover closed.
class PanelProbeWatcher : public QObject {
public:
    explicit PanelProbeWatcher(QWidget* popover) : popover_(popover) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->objectName() == QLatin1String("qtooltip_label"))
            std::cout << "tooltip " << static_cast<QLabel*>(object)->text().toStdString() << std::endl;
        if (event->type() == QEvent::Hide && object == popover_) std::cout << "popover closed" << std::endl;
        return false;
    }

private:
    QWidget* popover_;
};

void printPanelProbeCentre(const char* name, const QWidget* widget) {
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    std::cout << name << ' ' << centre.x() << ' ' << centre.y() << std::endl;
}

// A simulated machine of the probe's own on Qt's run loop, and its context manager, for the popover.
struct PanelProbeMachine {
    QTemporaryDir root;
    std::shared_ptr<nookery::QtExecutor> executor = std::make_shared<nookery::QtExecutor>();
    std::shared_ptr<nookery::Host> host = nookery::makeSimulatedHost(root.path().toStdString(), executor);
    std::shared_ptr<nookery::ContextManager> manager = nookery::ContextManager::create(*host);
};

// The drift prompt in its panel in the middle of the screen, and the popover open near the top left corner.
int runPopoverProbe(QApplication& app) {
    using namespace nookery;
    PanelProbeMachine machine;
    auto& executor = machine.executor;
    auto& manager = machine.manager;

    FloatingPanel panel(executor->main(), executor->clock(), /*movableByBackground=*/true);
    DriftReport report;
    report.dock.push_back(DriftChange{UUID::random(), "Dock", "3 apps", "4 apps", DriftKind::modified});
    auto* view = new DriftPromptView("Work", report, [] {}, [] { std::cout << "clicked keep" << std::endl; }, [] {});
    panel.setContent(view);
    panel.fitContent(460, 0, QWIDGETSIZE_MAX);
    panel.centerOnScreen();
    panel.fadeIn();

    PopoverServices services;
    services.manager = manager;
    PopoverWindow popover(new MenuBarPopover(services));
    PanelProbeWatcher watcher(&popover);
    app.installEventFilter(&watcher);
    QTimer::singleShot(500, [&] {
        popover.openAt(QPoint(200, 5));
        QTimer::singleShot(500, [&] {
            std::cout << "window " << panel.winId() << std::endl;
            printPanelProbeCentre("keep", view->updateButton());
            printPanelProbeCentre("dismiss", view->closeButton());
            // A point of the card's ground beside its content: the panel's background, where a drag moves it.
            const auto* card = view->findChild<PanelCard*>();
            const QPoint ground = card->mapToGlobal(QPoint(6, card->height() / 2));
            std::cout << "background " << ground.x() << ' ' << ground.y() << std::endl;
        });
    });
    const auto input = nookery::test::quitWhenInputCloses();
    const int status = app.exec();
    app.removeEventFilter(&watcher);
    return status;
}

// The popover alone, opened without a point from the panel's host, over the contexts "Work" and "Home".
int runPopoverWithoutPointProbe(QApplication& app) {
    using namespace nookery;
    PanelProbeMachine machine;
    PopoverServices services;
    services.manager = machine.manager;
    auto* content = new MenuBarPopover(services);
    PopoverWindow popover(content);
    PanelProbeWatcher watcher(&popover);
    popover.installEventFilter(&watcher);
    QObject::connect(content->searchField(), &QLineEdit::textChanged, [content](const QString& text) {
        std::cout << "query " << text.toStdString() << " rows " << content->filteredContexts().size() << std::endl;
    });
    auto& manager = machine.manager;
    Subscription loaded = manager->isLoaded.subscribeOn(machine.executor->main(), [&](const bool& isLoaded) {
        if (!isLoaded) return;
        if (manager->contexts->empty()) {
            manager->createContext("Work", "briefcase");
            manager->createContext("Home", "house");
        }
        content->refresh();
        popover.openAt(QPoint());
        QTimer::singleShot(500, [] { std::cout << "popover shown" << std::endl; });
    });
    const auto input = nookery::test::quitWhenInputCloses();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nookery;
    // In a Wayland session it takes the X display, as the program does.
    panelwindows::chooseBeforeApplication();
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--popover") == 0) return runPopoverProbe(app);
    if (argc > 1 && std::strcmp(argv[1], "--popover-without-point") == 0) return runPopoverWithoutPointProbe(app);
    const bool fades = argc > 1 && std::strcmp(argv[1], "--fades") == 0;
    VirtualExecutor executor;
    SwitchConfirmationPanel headsUp(executor.main(), executor.clock());
    headsUp.show(ContextProfile::make("Work", "person"), ContextManager::SwitchTrigger::time, [] {}, [] {});
    FloatingPanel* panel = headsUp.panel();
    if (!panel || !panel->windowHandle()) {
        std::cout << "no panel" << std::endl;
        return 2;
    }
    // The fade-in that came with the heads-up, to its end: the panel is fully opaque.
    executor.advance(FloatingPanel::kFadeSeconds * 2);
    const auto window = static_cast<xcb_window_t>(panel->winId());

    // A panel made again as another native window (a compositing manager came or went) is named again.
    struct WindowWatch : QObject {
        FloatingPanel* panel = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::WinIdChange && panel->internalWinId() && reportedOnce)
                std::cout << "window " << panel->internalWinId() << std::endl;
            return QObject::eventFilter(watched, event);
        }
        bool reportedOnce = false;
    } windowWatch;
    windowWatch.panel = panel;
    panel->installEventFilter(&windowWatch);
    bool reported = false;
    const auto onScreen = [&] {
        if (reported || !panel->windowHandle()->isExposed()) return;
        reported = true;
        windowWatch.reportedOnce = true;
        std::cout << "window " << window << std::endl;
        std::cout << "focus " << (serverFocusIsOn(window) ? "yes" : "no") << std::endl;
        if (!fades) return;
        OpacityListener listener(window);
        if (!listener.ok()) {
            std::cout << "cannot listen to the panel's window" << std::endl;
            QApplication::exit(2);
            return;
        }
        const bool heardAll =
            recordFade("fade-in", executor, *panel->windowHandle(), listener, [panel] { panel->fadeIn(); }) &&
            recordFade("fade-out", executor, *panel->windowHandle(), listener, [panel] { panel->fadeOut({}); });
        QApplication::exit(heardAll ? 0 : 3);
    };
    // The panel's window tells when the server shows it; until then nothing is printed.
    struct ExposeWatch : QObject {
        std::function<void()> exposed;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Expose) QTimer::singleShot(0, this, exposed);
            return QObject::eventFilter(watched, event);
        }
    } exposeWatch;
    exposeWatch.exposed = onScreen;
    panel->windowHandle()->installEventFilter(&exposeWatch);
    QTimer::singleShot(0, onScreen);

    const auto input = nookery::test::quitWhenInputCloses();
    return app.exec();
}
