#pragma once

#include "platform/SystemSettings.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nookery {

// The simulated settings: each pane opened is one line of `<host root>/SystemSettings/opened`, its name
// (settingsPaneName), so a test (or a person) can see where the user was sent.
class SimSystemSettings final : public SystemSettings {
public:
    explicit SimSystemSettings(std::filesystem::path hostRoot);

    void open(SettingsPane pane) override;

    // The panes opened so far, oldest first, by name.
    std::vector<std::string> openedPanes() const;

private:
    std::filesystem::path file_;
};

}  // namespace nookery
