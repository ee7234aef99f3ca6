#include "platform/sim/SimProcessPort.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace nookery {

ProcessOutcome SimProcessPort::run(const std::string& executable, const std::vector<std::string>& arguments,
                                   std::optional<double> timeoutSeconds) {
    {
        std::lock_guard lock(mutex_);
        Call call{executable, arguments};
        calls_.push_back(call);
        if (std::find(hanging_.begin(), hanging_.end(), call) != hanging_.end()) {
            if (!timeoutSeconds)
                throw std::logic_error("SimProcessPort: " + executable + " hangs and was run without a time-out");
            timeOuts_.push_back({std::move(call), *timeoutSeconds});
            return timeoutError(executable, *timeoutSeconds, 128 + SIGTERM);
        }
    }
    if (auto outcome = router_.route(executable, arguments)) return *outcome;
    return ProcessOutcome(spawnError(ENOENT, executable));
}

std::vector<SimProcessPort::Call> SimProcessPort::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void SimProcessPort::setHangs(const Call& command, bool hangs) {
    std::lock_guard lock(mutex_);
    std::erase(hanging_, command);
    if (hangs) hanging_.push_back(command);
}

std::vector<SimProcessPort::TimeOut> SimProcessPort::timeOuts() const {
    std::lock_guard lock(mutex_);
    return timeOuts_;
}

}  // namespace nookery
