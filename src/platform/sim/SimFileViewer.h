#pragma once

#include "platform/FileViewer.h"

#include <filesystem>
#include <vector>

namespace nookery {

// The simulated file viewer: each request is one line of `<host root>/FileViewer/requests`, the selected paths
// separated by tabs, so a test (or a person) can see what was shown.
class SimFileViewer final : public FileViewer {
public:
    explicit SimFileViewer(std::filesystem::path hostRoot);

    void activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) override;

    // Every request so far, oldest first.
    std::vector<std::vector<std::filesystem::path>> requests() const;

private:
    std::filesystem::path file_;
};

}  // namespace nookery
