#include "engine/HiddenStorage.h"

#include "model/ContextProfile.h"
#include "foundation/FileSystem.h"
#include "foundation/Result.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <unordered_set>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

enum class Probe { free, taken, unknown };

// What is at `path`, without following a final symbolic link. Unlike a plain existence test this keeps "cannot
// tell" apart, so that a search for a free name can stop instead of counting such a name as taken for ever.
Probe probe(const stdfs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return Probe::taken;
    return (errno == ENOENT || errno == ENOTDIR) ? Probe::free : Probe::unknown;
}

std::string quoted(const stdfs::path& path) {
    std::string text(1, '"');
    text += path.native();
    text += '"';
    return text;
}

enum class FolderState { missing, folder, other };

// A real folder (not a link to one), nothing, or something else / unreadable.
FolderState folderState(const stdfs::path& path, Error* error = nullptr) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return FolderState::folder;
        if (error) {
            std::string message = quoted(path);
            message += S_ISLNK(st.st_mode) ? " is a symbolic link, not a folder" : " is not a folder";
            *error = Error{ENOTDIR, std::move(message)};
        }
        return FolderState::other;
    }
    const int code = errno;
    if (code == ENOENT) return FolderState::missing;
    if (error) *error = Error{code, "cannot read " + quoted(path) + ": " + std::system_category().message(code)};
    return FolderState::other;
}

bool isDotName(std::string_view name) { return !name.empty() && name.front() == '.'; }

// A name that may be joined to the Desktop folder or a storage folder and moved: one path component that does
// not begin with a dot. Names from the data file and from backups pass through here before any join.
bool isMovableName(std::string_view name) { return isSinglePathComponent(name) && !isDotName(name); }

// The names of a folder's entries that do not begin with a dot, in listing order.
Result<std::vector<std::string>> visibleNames(const stdfs::path& folder) {
    auto names = fs::listDirectory(folder);
    if (!names) return names.error();
    std::vector<std::string> visible;
    visible.reserve(names->size());
    for (auto& name : *names) {
        if (!isDotName(name)) visible.push_back(std::move(name));
    }
    return visible;
}

// A storage folder that may be read: the root and the folder itself must be real folders. Missing gives an
// empty list; anything else in the way is an error.
Result<std::vector<std::string>> storedNames(const stdfs::path& folder) {
    Error error;
    const stdfs::path root = folder.parent_path();
    switch (folderState(root, &error)) {
    case FolderState::missing: return std::vector<std::string>{};
    case FolderState::other: return error;
    case FolderState::folder: break;
    }
    switch (folderState(folder, &error)) {
    case FolderState::missing: return std::vector<std::string>{};
    case FolderState::other: return error;
    case FolderState::folder: break;
    }
    return visibleNames(folder);
}

// The storage folders, or why the root could not be read. A missing root has none.
Result<std::vector<stdfs::path>> storageFolders(const stdfs::path& desktop, std::optional<UUID> preferred) {
    const stdfs::path root = HiddenStorage::storageRoot(desktop);
    Error error;
    switch (folderState(root, &error)) {
    case FolderState::missing: return std::vector<stdfs::path>{};
    case FolderState::other: return error;
    case FolderState::folder: break;
    }
    auto names = visibleNames(root);
    if (!names) return names.error();
    std::vector<stdfs::path> folders;
    std::vector<stdfs::path> rest;
    const std::string preferredName = preferred ? preferred->uuidString() : std::string();
    for (const auto& name : *names) {
        stdfs::path folder = root / name;
        if (folderState(folder) != FolderState::folder) continue;  // plain files and links are not storage
        if (preferred && name == preferredName) folders.push_back(std::move(folder));
        else rest.push_back(std::move(folder));
    }
    folders.insert(folders.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return folders;
}

// Makes sure `folder` and the storage root above it are real folders, making either when it is missing. Never
// goes through a link: were the root a link, a folder made "inside" it would be made outside the Desktop.
Result<void> ensureStorageFolder(const stdfs::path& folder) {
    for (const stdfs::path& step : {folder.parent_path(), folder}) {
        Error error;
        switch (folderState(step, &error)) {
        case FolderState::folder: continue;
        case FolderState::other: return error;
        case FolderState::missing: break;
        }
        if (::mkdir(step.c_str(), fs::kDirectoryMode) == 0) continue;
        const int code = errno;
        // Made by someone else in the meantime: fine when it is a real folder.
        if (code == EEXIST && folderState(step, &error) == FolderState::folder) continue;
        if (code == EEXIST) return error;
        return Error{code, "cannot create the folder " + quoted(step) + ": " + std::system_category().message(code)};
    }
    return Result<void>::success();
}

std::string displayName(const stdfs::path& folder, const stdfs::path& desktop) {
    stdfs::path relative = folder.lexically_relative(desktop);
    return relative.empty() ? folder.string() : relative.string();
}

}  // namespace

