#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/ProcessStartTime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

// Programs that run whatever they are given: a process running one says nothing about which app it is.
const std::set<std::string>& generalRunners() {
    static const std::set<std::string> runners = {"sh",      "bash",    "dash",   "zsh",  "fish",   "env",
                                                  "flatpak", "snap",    "python", "python3", "perl", "ruby",
                                                  "java",    "gjs",     "node",   "sudo", "pkexec", "xdg-open"};
    return runners;
}

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The program an entry's Exec or TryExec names, as the file it runs: found on PATH when it is a bare name.
std::optional<stdfs::path> resolvedProgram(const std::string& program) {
    if (program.empty()) return std::nullopt;
    std::error_code ec;
    if (program.find('/') != std::string::npos) {
        if (program.front() != '/') return std::nullopt;
        auto canonical = stdfs::canonical(program, ec);
        if (ec) return std::nullopt;
        return canonical;
    }
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty() || folder.front() != '/') continue;
        const stdfs::path candidate = stdfs::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) != 0) continue;
        auto canonical = stdfs::canonical(candidate, ec);
        if (!ec) return canonical;
    }
    return std::nullopt;
}

std::string readSmallFile(const stdfs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    bytes.resize(limit);
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The values of the launcher's two variables in a process environment ("NAME=value" texts, NUL-separated).
struct LauncherMark {
    std::string desktopFile;
    std::string pid;
};

LauncherMark launcherMark(const std::string& environment) {
    LauncherMark mark;
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        const std::string_view item(environment.data() + start, end - start);
        if (item.starts_with("GIO_LAUNCHED_DESKTOP_FILE=")) mark.desktopFile = item.substr(26);
        else if (item.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=")) mark.pid = item.substr(30);
        start = end + 1;
    }
    return mark;
}

// The parent process of "<proc>/<pid>/stat": the fourth field, counted from the last ")" as the name may hold
// anything.
pid_t parentProcess(const stdfs::path& proc, pid_t pid) {
    const std::string line = readSmallFile(proc / std::to_string(pid) / "stat", 4096);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return static_cast<pid_t>(parent);
}

struct Match {
    pid_t pid;
    pid_t parent;
    std::size_t entry;
    std::optional<std::uint64_t> startTime;
};

}  // namespace


// What tells the running processes of the entries apart, for one index of them.
struct LinuxWorkspace::EntryMatchers {
    std::shared_ptr<const std::vector<DesktopEntry>> entries;
    std::map<std::string, std::size_t> byFile;
    std::map<std::string, std::size_t> byWindowClass;
    std::map<stdfs::path, std::size_t> byProgram;
};

struct LinuxWorkspace::MatcherCache {
    std::mutex mutex;
    std::shared_ptr<const EntryMatchers> matchers;

    std::shared_ptr<const EntryMatchers> matchersFor(const std::shared_ptr<const std::vector<DesktopEntry>>& entries) {
        {
            std::lock_guard lock(mutex);
            if (matchers && matchers->entries == entries) return matchers;
        }
        // Resolving every entry's programs on PATH is the costly part.
        auto made = std::make_shared<EntryMatchers>();
        made->entries = entries;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const auto& entry = (*entries)[i];
            made->byFile.emplace(entry.application.bundlePath, i);
            if (!entry.startupWMClass.empty()) made->byWindowClass.emplace(lowercased(entry.startupWMClass), i);
            for (const auto& program : {entry.execProgram, entry.tryExec}) {
                auto resolved = resolvedProgram(program);
                if (resolved && !generalRunners().count(resolved->filename().string()))
                    made->byProgram.emplace(*resolved, i);
            }
        }
        std::lock_guard lock(mutex);
        matchers = made;
        return made;
    }
};

std::shared_ptr<const LinuxWorkspace::EntryMatchers> LinuxWorkspace::entryMatchers() const {
    return matchers_->matchersFor(entries_.indexedEntries());
}

