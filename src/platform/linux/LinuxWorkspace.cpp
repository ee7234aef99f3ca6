#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/ProcessStartTime.h"
#include "platform/linux/XDisplayConnections.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <tuple>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

// A launch is watched for a failure through its first moments, in which a command that cannot run ends (a
// program missing, no display, no user service manager), and no longer once one of its processes shows a window.
constexpr double kLaunchFirstMomentsSeconds = 2.0;
constexpr std::chrono::milliseconds kLaunchWatchStep{100};

// Programs that run what they are given, so that a process running one says nothing about which app it is by
// the program alone. An interpreter (a shell included) runs a script: the script tells the app. A launcher runs
// another program, which replaces it or is its child: nothing tells the app.
enum class RunnerKind { none, interpreter, launcher };

// "python3.11" -> "python", "perl5.36.0" -> "perl", "tclsh8.6" -> "tclsh": a program's name without the version
// its installed file carries.
std::string unversionedProgramName(std::string name) {
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.' ||
                             name.back() == '-' || name.back() == '_'))
        name.pop_back();
    return name;
}

RunnerKind runnerKind(const std::string& fileName) {
    static const std::set<std::string> interpreters = {
        "sh", "bash", "dash", "zsh", "fish", "ksh", "mksh", "csh", "tcsh", "python", "pypy", "perl", "ruby",
        "node", "nodejs", "java", "gjs", "gjs-console", "lua", "luajit", "php", "tclsh", "wish", "guile", "mono"};
    static const std::set<std::string> launchers = {
        "env",    "setsid",   "nohup", "stdbuf", "nice",    "ionice",   "systemd-run", "dbus-launch", "dbus-run-session",
        "flatpak", "snap",    "sudo",  "pkexec", "xdg-open", "gtk-launch", "firejail",   "bwrap"};
    const std::string name = unversionedProgramName(fileName);
    if (interpreters.count(name)) return RunnerKind::interpreter;
    if (launchers.count(name)) return RunnerKind::launcher;
    return RunnerKind::none;
}

// The kind of a program known by several names (its file, the name it was started by): a runner by any of them
// is one.
RunnerKind runnerKindOf(std::initializer_list<stdfs::path> names) {
    RunnerKind kind = RunnerKind::none;
    for (const auto& name : names) kind = std::max(kind, runnerKind(name.filename().string()));
    return kind;
}

// The script an interpreter is given: its first argument that is no option and names a file (a relative one
// from `folder`, when known). None when it runs code given inline ("-c", "-e", "-m"), or names no file.
std::optional<stdfs::path> scriptArgument(const std::vector<std::string>& arguments, const stdfs::path& folder) {
    for (const auto& argument : arguments) {
        if (argument == "-c" || argument == "-e" || argument == "-E" || argument == "-m" || argument == "--eval" ||
            argument == "--command" || (argument.size() > 2 && argument[0] == '-' && argument[1] != '-' &&
                                        argument.back() == 'c'))
            return std::nullopt;
        if (argument.empty() || argument.front() == '-') continue;
        stdfs::path candidate(argument);
        if (candidate.is_relative()) {
            if (folder.empty()) continue;
            candidate = folder / candidate;
        }
        std::error_code ec;
        if (!stdfs::is_regular_file(candidate, ec)) continue;  // perhaps an option's value
        auto canonical = stdfs::canonical(candidate, ec);
        if (!ec) return canonical;
    }
    return std::nullopt;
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

// The first `limit` bytes of a file, read as far as it goes: a process file (environ, cmdline) is mostly far
// smaller than its limit, and a buffer of the limit's size for each of them made a scan of /proc clear
// megabytes it never used.
std::string readSmallFile(const stdfs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    char chunk[4096];
    while (in && bytes.size() < limit) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - bytes.size())));
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

// Whether a program is a shell: what a shell runs mostly starts an app rather than being one.
bool isShell(const stdfs::path& program) {
    static const std::set<std::string> shells = {"sh", "bash", "dash", "zsh", "fish", "ksh", "mksh", "csh", "tcsh"};
    return shells.count(unversionedProgramName(program.filename().string())) > 0;
}

// The interpreter a script's "#!" line names ("#!/usr/bin/env python3" -> "python3"); empty for a file without one.
std::string scriptInterpreter(const stdfs::path& file) {
    const std::string head = readSmallFile(file, 256);
    if (!head.starts_with("#!")) return {};
    std::istringstream line(head.substr(2, head.find('\n') - 2));
    std::string word;
    line >> word;
    if (stdfs::path(word).filename() == "env")
        while (line >> word && word.starts_with("-")) {
        }
    return stdfs::path(word).filename().string();
}

