#pragma once

#include "platform/Host.h"

#include <memory>

namespace nookery {

class Displays;
class Executor;
class SessionWindows;

// Assembles the host of a real Linux session on `mainExecutor` (the Qt executor in the program): the real
// backends where Linux has a counterpart — the process port (posix_spawn, with the Dock's restart routed to the
// simulated Mac and the open command to the session's applications), the workspace (the desktop entries, the
// user's processes, and `windows` to ask them to quit; without it nothing can be asked), the file viewer, the machine
// identity (/etc/machine-id), the computer name (/etc/machine-info) and the session's end by signal (SIGTERM,
// SIGINT or SIGHUP sends willTerminate on the main queue, then ends the process) — and the simulated services,
// rooted at the host root $XDG_DATA_HOME/nookery-host/, for everything else. Without displays given, the
// displays are the simulated ones; platform/qt's makeQtLinuxHost passes the screens Qt sees. Call once per
// process, on the main thread; throws std::runtime_error when there is no host root (no home folder).
std::shared_ptr<Host> makeLinuxHost(std::shared_ptr<Executor> mainExecutor);
std::shared_ptr<Host> makeLinuxHost(std::shared_ptr<Executor> mainExecutor, std::shared_ptr<Displays> displays);
std::shared_ptr<Host> makeLinuxHost(std::shared_ptr<Executor> mainExecutor, std::shared_ptr<Displays> displays,
                                    std::shared_ptr<SessionWindows> windows);

}  // namespace nookery
