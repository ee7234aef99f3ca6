#pragma once

#include "platform/LoginItemService.h"

#include <filesystem>
#include <optional>
#include <string>

namespace nookery {

// The simulated login-item service. Its state is the file <host root>/LoginItem/status: one of "notRegistered"
// (also no file), "enabled", "requiresApproval", "notFound" or any other word (an unknown status). Registering
// writes "enabled", or leaves "requiresApproval" as it is (the user must approve first); unregistering writes
// "notRegistered". While <host root>/LoginItem/error exists, registering and unregistering fail with its text.
// Opening the settings is counted in <host root>/LoginItem/settings-opened (one line per call).
class SimLoginItemService final : public LoginItemService {
public:
    explicit SimLoginItemService(std::filesystem::path hostRoot);

    Status status() const override;
    std::optional<std::string> registerApp() override;
    std::optional<std::string> unregisterApp() override;
    void openSettings() override;

    // Driving the simulation.
    void setStatusWord(const std::string& word) const;
    void setError(std::optional<std::string> description) const;
    int settingsOpenedCount() const;

private:
    std::filesystem::path folder_;
};

}  // namespace nookery
