#pragma once

#include "foundation/Result.h"
#include "platform/DesktopPictures.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class ProcessPort;

// The desktop pictures of an Xfce session: xfdesktop keeps one picture per monitor and workspace in the
// "xfce4-desktop" channel of xfconf, under /backdrop/screen0/monitor<output>/workspace<n>/last-image, where
// <output> is the output name the window system gives the display (Qt's screen name). Read and written with the
// `xfconf-query` tool through the process port; xfdesktop shows a change at once. Reading takes the lowest
// workspace's picture; setting writes the picture of every workspace of that monitor (creating workspace 0's
// property when the monitor has none yet), so the display shows it whichever workspace is current. Each call runs
// the tool and waits for it.
class XfceDesktopPictures final : public DesktopPictures {
public:
    static constexpr const char* kChannel = "xfce4-desktop";

    // The pictures through the tool at `xfconfQuery` (an absolute path), after listing the channel's properties:
    // fails, with the reason, when the tool cannot be run or the channel cannot be read.
    static Result<std::shared_ptr<XfceDesktopPictures>> open(std::shared_ptr<ProcessPort> processes,
                                                             std::string xfconfQuery);

    std::optional<std::string> desktopImageURL(const Display& display) const override;
    Result<void> setDesktopImageURL(const std::string& url, const Display& display) override;

private:
    XfceDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string xfconfQuery);
    // The picture properties of the display's monitor, lowest workspace first; the tool's failure when the channel
    // cannot be read.
    Result<std::vector<std::string>> pictureProperties(const std::string& monitor) const;

    std::shared_ptr<ProcessPort> processes_;
    std::string xfconfQuery_;
};

}  // namespace nookery
