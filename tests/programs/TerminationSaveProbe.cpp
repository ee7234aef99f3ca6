// Builds the context manager on the application's real executor, changes the loaded first context without
// asking for a save, prints "ready" and runs until a signal ends it. Only the save made when the session ends
// can put the change into the data file, which is what the test that starts this program looks for.

#include "engine/ContextManager.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimUserNotificationCenter.h"

#include <QCoreApplication>

#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    using namespace nookery;
    QCoreApplication app(argc, argv);

    auto hostRoot = paths::hostRoot();
    if (!hostRoot) {
        std::cerr << "no host root\n";
        return 2;
    }
    auto executor = std::make_shared<QtExecutor>();
    auto host = std::make_shared<Host>();
    host->executor = executor;
    host->cloudContainer = std::make_shared<SimCloudContainer>(*hostRoot);
    host->computerName = std::make_shared<SimComputerName>(*hostRoot);
    host->applicationEvents = std::make_shared<ApplicationEvents>();
    host->userNotificationCenter = std::make_shared<SimUserNotificationCenter>(*hostRoot, executor->global());

    TerminationSignals sessionEnd(executor->main(), TerminationSignals::sendWillTerminateThenExit(*host->applicationEvents));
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
