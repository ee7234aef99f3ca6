#include "platform/Workspace.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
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

// The order of a desktop's file chooser: letter case aside and numbers by their value ("App 2" before "App 10"),
// in the session's language, or the neutral order without one (the "C" or "POSIX" locale).
std::unique_ptr<icu::Collator> fileChooserCollator() {
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) return nullptr;
    return collator;
}

}  // namespace

bool Workspace::isApplicationPath(const std::string& path) const { return isApplicationBundlePath(path); }

void sortByName(std::vector<InstalledApplication>& applications) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(applications.size());
    const std::unique_ptr<icu::Collator> collator = fileChooserCollator();
    for (std::size_t i = 0; i < applications.size(); ++i) {
        const icu::UnicodeString name = icu::UnicodeString::fromUTF8(applications[i].name);
        std::string key;
        if (collator) {
            // The key's length, its closing zero included, comes first; then the key itself.
            const int32_t length = collator->getSortKey(name, nullptr, 0);
            key.resize(static_cast<std::size_t>(length));
            collator->getSortKey(name, reinterpret_cast<uint8_t*>(key.data()), length);
        } else {
            icu::UnicodeString folded(name);
            folded.foldCase().toUTF8String(key);
        }
        keys.emplace_back(std::move(key), i);
    }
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
