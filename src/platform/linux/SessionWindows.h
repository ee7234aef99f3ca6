#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>

namespace nookery {

// The top-level windows of the user's graphical session, and the polite way to close one: what the workspace
// needs to tell running applications apart by their windows and to ask them to quit.
class SessionWindows {
public:
    struct Window {
        std::uint32_t id = 0;
        // The owning process: as the display server knows the window's client, else as the window says
        // (_NET_WM_PID); 0 when neither tells.
        pid_t processIdentifier = 0;
        // WM_CLASS: its instance and class names.
        std::string instanceName;
        std::string className;
        // Whether it takes part in WM_DELETE_WINDOW, the only close request an application can answer: a window
        // manager asked to close any other window kills its client.
        bool takesCloseRequest = false;
    };

    virtual ~SessionWindows() = default;
    // Whether this session has a polite close request, which lets an application ask to save its documents or
    // refuse. None means nothing can be asked to quit.
    virtual bool canRequestClose() const = 0;
    virtual std::vector<Window> topLevelWindows() const = 0;
    // Asks the window's application to close it; false when the request could not be sent.
    virtual bool requestClose(std::uint32_t window) = 0;
};

// A session without windows the program can see or close (Wayland, or no display at all).
class NoSessionWindows final : public SessionWindows {
public:
    bool canRequestClose() const override { return false; }
    std::vector<Window> topLevelWindows() const override { return {}; }
    bool requestClose(std::uint32_t) override { return false; }
};

}  // namespace nookery
