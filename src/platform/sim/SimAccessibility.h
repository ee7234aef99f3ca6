#pragma once

#include "platform/Accessibility.h"

#include <filesystem>
#include <mutex>

namespace nookery {

// The simulated Accessibility trust: `<host root>/Accessibility/trusted` holds "1" while the program is trusted
// (anything else, or no file, is not trusted). A prompt only counts, as the real prompt only leads the user to
// the settings; a test (or a person, by editing the file) grants or withdraws the trust.
class SimAccessibility final : public AccessibilityService {
public:
    explicit SimAccessibility(std::filesystem::path hostRoot);

    bool isProcessTrusted(bool prompt) override;

    void setTrusted(bool trusted);
    // Prompts shown so far: asked with the prompt option while not trusted.
    int promptCount() const;
    // Every question, with or without the prompt option.
    int queryCount() const;

private:
    bool trusted() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    int prompts_ = 0;
    int queries_ = 0;
};

}  // namespace nookery
