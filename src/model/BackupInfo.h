#pragma once

#include "foundation/Date.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace nookery {

// One backup file of the cloud folder, as the restore sheet lists it. Its identity is `url`.
struct BackupInfo {
    std::filesystem::path url;
    std::optional<std::string> deviceName;    // the record's, when the file was read and decoded
    std::optional<Date> savedAt;              // the record's, else the file's content change date
    std::optional<std::size_t> contextCount;  // when the file was read and decoded
    bool isThisDevice = false;                // the file is this machine's backup
    bool isLegacy = false;                    // the file is the former product's shared file
    bool isDownloaded = false;                // the newest version of the file is on this machine

    const std::filesystem::path& id() const { return url; }
};

// Why this machine's backups have stopped while an account is signed in and backup is on: its backup in the
// cloud folder is there but cannot be read as a record, or the entry under its name is a symbolic link or
// something else that is not a file.
enum class BackupStop { unreadable, symbolicLink, notAFile };

}  // namespace nookery
