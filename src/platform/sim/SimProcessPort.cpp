#include "platform/sim/SimProcessPort.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace nookery {

Error simulatedSpawnError(int errorNumber, const std::string& executable) {
    const std::string name = executableFileName(executable);
    Error error;
    error.details = "NSFilePath=" + executable;
    if (errorNumber == ENOENT) {
        error.domain = "NSCocoaErrorDomain";
        error.code = 4;  // no such file
        error.message = "The file \u201C" + name + "\u201D doesn\u2019t exist.";
    } else if (errorNumber == EACCES) {
        error.domain = "NSCocoaErrorDomain";
        error.code = 257;  // no permission to read
        error.message =
            "The file \u201C" + name + "\u201D couldn\u2019t be opened because you don\u2019t have permission to view it.";
    } else {
        error.domain = "NSPOSIXErrorDomain";
        error.code = errorNumber;
        error.message = std::string("The operation couldn\u2019t be completed. ") + std::strerror(errorNumber);
    }
    return error;
}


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
    return ProcessOutcome(simulatedSpawnError(ENOENT, executable));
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
