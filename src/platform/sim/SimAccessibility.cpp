/*
 * Simulates the accessibility permission with a state file under the host root, consulted at each
 * query, and counts queries and prompts.
 */
#include "platform/sim/SimAccessibility.h"

#include "platform/sim/SimStateFile.h"

namespace nookery {

SimAccessibility::SimAccessibility(std::filesystem::path hostRoot)
    : file_(std::move(hostRoot) / "Accessibility" / "trusted") {}

bool SimAccessibility::trusted() const { return readStateText(file_) == std::optional<std::string>("1"); }

bool SimAccessibility::isProcessTrusted(bool prompt) {
    const bool now = trusted();
    // The lock guards only the two counters; the file is read before it is taken. A prompt counts
    // only while permission is lacking.
    std::lock_guard lock(mutex_);
    ++queries_;
    if (prompt && !now) ++prompts_;
    return now;
}

void SimAccessibility::setTrusted(bool trusted) { writeStateText(file_, std::string(trusted ? "1" : "0")); }

int SimAccessibility::promptCount() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

int SimAccessibility::queryCount() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

}  // namespace nookery
