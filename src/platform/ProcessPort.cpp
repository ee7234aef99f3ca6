#include "platform/ProcessPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nookery {

namespace {

std::string fileName(const std::string& executable) {
    auto slash = executable.find_last_of('/');
    return slash == std::string::npos ? executable : executable.substr(slash + 1);
}

}  // namespace

Error spawnError(int errorNumber, const std::string& executable) {
    const std::string name = fileName(executable);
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

Error timeoutError(const std::string& executable, double timeoutSeconds, int exitStatus) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%g second%s", timeoutSeconds, timeoutSeconds == 1 ? "" : "s");
    Error error;
    error.domain = "NSPOSIXErrorDomain";
    error.code = ETIMEDOUT;
    error.message = "The command \u201C" + fileName(executable) + "\u201D didn\u2019t finish within " + seconds +
                    " and was stopped.";
    error.details = "NSFilePath=" + executable + ", exit status " + std::to_string(exitStatus);
    return error;
}

bool isTimeoutError(const Error& error) { return error.domain == "NSPOSIXErrorDomain" && error.code == ETIMEDOUT; }

}  // namespace nookery
