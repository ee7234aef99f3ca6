#include "platform/sim/SimPlatformIdentity.h"

#include "platform/sim/SimStateFile.h"

namespace nookery {

SimPlatformIdentity::SimPlatformIdentity(std::filesystem::path hostRoot) : file_(std::move(hostRoot) / "PlatformUUID") {}

std::optional<std::string> SimPlatformIdentity::platformUUID() const {
    auto text = readStateText(file_);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

void SimPlatformIdentity::setPlatformUUID(const std::optional<std::string>& uuid) { writeStateText(file_, uuid); }

}  // namespace nookery
