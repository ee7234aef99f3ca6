#pragma once

#include "platform/ProcessPort.h"

#include <mutex>
#include <vector>

namespace nookery {

// The process port of tests and of the simulated host: routed commands are answered by their routes; every
// other command is refused as an executable that does not exist, so a test never starts a real process.
class SimProcessPort final : public ProcessPort {
public:
    ProcessRouter& router() { return router_; }

    ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments) override;

    // Every command asked for, in order (routed or refused), for tests that check exact arguments.
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls() const;

private:
    ProcessRouter router_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace nookery
