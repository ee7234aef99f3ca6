#pragma once

#include "foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class ProcessPort;

// Starting a fresh instance of the program after this one has quit.
//
// The child runs in a session of its own (setsid -f), so it outlives the program and returns at once. It waits
// until the process `pid` has ended (at most `kRelaunchWaitLimitSeconds`, so a program that hangs while quitting
// is not waited for forever), then `kRelaunchDelaySeconds` more, then runs `executable` with the arguments the
// program was started with (so an instance started with "--simulated" comes back simulated). The old instance saves
// while it quits; waiting for its end keeps the two instances from running side by side and the new one from
// reading a data file that is still being written. The path, the process id and the arguments are handed to the
// fixed script as arguments of their own, so no character of them is ever read by the shell.
namespace relaunch {

inline constexpr int kRelaunchWaitLimitSeconds = 30;
inline constexpr int kRelaunchDelaySeconds = 2;

struct Command {
    std::string executable;
    std::vector<std::string> arguments;
};

// The command that starts the child.
Command command(const std::filesystem::path& executable, long pid, const std::vector<std::string>& arguments);

// Runs the command through the process port, which blocks only until the child has been forked off (call it off
// the main thread). On failure, why the child did not start.
Result<void> startChild(ProcessPort& port, const std::filesystem::path& executable, long pid,
                        const std::vector<std::string>& arguments);

// The running program's own executable (/proc/self/exe); none when it cannot be read.
std::optional<std::filesystem::path> currentExecutable();
// The arguments the running program was started with, its own name left out (/proc/self/cmdline).
std::vector<std::string> currentArguments();
// The running program's process id.
long currentProcessID();

}  // namespace relaunch
}  // namespace nookery
