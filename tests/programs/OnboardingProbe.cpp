// Shows the onboarding window on the real window system (the X display of $DISPLAY), as the program shows it at
// first launch, and prints "window <X id>" once the server shows it; then runs until its standard input closes.
// The test that starts it asks the window manager from outside what it offers for the window.

#include "engine/ContextManager.h"
#include "onboarding/OnboardingWindow.h"
#include "onboarding/PermissionChecker.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimulatedHost.h"
#include "support/ProbeInput.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <iostream>

int main(int argc, char** argv) {
    using namespace nookery;
    QApplication app(argc, argv);
    QTemporaryDir root;
    auto executor = std::make_shared<QtExecutor>();
    auto host = makeSimulatedHost(root.path().toStdString(), executor);
    auto manager = ContextManager::create(*host);
    PermissionChecker checker(*host, [] {}, std::nullopt);
    OnboardingWindow window(manager, checker, {}, QStringLiteral("Nookery"));
    window.show();

    // The window tells when the server shows it.
    struct ExposeWatch : QObject {
        bool reported = false;
        QWidget* window = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Expose && !reported && window->windowHandle()->isExposed()) {
                reported = true;
                std::cout << "window " << window->winId() << std::endl;
            }
            return QObject::eventFilter(watched, event);
        }
    } exposeWatch;
    exposeWatch.window = &window;
    window.windowHandle()->installEventFilter(&exposeWatch);

    const auto input = nookery::test::quitWhenInputCloses();
    return app.exec();
}
