#pragma once

#include "platform/SystemSettings.h"

#include <memory>

namespace nookery {

class FileViewer;

// A Linux session has no privacy panes. The files pane stands for "the folder the program needs": it shows the
// Desktop folder in the file viewer (the home folder when there is no Desktop folder), where the user can fix
// its permissions. The other panes have nothing to show and are only logged.
class LinuxSystemSettings final : public SystemSettings {
public:
    explicit LinuxSystemSettings(std::shared_ptr<FileViewer> fileViewer);

    void open(SettingsPane pane) override;

private:
    std::shared_ptr<FileViewer> fileViewer_;
};

}  // namespace nookery
