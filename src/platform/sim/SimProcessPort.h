#pragma once

#include "platform/ProcessPort.h"

#include <mutex>
#include <vector>

namespace nookery {

// The error the simulated Mac gives for a command that cannot be started, shaped as the Mac's file errors
// (NSCocoaErrorDomain for a missing or unreadable file, else NSPOSIXErrorDomain with the errno value).
Error simulatedSpawnError(int errorNumber, const std::string& executable);

// The process port of tests and of the simulated host: routed commands are answered by their routes; every
// other command is refused as an executable that does not exist, so a test never starts a real process.
class SimProcessPort final : public ProcessPort {
public:
    ProcessRouter& router() { return router_; }

    using ProcessPort::run;
    ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments,
                       std::optional<double> timeoutSeconds) override;

    // Every command asked for, in order (routed or refused), for tests that check exact arguments.
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls() const;

    // Makes a command hang (or run normally again): it never exits by itself and never reaches its route. Run
    // with a time-out, it is ended when the time-out is up; the port answers at once, as a real one would
    // after that many seconds, with the time-out error of a command ended by SIGTERM, and records it (see
    // `timeOuts`), so no time needs to pass in a test. Run without a time-out it would never return: rather
    // than hold the test's thread for good, `run` throws std::logic_error.
    void setHangs(const Call& command, bool hangs);
    // The commands ended at their time-out, in order, with the time-out each was given.
    struct TimeOut {
        Call call;
        double seconds = 0;
        friend bool operator==(const TimeOut&, const TimeOut&) = default;
    };
    std::vector<TimeOut> timeOuts() const;

private:
    ProcessRouter router_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<Call> hanging_;
    std::vector<TimeOut> timeOuts_;
};

}  // namespace nookery
