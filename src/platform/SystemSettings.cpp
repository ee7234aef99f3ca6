#include "platform/SystemSettings.h"

namespace nookery {

std::string_view settingsPaneName(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::filesAndFolders: return "filesAndFolders";
        case SettingsPane::accessibility: return "accessibility";
        case SettingsPane::locationServices: return "locationServices";
        case SettingsPane::focus: return "focus";
    }
    return "unknown";
}

}  // namespace nookery