// How a launcher that starts the program it is given (becoming it, or starting it and leaving or waiting) is told
// that program: the first word after its options. A launcher without one here (flatpak, snap, gtk-launch,
// xdg-open, sudo, a sandbox) runs what no word of its command names on this machine, and tells nothing.
struct LauncherGrammar {
    // Its options that take the next word as their value (short and long forms); any other word that begins with
    // "-" is an option of its own ("--name=value" included), and "--" ends them.
    std::set<std::string> withValue;
    // Whether "NAME=value" words may come before the program (env).
    bool assignments = false;
};

const LauncherGrammar* launcherGrammar(const std::string& name) {
    static const std::map<std::string, LauncherGrammar> grammars = {
        {"setsid", {}},
        {"nohup", {}},
        // "-S" splits its value into a command line of its own: no word tells the program.
        {"env", {{"-u", "--unset", "-C", "--chdir"}, true}},
        {"stdbuf", {{"-i", "--input", "-o", "--output", "-e", "--error"}}},
        {"nice", {{"-n", "--adjustment"}}},
        {"ionice", {{"-c", "--class", "-n", "--classdata"}}},
        {"systemd-run",
         {{"-u", "--unit", "-p", "--property", "--description", "--slice", "-E", "--setenv", "--uid", "--gid",
           "--nice", "--working-directory", "-H", "--host", "-M", "--machine", "-C", "--capsule", "--service-type",
           "--on-active", "--on-boot", "--on-startup", "--on-unit-active", "--on-unit-inactive", "--on-calendar",
           "--path-property", "--socket-property", "--timer-property"}}},
        {"dbus-launch", {{"--config-file"}}},
        {"dbus-run-session", {{"--config-file", "--dbus-daemon"}}},
    };
    const auto found = grammars.find(name);
    return found == grammars.end() ? nullptr : &found->second;
}

bool isAssignment(const std::string& word) {
    const auto equals = word.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
           }) && !std::isdigit(static_cast<unsigned char>(word.front()));
}

// The command a launcher runs (its program first, then that program's arguments), from the launcher's own
// arguments; none when no word names it.
std::optional<std::vector<std::string>> launchedCommand(const LauncherGrammar& grammar,
                                                        const std::vector<std::string>& arguments) {
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word.size() > 1 && word.front() == '-') {
            if (grammar.withValue.count(word)) ++i;
            else if (word == "-S" || word.starts_with("--split-string")) return std::nullopt;
            continue;
        }
        break;
    }
    if (grammar.assignments)
        while (i < arguments.size() && isAssignment(arguments[i])) ++i;
    if (i >= arguments.size()) return std::nullopt;
    return std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
}

// The command of a shell's "-c" when it is one plain command ("exec app --flag", "app 'a b'"): its words without
// a leading "exec" and variable assignments. None for a script, or for anything a shell would do more with
// (several commands, redirections, expansions, substitutions).
std::optional<std::vector<std::string>> plainShellCommand(const std::vector<std::string>& arguments) {
    std::size_t i = 0;
    while (i < arguments.size() && arguments[i] != "-c" &&
           !(arguments[i].size() > 2 && arguments[i][0] == '-' && arguments[i][1] != '-' && arguments[i].back() == 'c'))
        ++i;
    if (i + 1 >= arguments.size()) return std::nullopt;
    const std::string& text = arguments[i + 1];
    if (text.find_first_of(";&|<>()$`\\\n*?[]{}~#") != std::string::npos) return std::nullopt;
    gint count = 0;
    gchar** parsed = nullptr;
    if (!g_shell_parse_argv(text.c_str(), &count, &parsed, nullptr)) return std::nullopt;
    std::vector<std::string> words(parsed, parsed + count);
    g_strfreev(parsed);
    auto first = words.begin();
    while (first != words.end() && isAssignment(*first)) ++first;
    if (first != words.end() && *first == "exec") ++first;
    if (first == words.end()) return std::nullopt;
    return std::vector<std::string>(first, words.end());
}

// What tells an entry's app by its processes' program: the file its command runs once the launchers it goes
// through are passed (setsid, nohup, env, systemd-run, a shell's "-c" of one plain command...), or the script an
// interpreter runs; and whether that program is the app itself rather than a shell script that starts another.
struct EntryApp {
    std::optional<stdfs::path> program;
    bool isApp = false;
};

using ProgramResolver = std::function<const std::optional<stdfs::path>&(const std::string&)>;

