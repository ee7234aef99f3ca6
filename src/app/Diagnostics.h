#pragma once

#include "foundation/Logger.h"
#include "foundation/PropertyList.h"

#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The name of the operating system the program runs on: PRETTY_NAME of an os-release file, else "Linux".
std::string operatingSystemName(const std::string& osReleaseText);
std::string operatingSystemName();

// The diagnostics report from its parts: the header, the operating system, 60 hyphens, then one line per entry
// of `subsystem` at or after `since` (oldest first: "<UTC time> [<category>] <message>"), or the line saying there
// are none. Lines are joined by a line feed, with none after the last.
std::string diagnosticsText(const plist::Dictionary& info, const std::string& displayName, const std::string& osName,
                            const std::vector<LogEntry>& entries, const std::string& subsystem);
// The report for this process: its information dictionary, its display name, the system, and what the program
// logged in the last hour.
std::string diagnosticsText();

}  // namespace nookery
