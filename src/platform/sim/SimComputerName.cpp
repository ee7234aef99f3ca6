#include "platform/sim/SimComputerName.h"

#include "platform/sim/SimStateFile.h"

namespace nookery {

SimComputerName::SimComputerName(std::filesystem::path hostRoot) : file_(std::move(hostRoot) / "ComputerName") {}

std::optional<std::string> SimComputerName::localizedName() const {
    auto text = readStateText(file_);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

void SimComputerName::setName(const std::optional<std::string>& name) { writeStateText(file_, name); }

}  // namespace nookery
