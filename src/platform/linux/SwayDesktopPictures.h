#pragma once

#include "foundation/Result.h"
#include "platform/DesktopPictures.h"

#include <memory>
#include <string>

namespace nookery {

class ProcessPort;

// sway's desktop pictures, set per output through its IPC: `swaymsg output <name> bg <file> fill`, run as an
// argument list (the session's SWAYSOCK names the socket). The display's identifier is the output's name. sway reads
// the command's words the way a shell reads them (commands split at ";" and ",", the file expanded as a shell word),
// so a file or an output whose name holds a character it would take for syntax is refused with the reason instead of
// being passed. sway does not tell which picture an output shows: none is read. Any thread.
class SwayDesktopPictures final : public DesktopPictures {
public:
    SwayDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string swaymsg);

    std::optional<std::string> desktopImageURL(const Display& display) const override;
    Result<void> setDesktopImageURL(const std::string& url, const Display& display) override;

    // Whether sway would take `word` for itself: only letters, digits, bytes of non-ASCII characters and "/._-+@%:"
    // are passed.
    static bool isPlainWord(const std::string& word);

private:
    std::shared_ptr<ProcessPort> processes_;
    std::string swaymsg_;
};

}  // namespace nookery
