#pragma once

#include "platform/Accessibility.h"

namespace nookery {

// A Linux session has no trust list: nothing stops the program from driving what it controls, so the process is
// always trusted and no prompt is ever shown.
class LinuxAccessibility final : public AccessibilityService {
public:
    bool isProcessTrusted(bool) override { return true; }
};

}  // namespace nookery
