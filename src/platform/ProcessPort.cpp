#include "platform/ProcessPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace nookery {

std::string executableFileName(const std::string& executable) {
    auto slash = executable.find_last_of('/');
    return slash == std::string::npos ? executable : executable.substr(slash + 1);
}

Error spawnError(int errorNumber, const std::string& executable) {
    return Error{errorNumber,
                 "The command \u201C" + executableFileName(executable) + "\u201D couldn\u2019t be started: " +
                     std::system_category().message(errorNumber) + ".",
                 {}, executable};
}

Error timeoutError(const std::string& executable, double timeoutSeconds, int exitStatus) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%g second%s", timeoutSeconds, timeoutSeconds == 1 ? "" : "s");
    Error error;
    error.code = ETIMEDOUT;
    error.message = "The command \u201C" + executableFileName(executable) + "\u201D didn\u2019t finish within " +
                    seconds + " and was stopped.";
    error.details = executable + ", exit status " + std::to_string(exitStatus);
    return error;
}

bool isTimeoutError(const Error& error) { return error.domain.empty() && error.code == ETIMEDOUT; }

}  // namespace nookery
