#include "platform/linux/SwayDesktopPictures.h"

#include "platform/ProcessPort.h"
#include "platform/linux/GSettingsDesktopPictures.h"
#include "platform/linux/SettingsTools.h"

#include <cerrno>
#include <cstring>

namespace nookery {

namespace {

Error swayNotChanged(int code, const std::string& reason, const std::string& details) {
    return Error{code, "The desktop picture couldn\u2019t be changed: " + reason + ".", "sway", details};
}

}  // namespace

SwayDesktopPictures::SwayDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string swaymsg)
    : processes_(std::move(processes)), swaymsg_(std::move(swaymsg)) {}

bool SwayDesktopPictures::isPlainWord(const std::string& word) {
    if (word.empty()) return false;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
            continue;
        if (!std::strchr("/._-+@%:", c) || c == '\0') return false;
    }
    return true;
}

std::optional<std::string> SwayDesktopPictures::desktopImageURL(const Display&) const { return std::nullopt; }

Result<void> SwayDesktopPictures::setDesktopImageURL(const std::string& url, const Display& display) {
    auto path = desktopPicturePath(url);
    if (!path) {
        const Error& e = path.error();
        return Error{e.code, e.message, "sway", e.details};
    }
    if (!isPlainWord(display.identifier))
        return swayNotChanged(EINVAL, "sway could not be told the output's name safely", "output " + display.identifier);
    if (!isPlainWord(*path))
        return swayNotChanged(EINVAL,
                              "its path holds a character sway would read as part of its command (only letters, "
                              "digits and / . _ - + @ % : are passed to it)",
                              *path);
    const auto output = processes_->runCollectingOutput(swaymsg_, {"output", display.identifier, "bg", *path, "fill"});
    if (auto failure = toolFailure(output, "swaymsg"))
        return swayNotChanged(toolFailureCode(output), *failure, "output " + display.identifier + ", " + *path);
    return Result<void>::success();
}

}  // namespace nookery
