#pragma once

#include "engine/ContextStore.h"
#include "engine/DesktopFilesPhase.h"
#include "engine/SwitchTypes.h"
#include "model/AppData.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nookery {

struct Host;
class AppsPhase;
class DockPhase;
class DriftMonitor;
class WallpaperPhase;

// The switch: a request is tested, announced for automation kinds, queued in the one waiting slot or started;
// a started switch is stamped and logged, and written to the data file as under way. Only once that write has
// succeeded is it notified and runs its phases in order on their threads: wallpapers on the main queue, the Dock
// and the Desktop files on a background queue, the apps and the finish back on the main queue. A switch whose
// start could not be written changes nothing: the record would not know where the Desktop's items are.
//
// Switches are serialised on the main thread by the busy flag and the waiting slot; no lock is taken.
// What became of a switch request, as the engine decides it, for those waiting on one (main thread).
struct SwitchRequestEvent {
    enum class Kind {
        // The switch started and the data file records it: its phases run, and it ends in `finished`.
        started,
        // Another switch was running: the request waits in the slot (`runningName` names the running one).
        queued,
        finished,
        // The heads-up's "Cancel" was pressed.
        cancelled,
        // Nothing to do: the context is already the active one.
        alreadyActive,
        notFound,
        // A later request for another context took its place before it started (in the waiting slot or the
        // heads-up).
        replaced,
        // The heads-up went away without "Switch" or "Cancel" (none can be shown, or it was closed).
        unanswered,
        // The switch stopped before it changed anything, as the data file could not record it as under way (instead
        // of `started`); `issues` holds why.
        stopped,
    };
    UUID contextID;
    Kind kind = Kind::started;
    std::string runningName;
    // With `finished`: the switch's problems, as its progress panel lists them.
    std::vector<std::string> issues;
};

class SwitchEngine {
public:
    // What the switch needs of the store beyond the common view: making a context the active one, and the
    // user's setting on announcing automation switches.
    class Store : public ContextStore {
    public:
        virtual void setActiveContextID(const std::optional<UUID>& id) = 0;
        virtual bool confirmsAutomationSwitches() const = 0;
        // Told on the main queue that a save has ended: with the problem, in the words the views use, when the data
        // file was not written.
        using SaveEnded = std::function<void(const std::optional<std::string>& problem)>;
        // Records the switch under way (none: no switch is under way any more) and writes the contexts, the
        // active id and that record now, without the debounce. A start after a crash finds in the data file which
        // switch did not finish.
        virtual void recordSwitch(std::optional<UnfinishedSwitch> running, SaveEnded ended) = 0;
        // Forgets the switch under way without writing anything: one whose record could not be written never ran.
        virtual void dropSwitchRecord() = 0;
    };

    SwitchEngine(Host& host, Store& store, WallpaperPhase& wallpapers, DockPhase& dock,
                 DesktopFilesPhase& desktopFiles, AppsPhase& apps, DriftMonitor& drift);
    SwitchEngine(const SwitchEngine&) = delete;
    SwitchEngine& operator=(const SwitchEngine&) = delete;

    // "Switched to <name>" for two seconds after a switch finished.
    const Published<std::optional<std::string>>& lastSwitchNotification = lastSwitchNotification_;
    // The phase of the running switch; "complete" for a second after it finished, then none.
    const Published<std::optional<SwitchPhase>>& switchProgress = switchProgress_;
    // The problems the last finished switch met.
    const Published<std::vector<std::string>>& lastSwitchIssues = lastSwitchIssues_;
    // The steps of the running (or last) switch that could not act at all, as this desktop has nothing to take them;
    // emptied when a switch starts, and published before the next phase.
    const Published<std::vector<SwitchPhase>>& stepsNotTaken = stepsNotTaken_;

    // Any thread: asks for a switch; it is decided on the main queue. `force` skips the already-active test
    // and the announcement.
    void switchToContext(const UUID& id, SwitchTrigger trigger, bool force = false);
    bool isSwitching() const { return isSwitching_; }