// Remembers, for the length of one operation, which storage folder has been made sure of, so that a file phase
// hiding a thousand items checks its folder once and not a thousand times. Every operation runs alone on the
// Desktop queue, so a folder made sure of stays so; were it taken away by someone else, the next move into it
// fails and is reported.
struct HiddenStorage::FolderCheck {
    stdfs::path ready;
};

HiddenStorage::HiddenStorage(LogSink log) : log_(std::move(log)) {}

void HiddenStorage::log(const std::string& line) const {
    if (log_) log_(line);
}

stdfs::path HiddenStorage::storageRoot(const stdfs::path& desktop) { return desktop / kRootName; }

stdfs::path HiddenStorage::hiddenStorageFolder(const stdfs::path& desktop, std::optional<UUID> id) {
    return storageRoot(desktop) / (id ? id->uuidString() : std::string(kUnassignedName));
}

namespace {

// The numbered forms of a name: "Report.pdf" gives "Report 2.pdf", "Report 3.pdf", ...; "Notes" gives "Notes 2";
// "archive.tar.gz" gives "archive.tar 2.gz". The extension is what follows the last dot, unless that dot begins
// or ends the name.
class NumberedNames {
public:
    explicit NumberedNames(const std::string& name) : base_(name) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0 && dot + 1 < name.size()) {
            base_ = name.substr(0, dot);
            extension_ = name.substr(dot + 1);
        }
    }
    std::string operator()(uint64_t n) const {
        std::string candidate = base_ + " " + std::to_string(n);
        if (!extension_.empty()) candidate += "." + extension_;
        return candidate;
    }

private:
    std::string base_;
    std::string extension_;
};

// Moves `item` into `folder` under the first free name of the name rule: its own name, else its numbered
// forms in turn. Each try is one no-replace rename, so the test "is the name free" and the move are a single
// step and nothing is ever replaced. Stops at the first failure that is not a taken name (for example a name
// too long for the file system). Answers where the item went.
Result<stdfs::path> moveToFreeName(const stdfs::path& item, const stdfs::path& folder, const std::string& name) {
    stdfs::path destination = folder / name;
    auto moved = fs::moveNoReplace(item, destination);
    if (moved) return destination;
    if (moved.error().code != EEXIST) return moved.error();
    const NumberedNames numbered(name);
    for (uint64_t n = 2;; ++n) {
        destination = folder / numbered(n);
        moved = fs::moveNoReplace(item, destination);
        if (moved) return destination;
        if (moved.error().code != EEXIST) return moved.error();
    }
}

}  // namespace

stdfs::path HiddenStorage::uniqueDestination(const std::string& name, const stdfs::path& folder) {
    stdfs::path first = folder / name;
    if (probe(first) != Probe::taken) return first;
    const NumberedNames numbered(name);
    for (uint64_t n = 2;; ++n) {
        stdfs::path path = folder / numbered(n);
        if (probe(path) != Probe::taken) return path;
    }
}

