#pragma once

#include "platform/Host.h"

#include <memory>

namespace nookery {

// The host the program runs against, assembled in this one place. `simulated` false: the real backends of a
// Linux session where they exist (Qt's run loop and screens, the machine id and computer name, real processes,
// the file viewer), and the simulated Mac rooted at $XDG_DATA_HOME/nookery-host/ for what Linux has no
// counterpart of (cloud folder, Dock, app bundles, Wi-Fi, Location, hot keys, desktop pictures, user
// notifications). `simulated` true: the simulated Mac for everything but the executor. In both, the cloud
// folder's queries gather and watch the folder by themselves.
// Needs a QApplication. None when no host root can be worked out (no usable HOME).
std::shared_ptr<Host> makeAppHost(bool simulated);

}  // namespace nookery
