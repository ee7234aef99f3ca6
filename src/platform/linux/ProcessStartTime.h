#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace nookery {

// When the process `pid` started, in clock ticks since boot: field 22 of "<proc>/<pid>/stat". With the process
// identifier it names one process for good: an identifier given again later comes with a later start time. None
// when the process does not exist (any more) or the file cannot be read as expected.
std::optional<std::uint64_t> processStartTime(pid_t pid, const std::filesystem::path& proc = "/proc");

// The start time in a "stat" line. The command name (field 2) is in parentheses and may itself hold spaces and
// parentheses, so the fields are counted from the last ")".
std::optional<std::uint64_t> startTimeFromStatLine(const std::string& line);

// The parent process in a "stat" line (field 4, counted the same way); none when the line has no such field.
std::optional<pid_t> parentFromStatLine(const std::string& line);

// The session in a "stat" line (field 6: the identifier of the process that leads it); none when the line has no
// such field.
std::optional<pid_t> sessionFromStatLine(const std::string& line);

}  // namespace nookery
