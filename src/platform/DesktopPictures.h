#pragma once

#include "platform/Displays.h"
#include "foundation/Result.h"

#include <optional>
#include <string>

namespace nookery {

// The desktop picture each display shows. Pictures are named by URL text (a "file" URL for a local file).
// Main thread.
class DesktopPictures {
public:
    virtual ~DesktopPictures() = default;
    // The picture the display shows now, or none.
    virtual std::optional<std::string> desktopImageURL(const Display& display) const = 0;
    // Shows the picture on the display with the system's default placement. On failure the system's error,
    // whose message is meant for people and whose full description carries the details.
    virtual Result<void> setDesktopImageURL(const std::string& url, const Display& display) = 0;
    // Whether the desktop shows one picture on every display, so that setting one display's picture sets them all
    // and the picture set last is the one every display shows.
    virtual bool holdsOnePictureForAllDisplays() const { return false; }
};

}  // namespace nookery
