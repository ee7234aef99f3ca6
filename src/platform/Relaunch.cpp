#include "platform/Relaunch.h"

#include "platform/ProcessPort.h"

#include <fstream>
#include <system_error>
#include <unistd.h>

namespace nookery::relaunch {

namespace {

// $1: the process to wait for; $2: the executable; the rest: its arguments. Polls ten times a second.
std::string script() {
    return "pid=$1\n"
           "exe=$2\n"
           "shift 2\n"
           "i=0\n"
           "while kill -0 \"$pid\" 2>/dev/null; do\n"
           "  i=$((i + 1))\n"
           "  [ \"$i\" -gt " + std::to_string(kRelaunchWaitLimitSeconds * 10) + " ] && break\n"
           "  sleep 0.1\n"
           "done\n"
           "sleep " + std::to_string(kRelaunchDelaySeconds) + "\n"
           "exec \"$exe\" \"$@\"\n";
}

}  // namespace

Command command(const std::filesystem::path& executable, long pid, const std::vector<std::string>& arguments) {
    // "-f": setsid forks even when it could run in place, so the command ends as soon as the child exists.
    // After the script, "nookery-relaunch" is the script's $0, then the process, the path and the arguments.
    Command c{"/usr/bin/setsid",
              {"-f", "/usr/bin/env", "bash", "-c", script(), "nookery-relaunch", std::to_string(pid),
               executable.string()}};
    c.arguments.insert(c.arguments.end(), arguments.begin(), arguments.end());
    return c;
}

Result<void> startChild(ProcessPort& port, const std::filesystem::path& executable, long pid,
                        const std::vector<std::string>& arguments) {
    const auto c = command(executable, pid, arguments);
    const auto outcome = port.run(c.executable, c.arguments);
    if (!outcome.ok()) return outcome.error();
    if (outcome.value() != 0) {
        Error error;
        error.message = "The relaunch helper couldn\u2019t be started (exit status " +
                        std::to_string(outcome.value()) + ").";
        error.details = c.executable;
        return error;
    }
    return Result<void>::success();
}

std::optional<std::filesystem::path> currentExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

std::vector<std::string> currentArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own name
    return arguments;
}

long currentProcessID() { return static_cast<long>(::getpid()); }

}  // namespace nookery::relaunch
