#pragma once

#include "platform/PlatformIdentity.h"

#include <filesystem>

namespace nookery {

// The simulated machine's platform UUID: the text of `<host root>/PlatformUUID`; no file (or an empty one)
// means the identity cannot be read.
class SimPlatformIdentity final : public PlatformIdentity {
public:
    explicit SimPlatformIdentity(std::filesystem::path hostRoot);

    std::optional<std::string> platformUUID() const override;

    // Sets the UUID text, or removes it with none.
    void setPlatformUUID(const std::optional<std::string>& uuid);

private:
    std::filesystem::path file_;
};

}  // namespace nookery
