// Builds the context manager on the host of a real session (makeLinuxHost) and the application's executor,
// changes the loaded first context without asking for a save, prints "ready" and runs until a signal ends it. Only the save made when the session ends
// can put the change into the data file, which is what the test that starts this program looks for.

#include "engine/ContextManager.h"
#include "platform/Host.h"
#include "platform/linux/LinuxHost.h"
#include "platform/qt/QtExecutor.h"

#include <QCoreApplication>

#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    using namespace nookery;
    QCoreApplication app(argc, argv);

    auto executor = std::make_shared<QtExecutor>();
    // The host of a real session: a terminating signal sends willTerminate on the main queue, then ends the
    // process.
    auto host = makeLinuxHost(executor);
    auto manager = ContextManager::create(*host);

    Subscription ready = manager->isLoaded.subscribeOn(executor->main(), [&manager](const bool& loaded) {
        if (!loaded) return;
        if (!manager->contexts->empty()) {
            ContextProfile first = manager->contexts->front();
            first.name = "Saved at termination";
            manager->updateContext(first, first.id);
        }
        std::cout << "ready" << std::endl;
    });
    return app.exec();
}