    // At start, when the data file names a switch that did not finish (the program ended in its middle): runs its
    // file phase again, with the items it hides going to `from` as before (nobody's, once `from` names no
    // context), so that the Desktop holds `target`'s items as the record says, then saves the record with no
    // switch under way; a record that could not be written is said in the switching log and a notification.
    // Requests wait meanwhile as behind a running switch. Main thread.
    void finishInterruptedSwitch(const ContextProfile& target, const std::optional<UUID>& from);

    // Tells `observer` of every request's fate from now on, until the subscription ends. Main thread.
    Subscription observeRequests(std::function<void(const SwitchRequestEvent&)> observer);

private:
    // What a started switch puts back when its start could not be recorded.
    struct StartUndo {
        std::optional<UUID> previousActiveID;
        std::optional<Date> previousActivation;
    };
    // Makes the target active and writes the data file with the switch recorded as under way; the phases wait
    // for that write.
    void start(const ContextProfile& target, SwitchTrigger trigger);
    // The start was recorded: the phases run.
    void runPhases(const ContextProfile& target, SwitchTrigger trigger,
                   const DesktopFilesPhase::Reservation& filePhase);
    // The start could not be recorded: nothing was changed on the machine, the store is as before the request,
    // and the reason goes to the switching log, a notification and those waiting on the request.
    void stopUnrecordedSwitch(const ContextProfile& target, const StartUndo& undo, const std::string& problem);
    void sendSwitchNotification(const ContextProfile& target, SwitchTrigger trigger);
    void postNotification(std::string title, std::string body);
    // The background half of a switch: the Dock phases, then the file phase. Holds the store until it has run.
    void runPhasesInBackground(std::shared_ptr<ContextStore> held, ContextProfile context,
                               std::shared_ptr<SwitchIssues> issues, DesktopFilesPhase::Reservation filePhase);
    // The file phase in the place the switch reserved when it started, then the app phases and the finish on
    // the main queue. Holds the store until the finish has run.
    void runFilePhase(std::shared_ptr<ContextStore> held, const ContextProfile& context,
                      std::shared_ptr<SwitchIssues> issues, const DesktopFilesPhase::Reservation& filePhase);
    void setSwitchProgress(std::optional<SwitchPhase> phase);
    // Saves the record with no switch under way, then publishes the end of the switch.
    void finishSwitch(const ContextProfile& context, std::shared_ptr<SwitchIssues> issues);
    void publishFinish(const ContextProfile& context, const std::shared_ptr<SwitchIssues>& issues);
    // Starts the request waiting in the slot, if any.
    void takeWaitingRequest();
    void tell(const UUID& id, SwitchRequestEvent::Kind kind, std::string runningName = {},
              std::vector<std::string> issues = {});

    Host& host_;
    Store& store_;
    WallpaperPhase& wallpapers_;
    DockPhase& dock_;
    DesktopFilesPhase& desktopFiles_;
    AppsPhase& apps_;
    DriftMonitor& drift_;
    Logger logger_{kEngineLogCategory};

    Published<std::optional<std::string>> lastSwitchNotification_;
    Published<std::optional<SwitchPhase>> switchProgress_;
    Published<std::vector<std::string>> lastSwitchIssues_;
    Published<std::vector<SwitchPhase>> stepsNotTaken_;

    bool isSwitching_ = false;
    std::string runningName_;
    std::optional<std::pair<UUID, SwitchTrigger>> pendingSwitch_;
    // The request the heads-up announces, while it does, and which announcement it is.
    std::optional<UUID> announcedID_;
    std::uint64_t announcement_ = 0;
    std::map<std::uint64_t, std::function<void(const SwitchRequestEvent&)>> requestObservers_;
    std::uint64_t nextObserver_ = 0;
    // Counts the switches started; the delayed clearing of a finished switch's progress and "Switched to" text
    // happens only while no newer switch has started.
    std::uint64_t switchGeneration_ = 0;
};

}  // namespace nookery
