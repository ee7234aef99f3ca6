#pragma once

#include "foundation/UUID.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// The hidden storage folder inside the Desktop folder, and every move between the Desktop and it.
//
// Layout, relative to the Desktop folder (later runs of the program rely on it):
//   .nookery_storage/                 the storage root
//   .nookery_storage/<context id>/    items hidden while that context owned the Desktop (upper-case id text)
//   .nookery_storage/_unassigned/     items hidden while no context owned the Desktop
//   .nookery_storage/_legacy/         what the legacy folder held
//   .den_hopper_storage/              the legacy storage folder: emptied into "_legacy", then removed
//
// The folder tree is the whole state: an item is known by its name, and the folder it lies in is the only
// record of which context hid it. Nothing is ever deleted, copied or overwritten. Items are renamed as they
// are (files, folders, links, dangling links alike) and a rename never replaces an existing entry; a storage
// folder is removed only when it is empty, never recursively. Entries whose names begin with a dot are never
// moved between the Desktop and storage (the legacy migration alone moves them, into "_legacy").
//
// Storage is only ever a real folder inside the Desktop folder: a storage root or storage folder that is a
// symbolic link is not used, so no item ever leaves the Desktop folder or comes into it from elsewhere.
//
// Every operation takes the Desktop folder as an argument and runs to the end on the calling thread; callers
// run them one at a time (see DesktopWorkQueue). No operation throws: each problem is a log line or a
// returned text.
class HiddenStorage {
public:
    // Receives the switching-log lines of the operations; called on the thread the operation runs on.
    using LogSink = std::function<void(const std::string&)>;

    static constexpr std::string_view kRootName = ".nookery_storage";
    static constexpr std::string_view kUnassignedName = "_unassigned";
    static constexpr std::string_view kLegacyName = "_legacy";
    static constexpr std::string_view kLegacyFolderName = ".den_hopper_storage";

    explicit HiddenStorage(LogSink log);

    // --- Layout --------------------------------------------------------------------------------------------

    static std::filesystem::path storageRoot(const std::filesystem::path& desktop);
    // The root plus the id's text, or plus "_unassigned" without an id. Creates nothing.
    static std::filesystem::path hiddenStorageFolder(const std::filesystem::path& desktop, std::optional<UUID> id);

    // A free place for `name` in `folder`: the name itself when nothing is there (a dangling link counts as
    // something), else "base N.ext" or "base N" for N = 2, 3, ... ("Report 2.pdf", "Notes 2",
    // "archive.tar 2.gz"). When a candidate cannot be tested (a name too long for the file system, a folder
    // that cannot be searched) that candidate is returned: the move to it then fails and is reported, and it can
    // never replace anything.
    static std::filesystem::path uniqueDestination(const std::string& name, const std::filesystem::path& folder);

    // The storage folders: the real folders directly inside the root whose names do not begin with a dot, in
    // listing order; with a preferred id, that context's folder first. A missing or unreadable root gives none.
    static std::vector<std::filesystem::path> hiddenStorageFolders(const std::filesystem::path& desktop,
                                                                   std::optional<UUID> preferred = std::nullopt);
    // Every stored item at its real place, folder by folder (folder order without a preferred id).
    static std::vector<std::filesystem::path> allHiddenFileURLs(const std::filesystem::path& desktop);
    // The entries of `folder` whose names do not begin with a dot, in listing order; none when it cannot be listed.
    static std::vector<std::filesystem::path> listVisibleContents(const std::filesystem::path& folder);

    // --- Moves ---------------------------------------------------------------------------------------------

    // Moves every entry of the legacy folder (hidden ones too) into "_legacy", then removes the legacy folder
    // when it is empty. Does nothing when there is no legacy folder; a failure is logged and retried next time.
    void migrateLegacyHiddenStorage(const std::filesystem::path& desktop) const;

    // Hides one item into `storageFolder` (created when missing) under a free name; logs "<verb> <name>." or the
    // "(name collision)" form. Answers the "Couldn't hide " text on failure.
    std::optional<std::string> moveToHiddenStorage(const std::filesystem::path& item,
                                                   const std::filesystem::path& storageFolder,
                                                   const std::string& verb) const;

    // Brings the stored item called `name` back to the Desktop under that name, from the preferred context's
    // folder first. Nothing moves when the Desktop already holds the name or nothing stored has it. Answers the
    // "Couldn't restore " text on failure. A name that is not a single visible path component moves nothing.
    std::optional<std::string> restoreHiddenFile(const std::string& name, std::optional<UUID> preferred,
                                                 const std::filesystem::path& desktop) const;

    // Hides the Desktop item called `name` into the context's folder, when the Desktop holds it; a name that is
    // not a single visible path component moves nothing.
    std::optional<std::string> hideDesktopItem(const std::string& name, std::optional<UUID> id,
                                               const std::filesystem::path& desktop) const;

    // The file phase: applies a keep list to the Desktop. Desktop items not kept (and kept ones whose name the
    // target's own folder holds) go into the owner's folder ("_unassigned" without an owner); kept names missing
    // from the Desktop come back, the target's folder searched first, and a stored item stays in storage when
    // the Desktop holds its name. Answers the problems met: the hides in Desktop order, then the restores.
    std::vector<std::string> applyDesktopFiles(const std::set<std::string>& keep, const UUID& target,
                                               std::optional<UUID> owner, const std::filesystem::path& desktop) const;

    // Brings every item of one storage folder back to the Desktop, under a numbered name when the Desktop holds
    // its name, then removes the folder if it is left empty. A folder that is missing holds nothing; one that
    // cannot be read is reported, and is never removed.
    std::vector<std::string> restoreFolderToDesktop(const std::filesystem::path& folder,
                                                    const std::filesystem::path& desktop) const;

    // Runs the migration and brings every storage folder back. The root stays. A root that exists but cannot
    // be read is a problem of its own, so an empty answer really means that everything came back.
    std::vector<std::string> restoreEverythingHidden(const std::filesystem::path& desktop) const;

private:
    struct FolderCheck;
    std::optional<std::string> hide(const std::filesystem::path& item, const std::string& name,
                                    const std::filesystem::path& storageFolder, const std::string& verb,
                                    FolderCheck& check) const;
    void log(const std::string& line) const;

    LogSink log_;
};

}  // namespace nookery
