#pragma once

#include "foundation/Published.h"

namespace nookery {

// What the menu-bar popover reads of the permission checker: whether all three permissions are granted, as last
// published. The checker itself comes with the onboarding; until it is wired in, `allGranted` stays false (the
// popover then says "Permissions — action needed", which is what an unchecked machine needs).
struct PermissionStatus {
    Published<bool> allGranted{false};
};

}  // namespace nookery
