#pragma once

#include "foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string_view>

// Where the program keeps its files on Linux, after the XDG base-directory rules. Every location is computed
// afresh from the environment at each call. A location whose variable is unset, empty or not an absolute path
// falls back to the home folder; with no usable HOME either, there is no such location.
namespace nookery::paths {

inline constexpr std::string_view kBundleIdentifier = "com.nookery.Nookery";
inline constexpr std::string_view kDataFileName = "NookeryData.json";

// $HOME, when set to an absolute path.
std::optional<std::filesystem::path> home();
// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> dataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> configHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cacheHome();

// The Application Support folder of the program: <dataHome>/com.nookery.Nookery. Not created here.
std::optional<std::filesystem::path> applicationSupport();
// <applicationSupport>/NookeryData.json.
std::optional<std::filesystem::path> dataFile();
// The file of the standard user-defaults domain: <configHome>/com.nookery.Nookery.plist.
std::optional<std::filesystem::path> standardDefaultsFile();
// The folder where the simulated Mac keeps its state: <dataHome>/nookery-host.
std::optional<std::filesystem::path> hostRoot();

// The Desktop folder: $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of <configHome>/user-dirs.dirs, else ~/Desktop,
// resolved to its canonical path. There is none when that folder does not exist or is not a folder, or when
// it resolves to the home folder or to "/": items are moved out of the Desktop folder, and that must never
// be the home folder. The error's message says why there is none, for the log.
Result<std::filesystem::path> desktopFolder();

}  // namespace nookery::paths
