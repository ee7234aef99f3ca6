#include "platform/sim/SimProcessPort.h"

#include <cerrno>

namespace nookery {

ProcessOutcome SimProcessPort::run(const std::string& executable, const std::vector<std::string>& arguments) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({executable, arguments});
    }
    if (auto outcome = router_.route(executable, arguments)) return *outcome;
    return ProcessOutcome(spawnError(ENOENT, executable));
}

std::vector<SimProcessPort::Call> SimProcessPort::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace nookery
