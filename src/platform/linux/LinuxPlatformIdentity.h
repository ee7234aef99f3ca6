#pragma once

#include "platform/PlatformIdentity.h"

#include <filesystem>
#include <mutex>

namespace nookery {

// The machine's identity on Linux: the machine ID of systemd (/etc/machine-id, 32 lowercase hexadecimal
// digits), written as a UUID in the platform's form, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper case.
// Read once, on first use, and kept for the life of the object.
class LinuxPlatformIdentity final : public PlatformIdentity {
public:
    explicit LinuxPlatformIdentity(std::filesystem::path machineIDFile = "/etc/machine-id");

    std::optional<std::string> platformUUID() const override;

    // The UUID text of a machine-id file's content; none when it is not one ID of 32 hexadecimal digits
    // (an empty file, or "uninitialized" during the first boot).
    static std::optional<std::string> uuidFromMachineID(const std::string& fileText);

private:
    std::filesystem::path file_;
    mutable std::once_flag once_;
    mutable std::optional<std::string> uuid_;
};

}  // namespace nookery
