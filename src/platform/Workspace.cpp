#include "platform/Workspace.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace nookery {

namespace {

bool endsWithAppExtension(std::string_view name) {
    static constexpr std::string_view kExtension = ".app";
    if (name.size() <= kExtension.size()) return false;
    const std::string_view tail = name.substr(name.size() - kExtension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kExtension[i]) return false;
    }
    return true;
}

}  // namespace

bool Workspace::isApplicationPath(const std::string& path) const { return isApplicationBundlePath(path); }

void sortByName(std::vector<InstalledApplication>& applications) {
    std::vector<std::pair<icu::UnicodeString, std::size_t>> keys;
    keys.reserve(applications.size());
    for (std::size_t i = 0; i < applications.size(); ++i)
        keys.emplace_back(icu::UnicodeString::fromUTF8(applications[i].name).foldCase(), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) -> bool {
        if (a.first != b.first) return a.first < b.first;
        return applications[a.second].bundleID < applications[b.second].bundleID;
    });
    std::vector<InstalledApplication> sorted;
    sorted.reserve(applications.size());
    for (const auto& key : keys) sorted.push_back(std::move(applications[key.second]));
    applications = std::move(sorted);
}

bool isStillRunning(const Workspace& workspace, const RunningApplication& application) {
    for (const auto& running : workspace.runningApplications()) {
        if (running.processIdentifier != application.processIdentifier) continue;
        if (running.startTime && application.startTime && *running.startTime != *application.startTime) return false;
        return true;
    }
    return false;
}

bool isApplicationBundlePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.find('\0') != std::string::npos) return false;

    std::string_view rest(path);
    std::string_view last;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (component == "." || component == "..") return false;
        last = component;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    // "/Applications/Safari.app/" is refused as well: the argument is passed on exactly as checked.
    if (!endsWithAppExtension(last) || path.back() == '/') return false;

    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace nookery
