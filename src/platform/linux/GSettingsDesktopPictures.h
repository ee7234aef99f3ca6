#pragma once

#include "foundation/Result.h"
#include "platform/DesktopPictures.h"

#include <memory>
#include <optional>
#include <string>

namespace nookery {

class ProcessPort;

// Where a desktop that shows one picture on every display keeps it in GSettings.
struct BackgroundSchema {
    const char* desktopName;  // for messages: "GNOME"
    const char* schema;
    const char* key;
    // A second key that shows the same picture (GNOME's dark style), written too where the schema has it.
    const char* darkKey;
    // The key holds a file's path rather than its "file" URL.
    bool holdsPath;
};

inline constexpr BackgroundSchema kGnomeBackground{"GNOME", "org.gnome.desktop.background", "picture-uri",
                                                   "picture-uri-dark", false};
inline constexpr BackgroundSchema kCinnamonBackground{"Cinnamon", "org.cinnamon.desktop.background", "picture-uri",
                                                      nullptr, false};
inline constexpr BackgroundSchema kMateBackground{"MATE", "org.mate.background", "picture-filename", nullptr, true};

// The desktop picture of a desktop that keeps one picture for all displays in a GSettings schema (GNOME, Cinnamon,
// MATE), read and written with the `gsettings` tool through the process port. Each display reports the one
// picture, and the picture set last, for whichever display, is the one shown. A picture must be a local "file" URL
// of an existing file, as elsewhere; a key that holds a path gets the URL's path and reads back as the path's
// "file" URL. Each call runs the tool and waits for it.
class GSettingsDesktopPictures final : public DesktopPictures {
public:
    // The pictures through the tool at `gsettings` (an absolute path), after asking it for the schema's keys: fails,
    // with the reason, when the tool cannot be run or the schema or its picture key is not installed.
    static Result<std::shared_ptr<GSettingsDesktopPictures>> open(std::shared_ptr<ProcessPort> processes,
                                                                  std::string gsettings, const BackgroundSchema& schema);

    std::optional<std::string> desktopImageURL(const Display& display) const override;
    Result<void> setDesktopImageURL(const std::string& url, const Display& display) override;
    bool holdsOnePictureForAllDisplays() const override { return true; }

    const BackgroundSchema& schema() const { return schema_; }
    // Whether the dark style's key is there, which setting writes as well.
    bool setsDarkStylePicture() const { return hasDarkKey_; }

private:
    GSettingsDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string gsettings,
                             const BackgroundSchema& schema, bool hasDarkKey);
    Result<void> setKey(const std::string& key, const std::string& value, const std::string& url);

    std::shared_ptr<ProcessPort> processes_;
    std::string gsettings_;
    BackgroundSchema schema_;
    bool hasDarkKey_ = false;
};

// The local path a desktop picture's URL names, after the refusals every desktop makes: the URL must be UTF-8
// without NUL characters and a local "file" URL of an existing regular file. The error is the one the system
// gives for a picture it cannot show.
Result<std::string> desktopPicturePath(const std::string& url);

}  // namespace nookery
