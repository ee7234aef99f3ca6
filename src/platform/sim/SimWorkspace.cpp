#include "platform/sim/SimWorkspace.h"

#include "foundation/FileSystem.h"
#include "platform/sim/SimStateFile.h"
#include "foundation/PropertyList.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

// The first pid the simulation hands out; real system processes sit below it.
constexpr pid_t kFirstSimulatedPid = 1000;

struct BundleInfo {
    std::string bundleIdentifier;
    std::string name;
};

std::optional<BundleInfo> readBundleInfo(const stdfs::path& bundle) {
    auto bytes = fs::readFile(bundle / "Contents" / "Info.plist");
    if (!bytes) return std::nullopt;
    auto value = plist::read(*bytes);
    if (!value) return std::nullopt;
    const plist::Value* identifier = value->find("CFBundleIdentifier");
    if (!identifier || !identifier->is<std::string>() || identifier->getIf<std::string>()->empty()) return std::nullopt;
    BundleInfo info{*identifier->getIf<std::string>(), bundle.stem().string()};
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const plist::Value* name = value->find(key);
        if (name && name->is<std::string>() && !name->getIf<std::string>()->empty()) {
            info.name = *name->getIf<std::string>();
            break;
        }
    }
    return info;
}

bool isAppFolderName(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
}

}  // namespace

SimWorkspace::SimWorkspace(stdfs::path hostRoot)
    : hostRoot_(std::move(hostRoot)), tableFile_(hostRoot_ / "Workspace" / "running-applications.json") {}

std::vector<stdfs::path> SimWorkspace::applicationFolders() const {
    return {hostRoot_ / "Applications", hostRoot_ / "System" / "Applications"};
}

// ---- The running-application table -------------------------------------------------------------------------

std::vector<RunningApplication> SimWorkspace::readTable() const {
    auto bytes = fs::readFile(tableFile_);
    if (!bytes) return {};
    nlohmann::json json = nlohmann::json::parse(*bytes, nullptr, false);
    if (!json.is_array()) return {};
    std::vector<RunningApplication> table;
    for (const auto& item : json) {
        if (!item.is_object()) continue;
        RunningApplication app;
        if (auto it = item.find("bundleIdentifier"); it != item.end() && it->is_string())
            app.bundleIdentifier = it->get<std::string>();
        if (auto it = item.find("processIdentifier"); it != item.end() && it->is_number_integer())
            app.processIdentifier = it->get<pid_t>();
        else continue;
        if (auto it = item.find("localizedName"); it != item.end() && it->is_string())
            app.localizedName = it->get<std::string>();
        if (auto it = item.find("startTime"); it != item.end() && it->is_number_unsigned())
            app.startTime = it->get<std::uint64_t>();
        table.push_back(std::move(app));
    }
    return table;
}

void SimWorkspace::writeTable(const std::vector<RunningApplication>& table) const {
    nlohmann::json json = nlohmann::json::array();
    for (const auto& app : table) {
        nlohmann::json item;
        item["bundleIdentifier"] = app.bundleIdentifier ? nlohmann::json(*app.bundleIdentifier) : nlohmann::json();
        item["processIdentifier"] = app.processIdentifier;
        item["localizedName"] = app.localizedName;
        if (app.startTime) item["startTime"] = *app.startTime;
        json.push_back(std::move(item));
    }
    (void)fs::createDirectories(tableFile_.parent_path());
    (void)fs::writeFileAtomically(tableFile_, stateJSONText(json));
}

pid_t SimWorkspace::nextProcessIdentifier(const std::vector<RunningApplication>& table) const {
    pid_t next = kFirstSimulatedPid;
    for (const auto& app : table) next = std::max(next, static_cast<pid_t>(app.processIdentifier + 1));
    if (next == ::getpid()) ++next;
    return next;
}

std::uint64_t SimWorkspace::nextStartTime(const std::vector<RunningApplication>& table) {
    // Later than every start recorded now and every one handed out before.
    for (const auto& app : table)
        if (app.startTime) lastStartTime_ = std::max(lastStartTime_, *app.startTime);
    return ++lastStartTime_;
}

std::vector<RunningApplication> SimWorkspace::runningApplications() const {
    std::lock_guard lock(mutex_);
    return readTable();
}

bool SimWorkspace::terminate(const RunningApplication& application) {
    std::lock_guard lock(mutex_);
    terminateRequests_.push_back(application);
    auto table = readTable();
    auto it = std::find_if(table.begin(), table.end(), [&](const RunningApplication& app) {
        return app.processIdentifier == application.processIdentifier;
    });
    if (it == table.end()) return false;
    table.erase(it);
    writeTable(table);
    return true;
}

