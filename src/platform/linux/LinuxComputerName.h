#pragma once

#include "platform/ComputerName.h"

#include <filesystem>

namespace nookery {

// The machine's user-visible name on Linux: the pretty host name of systemd's machine-info file
// (PRETTY_HOSTNAME), else the host name.
class LinuxComputerName final : public ComputerName {
public:
    explicit LinuxComputerName(std::filesystem::path machineInfo = "/etc/machine-info");

    std::optional<std::string> localizedName() const override;

    // The PRETTY_HOSTNAME value of a machine-info text (an environment-style file), unquoted; none when absent
    // or empty.
    static std::optional<std::string> prettyHostname(const std::string& machineInfoText);

private:
    std::filesystem::path machineInfo_;
};

}  // namespace nookery