std::vector<stdfs::path> HiddenStorage::hiddenStorageFolders(const stdfs::path& desktop, std::optional<UUID> preferred) {
    auto folders = storageFolders(desktop, preferred);
    return folders ? std::move(folders.value()) : std::vector<stdfs::path>{};
}

std::vector<stdfs::path> HiddenStorage::allHiddenFileURLs(const stdfs::path& desktop) {
    std::vector<stdfs::path> items;
    for (const auto& folder : hiddenStorageFolders(desktop)) {
        auto names = storedNames(folder);
        if (!names) continue;
        for (const auto& name : *names) items.push_back(folder / name);
    }
    return items;
}

std::vector<stdfs::path> HiddenStorage::listVisibleContents(const stdfs::path& folder) {
    std::vector<stdfs::path> items;
    auto names = visibleNames(folder);
    if (!names) return items;
    items.reserve(names->size());
    for (const auto& name : *names) items.push_back(folder / name);
    return items;
}

void HiddenStorage::migrateLegacyHiddenStorage(const stdfs::path& desktop) const {
    const stdfs::path legacy = desktop / kLegacyFolderName;
    if (!fs::entryExists(legacy)) return;
    auto fail = [this](const std::string& description) { log("Legacy storage migration failed: " + description); };

    // Only a real folder is emptied: a link would bring in items from outside the Desktop folder.
    Error error;
    if (folderState(legacy, &error) != FolderState::folder) return fail(error.message);

    const stdfs::path destination = storageRoot(desktop) / kLegacyName;
    if (auto made = ensureStorageFolder(destination); !made) return fail(made.error().message);

    auto entries = fs::listDirectory(legacy);  // hidden entries too
    if (!entries) return fail(entries.error().message);
    for (const auto& name : *entries) {
        if (auto moved = moveToFreeName(legacy / name, destination, name); !moved) {
            log("Couldn't migrate " + name + " from legacy storage: " + moved.error().message);
        }
    }

    auto left = fs::listDirectory(legacy);
    if (!left) return fail(left.error().message);
    if (!left->empty()) return;  // tried again next time
    if (auto removed = fs::removeEmptyDirectory(legacy); !removed) return fail(removed.error().message);
    log("Migrated legacy hidden-file storage to .nookery_storage.");
}

std::optional<std::string> HiddenStorage::hide(const stdfs::path& item, const std::string& name,
                                               const stdfs::path& storageFolder, const std::string& verb,
                                               FolderCheck& check) const {
    auto failed = [&](const std::string& description) { return "Couldn't hide " + name + ": " + description; };

    if (check.ready != storageFolder) {
        if (auto made = ensureStorageFolder(storageFolder); !made) return failed(made.error().message);
        check.ready = storageFolder;
    }

    auto moved = moveToFreeName(item, storageFolder, name);
    if (!moved) return failed(moved.error().message);

    const std::string storedName = moved->filename().string();
    if (storedName == name) log(verb + " " + name + ".");
    else log(verb + " " + name + " as " + storedName + " (name collision).");
    return std::nullopt;
}

std::optional<std::string> HiddenStorage::moveToHiddenStorage(const stdfs::path& item, const stdfs::path& storageFolder,
                                                              const std::string& verb) const {
    FolderCheck check;
    return hide(item, item.filename().string(), storageFolder, verb, check);
}

std::optional<std::string> HiddenStorage::hideDesktopItem(const std::string& name, std::optional<UUID> id,
                                                          const stdfs::path& desktop) const {
    if (!isMovableName(name)) return std::nullopt;
    const stdfs::path item = desktop / name;
    if (probe(item) != Probe::taken) return std::nullopt;  // already stored, or not there at all
    return moveToHiddenStorage(item, hiddenStorageFolder(desktop, id), "Hid");
}

