#pragma once

#include "platform/SystemSettings.h"
#include "platform/linux/SessionDesktop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nookery {

class FileViewer;

// A Linux session has no privacy panes. The files pane stands for "the folder the program needs": it shows the
// Desktop folder in the file viewer (the home folder when there is no Desktop folder), where the user can fix
// its permissions. The Focus pane stands for the desktop's keyboard-shortcut settings, where a key is bound to
// `nookery switch NAME`: the desktop's settings program, found along PATH, is started with its argument list. The
// other panes have nothing to show and are only logged, as is a desktop without such settings.
class LinuxSystemSettings final : public SystemSettings {
public:
    // Starts a program without waiting for it; false when it could not be started.
    using StartProgram = std::function<bool(const std::string& executable, const std::vector<std::string>& arguments)>;

    // Without `startProgram` no settings program is started (and the log says so).
    explicit LinuxSystemSettings(std::shared_ptr<FileViewer> fileViewer, StartProgram startProgram = {},
                                 SessionDesktop desktop = currentSessionDesktop());

    void open(SettingsPane pane) override;

private:
    void openShortcutSettings();

    std::shared_ptr<FileViewer> fileViewer_;
    StartProgram startProgram_;
    SessionDesktop desktop_;
};

}  // namespace nookery
