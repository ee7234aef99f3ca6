#pragma once

#include "platform/ProcessPort.h"

namespace nookery {

// The real process port: routed commands go to their routes (the macOS system commands must never reach the
// machine's own killall or open), everything else is started with posix_spawn, with the argument list as
// given and the caller's environment, and waited for. A command that outlives its time-out gets SIGTERM, and
// SIGKILL when it is still there a moment later; it is reaped before `run` returns, so no zombie is left. A command
// whose output is collected reads an empty standard input; each output stream keeps its first 4 MiB (the rest is
// read and dropped, so the command never blocks).
class LinuxProcessPort final : public ProcessPort {
public:
    ProcessRouter& router() { return router_; }

    using ProcessPort::run;
    ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments,
                       std::optional<double> timeoutSeconds) override;

    // How long a command that was sent SIGTERM at its time-out has to go before it is killed.
    static constexpr double kTerminationGraceSeconds = 1.0;
    // The command runs with LC_ALL=C.UTF-8, whatever the session's locale: its output is read as UTF-8.
    ProcessOutput runCollectingOutput(const std::string& executable, const std::vector<std::string>& arguments) override;

private:
    ProcessRouter router_;
};

}  // namespace nookery
