#pragma once

#include "platform/DesktopPictures.h"
#include "platform/Displays.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nookery {

// The simulated desktop pictures, one per display, kept under `<host root>/Displays/Pictures/` so that a test
// (or a person) can drive them:
//   <identifier>          the URL text of the picture the display shows (edit it to change a picture by hand)
//   <identifier>.refuse   present: the display refuses every new picture; its text, when there is one, is the
//                         refusal's sentence
// A display is named by its identifier, whichever list it comes from (the simulated one or the real screens).
// Setting a picture needs a display that `displays` lists as connected and a "file" URL of an existing regular
// file, as the system does.
class SimDesktopPictures final : public DesktopPictures {
public:
    SimDesktopPictures(std::filesystem::path hostRoot, std::shared_ptr<const Displays> displays);

    std::optional<std::string> desktopImageURL(const Display& display) const override;
    Result<void> setDesktopImageURL(const std::string& url, const Display& display) override;

    // Changes a display's picture the way the user would in the system's settings (no checks); none clears it.
    void setPictureByHand(const std::string& identifier, const std::optional<std::string>& url);
    void setRefusesPictures(const std::string& identifier, bool refuses, const std::string& sentence = {});
    // How many pictures setDesktopImageURL has accepted so far.
    int acceptedPictureCount() const;

    std::filesystem::path pictureFile(const std::string& identifier) const;

private:
    std::filesystem::path root_;
    std::shared_ptr<const Displays> displays_;
    mutable std::mutex mutex_;
    int accepted_ = 0;
};

// The local path a "file" URL names (percent escapes decoded), or none for any other URL, a URL with a host
// other than "localhost", or a path that is not absolute.
std::optional<std::filesystem::path> simLocalPathOfFileURL(const std::string& url);

}  // namespace nookery
