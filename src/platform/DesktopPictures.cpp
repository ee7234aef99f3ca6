#include "platform/DesktopPictures.h"

#include <cerrno>

namespace nookery {

Result<void> UnavailableDesktopPictures::setDesktopImageURL(const std::string& url, const Display& display) {
    return Error{ENOTSUP, "The desktop picture couldn\u2019t be changed: " + reason_ + ".", {},
                 "display " + display.localizedName + ", " + url};
}

}  // namespace nookery
