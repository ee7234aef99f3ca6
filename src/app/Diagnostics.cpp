/*
 * Assembles a plain-text diagnostics report from the app's information dictionary, the system's
 * name and recent log entries. The overloads with parameters work only on what they are given;
 * those without gather the live values and pass them on.
 */
#include "app/Diagnostics.h"

#include "app/AppInfo.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

namespace nookery {

namespace {

// "2024-05-01T09:30:00Z": internet date-time in UTC, whole seconds.
std::string isoTimestamp(Date date) {
    // Rounding down rather than towards zero keeps times before 1970 in the right second: -0.5
    // becomes -1, not 0.
    const std::time_t t = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

}  // namespace

std::string operatingSystemName(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=". Quotes come off only as a matching pair, so a lone
        // quote stays.
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it kept, so \" gives a plain quote; a
            // backslash at the very end stays.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        // An empty name counts as missing, and the search goes on to later lines.
        if (!out.empty()) return out;
    }
    return "Linux";
}

std::string operatingSystemName() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        // The first file that opens decides, even when it names no system and the result is
        // "Linux".
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        return operatingSystemName(text.str());
    }
    return "Linux";
}

std::string diagnosticsText(const plist::Dictionary& info, const std::string& displayName, const std::string& osName,
                            const std::vector<LogEntry>& entries, const std::string& subsystem) {
    std::vector<std::string> lines;
    lines.push_back(displayName + " " + AppInfo::textOrQuestionMark(info, "CFBundleShortVersionString") + " (" +
                    AppInfo::textOrQuestionMark(info, "CFBundleVersion") + ") — diagnostics");
    lines.push_back(osName);
    lines.push_back(std::string(60, '-'));
    std::size_t kept = 0;
    for (const auto& e : entries) {
        // Entries are filtered by subsystem only and keep their given order; the time limit is the
        // caller's job.
        if (e.subsystem != subsystem) continue;
        lines.push_back(isoTimestamp(e.timestamp) + " [" + e.category + "] " + e.message);
        ++kept;
    }
    if (kept == 0) lines.push_back("(no log entries in the current session's last hour)");
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string diagnosticsText() {
    auto& store = LogStore::shared();
    // The cutoff is 3600 seconds before the log store's own present time. The "last hour" in the
    // no-entries line relies on this figure, so change both together.
    const Date since = Date::fromReferenceDate(store.now().timeIntervalSinceReferenceDate() - 3600);
    return diagnosticsText(AppInfo::infoDictionary(), appDisplayName(), operatingSystemName(), store.entries(since),
                           kDefaultLogSubsystem);
}

}  // namespace nookery
