#include "platform/linux/LinuxPlatformIdentity.h"

#include "foundation/FileSystem.h"

#include <cctype>

namespace nookery {

LinuxPlatformIdentity::LinuxPlatformIdentity(std::filesystem::path machineIDFile) : file_(std::move(machineIDFile)) {}

std::optional<std::string> LinuxPlatformIdentity::uuidFromMachineID(const std::string& fileText) {
    std::string_view id = fileText;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ' || id.back() == '\t'))
        id.remove_suffix(1);
    if (id.size() != 32) return std::nullopt;
    std::string uuid;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        if (!std::isxdigit(c)) return std::nullopt;
        if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
        uuid += static_cast<char>(std::toupper(c));
    }
    return uuid;
}

std::optional<std::string> LinuxPlatformIdentity::platformUUID() const {
    std::call_once(once_, [this] {
        if (auto text = fs::readFile(file_, 4096)) uuid_ = uuidFromMachineID(text.value());
    });
    return uuid_;
}

}  // namespace nookery