// `resolve` finds a program as resolvedProgram does.
EntryApp entryApp(std::string program, std::vector<std::string> arguments, const ProgramResolver& resolve) {
    // A launcher that runs itself ("env env env ...") is passed only so often.
    for (int depth = 0; depth < 8; ++depth) {
        const auto& resolved = resolve(program);
        if (!resolved) return {};
        switch (runnerKindOf({*resolved, program})) {
        case RunnerKind::launcher: {
            const LauncherGrammar* grammar = launcherGrammar(unversionedProgramName(resolved->filename().string()));
            if (!grammar) grammar = launcherGrammar(unversionedProgramName(stdfs::path(program).filename().string()));
            const auto command = grammar ? launchedCommand(*grammar, arguments) : std::nullopt;
            if (!command) return {};
            program = command->front();
            arguments.assign(command->begin() + 1, command->end());
            continue;
        }
        case RunnerKind::interpreter: {
            if (!isShell(*resolved) && !isShell(program)) {
                auto script = scriptArgument(arguments, {});
                return {script, script.has_value()};
            }
            if (const auto command = plainShellCommand(arguments)) {
                program = command->front();
                arguments.assign(command->begin() + 1, command->end());
                continue;
            }
            // A shell script starts the app, which may be any program.
            return {scriptArgument(arguments, {}), false};
        }
        case RunnerKind::none:
            break;
        }
        const std::string interpreter = scriptInterpreter(*resolved);
        return {resolved, interpreter.empty() || !isShell(interpreter)};
    }
    return {};
}

// What a process environment ("NAME=value" texts, NUL-separated) says of where it runs: the launcher's mark and
// the session's displays.
struct ProcessEnvironment {
    std::string desktopFile;  // GIO_LAUNCHED_DESKTOP_FILE
    std::string pid;          // GIO_LAUNCHED_DESKTOP_FILE_PID
    std::string display;
    std::string waylandDisplay;
    std::string sessionID;  // XDG_SESSION_ID
};

ProcessEnvironment processEnvironment(const std::string& environment) {
    ProcessEnvironment found;
    const std::pair<std::string_view, std::string*> wanted[] = {
        {"GIO_LAUNCHED_DESKTOP_FILE=", &found.desktopFile}, {"GIO_LAUNCHED_DESKTOP_FILE_PID=", &found.pid},
        {"DISPLAY=", &found.display},                        {"WAYLAND_DISPLAY=", &found.waylandDisplay},
        {"XDG_SESSION_ID=", &found.sessionID}};
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        const std::string_view item(environment.data() + start, end - start);
        for (const auto& [prefix, value] : wanted)
            if (item.starts_with(prefix)) *value = item.substr(prefix.size());
        start = end + 1;
    }
    return found;
}

ProcessEnvironment ownEnvironment() {
    ProcessEnvironment own;
    for (auto [name, value] : {std::pair{"DISPLAY", &own.display}, std::pair{"WAYLAND_DISPLAY", &own.waylandDisplay},
                               std::pair{"XDG_SESSION_ID", &own.sessionID}})
        if (const char* text = std::getenv(name)) *value = text;
    return own;
}

// ":1.0" -> ":1": the X display without its screen.
std::string displayWithoutScreen(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return display;
    return display.substr(0, display.find('.', colon));
}

// Whether a process runs in this login session: on one of its displays (X11 or Wayland), or, for a process or
// a program without a display, in the same logind session. Where nothing tells sessions apart, every process of
// the user does.
bool inOwnSession(const ProcessEnvironment& own, const ProcessEnvironment& process) {
    const bool ownDisplays = !own.display.empty() || !own.waylandDisplay.empty();
    const bool processDisplays = !process.display.empty() || !process.waylandDisplay.empty();
    if (ownDisplays && processDisplays)
        return (!own.display.empty() && displayWithoutScreen(own.display) == displayWithoutScreen(process.display)) ||
               (!own.waylandDisplay.empty() && own.waylandDisplay == process.waylandDisplay);
    if (!own.sessionID.empty()) return own.sessionID == process.sessionID;
    return !ownDisplays;
}

// The arguments a process was started with ("<proc>/<pid>/cmdline"), its program's name first.
std::vector<std::string> processArguments(const stdfs::path& folder) {
    const std::string bytes = readSmallFile(folder / "cmdline", 1 << 16);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        arguments.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    return arguments;
}

// What tells a process's app by its program (as entryApp for an entry): the file it runs, or the script its
// interpreter was given; none for a launcher.
std::optional<stdfs::path> processProgram(const stdfs::path& folder) {
    std::error_code ec;
    const stdfs::path executable = stdfs::read_symlink(folder / "exe", ec);
    if (ec) return std::nullopt;
    auto arguments = processArguments(folder);
    const stdfs::path startedAs = arguments.empty() ? stdfs::path() : stdfs::path(arguments.front());
    switch (runnerKindOf({executable, startedAs})) {
    case RunnerKind::launcher:
        return std::nullopt;
    case RunnerKind::interpreter: {
        std::error_code cwdError;
        const stdfs::path cwd = stdfs::read_symlink(folder / "cwd", cwdError);
        if (!arguments.empty()) arguments.erase(arguments.begin());
        return scriptArgument(arguments, cwdError ? stdfs::path() : cwd);
    }
    case RunnerKind::none:
        break;
    }
    return executable;
}

