#include "app/AppHost.h"

#include "foundation/Paths.h"
#include "platform/ApplicationEvents.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtLinuxHost.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimulatedHost.h"

#include <QGuiApplication>

namespace nookery {

namespace {

// Qt's application state is the one word the program gets for coming to the front: each change to active is sent
// as didBecomeActive (the drift check listens for it). The connection outlives no host: it holds the events weakly.
void sendActivationsTo(const std::shared_ptr<ApplicationEvents>& events) {
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                     [weak = std::weak_ptr<ApplicationEvents>(events)](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive) return;
                         if (auto held = weak.lock()) held->didBecomeActive.send();
                     });
}

}  // namespace

std::shared_ptr<Host> makeAppHost(bool simulated) {
    const auto root = paths::hostRoot();
    if (!root) return nullptr;
    auto executor = std::make_shared<QtExecutor>();
    // The whole simulated Mac for a demonstration or a machine without a desktop of its own; otherwise the real
    // services this session has, with the simulated ones for the rest.
    auto host = simulated ? makeSimulatedHost(*root, executor) : makeQtLinuxHost(executor);
    if (!host) return host;
    sendActivationsTo(host->applicationEvents);
    // Both keep the cloud folder under the host root. Its queries answer by themselves here, as a cloud's do:
    // the first result on a later turn, then every change found in the folder; only tests hand the results
    // out one by one. Its account file, made or removed by hand, counts once it is seen, as signing in or out does.
    if (auto cloud = std::dynamic_pointer_cast<SimCloudContainer>(host->cloudContainer)) {
        cloud->setAutomaticDelivery(true);
        cloud->watchAccount(host->executor->main());
    }
    return host;
}

}  // namespace nookery
