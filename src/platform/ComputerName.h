#pragma once

#include <optional>
#include <string>

namespace nookery {

// The computer's user-visible name (the name the user gave the machine), as the host reports it.
class ComputerName {
public:
    virtual ~ComputerName() = default;
    // None when the host reports no name. Safe from any thread.
    virtual std::optional<std::string> localizedName() const = 0;
};

}  // namespace nookery
