#pragma once

#include "automation/LocationPermissionCoordinator.h"
#include "engine/AppsPhase.h"
#include "engine/AutomationTriggers.h"
#include "engine/ContextStore.h"
#include "engine/DesktopFilesPhase.h"
#include "engine/DockPhase.h"
#include "engine/DriftMonitor.h"
#include "engine/HotKeySlots.h"
#include "engine/RuleEditor.h"
#include "engine/SwitchEngine.h"
#include "engine/SwitchTypes.h"
#include "engine/WallpaperPhase.h"
#include "model/AppData.h"
#include "model/BackupInfo.h"
#include "model/ContextProfile.h"
#include "model/DriftReport.h"
#include "model/Hashing.h"
#include "model/RuleRecords.h"
#include "model/URL.h"
#include "foundation/Date.h"
#include "foundation/Executor.h"
#include "foundation/Logger.h"
#include "foundation/PropertyList.h"
#include "foundation/Published.h"
#include "foundation/UUID.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nookery {

struct Host;
class PersistenceManager;

// A published value whose every assignment, also one of an equal value, runs a reaction after the value is
// stored: the user settings of the manager, which views both observe and assign.
template <class T>
class PublishedSetting {
public:
    using Reaction = std::function<void(const T&)>;

    PublishedSetting(T initial, Reaction reaction) : value_(std::move(initial)), reaction_(std::move(reaction)) {}

    const T& get() const { return value_.get(); }
    const T& operator*() const { return value_.get(); }

    void set(T value) {
        value_.set(value);
        if (reaction_) reaction_(value_.get());
    }
    PublishedSetting& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    Subscription subscribe(std::function<void(const T&)> handler) { return value_.subscribe(std::move(handler)); }
    Subscription subscribeOn(Queue& queue, std::function<void(const T&)> handler) {
        return value_.subscribeOn(queue, std::move(handler));
    }
    Subscription subscribeToChanges(std::function<void()> handler) {
        return value_.subscribeToChanges(std::move(handler));
    }

private:
    Published<T> value_;
    Reaction reaction_;
};

// The application's one shared model object and the store of the contexts: every context, the active and the
// selected context, the switching log and the three user settings. It owns the storage of the data (loading,
// saving, backups) and the parts of the engine, and offers the views every operation they call, forwarding
// to the part that owns it:
//   SwitchEngine       the request, the waiting slot, progress, the finish (and through it the phases below)
//   WallpaperPhase     the connected displays, capturing and setting desktop pictures
//   DockPhase          capturing, applying and restarting the Dock, on its serial queue
//   DesktopFilesPhase  the Desktop items, keep lists and the hidden storage folder, on the Desktop queue
//   AppsPhase          quitting and launching a context's apps
//   DriftMonitor       the differences between the machine and the active context
//   RuleEditor         editing automation rules and their conditions
//   HotKeySlots        the hot-key slots and the hot-key manager
//   AutomationTriggers the time, Wi-Fi and Focus triggers and the rule evaluator
//
// Threads: the object belongs to the main thread; every operation runs there unless its comment says
// otherwise (`addLog` and `switchToContext` may be called from any thread). Closures handed to timers,
// subscriptions and other objects hold it weakly, so it is always owned through a shared pointer (`create`).
//
// Published state: assigning a property first tells its observers and `objectWillChange`, then stores the
// value; an equal value notifies too.
class ContextManager : public SwitchEngine::Store, public std::enable_shared_from_this<ContextManager> {
public:
    // One line of the switching log. In memory only.
    struct LogEntry {
        UUID id;
        Date timestamp;  // the moment addLog was called
        std::string message;

        friend bool operator==(const LogEntry&, const LogEntry&) = default;
    };

private:
    // The parts of the engine come first: the published references below bind to state they own.
    Host& host_;
    Logger logger_;
    std::unique_ptr<PersistenceManager> persistenceManager_;
    // The automation collaborators are built in this order, after the persistence manager.
    std::unique_ptr<LocationPermissionCoordinator> locationCoordinator_;
    std::unique_ptr<HotKeySlots> hotkeys_;
    std::unique_ptr<AutomationTriggers> triggers_;
    std::unique_ptr<WallpaperPhase> wallpapers_;
    std::unique_ptr<DockPhase> dock_;
    std::unique_ptr<DesktopFilesPhase> desktopFiles_;
    std::unique_ptr<AppsPhase> apps_;
    std::unique_ptr<DriftMonitor> drift_;
    std::unique_ptr<SwitchEngine> switchEngine_;
    std::unique_ptr<RuleEditor> rules_;

