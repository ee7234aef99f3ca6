#pragma once

#include "foundation/Published.h"

#include <vector>

namespace nookery {

class PermissionChecker;
class Queue;

// What the menu-bar popover reads of the permission checker: whether all three permissions are granted, as last
// published. Until it follows a checker, `allGranted` stays false.
struct PermissionStatus {
    Published<bool> allGranted{false};

    // Checks the three permissions once, without asking the person anything (as the permission rows do when they
    // come on screen), so the popover tells the machine's state from the start rather than after the Permissions
    // window was first opened; then follows the checker's flags on later turns of `main`.
    void follow(PermissionChecker& checker, Queue& main);

private:
    std::vector<Subscription> forwarding_;
};

}  // namespace nookery
