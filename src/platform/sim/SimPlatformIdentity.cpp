#include "platform/sim/SimPlatformIdentity.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace nookery {

SimPlatformIdentity::SimPlatformIdentity(std::filesystem::path hostRoot) : file_(std::move(hostRoot) / "PlatformUUID") {}

std::optional<std::string> SimPlatformIdentity::platformUUID() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string uuid = text.str();
    while (!uuid.empty() && (uuid.back() == '\n' || uuid.back() == '\r')) uuid.pop_back();
    if (uuid.empty()) return std::nullopt;
    return uuid;
}

void SimPlatformIdentity::setPlatformUUID(const std::optional<std::string>& uuid) {
    std::error_code ec;
    if (!uuid) {
        std::filesystem::remove(file_, ec);
        return;
    }
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << *uuid;
}

}  // namespace nookery
