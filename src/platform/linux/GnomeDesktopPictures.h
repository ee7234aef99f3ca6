#pragma once

#include "foundation/Result.h"
#include "platform/DesktopPictures.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nookery {

class Logger;
class ProcessPort;
struct Host;

// The desktop picture of a GNOME session, kept in GNOME's background settings (schema
// org.gnome.desktop.background) and read and written with the `gsettings` tool through the process port. GNOME
// shows one picture on every display: each display reports it, and the picture set last, for whichever display,
// is the one shown. Setting writes `picture-uri` and, where the schema has it, `picture-uri-dark`, so the picture
// shows in the dark style too; reading reads `picture-uri`. A picture must be a local "file" URL of an existing
// file, as elsewhere. Main thread; each call runs the tool and waits for it.
class GnomeDesktopPictures final : public DesktopPictures {
public:
    static constexpr const char* kSchema = "org.gnome.desktop.background";

    // The pictures through the tool at `gsettings` (an absolute path), after asking it for the schema's keys: fails,
    // with the reason, when the tool cannot be run or the schema or its `picture-uri` key is not installed.
    static Result<std::shared_ptr<GnomeDesktopPictures>> open(std::shared_ptr<ProcessPort> processes,
                                                              std::string gsettings);

    std::optional<std::string> desktopImageURL(const Display& display) const override;
    Result<void> setDesktopImageURL(const std::string& url, const Display& display) override;

    // Whether the schema has the dark style's key, which setting writes as well.
    bool setsDarkStylePicture() const { return hasDarkKey_; }

private:
    GnomeDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string gsettings, bool hasDarkKey);
    Result<void> setKey(const std::string& key, const std::string& url);

    std::shared_ptr<ProcessPort> processes_;
    std::string gsettings_;
    bool hasDarkKey_ = false;
};

// Whether XDG_CURRENT_DESKTOP's value (a colon-separated list such as "ubuntu:GNOME") names GNOME.
bool namesGnomeDesktop(std::string_view currentDesktop);

// The GNOME pictures for this session when XDG_CURRENT_DESKTOP names GNOME and `gsettings` (found along PATH) has
// the background schema; otherwise the reason they are not used.
Result<std::shared_ptr<GnomeDesktopPictures>> gnomeDesktopPicturesOfSession(std::shared_ptr<ProcessPort> processes);

// Puts GNOME's pictures into the host when the session has them, keeping the simulated ones otherwise, and says
// which in one line of the log.
void useGnomeDesktopPicturesWhenAvailable(Host& host, const Logger& logger);

// A string as GVariant text, the form `gsettings set` reads: in single quotes, with backslashes and single quotes
// escaped and control characters written as \uXXXX escapes. The text must be UTF-8 without NUL characters.
std::string gvariantStringText(std::string_view text);
// The string that GVariant text of a string denotes (single- or double-quoted, with GVariant's escapes), as
// `gsettings get` prints it; none for any other text. One trailing newline is allowed.
std::optional<std::string> parseGVariantStringText(std::string_view text);

}  // namespace nookery
