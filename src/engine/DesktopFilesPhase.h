#pragma once

#include "engine/ContextStore.h"
#include "engine/DesktopWorkQueue.h"
#include "foundation/Executor.h"
#include "foundation/Published.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nookery {

struct Host;

// The Desktop items and the hidden storage folder: the list of Desktop items, the edits of a context's keep
// list (applied at once when the context is active), bringing every hidden item back, bringing a deleted
// context's items back, and the file phase of a switch.
//
// Every move runs on the one Desktop queue, in the order it was asked for: two blocks never race for a
// numbered name, and a later edit is never undone by an earlier block that happens to run late. Operations
// are called on the main thread unless their comment says otherwise.
class DesktopFilesPhase {
public:
    DesktopFilesPhase(Host& host, ContextStore& store);
    DesktopFilesPhase(const DesktopFilesPhase&) = delete;
    DesktopFilesPhase& operator=(const DesktopFilesPhase&) = delete;

    // True for two seconds after nothing could show the hidden storage folder that the user asked to see.
    const Published<bool>& storageRevealFailed = storageRevealFailed_;

    // Every item on the Desktop and every item in the hidden storage folder, each name once, sorted by name,
    // as locations on the Desktop.
    std::vector<std::filesystem::path> desktopItemURLs();
    void setKeptDesktopFiles(const UUID& contextID, const std::vector<std::filesystem::path>& items);
    void removeKeptDesktopFiles(const UUID& contextID, const std::vector<std::filesystem::path>& items);
    void keepDesktopFile(const UUID& contextID, const std::filesystem::path& item);
    void hideDesktopFile(const UUID& contextID, const std::filesystem::path& item);
    void applyDesktopFilesNow(const ContextProfile& context);
    void restoreAllHiddenFiles();
    // Makes the storage folder when it is missing and asks the file viewer to show it; when nothing could, the
    // switching log says so, naming the folder, and `storageRevealFailed` is raised.
    void revealHiddenStorage();
    // After a context is deleted: on the Desktop queue, moves the items of its storage folder back to the
    // Desktop and writes each problem to the switching log while the store exists.
    void restoreHiddenItemsOfDeletedContext(const UUID& contextID);

    // The file phase of a switch. When the switch starts (main thread) it keeps its place among the Desktop
    // work with `reserve`, which also settles who owns the items it will hide: the context that was active,
    // while it still exists, else nobody ("_unassigned"). The worker then runs the phase with `run` (any
    // thread): in that place the context's keep list is applied, each problem is written to the switching log
    // (without a Desktop folder: "Couldn't locate the Desktop folder — file phase skipped."), and `done`
    // receives the problems, on the Desktop queue. A phase never run gives its place up when the last copy of
    // it goes away.
    struct Reservation {
        DesktopWorkQueue::Slot slot;
        std::optional<UUID> ownerID;
    };
    Reservation reserve(const std::optional<UUID>& previousActiveID);
    void run(const Reservation& phase, const ContextProfile& context,
             std::function<void(std::vector<std::string>)> done);

    // The one serial queue of every move between the Desktop and the hidden storage folder, in request order.
    DesktopWorkQueue& workQueue() { return *work_; }

private:
    Host& host_;
    ContextStore& store_;
    std::unique_ptr<DesktopWorkQueue> work_;
    Published<bool> storageRevealFailed_{false};
    TimerHandle storageRevealClearing_;  // the pending end of `storageRevealFailed`
};

}  // namespace nookery
