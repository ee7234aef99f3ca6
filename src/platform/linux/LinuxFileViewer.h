#pragma once

#include "platform/FileViewer.h"

#include <memory>

namespace nookery {

class ProcessPort;
class Queue;

// The file manager of a freedesktop session: asks it over the session bus to show the items selected in their
// folders (org.freedesktop.FileManager1.ShowItems, sent with dbus-send, which waits for the reply so that its exit status
// tells whether anyone answered); when no file manager answers, opens
// the first item with xdg-open instead. The commands run on `queue` through the process port, with argument
// lists, never a shell.
class LinuxFileViewer final : public FileViewer {
public:
    LinuxFileViewer(std::shared_ptr<ProcessPort> processPort, Queue& queue);

    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) override;

private:
    std::shared_ptr<ProcessPort> processPort_;
    Queue& queue_;
};

}  // namespace nookery
