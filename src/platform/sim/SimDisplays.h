#pragma once

#include "platform/DesktopPictures.h"
#include "platform/Displays.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The simulated displays and their desktop pictures, kept in files under `<host root>/Displays/` so that a test
// (or a person) can drive them:
//   displays.json         the connected displays in the system's order:
//                         [{"identifier": "...", "name": "Studio Display", "frame": [x, y, width, height]}, ...]
//                         missing: one built-in display; an unreadable file: no display
//   Pictures/<identifier> the URL text of the picture the display shows (edit it to change a picture by hand)
//   Pictures/<identifier>.refuse   present: the display refuses every new picture; its text, when there is
//                         one, is the refusal's sentence
// Setting a picture needs a connected display and a "file" URL of an existing regular file, as the system does.
class SimDisplays final : public Displays, public DesktopPictures {
public:
    explicit SimDisplays(std::filesystem::path hostRoot);

    std::vector<Display> screens() const override;
    Signal<>& displaysChanged() override { return changed_; }

    std::optional<std::string> desktopImageURL(const Display& display) const override;
    std::optional<HostError> setDesktopImageURL(const std::string& url, const Display& display) override;

    // Driving the simulation. setScreens stores the list and announces the change, on the calling thread.
    void setScreens(const std::vector<Display>& displays);
    // Changes a display's picture the way the user would in the system's settings (no checks); none clears it.
    void setPictureByHand(const std::string& identifier, const std::optional<std::string>& url);
    void setRefusesPictures(const std::string& identifier, bool refuses, const std::string& sentence = {});
    // How many pictures setDesktopImageURL has accepted so far.
    int acceptedPictureCount() const;

    std::filesystem::path folder() const { return root_; }
    std::filesystem::path pictureFile(const std::string& identifier) const;

private:
    std::filesystem::path root_;
    Signal<> changed_;
    mutable std::mutex mutex_;
    int accepted_ = 0;
};

// The local path a "file" URL names (percent escapes decoded), or none for any other URL, a URL with a host
// other than "localhost", or a path that is not absolute.
std::optional<std::filesystem::path> simLocalPathOfFileURL(const std::string& url);

}  // namespace nookery
