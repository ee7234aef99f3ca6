#include "platform/qt/QtLinuxHost.h"

#include "platform/linux/LinuxHost.h"
#include "platform/qt/QtDisplays.h"

namespace nookery {

std::shared_ptr<Host> makeQtLinuxHost(std::shared_ptr<Executor> mainExecutor) {
    return makeLinuxHost(std::move(mainExecutor), std::make_shared<QtDisplays>());
}

}  // namespace nookery
