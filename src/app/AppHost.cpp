#include "app/AppHost.h"

#include "foundation/Paths.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/QtLinuxHost.h"
#include "platform/sim/SimulatedHost.h"

namespace nookery {

std::shared_ptr<Host> makeAppHost(bool simulated) {
    const auto root = paths::hostRoot();
    if (!root) return nullptr;
    auto executor = std::make_shared<QtExecutor>();
    // The whole simulated Mac for a demonstration or a machine without a desktop of its own; otherwise the real
    // services this session has, with the simulated ones for the rest.
    if (simulated) return makeSimulatedHost(*root, executor);
    return makeQtLinuxHost(executor);
}

}  // namespace nookery