LinuxWorkspace::LinuxWorkspace(DesktopEntries entries, std::shared_ptr<SessionWindows> windows, stdfs::path proc)
    : entries_(std::move(entries)),
      matchers_(std::make_shared<MatcherCache>()),
      windows_(std::move(windows)),
      proc_(std::move(proc)) {
    entries_.whenIndexed([cache = std::weak_ptr<MatcherCache>(matchers_)](const auto& indexed) {
        if (auto held = cache.lock()) held->matchersFor(indexed);
    });
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    const auto matchers = entryMatchers();
    const auto& entries = *matchers->entries;
    const auto& byFile = matchers->byFile;
    const auto& byWindowClass = matchers->byWindowClass;
    const auto& byProgram = matchers->byProgram;
    std::multimap<pid_t, std::string> windowClasses;
    for (const auto& window : windows_->topLevelWindows())
        if (window.processIdentifier > 0) windowClasses.emplace(window.processIdentifier, lowercased(window.className));

    const uid_t user = ::getuid();
    std::vector<Match> matches;
    std::error_code ec;
    for (stdfs::directory_iterator it(proc_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != user) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));

        std::optional<std::size_t> entry;
        const LauncherMark mark = launcherMark(readSmallFile(it->path() / "environ", 1 << 18));
        if (!mark.desktopFile.empty() && mark.pid == name)
            if (auto found = byFile.find(mark.desktopFile); found != byFile.end()) entry = found->second;
        if (!entry) {
            auto [first, last] = windowClasses.equal_range(pid);
            for (auto window = first; window != last && !entry; ++window)
                if (auto found = byWindowClass.find(window->second); found != byWindowClass.end()) entry = found->second;
        }
        if (!entry) {
            std::error_code linkError;
            const stdfs::path program = stdfs::read_symlink(it->path() / "exe", linkError);
            if (!linkError)
                if (auto found = byProgram.find(program); found != byProgram.end()) entry = found->second;
        }
        if (!entry) continue;
        matches.push_back(Match{pid, parentProcess(proc_, pid), *entry, processStartTime(pid, proc_)});
    }

    std::set<std::pair<pid_t, std::size_t>> matched;
    for (const auto& match : matches) matched.emplace(match.pid, match.entry);
    std::vector<Match> listed;
    std::copy_if(matches.begin(), matches.end(), std::back_inserter(listed),
                 [&](const Match& match) { return !matched.count({match.parent, match.entry}); });
    // The workspace's order: the order they started in.
    std::stable_sort(listed.begin(), listed.end(), [](const Match& a, const Match& b) {
        return a.startTime.value_or(0) != b.startTime.value_or(0) ? a.startTime.value_or(0) < b.startTime.value_or(0)
                                                                  : a.pid < b.pid;
    });

    std::vector<RunningApplication> running;
    for (const auto& match : listed) {
        const auto& app = entries[match.entry].application;
        running.push_back(RunningApplication{app.bundleID, match.pid, app.name, match.startTime});
    }
    return running;
}

bool LinuxWorkspace::terminate(const RunningApplication& application) {
    if (!windows_->canRequestClose() || application.processIdentifier <= 0) return false;
    // A process identifier given to another process since is not this application.
    const auto startTime = processStartTime(application.processIdentifier, proc_);
    if (!startTime || (application.startTime && *application.startTime != *startTime)) return false;

    std::string windowClass;
    if (application.bundleIdentifier)
        if (auto entry = entries_.entry(*application.bundleIdentifier)) windowClass = lowercased(entry->startupWMClass);
    bool asked = false;
    for (const auto& window : windows_->topLevelWindows()) {
        const bool itsOwn = window.processIdentifier == application.processIdentifier;
        const bool itsClass = !windowClass.empty() && lowercased(window.className) == windowClass;
        if ((itsOwn || itsClass) && windows_->requestClose(window.id)) asked = true;
    }
    return asked;
}

pid_t LinuxWorkspace::currentProcessIdentifier() const { return ::getpid(); }

std::optional<std::string> LinuxWorkspace::urlForApplication(const std::string& bundleIdentifier) const {
    auto entry = entries_.entry(bundleIdentifier);
    if (!entry) return std::nullopt;
    return entry->application.bundlePath;
}

std::optional<std::string> LinuxWorkspace::bundleIdentifier(const std::string& path) const {
    auto entry = entries_.entryAt(path);
    if (!entry) return std::nullopt;
    return entry->application.bundleID;
}

std::vector<InstalledApplication> LinuxWorkspace::installedApplications() const { return entries_.applications(); }

bool LinuxWorkspace::isApplicationPath(const std::string& path) const { return entries_.entryAt(path).has_value(); }

bool LinuxWorkspace::canAskToQuit() const { return windows_->canRequestClose(); }

void LinuxWorkspace::installRoute(ProcessRouter& router) {
    router.add([this](const std::string& executable,
                      const std::vector<std::string>& arguments) -> std::optional<ProcessOutcome> {
        if (executable != "/usr/bin/open" || arguments.size() != 2 || arguments[0] != "-gj") return std::nullopt;
        if (!entries_.entryAt(arguments[1])) return ProcessOutcome(1);
        auto launched = entries_.launch(arguments[1]);
        if (!launched) return ProcessOutcome(launched.error());
        return ProcessOutcome(0);
    });
}

}  // namespace nookery
