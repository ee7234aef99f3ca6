// Saves and loads a data file of 1,000 contexts (each with rules, apps and a captured Dock) through the
// persistence manager. Its reference is Python's json module parsing the same file: a Python process started
// once waits for a word on its input and then times one json.load, so that every round times the load and the
// reference side by side (which goes first alternates). The figure is the median of the per-round ratios
// load / json.load, with their range; decoding alone is paired likewise with json.loads of the same bytes.
// Runs in a temporary home; nothing of the real home is touched.
//
//   bench/datafile/run [contexts] [rounds]        (defaults 1000 and 7)

#include "PairedRatios.h"
#include "engine/DockPersistentApps.h"
#include "model/AppData.h"
#include "model/PersistenceManager.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "platform/sim/SimulatedHost.h"
#include "platform/sim/VirtualExecutor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

template <class F>
double timeMs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A python3 process that times, at each request, one parse of the data file: "load" reads and parses the file,
// "loads" parses its bytes read beforehand (untimed). Started with posix_spawnp and an argument list, never
// through a shell.
class PythonReference {
public:
    explicit PythonReference(const stdfs::path& file) {
        const std::string script =
            "import json, sys, time\n"
            "for word in sys.stdin:\n"
            "    word = word.strip()\n"
            "    if word == 'load':\n"
            "        t = time.perf_counter()\n"
            "        with open(sys.argv[1], 'rb') as f:\n"
            "            json.load(f)\n"
            "    else:\n"
            "        with open(sys.argv[1], 'rb') as f:\n"
            "            data = f.read()\n"
            "        t = time.perf_counter()\n"
            "        json.loads(data)\n"
            "    print((time.perf_counter() - t) * 1000.0, flush=True)\n";
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string path = file.string();
        std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>("-c"),
                                   const_cast<char*>(script.c_str()), const_cast<char*>(path.c_str()), nullptr};
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toPython_ = in[1];
        fromPython_ = out[0];
    }
    ~PythonReference() {
        if (toPython_ >= 0) close(toPython_);  // the end of its input ends the process
        if (fromPython_ >= 0) close(fromPython_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    PythonReference(const PythonReference&) = delete;
    PythonReference& operator=(const PythonReference&) = delete;

    // Python's own time of one parse, in milliseconds; none when python3 could not be run or did not answer.
    std::optional<double> time(const char* word) {
        if (pid_ <= 0) return std::nullopt;
        const std::string line = std::string(word) + "\n";
        if (write(toPython_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
        std::string answer;
        char c = 0;
        while (read(fromPython_, &c, 1) == 1 && c != '\n') answer.push_back(c);
        try {
            return std::stod(answer);
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    pid_t pid_ = -1;
    int toPython_ = -1;
    int fromPython_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const int contextCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (contextCount < 1 || rounds < 1 || argc > 3) {
        std::fprintf(stderr, "usage: %s [contexts (default 1000)] [rounds (default 7)]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a reference process that ended is noticed by its missing answer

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
    std::vector<double> saves, loads, encodes, decodes, pythonLoads, pythonDecodes;
    bool pythonRan = true;
    {
        PersistenceManager manager(host);
        manager.saveSync(data);
        PythonReference python(*paths::dataFile());
        std::string bytes = encodeAppData(data);
        fileBytes = static_cast<double>(bytes.size());
        for (int r = 0; r < rounds; ++r) {
            saves.push_back(timeMs([&] { manager.saveSync(data); }));
            encodes.push_back(timeMs([&] { bytes = encodeAppData(data); }));
            // Ours and the reference side by side, the one and then the other first.
            for (int k = 0; k < 2; ++k) {
                if ((r + k) % 2 == 0) {
                    size_t loaded = 0;
                    loads.push_back(timeMs([&] { loaded = manager.load().contexts.size(); }));
                    std::optional<DecodedAppData> decoded;
                    decodes.push_back(timeMs([&] { decoded = readAppData(bytes); }));
                    if (!decoded) loaded = 0;
                    if (loaded != data.contexts.size()) {
                        std::cerr << "the file read back " << loaded << " contexts\n";
                        return 1;
                    }
                } else if (pythonRan) {
                    auto load = python.time("load");
                    auto decode = python.time("loads");
                    pythonRan = load && decode;
                    if (pythonRan) {
                        pythonLoads.push_back(*load);
                        pythonDecodes.push_back(*decode);
                    }
                }
            }
        }
    }

    std::printf("data file: %d contexts, %.1f MB, %d rounds\n", contextCount, fileBytes / 1e6, rounds);
    std::printf("medians:\n");
    std::printf("  save (stamp, encode, atomic write with fsync) %9.2f ms\n", bench::median(saves));
    std::printf("  load (read, decode)                           %9.2f ms\n", bench::median(loads));
    std::printf("    encode only (in memory)                     %9.2f ms\n", bench::median(encodes));
    std::printf("    decode only (in memory)                     %9.2f ms\n", bench::median(decodes));
    if (pythonRan) {
        std::printf("  python3 json.load of the same file           %9.2f ms (reference)\n", bench::median(pythonLoads));
        std::printf("  python3 json.loads of the same bytes         %9.2f ms (reference)\n", bench::median(pythonDecodes));
        std::printf("medians of the per-round ratios:\n");
        std::printf("  load / json.load           %s\n", bench::pairedRatios(loads, pythonLoads).text().c_str());
        std::printf("  decode only / json.loads   %s\n", bench::pairedRatios(decodes, pythonDecodes).text().c_str());
    } else {
        std::printf("python3 could not be run: no reference, no ratios\n");
    }

    std::error_code ec;
    stdfs::remove_all(root, ec);
    return 0;
}
