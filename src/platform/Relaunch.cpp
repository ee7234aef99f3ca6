#include "platform/Relaunch.h"

#include "platform/ProcessPort.h"

#include <system_error>
#include <unistd.h>

namespace nookery::relaunch {

namespace {

// $1: the process to wait for; $2: the executable. Polls ten times a second.
std::string script() {
    return "pid=$1\n"
           "i=0\n"
           "while kill -0 \"$pid\" 2>/dev/null; do\n"
           "  i=$((i + 1))\n"
           "  [ \"$i\" -gt " + std::to_string(kRelaunchWaitLimitSeconds * 10) + " ] && break\n"
           "  sleep 0.1\n"
           "done\n"
           "sleep " + std::to_string(kRelaunchDelaySeconds) + "\n"
           "exec \"$2\"\n";
}

}  // namespace

Command command(const std::filesystem::path& executable, long pid) {
    // "-f": setsid forks even when it could run in place, so the command ends as soon as the child exists.
    // After the script, "nookery-relaunch" is the script's $0, then its two arguments.
    return Command{"/usr/bin/setsid",
                   {"-f", "/usr/bin/env", "bash", "-c", script(), "nookery-relaunch", std::to_string(pid),
                    executable.string()}};
}

Result<void> startChild(ProcessPort& port, const std::filesystem::path& executable, long pid) {
    const auto c = command(executable, pid);
    const auto outcome = port.run(c.executable, c.arguments);
    if (!outcome.ok()) return outcome.error();
    if (outcome.value() != 0) {
        Error error;
        error.domain = "NSPOSIXErrorDomain";
        error.code = outcome.value();
        error.message = "The relaunch helper couldn\u2019t be started (exit status " +
                        std::to_string(outcome.value()) + ").";
        error.details = "NSFilePath=" + c.executable;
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

long currentProcessID() { return static_cast<long>(::getpid()); }

}  // namespace nookery::relaunch
