#pragma once

#include <memory>

namespace nookery {

class Executor;

// The host services the program runs against, one instance per process (tests build their own, usually from
// the simulated host). Each service is a small interface of its own header; a member is added here when the
// first code that needs the service is built. Core objects take a Host& in their constructor and keep it.
struct Host {
    std::shared_ptr<Executor> executor;
};

// The process-wide host, for the few single shared objects (hot keys, the thumbnail cache) that are made on
// first use. The application installs it at start-up; a test installs its own and removes it at the end.
Host& currentHost();
void installHost(std::shared_ptr<Host> host);
std::shared_ptr<Host> installedHost();

}  // namespace nookery
