#include "platform/sim/SimStateFile.h"

#include "foundation/FileSystem.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace nookery {

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeWholeFile(const std::filesystem::path& file, const std::string& bytes) {
    (void)fs::createDirectories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::optional<std::string> readStateText(const std::filesystem::path& file) {
    auto read = readWholeFile(file);
    if (!read) return std::nullopt;
    std::string s = std::move(*read);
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
    writeWholeFile(file, *text);
}

}  // namespace nookery