    // The published state the store owns, behind the read-only references below.
    Published<std::vector<ContextProfile>> contexts_;
    Published<std::optional<UUID>> activeContextID_;
    Published<std::optional<UUID>> selectedContextID_;
    Published<std::vector<LogEntry>> logEntries_;
    Published<bool> isLoaded_{false};
    Published<std::optional<std::string>> saveFailure_;
    Published<std::string> iCloudBackupStatus_;
    // Why backups of this machine stopped, as the persistence manager last said; main thread.
    std::optional<BackupStop> iCloudBackupStop_;

public:
    using SwitchTrigger = nookery::SwitchTrigger;
    using SwitchIssues = nookery::SwitchIssues;
    // "Manual", "Time Schedule", "Wi-Fi Network", "Focus Mode", "Hotkey", "Automation Rule".
    static std::string_view displayName(SwitchTrigger trigger) { return nookery::displayName(trigger); }

    // The most entries the switching log keeps; the oldest go first.
    static constexpr std::size_t kLogCapacity = 500;
    // The save debounce: a burst of save requests gives one save this long after the last one.
    static constexpr double kSaveDebounceSeconds = 0.75;
    // While saves fail, the next attempt comes this long after the last one (or with the next change).
    static constexpr double kSaveRetrySeconds = 30;
    // The one line the views and the notification show while saves fail.
    static std::string saveFailureText(const std::string& reason);

    // Builds the manager and starts it: reads the settings, starts loading the stored data on a background
    // queue and subscribes to the host's events. Call on the main thread. The last owner's release tears the
    // manager down on the main thread.
    static std::shared_ptr<ContextManager> create(Host& host);
    ~ContextManager() override;
    ContextManager(const ContextManager&) = delete;
    ContextManager& operator=(const ContextManager&) = delete;

    // Told before any published property changes.
    Signal<> objectWillChange;

    // ---- Published state ------------------------------------------------------------------------------------
    // Read-only here: each value is owned by the object that changes it, and changes go through the operations.
    const Published<std::vector<ContextProfile>>& contexts = contexts_;
    const Published<std::optional<UUID>>& activeContextID = activeContextID_;
    const Published<std::optional<UUID>>& selectedContextID = selectedContextID_;
    const Published<std::vector<LogEntry>>& logEntries = logEntries_;
    const Published<std::optional<std::string>>& lastSwitchNotification = switchEngine_->lastSwitchNotification;
    const Published<bool>& dockCaptureSuccess = dock_->captureSuccess;
    const Published<bool>& wallpaperCaptureSuccess = wallpapers_->captureSuccess;
    const Published<bool>& dockCaptureFoundNothing = dock_->captureFoundNothing;
    const Published<bool>& dockCaptureRefused = dock_->captureRefused;
    const Published<bool>& wallpaperCaptureFoundNothing = wallpapers_->captureFoundNothing;
    const Published<bool>& storageRevealFailed = desktopFiles_->storageRevealFailed;
    const Published<std::vector<std::string>>& connectedScreens = wallpapers_->connectedScreens;
    const Published<bool>& hasDrift = drift_->hasDrift;
    const Published<bool>& driftBannerDismissed = drift_->bannerDismissed;
    const Published<std::optional<DriftReport>>& driftReport = drift_->report;
    const Published<std::optional<SwitchPhase>>& switchProgress = switchEngine_->switchProgress;
    const Published<std::vector<std::string>>& lastSwitchIssues = switchEngine_->lastSwitchIssues;
    // The steps of the running (or last) switch that this desktop could not take at all.
    const Published<std::vector<SwitchPhase>>& stepsNotTaken = switchEngine_->stepsNotTaken;
    const Published<bool>& isLoaded = isLoaded_;
    // Why the last save did not write the data file; none once a save has written it (and before any save).
    // While it has a value, the changes since the last good save exist only in memory.
    const Published<std::optional<std::string>>& saveFailure = saveFailure_;
    // The backup setting's status line, `iCloudBackupStatusText` as it was when the setting, the account or the
    // state of this machine's backups last changed.
    const Published<std::string>& iCloudBackupStatus = iCloudBackupStatus_;

