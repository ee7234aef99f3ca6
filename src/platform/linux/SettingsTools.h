#pragma once

#include "platform/ProcessPort.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// What the desktop backends share when they talk to a desktop's settings tools (gsettings, xfconf-query) through
// the process port: finding the tool, telling why a run failed, and GVariant's text form of strings, which gsettings
// prints and reads (through GLib's own GVariant parser and printer).

// The executable `name` along PATH (absolute folders only), as a shell would find it; none when no folder has it.
std::optional<std::string> findToolAlongPath(std::string_view name);

// Why a run of the tool `tool` failed, or none when it ran and exited with status 0. The reason carries the first
// line the tool wrote on its standard error, which is where such tools say what went wrong.
std::optional<std::string> toolFailure(const ProcessOutput& output, std::string_view tool);
// The status a failed run ended with (or the code of the error that kept it from running), for an Error's code.
int toolFailureCode(const ProcessOutput& output);

// The lines of a tool's output, without their line ends; no empty last line.
std::vector<std::string> outputLines(std::string_view text);

// Whether XDG_CURRENT_DESKTOP's value (a colon-separated list such as "ubuntu:GNOME") has `name` as one of its
// entries, in any letter case.
bool desktopListNames(std::string_view currentDesktop, std::string_view name);

// Why `text` cannot be given to GLib's GVariant parser, which aborts (GLib 2.74) on text that is not UTF-8 or holds a
// \u or \U escape of no Unicode character (a surrogate, or beyond U+10FFFF) instead of failing; none when it can be.
std::optional<std::string> gvariantTextProblem(std::string_view text);
// A string as GVariant text, the form `gsettings set` reads, as GLib prints it. The text must be UTF-8 without NUL
// characters (what is not is replaced and left out).
std::string gvariantStringText(std::string_view text);
// The string that GVariant text of a string denotes (single- or double-quoted, with GVariant's escapes), as
// `gsettings get` prints it; none for any other text. One trailing newline is allowed.
std::optional<std::string> parseGVariantStringText(std::string_view text);

}  // namespace nookery
