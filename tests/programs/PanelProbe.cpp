// Shows the automation heads-up on the real window system (the X display of $DISPLAY), prints "window <X id>"
// once it is on screen and "focus <yes|no>" for whether this program holds the keyboard focus, and runs until
// its standard input closes or 30 s have passed. The test that starts it looks at the window from outside.
//
// With "--fades" it watches the panel's opacity as the X server has it instead: through a second connection of its
// own, every 2 ms while the panel fades in and then out, and prints "fade-in <values>" and "fade-out <values>"
// (each distinct value seen, in order, as a fraction; a window without the property counts as 1).
//
// With "--popover" it shows the drift prompt in its floating panel and the menu-bar popover beside it, open, and
// prints "keep <x> <y>" and "dismiss <x> <y>" (the centres of "Keep New Layout" and of the close button, on the
// screen) once both are on screen; then "clicked keep" when that button acts, "popover closed" when the popover
// goes, and "tooltip <text>" for each tooltip shown.

#include "app/MenuBarPopover.h"
#include "app/PopoverWindow.h"
#include "design/DHButton.h"
#include "engine/ContextManager.h"
#include "model/ContextProfile.h"
#include "panels/DriftPromptView.h"
#include "panels/FloatingPanel.h"
#include "panels/SwitchConfirmationPanel.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimulatedHost.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Reads _NET_WM_WINDOW_OPACITY of one window over a connection that is not Qt's.
class OpacityReader {
public:
    explicit OpacityReader(xcb_window_t window) : window_(window) {
        connection_ = xcb_connect(nullptr, nullptr);
        const char* name = "_NET_WM_WINDOW_OPACITY";
        auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        if (auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
            atom_ = reply->atom;
            std::free(reply);
        }
    }
    ~OpacityReader() { xcb_disconnect(connection_); }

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

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// Samples the opacity every 2 ms, keeping each value that differs from the one before.
struct OpacitySampler {
    const OpacityReader& reader;
    std::vector<double> seen;
    QTimer timer;

    explicit OpacitySampler(const OpacityReader& r) : reader(r) {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double value = reader.read();
            if (seen.empty() || seen.back() != value) seen.push_back(value);
        });
    }
    std::string line(const char* name) {
        std::string out = name;
        for (double v : seen) out += " " + std::to_string(v);
        seen.clear();
        return out;
    }
};

// Ends the program when its standard input closes (the test is done with it) or after 30 s.
std::unique_ptr<QSocketNotifier> quitWhenInputCloses() {
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input.get(), &QSocketNotifier::activated, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    QTimer::singleShot(30000, [] { QApplication::quit(); });
    return input;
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

// The drift prompt in its panel in the middle of the screen, and the popover open near the top left corner.
int runPopoverProbe(QApplication& app) {
    using namespace nookery;
    QTemporaryDir root;
    auto executor = std::make_shared<QtExecutor>();
    auto host = makeSimulatedHost(root.path().toStdString(), executor);
    auto manager = ContextManager::create(*host);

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
        });
    });
    const auto input = quitWhenInputCloses();
    const int status = app.exec();
    app.removeEventFilter(&watcher);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nookery;
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--popover") == 0) return runPopoverProbe(app);
    const bool fades = argc > 1 && std::strcmp(argv[1], "--fades") == 0;
    QtExecutor executor;
    SwitchConfirmationPanel headsUp(executor.main(), executor.clock());
    headsUp.show(ContextProfile::make("Work", "person"), ContextManager::SwitchTrigger::time, [] {}, [] {});

    std::unique_ptr<OpacityReader> reader;
    std::unique_ptr<OpacitySampler> sampler;

    QTimer::singleShot(500, [&] {
        FloatingPanel* panel = headsUp.panel();
        if (!panel) {
            std::cout << "no panel" << std::endl;
            QApplication::exit(2);
            return;
        }
        std::cout << "window " << panel->winId() << std::endl;
        std::cout << "focus " << (QGuiApplication::focusWindow() ? "yes" : "no") << std::endl;
        if (!fades) return;
        // Both fades run once the program is up, so start-up work does not eat their steps.
        reader = std::make_unique<OpacityReader>(static_cast<xcb_window_t>(panel->winId()));
        sampler = std::make_unique<OpacitySampler>(*reader);
        sampler->timer.start();
        panel->fadeIn();
        QTimer::singleShot(500, [&, panel] {
            std::cout << sampler->line("fade-in") << std::endl;
            panel->fadeOut([&] {
                sampler->timer.stop();
                std::cout << sampler->line("fade-out") << std::endl;
            });
        });
    });
    const auto input = quitWhenInputCloses();
    return app.exec();
}