    // ---- Settings (user defaults "icloudSync.enabled", "automationsEnabled", "confirmAutomationSwitches") ----
    PublishedSetting<bool> iCloudBackupEnabled;
    PublishedSetting<bool> automationsEnabled;
    PublishedSetting<bool> confirmAutomationSwitches;

    PersistenceManager& persistenceManager() { return *persistenceManager_; }
    const Logger& logger() const { return logger_; }
    Host& host() { return host_; }
    const Host& host() const { return host_; }

    // ---- The parts of the engine ----------------------------------------------------------------------------
    SwitchEngine& switchEngine() { return *switchEngine_; }
    WallpaperPhase& wallpapers() { return *wallpapers_; }
    DockPhase& dock() { return *dock_; }
    DesktopFilesPhase& desktopFiles() { return *desktopFiles_; }
    AppsPhase& apps() { return *apps_; }
    DriftMonitor& drift() { return *drift_; }
    RuleEditor& rules() { return *rules_; }
    HotKeySlots& hotkeys() { return *hotkeys_; }
    AutomationTriggers& triggers() { return *triggers_; }
    LocationPermissionCoordinator& locationCoordinator() { return *locationCoordinator_; }
    HotKeyManager& hotKeyManager() { return hotkeys_->hotKeyManager(); }
    TimeTriggerManager& timeTriggerManager() { return triggers_->timeTriggerManager(); }
    WiFiTriggerManager& wifiTriggerManager() { return triggers_->wifiTriggerManager(); }
    FocusModeTriggerManager& focusModeTriggerManager() { return triggers_->focusModeTriggerManager(); }

    // ---- State, settings and start-up ----------------------------------------------------------------------
    // Asks for the contexts and the active id to be written 0.75 s after the last such request. Dropped
    // (with an info line) until the stored data has been applied.
    void saveContexts() override;
    // The one-line status of the backup setting: off, no account, stopped (and why, and what makes it go on), or
    // backing up.
    std::string iCloudBackupStatusText() const;

    // ---- Loading, saving and the switching log -------------------------------------------------------------
    // Starts reading the stored data on a background queue; it is applied on the main queue.
    void loadContexts();
    // Writes the contexts and the active id now: through the persistence manager's queue, or, when
    // `synchronous`, waiting until the file is written. Nothing is written before the load has been applied.
    void performSave(bool synchronous);
    // Any thread: adds a line to the switching log on a later turn of the main queue, and to the system log.
    void addLog(std::string message) override;
    // Empties the switching log (the log window's Clear).
    void clearLog();

    // ---- Context lookup, creation, update and deletion -----------------------------------------------------
    // A copy of the context with that id; none without an id or without such a context.
    std::optional<ContextProfile> context(const std::optional<UUID>& withID) const override;
    // Adds a context made from the current set-up ("New Context N" without a name) and selects it. Does
    // nothing (with an info line) until the stored data has been applied, so that it cannot be lost.
    void createContext(std::optional<std::string> name, std::string icon);
    // Replaces the context with that id by `profile`, whole. Saves nothing.
    void updateContext(const std::optional<ContextProfile>& profile, const std::optional<UUID>& withID) override;
    // Removes the context and brings its hidden Desktop items back; the last context cannot be deleted.
    void deleteContext(UUID id);
    // The context the views show (the sidebar's selection); none selects nothing.
    void setSelectedContextID(std::optional<UUID> id);

    // ---- Backup restore and adoption ------------------------------------------------------------------------
    // Takes a backup that arrived in the cloud folder over whole, only once the stored data has been applied,
    // while there are no contexts and when the backup holds at least one. True when it was taken over.
    bool restoreFromCloudBackupIfEmpty(const AppData& data);
    // Merges the backup file at `from` into the contexts, the backup's version winning for a context on both
    // sides. False, changing nothing, before the load has been applied or when the file cannot be read.
    bool restoreBackup(const std::filesystem::path& from);

