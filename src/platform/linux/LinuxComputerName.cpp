#include "platform/linux/LinuxComputerName.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace nookery {

LinuxComputerName::LinuxComputerName(std::filesystem::path machineInfo) : machineInfo_(std::move(machineInfo)) {}

std::optional<std::string> LinuxComputerName::prettyHostname(const std::string& text) {
    std::istringstream lines(text);
    std::optional<std::string> found;
    for (std::string line; std::getline(lines, line);) {
        static constexpr std::string_view kKey = "PRETTY_HOSTNAME=";
        if (line.rfind(kKey, 0) != 0) continue;
        std::string raw = line.substr(kKey.size());
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
        std::string value;
        char quote = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
                value += raw[++i];
            } else {
                value += c;
            }
        }
        found = value;  // the last assignment wins, as in a shell
    }
    if (!found || found->empty()) return std::nullopt;
    return found;
}

std::optional<std::string> LinuxComputerName::localizedName() const {
    if (std::ifstream in(machineInfo_, std::ios::binary); in) {
        std::ostringstream text;
        text << in.rdbuf();
        if (auto pretty = prettyHostname(text.str())) return pretty;
    }
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

}  // namespace nookery
