#pragma once

#include "platform/Displays.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The simulated displays, kept in `<host root>/Displays/displays.json` so that a test (or a person) can change
// them: the connected displays in the system's order,
//   [{"identifier": "...", "name": "Studio Display", "frame": [x, y, width, height]}, ...]
// A missing file means one built-in display; an unreadable file means no display.
class SimDisplays final : public Displays {
public:
    explicit SimDisplays(std::filesystem::path hostRoot);

    std::vector<Display> screens() const override;
    Signal<>& displaysChanged() override { return changed_; }

    // Stores the list and announces the change, on the calling thread.
    void setScreens(const std::vector<Display>& displays);

private:
    std::filesystem::path root_;
    Signal<> changed_;
    mutable std::mutex mutex_;
};

}  // namespace nookery