// The launch a process's environment names (the entry, by index, and the process the launcher started); the
// children of a launched process inherit its mark, so every process a launch led to carries it, wherever it was
// left behind or whatever session it made for itself.
struct Launch {
    std::size_t entry;
    pid_t launcher;
    friend auto operator<=>(const Launch&, const Launch&) = default;
};

struct Match {
    pid_t pid;
    pid_t parent;
    std::size_t entry;
    std::optional<std::uint64_t> startTime;
    // Matched by the launcher's mark: a process a launch from the entry opened.
    bool launchedFromEntry = false;
    // Of those, the launch the app is; its launched process stands for it while it runs, else its first window's.
    std::optional<Launch> launch;
    bool standsForLaunch = true;
};

// What tells the running processes of one index of the entries apart. A program or window class that several
// entries share names none of them: it cannot tell which of them a copy started by hand is.
struct ProcessMatchers {
    static constexpr std::size_t kShared = static_cast<std::size_t>(-1);
    std::shared_ptr<const std::vector<DesktopEntry>> entries;
    std::map<std::string, std::size_t> byFile;
    std::map<std::string, std::size_t> byWindowClass;
    std::map<stdfs::path, std::size_t> byProgram;
    // The program an entry runs as its app itself (by index); none for an entry whose Exec starts another program.
    std::map<std::size_t, stdfs::path> ownProgram;

    template <typename Key>
    static void add(std::map<Key, std::size_t>& map, const Key& key, std::size_t entry) {
        if (auto [found, added] = map.try_emplace(key, entry); !added && found->second != entry)
            found->second = kShared;
    }
    template <typename Key>
    static std::optional<std::size_t> find(const std::map<Key, std::size_t>& map, const Key& key) {
        const auto found = map.find(key);
        if (found == map.end() || found->second == kShared) return std::nullopt;
        return found->second;
    }
};

// Tells the user's processes of this session by the entries (by index) of one index; `windows` are the session's
// top-level windows, whose owners tell apps by their window class.
//
// A process belongs where its windows are: one with a window on this session's display is this session's, one
// connected only to other X displays is not, whatever its environment names (a program may be told "-display").
// The environment decides for a process without windows.
//
// An app opened from an entry is the launch's, through whatever wrapper: the processes carrying the launch's mark
// (or, with none, in the session the launch made) are its processes, and the app among them is the first of them,
// by start, to show a window here, with every one of them that runs the same program; the launched process stands
// for it while it runs. Another program that one of them starts later (a browser opened from a link) carries the
// same mark, but it is not the app, nor is it once the app has ended (see frontOf). With no window of the launch
// here, the app is its launched process alone.
class ProcessMatching {
public:
    ProcessMatching(const stdfs::path& proc, const ProcessMatchers& matchers,
                    const std::vector<SessionWindows::Window>& windows)
        : proc_(proc), matchers_(matchers), own_(ownEnvironment()),
          ownXDisplay_(XDisplayConnections::localDisplay(own_.display)), user_(::getuid()) {
        for (const auto& window : windows)
            if (window.processIdentifier > 0)
                windowClasses_.emplace(window.processIdentifier,
                                       std::pair(lowercased(window.instanceName), lowercased(window.className)));
    }

    // The process `pid` matched to an entry, with its parent; none when it is not the user's, runs in another
    // session, matches no entry or no longer runs.
    std::optional<Match> match(pid_t pid) const {
        const std::string name = std::to_string(pid);
        const stdfs::path folder = proc_ / name;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != user_) return std::nullopt;
        const bool windowHere = windowClasses_.count(pid) > 0;
        const ProcessEnvironment& environment = environmentOf(pid);
        if (!windowHere && !inOwnSession(own_, environment)) return std::nullopt;