std::optional<std::string> HiddenStorage::restoreHiddenFile(const std::string& name, std::optional<UUID> preferred,
                                                            const stdfs::path& desktop) const {
    if (!isMovableName(name)) return std::nullopt;
    migrateLegacyHiddenStorage(desktop);
    const stdfs::path onDesktop = desktop / name;
    if (fs::entryExists(onDesktop)) return std::nullopt;  // the Desktop holds the name: it stays as it is

    for (const auto& folder : hiddenStorageFolders(desktop, preferred)) {
        const stdfs::path stored = folder / name;
        if (probe(stored) != Probe::taken) continue;
        if (auto moved = fs::moveNoReplace(stored, onDesktop); !moved) {
            return "Couldn't restore " + name + ": " + moved.error().message;
        }
        log("Restored " + name + " to desktop.");
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> HiddenStorage::applyDesktopFiles(const std::set<std::string>& keep, const UUID& target,
                                                          std::optional<UUID> owner, const stdfs::path& desktop) const {
    std::vector<std::string> issues;
    migrateLegacyHiddenStorage(desktop);

    const stdfs::path hideFolder = hiddenStorageFolder(desktop, owner);

    // A kept Desktop item gives way to the target's own stored item of that name, unless the target already
    // owned the Desktop (then nothing kept is swapped).
    std::unordered_set<std::string> targetStored;
    if (!(owner && *owner == target)) {
        if (auto names = storedNames(hiddenStorageFolder(desktop, target))) {
            targetStored.insert(names->begin(), names->end());
        }
    }

    FolderCheck check;
    if (auto names = visibleNames(desktop)) {
        for (const auto& name : *names) {
            if (keep.count(name) != 0 && targetStored.count(name) == 0) continue;
            if (auto issue = hide(desktop / name, name, hideFolder, "Hid", check)) issues.push_back(std::move(*issue));
        }
    }

    if (keep.empty()) return issues;
    for (const auto& folder : hiddenStorageFolders(desktop, target)) {
        auto names = storedNames(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            if (keep.count(name) == 0) continue;
            // Never under another name: when the Desktop holds the name (the rename finds it taken), its item
            // stays and this one stays in storage.
            auto moved = fs::moveNoReplace(folder / name, desktop / name);
            if (moved) log("Restored " + name + " to desktop.");
            else if (moved.error().code != EEXIST) issues.push_back("Couldn't restore " + name + ": " + moved.error().message);
        }
    }
    return issues;
}

std::vector<std::string> HiddenStorage::restoreFolderToDesktop(const stdfs::path& folder, const stdfs::path& desktop) const {
    std::vector<std::string> issues;
    auto names = storedNames(folder);
    if (!names) {
        // A folder that cannot be read is not an empty one: say so, and leave it.
        issues.push_back("Couldn't restore " + displayName(folder, desktop) + ": " + names.error().message);
        return issues;
    }

    for (const auto& name : *names) {
        auto moved = moveToFreeName(folder / name, desktop, name);
        if (!moved) {
            issues.push_back("Couldn't restore " + name + ": " + moved.error().message);
            continue;
        }
        const std::string restoredName = moved->filename().string();
        if (restoredName == name) log("Restored " + name + " to desktop.");
        else log("Restored " + name + " as " + restoredName + " (name collision).");
    }

    // Only a folder seen to be empty goes, and only by a remove that refuses a folder holding anything at all
    // (hidden entries included); a failed removal leaves it for the user and says nothing.
    auto left = visibleNames(folder);
    if (left && left->empty()) (void)fs::removeEmptyDirectory(folder);
    return issues;
}

std::vector<std::string> HiddenStorage::restoreEverythingHidden(const stdfs::path& desktop) const {
    std::vector<std::string> issues;
    migrateLegacyHiddenStorage(desktop);
    auto folders = storageFolders(desktop, std::nullopt);
    if (!folders) {
        issues.push_back("Couldn't restore " + std::string(kRootName) + ": " + folders.error().message);
        return issues;
    }
    for (const auto& folder : *folders) {
        auto folderIssues = restoreFolderToDesktop(folder, desktop);
        issues.insert(issues.end(), std::make_move_iterator(folderIssues.begin()),
                      std::make_move_iterator(folderIssues.end()));
    }
    return issues;
}

}  // namespace nookery
