#include "platform/linux/LinuxSystemSettings.h"

#include "platform/FileViewer.h"
#include "platform/linux/SettingsTools.h"
#include "foundation/Logger.h"
#include "foundation/Paths.h"

#include <optional>
#include <string>

namespace nookery {

namespace {

struct ShortcutSettingsCommand {
    const char* program;
    std::vector<std::string> arguments;
};

// Each desktop's page of keyboard shortcuts, where a custom shortcut runs a command.
std::optional<ShortcutSettingsCommand> shortcutSettingsCommand(SessionDesktop desktop) {
    switch (desktop) {
        case SessionDesktop::gnome: return ShortcutSettingsCommand{"gnome-control-center", {"keyboard"}};
        case SessionDesktop::plasma: return ShortcutSettingsCommand{"systemsettings", {"kcm_keys"}};
        case SessionDesktop::xfce: return ShortcutSettingsCommand{"xfce4-keyboard-settings", {}};
        case SessionDesktop::cinnamon: return ShortcutSettingsCommand{"cinnamon-settings", {"keyboard"}};
        case SessionDesktop::mate: return ShortcutSettingsCommand{"mate-keybinding-properties", {}};
        case SessionDesktop::other: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

LinuxSystemSettings::LinuxSystemSettings(std::shared_ptr<FileViewer> fileViewer, StartProgram startProgram,
                                         SessionDesktop desktop)
    : fileViewer_(std::move(fileViewer)), startProgram_(std::move(startProgram)), desktop_(desktop) {}

void LinuxSystemSettings::open(SettingsPane pane) {
    const Logger logger("SystemSettings");
    if (pane == SettingsPane::focus) {
        openShortcutSettings();
        return;
    }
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

void LinuxSystemSettings::openShortcutSettings() {
    const Logger logger("SystemSettings");
    const auto command = shortcutSettingsCommand(desktop_);
    if (!command) {
        logger.info("No keyboard-shortcut settings to open for focus: this desktop has none this program knows");
        return;
    }
    const auto program = findToolAlongPath(command->program);
    if (!program) {
        logger.info("No keyboard-shortcut settings to open for focus: %{public}s is not installed", command->program);
        return;
    }
    if (!startProgram_ || !startProgram_(*program, command->arguments)) {
        logger.error("Couldn't start %{public}s for the keyboard-shortcut settings of %{public}s", *program,
                     sessionDesktopName(desktop_));
        return;
    }
    logger.info("Opened the keyboard-shortcut settings of %{public}s", sessionDesktopName(desktop_));
}

}  // namespace nookery