        std::optional<std::size_t> entry;
        Match found{pid, 0, 0, std::nullopt, false, std::nullopt, true};
        if (const auto launch = markedLaunch(environment); launch && isAppOf(pid, *launch)) {
            entry = launch->entry;
            found.launchedFromEntry = true;
            found.launch = launch;
            found.standsForLaunch = standsFor(*launch) == pid;
        }
        if (!entry) {
            // An entry's StartupWMClass names either part of WM_CLASS; the instance is tried first, since some
            // programs (a browser's web apps) show each app's windows under one class with instances of their own.
            auto [first, last] = windowClasses_.equal_range(pid);
            for (auto window = first; window != last && !entry; ++window) {
                entry = ProcessMatchers::find(matchers_.byWindowClass, window->second.first);
                if (!entry) entry = ProcessMatchers::find(matchers_.byWindowClass, window->second.second);
            }
        }
        if (!entry)
            if (auto program = processProgram(folder)) entry = ProcessMatchers::find(matchers_.byProgram, *program);
        if (!entry) return std::nullopt;
        if (!windowHere && !ownXDisplay_.empty()) {
            // Its environment names this display, but its windows may be elsewhere. The socket table is taken
            // once, and only when a matched process needs it.
            if (!connections_) connections_ = XDisplayConnections::now();
            const auto displays = connections_->displaysOf(folder);
            if (!displays.empty() && !displays.count(ownXDisplay_)) return std::nullopt;
        }
        const Link& link = linkOf(pid);
        found.parent = link.parent;
        found.entry = *entry;
        found.startTime = link.startTime;
        return found;
    }

    // Whether the process `pid` is of the app of `launch`: one of its processes, and the one it launched or one
    // running the program of its first window.
    bool isAppOf(pid_t pid, const Launch& launch) const {
        if (!isOfLaunch(pid, launch)) return false;
        if (pid == launch.launcher) return true;
        const auto& front = frontOf(launch);
        return front && programOf(*front) && programOf(pid) == programOf(*front);
    }

    // The process's parent; 0 when it no longer runs.
    pid_t parentOf(pid_t pid) const { return linkOf(pid).parent; }

    // The launch of the entry whose file is `desktopFile` that started the process `launcher`; none for a file
    // that is no installed entry's.
    std::optional<Launch> launchOf(const std::string& desktopFile, pid_t launcher) const {
        const auto entry = ProcessMatchers::find(matchers_.byFile, desktopFile);
        if (!entry) return std::nullopt;
        return Launch{*entry, launcher};
    }

    // Whether a process of the launch shows a window here.
    bool showsWindow(const Launch& launch) const {
        for (auto window = windowClasses_.begin(); window != windowClasses_.end();
             window = windowClasses_.upper_bound(window->first))
            if (isOfLaunch(window->first, launch)) return true;
        return false;
    }

    // Whether a process of the launch still runs.
    bool anyRemains(const Launch& launch) const {
        bool found = false;
        forEachProcess([&](pid_t pid) {
            if (!found && isOfLaunch(pid, launch)) found = true;
        });
        return found;
    }

    // Every process of /proc that matches.
    std::vector<Match> matchAll() const {
        std::vector<Match> matches;
        forEachProcess([&](pid_t pid) {
            if (auto found = match(pid)) matches.push_back(*found);
        });
        return matches;
    }