    // ---- Switching (SwitchEngine) ---------------------------------------------------------------------------
    // Any thread.
    void switchToContext(const UUID& id, SwitchTrigger trigger, bool force = false) {
        switchEngine_->switchToContext(id, trigger, force);
    }
    // What becomes of each switch request from now on (SwitchEngine::observeRequests). Main thread.
    Subscription observeSwitchRequests(std::function<void(const SwitchRequestEvent&)> observer) {
        return switchEngine_->observeRequests(std::move(observer));
    }

    // ---- Displays and wallpapers (WallpaperPhase) -----------------------------------------------------------
    void captureWallpaper(const UUID& contextID, bool silent) { wallpapers_->captureWallpaper(contextID, silent); }
    void setWallpaper(const UUID& contextID, const std::string& screenKey, const std::optional<URL>& url) {
        wallpapers_->setWallpaper(contextID, screenKey, url);
    }

    // ---- The Dock (DockPhase) -------------------------------------------------------------------------------
    void captureDock(const UUID& contextID, bool silent) { dock_->captureDock(contextID, silent); }
    void applyDockSettings(const UUID& contextID) { dock_->applyDockSettings(contextID); }
    void editPinnedApps(const UUID& contextID, const std::function<void(std::vector<plist::Dictionary>&)>& edit) {
        dock_->editPinnedApps(contextID, edit);
    }

    // ---- Drift (DriftMonitor) -------------------------------------------------------------------------------
    void checkForDrift() { drift_->checkForDrift(); }
    void dismissDrift() { drift_->dismissDrift(); }
    void updateActiveContextFromCurrentSetup() { drift_->updateActiveContextFromCurrentSetup(); }

    // ---- Desktop items and the hidden storage folder (DesktopFilesPhase) -------------------------------------
    std::vector<std::filesystem::path> desktopItemURLs() { return desktopFiles_->desktopItemURLs(); }
    void setKeptDesktopFiles(const UUID& contextID, const std::vector<std::filesystem::path>& items) {
        desktopFiles_->setKeptDesktopFiles(contextID, items);
    }
    void removeKeptDesktopFiles(const UUID& contextID, const std::vector<std::filesystem::path>& items) {
        desktopFiles_->removeKeptDesktopFiles(contextID, items);
    }
    void keepDesktopFile(const UUID& contextID, const std::filesystem::path& item) {
        desktopFiles_->keepDesktopFile(contextID, item);
    }
    void hideDesktopFile(const UUID& contextID, const std::filesystem::path& item) {
        desktopFiles_->hideDesktopFile(contextID, item);
    }
    void restoreAllHiddenFiles() { desktopFiles_->restoreAllHiddenFiles(); }
    void revealHiddenStorage() { desktopFiles_->revealHiddenStorage(); }

    // ---- Rule editing (RuleEditor) --------------------------------------------------------------------------
    void addAutomationRule(const UUID& contextID, TriggerType kind) { rules_->addAutomationRule(contextID, kind); }
    void removeAutomationRule(const UUID& contextID, const UUID& ruleID) {
        rules_->removeAutomationRule(contextID, ruleID);
    }
    void addPredicate(const UUID& contextID, const UUID& ruleID, TriggerType kind) {
        rules_->addPredicate(contextID, ruleID, kind);
    }
    void removePredicate(const UUID& contextID, const UUID& ruleID, const UUID& predicateID) {
        rules_->removePredicate(contextID, ruleID, predicateID);
    }
    void setPredicateTime(const UUID& contextID, const UUID& ruleID, const UUID& predicateID, std::string time) {
        rules_->setPredicateTime(contextID, ruleID, predicateID, std::move(time));
    }
    void setPredicateDays(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                          std::set<std::int64_t> days) {
        rules_->setPredicateDays(contextID, ruleID, predicateID, std::move(days));
    }
    void setPredicateSSID(const UUID& contextID, const UUID& ruleID, const UUID& predicateID, std::string ssid) {
        rules_->setPredicateSSID(contextID, ruleID, predicateID, std::move(ssid));
    }

