#pragma once

#include "foundation/Result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// What became of one command: the status it exited with once it ran, or why it could not be started (see
// `spawnError`), or that it was still running when its time-out was up and was ended (see `timeoutError`).
using ProcessOutcome = Result<int>;

// What a command printed, with what became of it.
struct ProcessOutput {
    ProcessOutcome outcome;
    std::string standardOutput;
    std::string standardError;
};

// Runs a command: an executable path and an argument list, never through a shell, so no argument is ever
// interpreted. `run` blocks the calling thread until the command has exited; call it off the main thread.
class ProcessPort {
public:
    virtual ~ProcessPort() = default;
    // Waits as long as the command runs.
    ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments) {
        return run(executable, arguments, std::nullopt);
    }
    // With a time-out (seconds), a command still running when it is up is ended (terminated, then killed if it
    // does not go) and reaped before `run` returns, so a command that hangs never holds its caller for longer.
    // Commands a route answers are answered by the route (which may watch what it started for a moment) and know
    // no time-out.
    virtual ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments,
                               std::optional<double> timeoutSeconds) = 0;
    // As `run`, with the command's standard input empty and its standard output and standard error collected,
    // for commands that answer by printing (a settings tool reading a value). A port whose commands never print
    // (routed commands, the simulated machine, which starts no process) answers with `run`'s outcome and no
    // output.
    virtual ProcessOutput runCollectingOutput(const std::string& executable, const std::vector<std::string>& arguments) {
        return ProcessOutput{run(executable, arguments), {}, {}};
    }
};

// A command that a host service answers itself instead of a real process: a route looks at the command and
// either claims it (returning its outcome) or passes (returning nothing). The simulated host installs routes
// for the macOS system commands the program uses ("/usr/bin/killall Dock", "/usr/bin/open -gj <app>").
using ProcessRoute =
    std::function<std::optional<ProcessOutcome>(const std::string& executable, const std::vector<std::string>& arguments)>;

// An ordered set of routes; the first that claims a command answers it. Thread-safe.
class ProcessRouter {
public:
    void add(ProcessRoute route) {
        std::lock_guard lock(mutex_);
        routes_.push_back(std::make_shared<ProcessRoute>(std::move(route)));
    }

    std::optional<ProcessOutcome> route(const std::string& executable, const std::vector<std::string>& arguments) const {
        std::vector<std::shared_ptr<ProcessRoute>> routes;
        {
            std::lock_guard lock(mutex_);
            routes = routes_;
        }
        for (const auto& r : routes)
            if (auto outcome = (*r)(executable, arguments)) return outcome;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ProcessRoute>> routes_;
};

// The file name of an executable path, as errors name the command ("tool" for "/usr/bin/tool").
std::string executableFileName(const std::string& executable);

// The error a command that cannot be started reports (no such executable, not executable, ...): the errno value
// as its code, no domain, and the system's text for it in the message.
Error spawnError(int errorNumber, const std::string& executable);

// The error of a command ended at its time-out: ETIMEDOUT, no domain, with the exit status it was ended with (128 +
// the signal's number) in the details.
Error timeoutError(const std::string& executable, double timeoutSeconds, int exitStatus);
bool isTimeoutError(const Error& error);

}  // namespace nookery
