// Shows the automation heads-up on the real window system (the X display of $DISPLAY), prints "window <X id>"
// once it is on screen and "focus <yes|no>" for whether this program holds the keyboard focus, and runs until
// its standard input closes or 30 s have passed. The test that starts it looks at the window from outside.

#include "model/ContextProfile.h"
#include "panels/FloatingPanel.h"
#include "panels/SwitchConfirmationPanel.h"
#include "platform/qt/QtExecutor.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace nookery;
    QApplication app(argc, argv);
    QtExecutor executor;
    SwitchConfirmationPanel headsUp(executor.main(), executor.clock());
    headsUp.show(ContextProfile::make("Work", "person"), ContextManager::SwitchTrigger::time, [] {}, [] {});

    QTimer::singleShot(500, [&] {
        FloatingPanel* panel = headsUp.panel();
        if (!panel) {
            std::cout << "no panel" << std::endl;
            QApplication::exit(2);
            return;
        }
        std::cout << "window " << panel->winId() << std::endl;
        std::cout << "focus " << (QGuiApplication::focusWindow() ? "yes" : "no") << std::endl;
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    QTimer::singleShot(30000, [] { QApplication::quit(); });
    return app.exec();
}