    // ---- Hot-key slots and the triggers ---------------------------------------------------------------------
    // Gives the contexts without a slot a free one (saving when any was given) and registers every slot's key.
    void rebuildHotkeys();
    // Gives the contexts without a slot a free one and saves when any was given.
    void assignHotkeySlots();
    std::optional<std::string> hotkeyLabel(const UUID& contextID) const;
    // Hands the contexts to the running time and Wi-Fi triggers; stopped triggers get them when they start.
    void refreshTriggerContexts();
    // The menu bar's text of the next timed switch; none while automations are off or nothing is scheduled.
    std::optional<std::string> nextScheduledSwitchText();

private:
    explicit ContextManager(Host& host);
    // The part of construction that hands out weak references to the manager.
    void start();
    // On a background queue: reads the stored data and hands it to the main queue.
    void loadStoredData();
    void applyLoadedData(AppData data);
    void appendLogEntry(LogEntry entry);
    // What a save came to: publishes it, tells the user when saving starts failing, and keeps trying while it
    // fails. `atTermination`: the save at the end of the program, which has no later attempt.
    void noteSaveOutcome(const std::optional<std::string>& failure, bool atTermination);
    // The save at the end of the program failed: says so on standard error, in the log and in a notification
    // before the process ends.
    void reportChangesLostAtTermination(const std::string& reason);
    // The save at the end of a program ended by a signal succeeded: says where on standard error.
    void reportSavedAtTermination();
    // Whether the data file holds the store as it is now (the contexts, the active context and the switch under
    // way; not when or where it was saved): a save that fails then loses nothing. Reads the whole file.
    bool dataFileHoldsTheStore() const;
    // The reactions of the three settings.
    void automationsEnabledChanged(bool enabled);
    void confirmAutomationSwitchesChanged(bool confirm);
    void iCloudBackupEnabledChanged(bool enabled);
    // Publishes the backup's status line when it reads otherwise than before.
    void refreshICloudBackupStatus();
    // Starts the time, Wi-Fi and Focus triggers with the current contexts; stops them.
    void startTriggers();
    void stopTriggers();
    void requestNotificationAuthorization();
    // A closure that holds the manager weakly and asks for a switch of that kind (force false).
    std::function<void(const UUID&)> triggerSwitchAction(SwitchTrigger trigger);

    // The store's side of the parts' narrow view.
    std::optional<UUID> activeID() const override { return activeContextID_.get(); }
    void setActiveContextID(const std::optional<UUID>& id) override { activeContextID_ = id; }
    bool confirmsAutomationSwitches() const override { return confirmAutomationSwitches.get(); }
    void recordSwitch(std::optional<UnfinishedSwitch> running, SaveEnded ended) override;
    void dropSwitchRecord() override { unfinishedSwitch_.reset(); }
    // `ended`, when given, runs on the main queue once the save has ended, written or not (at once after a
    // synchronous one; also when nothing is written before the load).
    void performSave(bool synchronous, SaveEnded ended);
    std::weak_ptr<ContextStore> weakStore() override { return weak_from_this(); }

    // The backup state last handed to the persistence manager.
    bool persistedCloudBackupEffective_ = false;
    // The four subscriptions of start-up.
    std::vector<Subscription> cancellables_;
    // Forwarding of every published property to objectWillChange.
    std::vector<Subscription> willChangeForwarding_;
    // The switch under way, as every save writes it; none once it has finished.
    std::optional<UnfinishedSwitch> unfinishedSwitch_;
    std::optional<TimerHandle> saveDebounceTimer_;
    std::optional<TimerHandle> saveRetryTimer_;
};

}  // namespace nookery

template <>
struct std::hash<nookery::ContextManager::LogEntry> {
    std::size_t operator()(const nookery::ContextManager::LogEntry& entry) const noexcept {
        std::size_t seed = 0;
        nookery::hashCombine(seed, entry.id);
        nookery::hashCombine(seed, entry.timestamp.timeIntervalSinceReferenceDate());
        nookery::hashCombine(seed, entry.message);
        return seed;
    }
};
