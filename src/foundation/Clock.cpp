#include "foundation/Clock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace nookery {

namespace {

// "/usr/share/zoneinfo/Europe/Berlin" -> "Europe/Berlin"; anything without a zoneinfo folder stays as it is.
std::string zoneFromPath(const std::string& path) {
    static const std::string marker = "zoneinfo/";
    auto at = path.rfind(marker);
    if (at == std::string::npos) return {};
    std::string zone = path.substr(at + marker.size());
    // The "posix/" and "right/" trees hold the same zones under other rules for leap seconds.
    for (const char* prefix : {"posix/", "right/"})
        if (zone.rfind(prefix, 0) == 0) zone = zone.substr(std::string(prefix).size());
    return zone;
}

std::string trimmed(std::string s) {
    const char* space = " \t\r\n";
    auto first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

}  // namespace

Date SystemClock::now() const {
    return Date::fromSystem(std::chrono::system_clock::now());
}

double SystemClock::monotonicSeconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string SystemClock::timeZoneID() const {
    if (const char* tz = std::getenv("TZ")) {
        std::string value = tz;
        // An empty TZ means UTC by POSIX; a leading colon introduces an implementation-defined name or a file.
        if (value.empty()) return "UTC";
        if (value.front() == ':') value.erase(0, 1);
        if (!value.empty() && value.front() == '/') {
            std::string zone = zoneFromPath(value);
            if (!zone.empty()) return zone;
        } else if (!value.empty()) {
            return value;
        }
    }
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        std::string zone = zoneFromPath(target.string());
        if (!zone.empty()) return zone;
    }
    // Debian keeps the name beside a copied /etc/localtime.
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        line = trimmed(line);
        if (!line.empty()) return line;
    }
    return "UTC";
}

}  // namespace nookery