private:
    void forEachProcess(const std::function<void(pid_t)>& visit) const {
        std::error_code ec;
        for (stdfs::directory_iterator it(proc_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            visit(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
        }
    }

    struct Link {
        pid_t parent = 0;
        pid_t session = 0;
        std::optional<std::uint64_t> startTime;
    };

    const ProcessEnvironment& environmentOf(pid_t pid) const {
        auto [found, added] = environments_.try_emplace(pid);
        if (added) found->second = processEnvironment(readSmallFile(proc_ / std::to_string(pid) / "environ", 1 << 18));
        return found->second;
    }

    const Link& linkOf(pid_t pid) const {
        auto [found, added] = links_.try_emplace(pid);
        if (added) {
            const std::string stat = readSmallFile(proc_ / std::to_string(pid) / "stat", 4096);
            found->second = Link{parentFromStatLine(stat).value_or(0), sessionFromStatLine(stat).value_or(0),
                                 startTimeFromStatLine(stat)};
        }
        return found->second;
    }

    // What the process runs, as its app is told by: its program (or its interpreter's script), else the file it
    // runs (a launcher's, an interpreter's given code inline).
    const std::optional<stdfs::path>& programOf(pid_t pid) const {
        auto [found, added] = programs_.try_emplace(pid);
        if (added) {
            const stdfs::path folder = proc_ / std::to_string(pid);
            found->second = processProgram(folder);
            std::error_code ec;
            if (!found->second)
                if (auto executable = stdfs::read_symlink(folder / "exe", ec); !ec) found->second = executable;
        }
        return found->second;
    }

    // The launch an environment's mark names; none without one, or for an entry not installed.
    std::optional<Launch> markedLaunch(const ProcessEnvironment& environment) const {
        if (environment.desktopFile.empty()) return std::nullopt;
        const auto entry = ProcessMatchers::find(matchers_.byFile, environment.desktopFile);
        char* end = nullptr;
        const long launcher = std::strtol(environment.pid.c_str(), &end, 10);
        if (!entry || environment.pid.empty() || *end != '\0' || launcher <= 0) return std::nullopt;
        return Launch{*entry, static_cast<pid_t>(launcher)};
    }

    // Whether the process `pid` is one of the launch's: it carries its mark, or, having none, runs in the session
    // the launch made (sessions are only ever made, never joined, and a session's number is not given again while
    // a process is in it); the launched process itself always carries its mark, so a process given its number
    // later is not it. A process another launch marked, and whatever that one starts, is that launch's.
    bool isOfLaunch(pid_t pid, const Launch& launch) const {
        const auto& environment = environmentOf(pid);
        if (!environment.desktopFile.empty()) return markedLaunch(environment) == launch;
        return pid != launch.launcher && linkOf(pid).session == launch.launcher;
    }

    // The launched process while it runs, unless it is a launcher (setsid -w, systemd-run, a sandbox) that waits
    // while the app it started shows a window here; else the first of the launch's processes with a window here.
    pid_t standsFor(const Launch& launch) const {
        const bool launcherRuns = isOfLaunch(launch.launcher, launch);
        if (launcherRuns && !runsLauncher(launch.launcher)) return launch.launcher;
        if (const auto& front = frontOf(launch)) return *front;
        return launcherRuns ? launch.launcher : 0;
    }

    // Whether the process runs a launcher program (by its file or the name it was started by).
    bool runsLauncher(pid_t pid) const {
        auto [found, added] = launchers_.try_emplace(pid, false);
        if (added) {
            const stdfs::path folder = proc_ / std::to_string(pid);
            std::error_code ec;
            const stdfs::path executable = stdfs::read_symlink(folder / "exe", ec);
            const auto arguments = processArguments(folder);
            found->second = runnerKindOf({executable, arguments.empty() ? stdfs::path() : stdfs::path(arguments.front())}) ==
                            RunnerKind::launcher;
        }
        return found->second;
    }

    // The first of the launch's processes, by start, that shows a window here: the app's program. Once the launched
    // process has ended, when it was the app itself (the entry runs its app's program, not a wrapper that starts
    // it), what is left of the launch in another program is what the app opened for the person: only a process of
    // the entry's own program is the app then.
    const std::optional<pid_t>& frontOf(const Launch& launch) const {
        auto [found, added] = fronts_.try_emplace(launch);
        if (!added) return found->second;
        std::optional<stdfs::path> program;
        if (!isOfLaunch(launch.launcher, launch))
            if (auto own = matchers_.ownProgram.find(launch.entry); own != matchers_.ownProgram.end())
                program = own->second;
        const auto started = [&](pid_t pid) { return std::pair(linkOf(pid).startTime.value_or(0), pid); };
        for (auto window = windowClasses_.begin(); window != windowClasses_.end();
             window = windowClasses_.upper_bound(window->first)) {
            const pid_t pid = window->first;
            if (!isOfLaunch(pid, launch) || (program && programOf(pid) != program)) continue;
            if (!found->second || started(pid) < started(*found->second)) found->second = pid;
        }
        return found->second;
    }

    const stdfs::path& proc_;
    const ProcessMatchers& matchers_;
    const ProcessEnvironment own_;
    const std::string ownXDisplay_;
    const uid_t user_;
    // The windows' owners with the windows' WM_CLASS (instance and class names, in lower case).
    std::multimap<pid_t, std::pair<std::string, std::string>> windowClasses_;
    // What has been read of each process, each file once.
    mutable std::map<pid_t, ProcessEnvironment> environments_;
    mutable std::map<pid_t, Link> links_;
    mutable std::map<pid_t, std::optional<stdfs::path>> programs_;
    mutable std::map<pid_t, bool> launchers_;
    mutable std::map<Launch, std::optional<pid_t>> fronts_;
    // The kernel's table of X connections, taken the first time a process without windows here needs it.
    mutable std::optional<XDisplayConnections> connections_;
};

}  // namespace

struct LinuxWorkspace::EntryMatchers : ProcessMatchers {};

struct LinuxWorkspace::MatcherCache {
    std::mutex mutex;
    std::condition_variable made;
    std::shared_ptr<const EntryMatchers> matchers;
    // The entries whose matchers a thread is making now.
    std::shared_ptr<const std::vector<DesktopEntry>> making;

