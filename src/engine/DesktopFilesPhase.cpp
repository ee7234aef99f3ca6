#include "engine/DesktopFilesPhase.h"

#include "engine/ActionOutcome.h"
#include "engine/HiddenStorage.h"
#include "model/UnicodeText.h"
#include "foundation/Executor.h"
#include "foundation/FileSystem.h"
#include "platform/FileViewer.h"
#include "platform/Host.h"
#include "foundation/Paths.h"

#include <algorithm>
#include <unordered_set>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kDesktopQueueLabel = "com.nookery.desktop-files";

// The Desktop folder, or none; the reason there is none goes to the system log.
std::optional<stdfs::path> findDesktopFolder() {
    auto desktop = paths::desktopFolder();
    if (!desktop) {
        Logger(kEngineLogCategory).notice("Desktop items left alone: %{public}s", desktop.error().message);
        return std::nullopt;
    }
    return desktop.value();
}

// The mover, with its lines going to the switching log for as long as the store exists.
HiddenStorage storageLoggingTo(std::weak_ptr<ContextStore> store) {
    return HiddenStorage([store = std::move(store)](const std::string& line) {
        if (auto held = store.lock()) held->addLog(line);
    });
}

// An item's name, when it can stand for an item directly inside a folder.
std::optional<std::string> itemName(const stdfs::path& item) {
    std::string name = item.filename().string();
    if (!isSinglePathComponent(name)) return std::nullopt;
    return name;
}

}  // namespace

DesktopFilesPhase::DesktopFilesPhase(Host& host, ContextStore& store)
    : host_(host),
      store_(store),
      work_(std::make_unique<DesktopWorkQueue>(host.executor->makeSerialQueue(kDesktopQueueLabel))) {}

// ---- The Desktop item list ----------------------------------------------------------------------------------

std::vector<stdfs::path> DesktopFilesPhase::desktopItemURLs() {
    assertOnMainQueue(*host_.executor);
    const auto desktop = findDesktopFolder();
    if (!desktop) return {};

    // The legacy folder is emptied first, so that its items are in the list (and in the keep list of a context
    // made from it) rather than hidden again by the next switch. The move runs on the Desktop queue like every
    // other, and is waited for: it is quick, and once it has worked there is no legacy folder left. It takes no
    // place behind a switch's reserved place, which is filled only after work this thread may still have to do.
    if (fs::entryExists(*desktop / HiddenStorage::kLegacyFolderName)) {
        std::weak_ptr<ContextStore> weak = store_.weakStore();
        work_->runAheadAndWait(*host_.executor, [weak, folder = *desktop] {
            storageLoggingTo(weak).migrateLegacyHiddenStorage(folder);
        });
    }

    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    auto take = [&](const stdfs::path& item) {
        std::string name = item.filename().string();
        if (seen.insert(name).second) names.push_back(std::move(name));
    };
    for (const auto& item : HiddenStorage::listVisibleContents(*desktop)) take(item);
    for (const auto& item : HiddenStorage::allHiddenFileURLs(*desktop)) take(item);

    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return localizedCaseInsensitiveLess(a, b);
    });
    std::vector<stdfs::path> items;
    items.reserve(names.size());
    for (const auto& name : names) items.push_back(*desktop / name);
    return items;
}

// ---- Edits of the keep list ---------------------------------------------------------------------------------

void DesktopFilesPhase::setKeptDesktopFiles(const UUID& contextID, const std::vector<stdfs::path>& items) {
    assertOnMainQueue(*host_.executor);
    auto edited = store_.context(contextID);
    if (!edited) return;
    std::vector<std::string> names;
    for (const auto& item : items)
        if (auto name = itemName(item)) names.push_back(std::move(*name));
    edited->desktopFileRules.fileNames = std::move(names);
    store_.updateContext(edited, contextID);
    store_.saveContexts();
    if (store_.activeID() == contextID) applyDesktopFilesNow(*edited);
}

void DesktopFilesPhase::removeKeptDesktopFiles(const UUID& contextID, const std::vector<stdfs::path>& items) {
    auto edited = store_.context(contextID);
    if (!edited) return;
    std::set<std::string> removed;
    for (const auto& item : items) removed.insert(item.filename().string());
    std::erase_if(edited->desktopFileRules.fileNames, [&](const std::string& name) { return removed.count(name) != 0; });
    store_.updateContext(edited, contextID);
    store_.saveContexts();
    if (store_.activeID() == contextID) applyDesktopFilesNow(*edited);
}

void DesktopFilesPhase::keepDesktopFile(const UUID& contextID, const stdfs::path& item) {
    assertOnMainQueue(*host_.executor);
    auto edited = store_.context(contextID);
    if (!edited) return;
    const auto name = itemName(item);
    if (!name) return;
    edited->desktopFileRules.fileNames.push_back(*name);
    store_.updateContext(edited, contextID);
    store_.saveContexts();
    if (store_.activeID() != contextID) return;

    std::weak_ptr<ContextStore> weak = store_.weakStore();
    work_->submit([weak, name = *name, contextID] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        if (auto issue = storageLoggingTo(weak).restoreHiddenFile(name, contextID, *desktop)) {
            if (auto store = weak.lock()) store->addLog(*issue);
        }
    });
}

