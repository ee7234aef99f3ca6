#pragma once

#include "platform/FileViewer.h"

#include <filesystem>
#include <vector>

namespace nookery {

// The simulated file viewer: each request is one line of `<host root>/FileViewer/requests`, the selected paths
// separated by tabs, so a test (or a person) can see what was asked for. While `<host root>/FileViewer/unavailable`
// exists nothing can show the items: the request is still kept, and its outcome is that nothing showed them. The
// outcome is told at once.
class SimFileViewer final : public FileViewer {
public:
    explicit SimFileViewer(std::filesystem::path hostRoot);

    using FileViewer::activateFileViewerSelecting;
    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items, Outcome shown) override;

    // Every request so far, oldest first.
    std::vector<std::vector<std::filesystem::path>> requests() const;
    // Whether anything can show items from now on.
    void setAvailable(bool available);

private:
    std::filesystem::path file_;
    std::filesystem::path unavailableMarker_;
};

}  // namespace nookery
