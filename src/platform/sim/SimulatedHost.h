#pragma once

#include "platform/Host.h"
#include "platform/sim/VirtualExecutor.h"

#include <filesystem>
#include <memory>

namespace nookery {

class Displays;

// Assembles the simulated Mac: every service of the Host simulated, its state in files under `hostRoot`, all of
// it driven by `executor` (a VirtualExecutor in tests, whose clock and queues move only when the test says so;
// the Qt executor when the program runs with --simulated). The Dock's restart command and the open command are
// routed to the simulated Dock and workspace, and a change of the displays is the application's
// display-change notification. The two prompt presenters are the headless stand-ins (they show nothing, so an
// automation switch that asks first does not happen, and apps that ask before quitting keep running); the views
// put their panels in before the manager is built.
//
// Tests reach the simulated services through the members, typed: for example
// std::dynamic_pointer_cast<SimDisplays>(host->displays), or SimDock through host->dockPreferences.
std::shared_ptr<Host> makeSimulatedHost(const std::filesystem::path& hostRoot,
                                        std::shared_ptr<Executor> executor = std::make_shared<VirtualExecutor>());

// The same with the given displays in place of the simulated ones (the real screens of a session); the desktop
// pictures are kept per display of these.
std::shared_ptr<Host> makeSimulatedHost(const std::filesystem::path& hostRoot, std::shared_ptr<Executor> executor,
                                        std::shared_ptr<Displays> displays);

}  // namespace nookery
