// Loads and saves a data file of 1,000 contexts (each with rules, apps and a captured Dock) through the
// persistence manager and prints the time of each, beside the time Python's json module takes to parse the
// same file, as a reference. Runs in a temporary home; nothing of the real home is touched.
//
//   bench_datafile [contexts] [rounds]

#include "engine/DockPersistentApps.h"
#include "model/AppData.h"
#include "model/PersistenceManager.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "platform/sim/SimulatedHost.h"
#include "platform/sim/VirtualExecutor.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace nookery;
namespace stdfs = std::filesystem;

ContextProfile makeContext(int index, const std::vector<std::uint8_t>& dockArchive) {
    ContextProfile c = ContextProfile::make("Context " + std::to_string(index), "briefcase");
    c.wallpaperPaths["Built-in Retina Display-1512.0x982.0"] =
        URL::fileURL("/Users/me/Pictures/Wallpapers/Picture " + std::to_string(index) + ".heic");
    c.wallpaperPaths["DELL U2720Q-2560.0x1440.0"] = URL::fileURL("/Users/me/Pictures/Wallpapers/Wide.jpg");
    for (int i = 0; i < 25; ++i) c.desktopFileRules.fileNames.push_back("Document " + std::to_string(i) + ".pdf");
    c.dockConfig.pinnedApps = dockArchive;
    c.dockConfig.autohide = index % 2 == 0;
    c.dockConfig.autohideDelay = 0.15f;
    c.automationRules = {
        AutomationRule{UUID::random(), {TimePredicate{UUID::random(), "09:00", std::set<std::int64_t>{2, 3, 4, 5, 6}}}},
        AutomationRule{UUID::random(),
                       {TimePredicate{UUID::random(), "18:30", std::nullopt}, WiFiPredicate{UUID::random(), "Home Wi-Fi"}}}};
    c.hotkeySlot = index < 10 ? std::optional<std::int64_t>(index) : std::nullopt;
    c.lastActivatedAt = Date::fromReferenceDate(780000000.0 + index * 3600.25);
    for (const char* app : {"Music", "Messages", "Slack"})
        c.disabledApps.push_back(DisabledApp{std::string("com.example.") + app, std::string("/Applications/") + app + ".app",
                                             app, index % 3 == 0});
    for (const char* app : {"Mail", "Calendar", "Notes"})
        c.launchApps.push_back(LaunchApp{std::string("com.example.") + app, std::string("/Applications/") + app + ".app", app});
    return c;
}

std::vector<std::uint8_t> dockArchive() {
    DockPersistentApps::TileList tiles;
    for (int i = 0; i < 15; ++i)
        tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/Application " + std::to_string(i) + ".app")));
    return DockPersistentApps::encode(tiles).value_or(std::vector<std::uint8_t>(6000, 0x5a));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class F>
double timeMs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Python's own timing of json.load over the file (median of `rounds`), in milliseconds; none when python3
// cannot be run. Started with posix_spawnp and an argument list, never through a shell.
std::optional<double> pythonParseMs(const stdfs::path& file, int rounds) {
    const std::string script =
        "import json, sys, time\n"
        "times = []\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    t = time.perf_counter()\n"
        "    with open(sys.argv[1], 'rb') as f:\n"
        "        json.load(f)\n"
        "    times.append(time.perf_counter() - t)\n"
        "times.sort()\n"
        "print(times[len(times) // 2] * 1000.0)\n";
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string path = file.string();
    const std::string count = std::to_string(rounds);
    std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                               const_cast<char*>(path.c_str()), const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    try {
        return std::stod(text);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int contextCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    std::string pattern = (stdfs::temp_directory_path() / "nookery-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::cerr << "cannot create a temporary home\n";
        return 1;
    }
    const stdfs::path root = pattern;
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);

    auto executor = std::make_shared<VirtualExecutor>();
    auto hostPointer = makeSimulatedHost(*paths::hostRoot(), executor);
    Host& host = *hostPointer;

    AppData data;
    {
        const auto archive = dockArchive();
        for (int i = 0; i < contextCount; ++i) data.contexts.push_back(makeContext(i, archive));
        data.activeContextID = data.contexts.front().id;
    }

    double fileBytes = 0;
    std::vector<double> saves, loads, encodes, decodes;
    {
        PersistenceManager manager(host);
        for (int r = 0; r < rounds; ++r) {
            saves.push_back(timeMs([&] { manager.saveSync(data); }));
            size_t loaded = 0;
            loads.push_back(timeMs([&] { loaded = manager.load().contexts.size(); }));
            if (loaded != data.contexts.size()) {
                std::cerr << "the file read back " << loaded << " contexts\n";
                return 1;
            }
        }
        std::string bytes;
        for (int r = 0; r < rounds; ++r) encodes.push_back(timeMs([&] { bytes = encodeAppData(data); }));
        for (int r = 0; r < rounds; ++r) decodes.push_back(timeMs([&] { (void)readAppData(bytes); }));
        fileBytes = static_cast<double>(bytes.size());
    }

    const stdfs::path file = *paths::dataFile();
    const auto python = pythonParseMs(file, rounds);

    std::printf("data file: %d contexts, %.1f MB (%s)\n", contextCount, fileBytes / 1e6, file.c_str());
    std::printf("median of %d rounds:\n", rounds);
    std::printf("  save (stamp, encode, atomic write with fsync) %9.2f ms\n", median(saves));
    std::printf("  load (read, decode)                           %9.2f ms\n", median(loads));
    std::printf("    encode only (in memory)                     %9.2f ms\n", median(encodes));
    std::printf("    decode only (in memory)                     %9.2f ms\n", median(decodes));
    if (python) std::printf("  python3 json.load of the same file           %9.2f ms (reference)\n", *python);
    else std::printf("  python3 json.load: python3 could not be run\n");

    std::error_code ec;
    stdfs::remove_all(root, ec);
    return 0;
}
