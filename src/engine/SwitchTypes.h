#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// The phase of a running switch; no phase while idle.
enum class SwitchPhase { wallpapers, dock, restartingDock, files, quitApps, launchApps, complete };

// "wallpapers", "dock", "restartingDock", "files", "quitApps", "launchApps", "complete".
std::string_view rawValue(SwitchPhase phase);
// Every phase, in declaration order.
inline constexpr std::array<SwitchPhase, 7> kAllSwitchPhases = {
    SwitchPhase::wallpapers, SwitchPhase::dock,       SwitchPhase::restartingDock, SwitchPhase::files,
    SwitchPhase::quitApps,   SwitchPhase::launchApps, SwitchPhase::complete};

// Why a switch happens.
enum class SwitchTrigger { manual, time, wifi, focusMode, hotkey, compound };
// "Manual", "Time Schedule", "Wi-Fi Network", "Focus Mode", "Hotkey", "Automation Rule".
std::string_view displayName(SwitchTrigger trigger);

// The problems met by one switch, shared by its steps for as long as it runs.
struct SwitchIssues {
    std::vector<std::string> texts;
    // The steps that could not act at all, as this desktop has nothing to take them (each is one of `texts`).
    std::vector<SwitchPhase> stepsNotTaken = {};
};

}  // namespace nookery
