#pragma once

#include <string_view>

namespace nookery {

// The panes of the system's settings that the program sends the user to.
enum class SettingsPane {
    filesAndFolders,   // which programs may use which folders
    accessibility,     // which programs may control the computer
    locationServices,  // which programs may use Location
    focus,             // Focus modes and their filters
};

// "filesAndFolders", "accessibility", "locationServices", "focus".
std::string_view settingsPaneName(SettingsPane pane);

// Opens a pane of the system's settings. Called on the main thread; returns at once. A pane that cannot be shown
// is only logged.
class SystemSettings {
public:
    virtual ~SystemSettings() = default;
    virtual void open(SettingsPane pane) = 0;
};

}  // namespace nookery
