#pragma once

#include "foundation/PropertyList.h"

#include <optional>
#include <string>

namespace nookery {

// The program's information dictionary (resources/Info.plist, compiled into the executable) and the names and
// titles made from it. Everything here is worked out once, on first use, and kept for the process.
struct AppInfo {
    // The dictionary itself; empty when the resource is missing or unreadable.
    static const plist::Dictionary& infoDictionary();

    // "CFBundleDisplayName" when it is a non-empty text, else "CFBundleName" when it is a non-empty text, else
    // "Nookery". An empty text counts as missing: a blank name would make every window title "contain" it.
    static std::string displayName(const plist::Dictionary& info);
    // The text under `key` when it is a text, else "?".
    static std::string textOrQuestionMark(const plist::Dictionary& info, const char* key);
    // The update feed's address: `environment` (the value of kUpdateFeedVariable, which lets a test point a
    // build at its own feed) when it is set and not empty, else the text under "NookeryUpdateFeedURL" (set by
    // the build option NOOKERY_UPDATE_FEED_URL); none when neither names one.
    static std::optional<std::string> updateFeedURL(const plist::Dictionary& info, const char* environment);
    static constexpr const char* kUpdateFeedVariable = "NOOKERY_UPDATE_FEED_URL";
};

// The display name of the program, its editor window's title and its onboarding window's title.
const std::string& appDisplayName();
const std::string& editorWindowTitle();
const std::string& welcomeWindowTitle();

// The fixed titles and scene identifiers of the program's windows.
inline constexpr const char* kSwitchingLogTitle = "Switching Log";
inline constexpr const char* kPermissionsTitle = "Permissions";
inline constexpr const char* kEditorSceneID = "context_editor";
inline constexpr const char* kLogSceneID = "log_view";
inline constexpr const char* kPermissionsSceneID = "permissions";

}  // namespace nookery
