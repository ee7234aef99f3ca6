#pragma once

#include "platform/ProcessPort.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The simulated workspace. Its state lives under the host root:
// - "Workspace/running-applications.json": the running applications in the workspace's order, a JSON array of
//   objects {"bundleIdentifier": text or null, "processIdentifier": number, "localizedName": text, "startTime":
//   number (optional; each launch gets one later than any before)}; no file
//   means nothing runs, and a file that cannot be read counts as none;
// - the installed applications: "*.app" folders in "Applications" and "System/Applications" (directly or one
//   folder down, as in "Applications/Utilities"), each naming itself in "Contents/Info.plist"
//   (CFBundleIdentifier; CFBundleDisplayName, else CFBundleName, for its name, else the folder's name).
// Quitting an application removes it from the table; opening an application bundle with "/usr/bin/open -gj"
// (routed here) adds it, with a new process identifier, unless an app with its identifier already runs.
// Thread-safe.
class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(std::filesystem::path hostRoot);

    std::vector<RunningApplication> runningApplications() const override;
    bool terminate(const RunningApplication& application) override;
    pid_t currentProcessIdentifier() const override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    std::optional<std::string> bundleIdentifier(const std::string& path) const override;
    // The bundles that name an identifier, sorted by name; they have no icon name.
    std::vector<InstalledApplication> installedApplications() const override;

    // Answers "/usr/bin/open" with exactly the arguments "-gj" and a path on the given router from now on: an
    // application bundle starts (status 0); a path that is no application bundle ends the command with status
    // 1. Other forms of the command are left to the router's other routes.
    // The router keeps a reference to this workspace, which must outlive it.
    void installRoute(ProcessRouter& router);

    // Driving the simulation.
    // Installs an application bundle "<folder>/<name>.app" under the host root ("Applications" unless told
    // otherwise) and answers its path.
    std::string installApplication(const std::string& bundleIdentifier, const std::string& name,
                                   const std::filesystem::path& folder = "Applications") const;
    // Starts an application outside the program (as the user would), at the end of the workspace's list; its
    // process identifier.
    pid_t launch(std::optional<std::string> bundleIdentifier, const std::string& name);
    // Adds an entry with a given process identifier (this process's own, for instance).
    void addRunningApplication(RunningApplication application);
    // Every quit request received, in order (also those for apps no longer running).
    std::vector<RunningApplication> terminateRequests() const;

    std::filesystem::path runningTableFile() const { return tableFile_; }
    std::vector<std::filesystem::path> applicationFolders() const;

private:
    // Every "*.app" of the application folders, in the order the lookups go through them.
    std::vector<std::filesystem::path> applicationBundles() const;
    std::vector<RunningApplication> readTable() const;
    void writeTable(const std::vector<RunningApplication>& table) const;
    pid_t nextProcessIdentifier(const std::vector<RunningApplication>& table) const;
    std::uint64_t nextStartTime(const std::vector<RunningApplication>& table);
    std::optional<ProcessOutcome> open(const std::vector<std::string>& arguments);

    std::filesystem::path hostRoot_;
    std::filesystem::path tableFile_;
    mutable std::mutex mutex_;
    std::vector<RunningApplication> terminateRequests_;
    std::uint64_t lastStartTime_ = 0;
};

}  // namespace nookery
