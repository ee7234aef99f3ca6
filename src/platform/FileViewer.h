#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace nookery {

// The desktop's file viewer (the Finder of the original platform): brings it to the front with the given items
// selected in their folders. Called on the main thread; returns at once, and a viewer that cannot be shown is
// logged. `shown`, when given, is told on the main queue once the outcome is known: true when something showed the
// items, false when nothing could.
class FileViewer {
public:
    using Outcome = std::function<void(bool shown)>;

    virtual ~FileViewer() = default;
    virtual void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items, Outcome shown) = 0;
    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) {
        activateFileViewerSelecting(items, {});
    }
};

}  // namespace nookery
