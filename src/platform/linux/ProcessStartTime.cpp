#include "platform/linux/ProcessStartTime.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace nookery {

namespace {

// Field `number` of a "stat" line as a number (fields counted from 1, the name being field 2; `number` is 3 or
// more): counted from the last ")", as the name may hold anything.
template <class Number>
std::optional<Number> statLineField(const std::string& line, int number) {
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= number; ++index) {
        if (!(rest >> field)) return std::nullopt;
    }
    Number value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> startTimeFromStatLine(const std::string& line) {
    return statLineField<std::uint64_t>(line, 22);
}

std::optional<pid_t> parentFromStatLine(const std::string& line) { return statLineField<pid_t>(line, 4); }

std::optional<pid_t> sessionFromStatLine(const std::string& line) { return statLineField<pid_t>(line, 6); }

std::optional<std::uint64_t> processStartTime(pid_t pid, const std::filesystem::path& proc) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in(proc / std::to_string(pid) / "stat");
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return startTimeFromStatLine(line);
}

}  // namespace nookery