void DesktopFilesPhase::hideDesktopFile(const UUID& contextID, const stdfs::path& item) {
    assertOnMainQueue(*host_.executor);
    auto edited = store_.context(contextID);
    if (!edited) return;
    const std::string name = item.filename().string();
    std::erase(edited->desktopFileRules.fileNames, name);
    store_.updateContext(edited, contextID);
    store_.saveContexts();
    if (store_.activeID() != contextID || !isSinglePathComponent(name)) return;

    std::weak_ptr<ContextStore> weak = store_.weakStore();
    work_->submit([weak, name, contextID] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        if (auto issue = storageLoggingTo(weak).hideDesktopItem(name, contextID, *desktop)) {
            if (auto store = weak.lock()) store->addLog(*issue);
        }
    });
}

void DesktopFilesPhase::applyDesktopFilesNow(const ContextProfile& profile) {
    const auto& names = profile.desktopFileRules.fileNames;
    std::set<std::string> keep(names.begin(), names.end());
    const UUID target = profile.id;
    // The context that owns the Desktop now; an id that names no context any more owns nothing.
    std::optional<UUID> owner = store_.activeID();
    if (!store_.context(owner)) owner.reset();

    std::weak_ptr<ContextStore> weak = store_.weakStore();
    work_->submit([weak, keep = std::move(keep), target, owner] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        for (const auto& issue : storageLoggingTo(weak).applyDesktopFiles(keep, target, owner, *desktop)) {
            if (auto store = weak.lock()) store->addLog(issue);
        }
    });
}

// ---- Bringing hidden items back -----------------------------------------------------------------------------

void DesktopFilesPhase::restoreAllHiddenFiles() {
    assertOnMainQueue(*host_.executor);
    std::weak_ptr<ContextStore> weak = store_.weakStore();
    work_->submit([weak, executor = host_.executor] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;

        const auto issues = storageLoggingTo(weak).restoreEverythingHidden(*desktop);
        for (const auto& issue : issues) {
            if (auto store = weak.lock()) store->addLog(issue);
        }
        // Posted after the problem lines, so the summary follows them in the log.
        executor->main().post([weak, count = issues.size()] {
            auto store = weak.lock();
            if (!store) return;
            if (count > 0) {
                store->addLog("Restored hidden files with " + std::to_string(count) + " problem(s) — see log.");
            } else {
                store->addLog("All hidden files restored to the Desktop.");
            }
        });
    });
}

void DesktopFilesPhase::restoreHiddenItemsOfDeletedContext(const UUID& contextID) {
    std::weak_ptr<ContextStore> weak = store_.weakStore();
    work_->submit([weak, contextID] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        const auto problems =
            storageLoggingTo(weak).restoreFolderToDesktop(HiddenStorage::hiddenStorageFolder(*desktop, contextID), *desktop);
        for (const auto& problem : problems)
            if (auto store = weak.lock()) store->addLog(problem);
    });
}

// ---- The file phase of a switch -----------------------------------------------------------------------------

DesktopFilesPhase::Reservation DesktopFilesPhase::reserve(const std::optional<UUID>& previousActiveID) {
    Reservation phase;
    phase.slot = work_->reserve();
    // A context deleted while it owned the Desktop (its folder is being emptied back onto the Desktop) owns
    // nothing any more: what the switch hides goes to "_unassigned".
    if (store_.context(previousActiveID)) phase.ownerID = previousActiveID;
    return phase;
}

void DesktopFilesPhase::run(const Reservation& phase, const ContextProfile& context,
                            std::function<void(std::vector<std::string>)> done) {
    const auto& names = context.desktopFileRules.fileNames;
    Task work = [store = store_.weakStore().lock(), keep = std::set<std::string>(names.begin(), names.end()),
                 target = context.id, owner = phase.ownerID, done = std::move(done)] {
        std::vector<std::string> issues;
        if (const auto desktop = findDesktopFolder()) {
            issues = storageLoggingTo(store).applyDesktopFiles(keep, target, owner, *desktop);
        } else {
            issues.push_back("Couldn't locate the Desktop folder — file phase skipped.");
        }
        for (const auto& issue : issues) store->addLog(issue);
        if (done) done(std::move(issues));
    };
    if (phase.slot) phase.slot.fill(std::move(work));
    else work_->submit(std::move(work));
}

void DesktopFilesPhase::revealHiddenStorage() {
    assertOnMainQueue(*host_.executor);
    const auto desktop = findDesktopFolder();
    if (!desktop) return;
    const stdfs::path root = HiddenStorage::storageRoot(*desktop);
    (void)fs::createDirectories(root);  // shown even when it cannot be made
    // The store owns this phase: while it is there, so is the phase.
    std::weak_ptr<ContextStore> weak = store_.weakStore();
    host_.fileViewer->activateFileViewerSelecting({root}, [this, weak, root](bool shown) {
        auto store = weak.lock();
        if (!store || shown) return;
        store->addLog("Couldn't show the hidden storage folder " + root.string() + " \u2014 nothing could open it");
        announceOutcome(storageRevealFailed_, {}, storageRevealClearing_, host_.executor->main(), weak);
    });
}

}  // namespace nookery
