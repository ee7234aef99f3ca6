#pragma once

#include "platform/ComputerName.h"

#include <filesystem>

namespace nookery {

// The simulated machine's name, the text of `<host root>/ComputerName`; no file (or an empty one) means the
// host reports no name.
class SimComputerName final : public ComputerName {
public:
    explicit SimComputerName(std::filesystem::path hostRoot);

    std::optional<std::string> localizedName() const override;

    // Sets the name, or removes it with none.
    void setName(const std::optional<std::string>& name);

private:
    std::filesystem::path file_;
};

}  // namespace nookery