pid_t SimWorkspace::currentProcessIdentifier() const { return ::getpid(); }

pid_t SimWorkspace::launch(std::optional<std::string> bundleIdentifier, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto table = readTable();
    const pid_t pid = nextProcessIdentifier(table);
    table.push_back(RunningApplication{std::move(bundleIdentifier), pid, name, nextStartTime(table)});
    writeTable(table);
    return pid;
}

void SimWorkspace::addRunningApplication(RunningApplication application) {
    std::lock_guard lock(mutex_);
    auto table = readTable();
    table.push_back(std::move(application));
    writeTable(table);
}

std::vector<RunningApplication> SimWorkspace::terminateRequests() const {
    std::lock_guard lock(mutex_);
    return terminateRequests_;
}

// ---- Installed applications --------------------------------------------------------------------------------

std::vector<stdfs::path> SimWorkspace::applicationBundles() const {
    std::vector<stdfs::path> bundles;
    for (const auto& folder : applicationFolders()) {
        auto names = fs::listDirectory(folder);
        if (!names) continue;
        // The folder's own bundles first, then those one folder down, each in name order.
        std::vector<stdfs::path> deeper;
        for (const auto& name : *names) {
            const stdfs::path entry = folder / name;
            if (isAppFolderName(name)) {
                bundles.push_back(entry);
            } else if (name.front() != '.') {
                std::error_code ec;
                if (!stdfs::is_directory(entry, ec)) continue;
                if (auto inner = fs::listDirectory(entry))
                    for (const auto& innerName : *inner)
                        if (isAppFolderName(innerName)) deeper.push_back(entry / innerName);
            }
        }
        bundles.insert(bundles.end(), deeper.begin(), deeper.end());
    }
    return bundles;
}

std::optional<std::string> SimWorkspace::urlForApplication(const std::string& bundleIdentifier) const {
    if (bundleIdentifier.empty()) return std::nullopt;
    for (const auto& bundle : applicationBundles()) {
        auto info = readBundleInfo(bundle);
        if (info && info->bundleIdentifier == bundleIdentifier) return bundle.string();
    }
    return std::nullopt;
}

std::vector<InstalledApplication> SimWorkspace::installedApplications() const {
    std::vector<InstalledApplication> applications;
    for (const auto& bundle : applicationBundles()) {
        std::error_code ec;
        if (!stdfs::is_directory(bundle, ec)) continue;
        if (auto info = readBundleInfo(bundle))
            applications.push_back(InstalledApplication{info->bundleIdentifier, bundle.string(), info->name, {}});
    }
    sortByName(applications);
    return applications;
}

std::optional<std::string> SimWorkspace::bundleIdentifier(const std::string& path) const {
    if (!isApplicationBundlePath(path)) return std::nullopt;
    auto info = readBundleInfo(path);
    if (!info) return std::nullopt;
    return info->bundleIdentifier;
}

std::string SimWorkspace::installApplication(const std::string& bundleIdentifier, const std::string& name,
                                             const stdfs::path& folder) const {
    const stdfs::path bundle = hostRoot_ / folder / (name + ".app");
    (void)fs::createDirectories(bundle / "Contents");
    plist::Dictionary info;
    info["CFBundleIdentifier"] = bundleIdentifier;
    info["CFBundleName"] = name;
    info["CFBundlePackageType"] = "APPL";
    if (auto bytes = plist::writeXML(plist::Value(info)))
        (void)fs::writeFileAtomically(bundle / "Contents" / "Info.plist", *bytes);
    return bundle.string();
}

// ---- The open command --------------------------------------------------------------------------------------

void SimWorkspace::installRoute(ProcessRouter& router) {
    router.add([this](const std::string& executable,
                      const std::vector<std::string>& arguments) -> std::optional<ProcessOutcome> {
        if (executable != "/usr/bin/open") return std::nullopt;
        return open(arguments);
    });
}

std::optional<ProcessOutcome> SimWorkspace::open(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "-gj") return std::nullopt;
    const std::string& path = arguments[1];
    // Like the real command, a path that is not an application to start ends it with status 1.
    std::optional<BundleInfo> info;
    if (isApplicationBundlePath(path)) info = readBundleInfo(path);
    if (!info) return ProcessOutcome(1);

    std::lock_guard lock(mutex_);
    auto table = readTable();
    const bool running = std::any_of(table.begin(), table.end(), [&](const RunningApplication& app) {
        return app.bundleIdentifier == info->bundleIdentifier;
    });
    if (!running) {
        table.push_back(RunningApplication{info->bundleIdentifier, nextProcessIdentifier(table), info->name, nextStartTime(table)});
        writeTable(table);
    }
    return ProcessOutcome(0);
}

}  // namespace nookery
