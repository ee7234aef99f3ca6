#include "platform/ProcessPort.h"

#include <cerrno>
#include <cstring>

namespace nookery {

Error spawnError(int errorNumber, const std::string& executable) {
    std::string name = executable;
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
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

}  // namespace nookery
