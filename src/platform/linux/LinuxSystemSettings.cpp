#include "platform/linux/LinuxSystemSettings.h"

#include "platform/FileViewer.h"
#include "foundation/Logger.h"
#include "foundation/Paths.h"

#include <string>

namespace nookery {

LinuxSystemSettings::LinuxSystemSettings(std::shared_ptr<FileViewer> fileViewer)
    : fileViewer_(std::move(fileViewer)) {}

void LinuxSystemSettings::open(SettingsPane pane) {
    const Logger logger("SystemSettings");
    if (pane != SettingsPane::filesAndFolders) {
        logger.info("No settings pane to open for %{public}s on this system", std::string(settingsPaneName(pane)));
        return;
    }
    std::optional<std::filesystem::path> folder;
    if (auto desktop = paths::desktopFolder()) folder = *desktop;
    else folder = paths::home();
    if (!folder) {
        logger.info("No folder to show for %{public}s", std::string(settingsPaneName(pane)));
        return;
    }
    fileViewer_->activateFileViewerSelecting({*folder});
}

}  // namespace nookery