    std::shared_ptr<const EntryMatchers> matchersFor(const std::shared_ptr<const std::vector<DesktopEntry>>& entries) {
        {
            std::unique_lock lock(mutex);
            // Those another thread makes (the index's, just after an index) are waited for, not made twice.
            made.wait(lock, [&] { return making != entries; });
            if (matchers && matchers->entries == entries) return matchers;
            making = entries;
        }
        // Whatever happens, the threads waiting for these matchers are let go.
        struct MakingEnds {
            MatcherCache& cache;
            const std::shared_ptr<const std::vector<DesktopEntry>>& entries;
            ~MakingEnds() {
                {
                    std::lock_guard lock(cache.mutex);
                    if (cache.making == entries) cache.making.reset();
                }
                cache.made.notify_all();
            }
        } makingEnds{*this, entries};
        // Resolving every entry's programs on PATH is the costly part; entries mostly share a few programs, each
        // resolved once.
        auto result = std::make_shared<EntryMatchers>();
        result->entries = entries;
        std::map<std::string, std::optional<stdfs::path>> resolved;
        const ProgramResolver resolvedOf = [&](const std::string& program) -> const std::optional<stdfs::path>& {
            auto [found, added] = resolved.try_emplace(program);
            if (added) found->second = resolvedProgram(program);
            return found->second;
        };
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const auto& entry = (*entries)[i];
            result->byFile.emplace(entry.application.bundlePath, i);
            if (!entry.startupWMClass.empty())
                ProcessMatchers::add(result->byWindowClass, lowercased(entry.startupWMClass), i);
            if (const auto app = entryApp(entry.execProgram, entry.execArguments, resolvedOf); app.program) {
                ProcessMatchers::add(result->byProgram, *app.program, i);
                if (app.isApp) result->ownProgram.emplace(i, *app.program);
            }
            if (auto program = entryApp(entry.tryExec, {}, resolvedOf).program)
                ProcessMatchers::add(result->byProgram, *program, i);
        }
        std::lock_guard lock(mutex);
        matchers = result;
        return result;
    }
};

std::shared_ptr<const LinuxWorkspace::EntryMatchers> LinuxWorkspace::entryMatchers() const {
    return matchers_->matchersFor(entries_.indexedEntries());
}

LinuxWorkspace::LinuxWorkspace(DesktopEntries entries, std::shared_ptr<SessionWindows> windows, stdfs::path proc,
                               std::shared_ptr<const Clock> clock)
    : entries_(std::move(entries)),
      matchers_(std::make_shared<MatcherCache>()),
      windows_(std::move(windows)),
      proc_(std::move(proc)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {
    entries_.whenIndexed([cache = std::weak_ptr<MatcherCache>(matchers_)](const auto& indexed) {
        if (auto held = cache.lock()) held->matchersFor(indexed);
    });
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    const auto matchers = entryMatchers();
    const auto& entries = *matchers->entries;
    const auto matches = ProcessMatching(proc_, *matchers, windows_->topLevelWindows()).matchAll();

    // A process whose parent is matched to the same entry is part of that one and not listed again, unless both
    // are of one launch (a launcher that waits for its app), which has one process standing for it anyway.
    std::map<std::pair<pid_t, std::size_t>, std::optional<Launch>> matched;
    for (const auto& match : matches) matched.emplace(std::pair(match.pid, match.entry), match.launch);
    std::vector<Match> listed;
    std::copy_if(matches.begin(), matches.end(), std::back_inserter(listed), [&](const Match& match) {
        if (!match.standsForLaunch) return false;
        const auto parent = matched.find({match.parent, match.entry});
        return parent == matched.end() || (match.launch && parent->second == match.launch);
    });
    // The workspace's order: the order they started in, except that the copies of one app come together, where
    // its first started, and the one opened from its entry first (the one a switch quits is the one the entry
    // opened, not another started by hand).
    const auto started = [](const Match& match) { return std::pair(match.startTime.value_or(0), match.pid); };
    std::map<std::size_t, std::pair<std::uint64_t, pid_t>> appStarted;
    for (const auto& match : listed)
        if (auto [found, added] = appStarted.try_emplace(match.entry, started(match)); !added)
            found->second = std::min(found->second, started(match));
    std::sort(listed.begin(), listed.end(), [&](const Match& a, const Match& b) {
        return std::tuple(appStarted.at(a.entry), !a.launchedFromEntry, started(a)) <
               std::tuple(appStarted.at(b.entry), !b.launchedFromEntry, started(b));
    });

    std::vector<RunningApplication> running;
    for (const auto& match : listed) {
        const auto& app = entries[match.entry].application;
        running.push_back(RunningApplication{app.bundleID, match.pid, app.name, match.startTime});
    }
    return running;
}

std::vector<SessionWindows::Window> LinuxWorkspace::windowsOf(const RunningApplication& application) const {
    if (!windows_->canRequestClose() || application.processIdentifier <= 0) return {};
    // A process identifier given to another process since is not this application.
    const auto startTime = processStartTime(application.processIdentifier, proc_);
    if (!startTime || (application.startTime && *application.startTime != *startTime)) return {};

    auto windows = windows_->topLevelWindows();
    const auto matchers = entryMatchers();
    const ProcessMatching matching(proc_, *matchers, windows);
    const auto own = matching.match(application.processIdentifier);
    if (!own) return {};
    // Only the processes that own a window are looked at (with their ancestors, for a copy started by hand): a
    // switch asks this for each app it quits, and the user's other processes are many.
    if (own->launch) {
        // An app opened from its entry: the processes of its launch that are the app, through whatever wrapper,
        // never another program one of them opened for the person nor another launch's app.
        std::erase_if(windows, [&](const SessionWindows::Window& window) {
            return window.processIdentifier <= 0 || !matching.isAppOf(window.processIdentifier, *own->launch);
        });
        return windows;
    }
    // A copy started otherwise: its process and the processes it started that are matched to the same entry (and
    // not opened by a launch of their own); never another process that merely shares its program or window class.
    std::map<pid_t, bool> known = {{own->pid, true}};
    const auto isOfApp = [&](pid_t pid) {
        // Up from the window's process by the parents alone, to one already known: most windows are other apps'
        // and lead nowhere near this one.
        std::vector<pid_t> chain;
        bool ofApp = false;
        while (pid > 0 && std::find(chain.begin(), chain.end(), pid) == chain.end()) {
            if (auto found = known.find(pid); found != known.end()) {
                ofApp = found->second;
                break;
            }
            chain.push_back(pid);
            pid = matching.parentOf(pid);
        }
        // Down towards the window's process, each on the way decided from its parent's standing.
        for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
            if (ofApp) {
                const auto found = matching.match(*link);
                ofApp = found && found->entry == own->entry && !found->launch;
            }
            known.emplace(*link, ofApp);
        }
        return ofApp;
    };
    std::erase_if(windows, [&](const SessionWindows::Window& window) {
        return window.processIdentifier <= 0 || !isOfApp(window.processIdentifier);
    });
    return windows;
}

