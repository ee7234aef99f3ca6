#pragma once

#include <optional>
#include <string>

namespace nookery {

// The machine's platform UUID (the hardware UUID of a Mac), as text: the stable identity of this machine
// across launches, which names its backup file once hashed.
class PlatformIdentity {
public:
    virtual ~PlatformIdentity() = default;
    // None when the machine's identity cannot be read. Safe from any thread.
    virtual std::optional<std::string> platformUUID() const = 0;
};

}  // namespace nookery
