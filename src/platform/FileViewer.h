#pragma once

#include <filesystem>
#include <vector>

namespace nookery {

// The desktop's file viewer (the Finder of the original platform): brings it to the front with the given items
// selected in their folders. Called on the main thread; returns at once, and a viewer that cannot be shown is
// only logged.
class FileViewer {
public:
    virtual ~FileViewer() = default;
    virtual void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) = 0;
};

}  // namespace nookery
