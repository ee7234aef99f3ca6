#pragma once

#include "foundation/Date.h"
#include "foundation/Logger.h"
#include "foundation/Result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File operations with the guarantees the program relies on: writes that never leave a half-written file,
// moves that never replace what is already there, removal of empty folders only. Failures are returned with
// the errno value and a sentence naming the paths; nothing is thrown.
namespace nookery::fs {

// Files the program writes hold the user's own settings and data, which no other user needs to read: 0600.
// A file that is replaced keeps the permission bits it had, so a mode a person chose survives a save.
inline constexpr mode_t kFileMode = 0600;
// Folders the program creates are private to the user, as the XDG base-directory rules ask: 0700.
inline constexpr mode_t kDirectoryMode = 0700;

// Reads a regular file whole. A folder, a device or a file larger than `maxSize` bytes is refused. The string
// has at least `kReadPadding` bytes of spare capacity past its end, so that a parser that reads ahead in blocks
// (the JSON reader's) can read it in place.
inline constexpr std::size_t kReadPadding = 64;
inline constexpr uint64_t kDefaultMaxReadSize = uint64_t{256} << 20;
Result<std::string> readFile(const std::filesystem::path& path, uint64_t maxSize = kDefaultMaxReadSize);
// The same for a file in a place others can put things (the cloud folder): a symbolic link at `path` is not
// followed (the read fails with ELOOP), and a FIFO or a device there is refused without waiting on it.
Result<std::string> readFileNoFollow(const std::filesystem::path& path, uint64_t maxSize = kDefaultMaxReadSize);

// Writes `bytes` to a temporary file in the same folder, flushes it to disk, then renames it over `path`, so
// that readers see either the old content or the new one. The folder must exist. When `path` is a symbolic
// link, the link itself is replaced by the new file.
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = kFileMode);

// The temporary files of writeFileAtomically are named this prefix followed by six letters and digits.
inline constexpr std::string_view kAtomicWritePrefix = ".nookery-write-";
// Whether `name` is such a name: the prefix and exactly six ASCII letters or digits.
bool isAtomicWriteTemporaryName(std::string_view name);

// Removes from `folder` what writes cut short left there (the process ended after writeFileAtomically had made
// its temporary file and before the rename): regular files whose name isAtomicWriteTemporaryName, nothing else.
// A symbolic link is neither followed nor removed, a folder is never entered. Each removal, and each failed
// one, is logged on `logger`. The paths removed; none when the folder does not exist; an error when it cannot
// be opened or listed. Call it only while no write of this process can be under way in that folder.
Result<std::vector<std::filesystem::path>> removeAtomicWriteLeftovers(const std::filesystem::path& folder,
                                                                      const Logger& logger);

// Renames `from` to `to` (a file or a folder) only if nothing at all is at `to`, not even a dangling symbolic
// link; the test and the rename are one step of the kernel (renameat2 with RENAME_NOREPLACE). There is no
// copy-and-delete fallback: across file systems, or where the file system cannot rename without replacing,
// the move fails. On failure both entries are left as they were.
Result<void> moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// "20261216T102455Z": an instant in UTC, second by second, as it stands in the name of a file kept aside.
std::string fileNameStamp(Date date);

// Moves `file` aside within its folder as "<name>.<tag>-<stamp of now>", with "-1", "-2", ... after it while
// that name is taken, never replacing anything, so that a file the program cannot read survives what is
// written in its place. The path it now has; none when the file was already gone. A failed move is returned as
// it failed; when no free name is found, the error's code is EEXIST.
Result<std::optional<std::filesystem::path>> keepAside(const std::filesystem::path& file, std::string_view tag,
                                                       Date now);

// Removes a folder only when it is empty (rmdir). A folder holding anything, hidden files included, is left
// in place and reported (ENOTEMPTY). A symbolic link is not followed.
Result<void> removeEmptyDirectory(const std::filesystem::path& path);

// Whether anything is at `path`, without following a final symbolic link: a dangling link counts as present.
// When the answer cannot be known (for example a folder on the way cannot be searched), the entry counts as
// present, so that a name is never taken as free on a guess.
bool entryExists(const std::filesystem::path& path);

// The names in a folder, hidden ones included, without "." and "..", sorted by byte value. An empty folder
// gives an empty list; a folder that cannot be listed gives an error.
Result<std::vector<std::string>> listDirectory(const std::filesystem::path& path);

// Creates the folder and any missing folders above it with `mode`. A folder that already exists is fine;
// something else in the way is an error.
Result<void> createDirectories(const std::filesystem::path& path, mode_t mode = kDirectoryMode);

}  // namespace nookery::fs
