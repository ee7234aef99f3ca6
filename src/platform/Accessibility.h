#pragma once

namespace nookery {

// Whether the program may control other applications (apply a Dock layout, restart the Dock). The platform keeps
// a list of trusted programs that only the user changes, in the system's settings.
class AccessibilityService {
public:
    virtual ~AccessibilityService() = default;
    // Whether the process is trusted now. With `prompt`, a process that is not yet trusted also makes the system
    // show its prompt, which leads the user to the settings; the answer is still the state at the moment of
    // asking, since the user decides later. Call on the main thread.
    virtual bool isProcessTrusted(bool prompt) = 0;
};

}  // namespace nookery
