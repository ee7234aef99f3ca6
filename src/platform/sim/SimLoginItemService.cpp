/*
 * Keeps a login item's state in small text files under one folder, read again on each call.
 * Registering and unregistering look at the error file first and, when it can be read, return its
 * text without touching the status; otherwise they rewrite the status word and return nullopt for
 * success.
 */
#include "platform/sim/SimLoginItemService.h"

#include "foundation/FileSystem.h"

#include "platform/sim/SimStateFile.h"

#include <fstream>
#include <sstream>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

// nullopt means the file could not be opened. An empty file gives an empty string instead, so an
// empty error file still makes registering fail.
std::optional<std::string> readWord(const stdfs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

SimLoginItemService::SimLoginItemService(stdfs::path hostRoot) : folder_(std::move(hostRoot) / "LoginItem") {}

LoginItemService::Status SimLoginItemService::status() const {
    auto word = readWord(folder_ / "status");
    if (!word || *word == "notRegistered") return Status::notRegistered;
    if (*word == "enabled") return Status::enabled;
    if (*word == "requiresApproval") return Status::requiresApproval;
    if (*word == "notFound") return Status::notFound;
    // A word not listed above, an empty one included, ends here.
    return Status::unsupported;
}

std::optional<std::string> SimLoginItemService::registerApp() {
    if (auto error = readWord(folder_ / "error")) return *error;
    // While approval is awaited the status stays requiresApproval, and the call still reports
    // success.
    if (status() != Status::requiresApproval) setStatusWord("enabled");
    return std::nullopt;
}

std::optional<std::string> SimLoginItemService::unregisterApp() {
    if (auto error = readWord(folder_ / "error")) return *error;
    setStatusWord("notRegistered");
    return std::nullopt;
}

void SimLoginItemService::openSettings() {
    (void)fs::createDirectories(folder_);
    // Each opening appends one line for settingsOpenedCount() to count, so the count carries over
    // to a new object with the same root.
    std::ofstream(folder_ / "settings-opened", std::ios::app) << "opened\n";
}

void SimLoginItemService::setStatusWord(const std::string& word) const { writeStateText(folder_ / "status", word + "\n"); }

void SimLoginItemService::setError(std::optional<std::string> description) const {
    std::error_code ec;
    if (description) writeStateText(folder_ / "error", *description);
    else stdfs::remove(folder_ / "error", ec);
}

int SimLoginItemService::settingsOpenedCount() const {
    std::ifstream in(folder_ / "settings-opened");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace nookery