bool LinuxWorkspace::terminate(const RunningApplication& application) {
    bool asked = false;
    for (const auto& window : windowsOf(application))
        if (window.takesCloseRequest && windows_->requestClose(window.id)) asked = true;
    return asked;
}

QuitObstacle LinuxWorkspace::quitObstacle(const RunningApplication& application) const {
    if (!windows_->canRequestClose()) return QuitObstacle::sessionHasNoRequest;
    const auto windows = windowsOf(application);
    if (windows.empty()) return QuitObstacle::noWindow;
    const bool askable = std::any_of(windows.begin(), windows.end(),
                                     [](const SessionWindows::Window& window) { return window.takesCloseRequest; });
    return askable ? QuitObstacle::none : QuitObstacle::noWindowTakesRequest;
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

std::optional<Error> LinuxWorkspace::failureAtOnce(const std::string& desktopFile, const LaunchedProcess& process) const {
    const double until = clock_->monotonicSeconds() + kLaunchFirstMomentsSeconds;
    for (;;) {
        const auto status = process.waitForEnd(kLaunchWatchStep);
        const auto matchers = entryMatchers();
        if (status) {
            if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return std::nullopt;
            // A launcher that failed after starting the app (or a part of it) has not failed to open it.
            const ProcessMatching matching(proc_, *matchers, {});
            const auto launch = matching.launchOf(desktopFile, process.pid());
            if (!launch || matching.anyRemains(*launch)) return std::nullopt;
            const std::string program = stdfs::path(process.program()).filename().string();
            const std::string how =
                WIFSIGNALED(*status)
                    ? " was ended at once by signal " + std::to_string(WTERMSIG(*status)) + " (" +
                          ::strsignal(WTERMSIG(*status)) + ")."
                    : " ended at once with status " + std::to_string(WEXITSTATUS(*status)) + ".";
            return Error(0, "The application could not be opened: " + program + how);
        }
        if (clock_->monotonicSeconds() >= until) return std::nullopt;
        const ProcessMatching matching(proc_, *matchers, windows_->topLevelWindows());
        const auto launch = matching.launchOf(desktopFile, process.pid());
        if (!launch || matching.showsWindow(*launch)) return std::nullopt;
    }
}

void LinuxWorkspace::installRoute(ProcessRouter& router) {
    router.add([this](const std::string& executable,
                      const std::vector<std::string>& arguments) -> std::optional<ProcessOutcome> {
        if (executable != "/usr/bin/open" || arguments.size() != 2 || arguments[0] != "-gj") return std::nullopt;
        if (!entries_.entryAt(arguments[1])) return ProcessOutcome(1);
        auto launched = entries_.launch(arguments[1]);
        if (!launched) return ProcessOutcome(launched.error());
        if (*launched)
            if (auto failure = failureAtOnce(arguments[1], **launched)) return ProcessOutcome(*failure);
        return ProcessOutcome(0);
    });
}

}  // namespace nookery
