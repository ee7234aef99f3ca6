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
    // Why this session has no desktop pictures to read or set (the desktop it found and what is missing), as a clause
    // that names the desktop; none where it has them.
    virtual std::optional<std::string> unavailability() const { return std::nullopt; }
};

// The desktop pictures of a session that has none this program can reach: none is read, and setting one fails with
// the reason.
class UnavailableDesktopPictures final : public DesktopPictures {
public:
    explicit UnavailableDesktopPictures(std::string reason) : reason_(std::move(reason)) {}
    std::optional<std::string> desktopImageURL(const Display&) const override { return std::nullopt; }
    Result<void> setDesktopImageURL(const std::string& url, const Display& display) override;
    std::optional<std::string> unavailability() const override { return reason_; }

private:
    std::string reason_;
};

}  // namespace nookery
