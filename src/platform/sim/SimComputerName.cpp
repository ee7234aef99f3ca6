#include "platform/sim/SimComputerName.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace nookery {

SimComputerName::SimComputerName(std::filesystem::path hostRoot) : file_(std::move(hostRoot) / "ComputerName") {}

std::optional<std::string> SimComputerName::localizedName() const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string name = text.str();
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.empty()) return std::nullopt;
    return name;
}

void SimComputerName::setName(const std::optional<std::string>& name) {
    std::error_code ec;
    if (!name) {
        std::filesystem::remove(file_, ec);
        return;
    }
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << *name;
}

}  // namespace nookery
