#pragma once

#include "platform/FileViewer.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace nookery {

class ProcessPort;
class Queue;
class RunLoop;

// What to ask a freedesktop file manager (org.freedesktop.FileManager1) so that the items are seen. File managers
// leave entries whose names begin with a dot out of a folder's listing, so such a folder selected in its parent
// shows nothing: it is opened itself (ShowFolders). Every other item is shown selected in its folder (ShowItems).
struct FileManagerRequests {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> items;
    static FileManagerRequests forItems(const std::vector<std::filesystem::path>& items);
};

// The file manager of a freedesktop session: asks it over the session bus to show the items (FileManagerRequests,
// sent with dbus-send, which waits for the reply so that its exit status tells whether anyone answered); when no
// file manager answers, opens the first item of the request with xdg-open instead, and waits for its exit status.
// The commands run on `queue` through the process port, with argument lists, never a shell; the outcome is told on
// `main`.
class LinuxFileViewer final : public FileViewer {
public:
    LinuxFileViewer(std::shared_ptr<ProcessPort> processPort, Queue& queue, RunLoop& main);

    using FileViewer::activateFileViewerSelecting;
    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items, Outcome shown) override;

private:
    std::shared_ptr<ProcessPort> processPort_;
    Queue& queue_;
    RunLoop& main_;
};

}  // namespace nookery
