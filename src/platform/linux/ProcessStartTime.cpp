#include "platform/linux/ProcessStartTime.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace nookery {

std::optional<std::uint64_t> startTimeFromStatLine(const std::string& line) {
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // After the name: field 3 (state) onwards; the start time is field 22, the 20th of these.
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        if (!(rest >> field)) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> processStartTime(pid_t pid, const std::filesystem::path& proc) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in(proc / std::to_string(pid) / "stat");
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return startTimeFromStatLine(line);
}

}  // namespace nookery
