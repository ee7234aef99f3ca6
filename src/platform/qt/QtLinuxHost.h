#pragma once

#include "platform/Host.h"

#include <memory>

namespace nookery {

class Executor;

// The host of a real Linux session (makeLinuxHost) with the displays Qt sees. Needs a Qt GUI application;
// main thread.
std::shared_ptr<Host> makeQtLinuxHost(std::shared_ptr<Executor> mainExecutor);

}  // namespace nookery
