#include "platform/sim/SimStateFile.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace nookery {

std::optional<std::string> readStateText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // A trailing line break is how a person's editor ends the file, not part of the value.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void writeStateText(const std::filesystem::path& file, const std::optional<std::string>& text) {
    std::error_code ec;
    if (!text) {
        std::filesystem::remove(file, ec);
        return;
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << *text;
}

}  // namespace nookery
