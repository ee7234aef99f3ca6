#include "platform/Host.h"

#include <atomic>
#include <stdexcept>

namespace nookery {

namespace {
std::shared_ptr<Host>& slot() {
    static std::shared_ptr<Host> host;
    return host;
}
}  // namespace

Host& currentHost() {
    auto h = std::atomic_load(&slot());
    if (!h) throw std::logic_error("no host installed");
    return *h;
}

void installHost(std::shared_ptr<Host> host) { std::atomic_store(&slot(), std::move(host)); }

std::shared_ptr<Host> installedHost() { return std::atomic_load(&slot()); }

}  // namespace nookery
