#pragma once

#include "automation/FocusModeTriggerManager.h"
#include "automation/HotKeyManager.h"
#include "automation/LocationPermissionCoordinator.h"
#include "automation/RuleEvaluator.h"
#include "automation/TimeTriggerManager.h"
#include "automation/WiFiTriggerManager.h"
#include "engine/DesktopWorkQueue.h"
#include "model/AppData.h"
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

#include <array>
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

// The phase of a running switch; no phase while idle.
enum class SwitchPhase { wallpapers, dock, restartingDock, files, quitApps, launchApps, complete };

// "wallpapers", "dock", "restartingDock", "files", "quitApps", "launchApps", "complete".
std::string_view rawValue(SwitchPhase phase);
// Every phase, in declaration order.
inline constexpr std::array<SwitchPhase, 7> kAllSwitchPhases = {
    SwitchPhase::wallpapers, SwitchPhase::dock,       SwitchPhase::restartingDock, SwitchPhase::files,
    SwitchPhase::quitApps,   SwitchPhase::launchApps, SwitchPhase::complete};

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

private:
    Published<T> value_;
    Reaction reaction_;
};

// The application's one shared model object: every context, the active and the selected context, the
// switching log, the state of a running switch, the drift state and the three user settings. It owns the
// storage of the data and performs every switch.
//
// Threads: the object belongs to the main thread; every operation runs there unless its comment says
// otherwise (`addLog` and `switchToContext` may be called from any thread). Closures handed to timers,
// subscriptions and other objects hold it weakly, so it is always owned through a shared pointer (`create`).
//
// Published state: assigning a property first tells its observers and `objectWillChange`, then stores the
// value; an equal value notifies too.
class ContextManager : public std::enable_shared_from_this<ContextManager> {
public:
    // Why a switch happens.
    enum class SwitchTrigger { manual, time, wifi, focusMode, hotkey, compound };
    // "Manual", "Time Schedule", "Wi-Fi Network", "Focus Mode", "Hotkey", "Automation Rule".
    static std::string_view displayName(SwitchTrigger trigger);

    // One line of the switching log. In memory only.
    struct LogEntry {
        UUID id;
        Date timestamp;  // the moment addLog was called
        std::string message;

        friend bool operator==(const LogEntry&, const LogEntry&) = default;
    };

    // The most entries the switching log keeps; the oldest go first.
    static constexpr std::size_t kLogCapacity = 500;
    // The save debounce: a burst of save requests gives one save this long after the last one.
    static constexpr double kSaveDebounceSeconds = 0.75;

    // Builds the manager and starts it: reads the settings, starts loading the stored data on a background
    // queue and subscribes to the host's events. Call on the main thread. The last owner's release tears the
    // manager down on the main thread.
    static std::shared_ptr<ContextManager> create(Host& host);
    ~ContextManager();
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
    const Published<std::optional<std::string>>& lastSwitchNotification = lastSwitchNotification_;
    const Published<bool>& dockCaptureSuccess = dockCaptureSuccess_;
    const Published<bool>& wallpaperCaptureSuccess = wallpaperCaptureSuccess_;
    const Published<std::vector<std::string>>& connectedScreens = connectedScreens_;
    const Published<bool>& hasDrift = hasDrift_;
    const Published<bool>& driftBannerDismissed = driftBannerDismissed_;
    const Published<std::optional<DriftReport>>& driftReport = driftReport_;
    const Published<std::optional<SwitchPhase>>& switchProgress = switchProgress_;
    const Published<std::vector<std::string>>& lastSwitchIssues = lastSwitchIssues_;
    const Published<bool>& isLoaded = isLoaded_;

    // ---- Settings (user defaults "icloudSync.enabled", "automationsEnabled", "confirmAutomationSwitches") ----
    PublishedSetting<bool> iCloudBackupEnabled;
    PublishedSetting<bool> automationsEnabled;
    PublishedSetting<bool> confirmAutomationSwitches;

    PersistenceManager& persistenceManager() { return *persistenceManager_; }
    const Logger& logger() const { return logger_; }
    Host& host() { return host_; }

    // ---- State, settings and start-up ----------------------------------------------------------------------
    // Asks for the contexts and the active id to be written 0.75 s after the last such request. Dropped
    // (with an info line) until the stored data has been applied.
    void saveContexts();
    // The one-line status of the backup setting.
    std::string iCloudBackupStatusText() const;
    // Starts the time, Wi-Fi and Focus triggers with the current contexts.
    void startTriggers();

    // ---- Loading, saving and the switching log -------------------------------------------------------------
    void loadContexts();
    // On a background queue: reads the stored data and hands it to the main queue.
    void loadStoredData();
    void applyLoadedData(const AppData& data);
    // Writes the contexts and the active id now: through the persistence manager's queue, or, when
    // `synchronous`, waiting until the file is written. Nothing is written before the load has been applied.
    void performSave(bool synchronous);
    // Any thread: adds a line to the switching log on a later turn of the main queue, and to the system log.
    void addLog(std::string message);
    void appendLogEntry(LogEntry entry);
    // Empties the switching log (the log window's Clear).
    void clearLog();

    // ---- Context lookup, creation, update and deletion -----------------------------------------------------
    // A copy of the context with that id; none without an id or without such a context.
    std::optional<ContextProfile> context(const std::optional<UUID>& withID) const;
    // Adds a context made from the current set-up ("New Context N" without a name) and selects it. Does
    // nothing (with an info line) until the stored data has been applied, so that it cannot be lost.
    void createContext(std::optional<std::string> name, std::string icon);
    // Replaces the context with that id by `profile`, whole. Saves nothing.
    void updateContext(const std::optional<ContextProfile>& profile, const std::optional<UUID>& withID);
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

    // ---- Switch engine --------------------------------------------------------------------------------------
    // The problems met by one switch, shared by its steps for as long as it runs.
    struct SwitchIssues {
        std::vector<std::string> texts;
    };
    // Any thread.
    void switchToContext(const UUID& id, SwitchTrigger trigger, bool force = false);
    void sendSwitchNotification(const std::string& name, SwitchTrigger trigger);
    // The background half of a switch: the Dock phases, then the file phase in the place the switch reserved
    // when it started (which also names the owner of the items it hides), then the app phases and the finish
    // on the main queue. Holds the manager until the finish has run.
    struct DesktopFilePhase;
    void runSwitchPhasesInBackground(ContextProfile context, std::shared_ptr<SwitchIssues> issues,
                                     DesktopFilePhase filePhase);
    void setSwitchProgress(std::optional<SwitchPhase> phase);
    void finishSwitch(const ContextProfile& context, std::shared_ptr<SwitchIssues> issues);
    void clearDriftState();

    // ---- Quitting and launching apps on a switch ------------------------------------------------------------
    void quitDisabledApps(const ContextProfile& context);
    void launchContextApps(const ContextProfile& context);

    // ---- Displays and wallpapers ----------------------------------------------------------------------------
    void refreshConnectedScreens();
    void handleScreenParametersChange();
    void captureWallpaper(const UUID& contextID, bool silent);
    void setWallpaper(const UUID& contextID, const std::string& screenKey, const std::optional<URL>& url);
    void applyWallpaperNow(const URL& url, const std::string& screenKey);
    void forgetDisconnectedWallpapers(const UUID& contextID);
    // The wallpaper phase of a switch (main thread): sets each connected display's stored picture and adds the
    // phase's issue texts to `issues`, in display order.
    void applyWallpaperPhase(const ContextProfile& context, SwitchIssues& issues);

    // ---- Dock preferences, capture and restart --------------------------------------------------------------
    void captureDock(const UUID& contextID, bool silent);
    // Off the main thread; returns the issue texts (none or one).
    std::vector<std::string> applyDockConfig(const DockConfig& config);
    // Off the main thread; blocks until the restart command exits. An issue text when it cannot be started.
    std::optional<std::string> restartDock();
    void applyDockSettings(const UUID& contextID);
    void editPinnedApps(const UUID& contextID, const std::function<void(std::vector<plist::Dictionary>&)>& edit);

    // ---- Drift detection ------------------------------------------------------------------------------------
    void checkForDrift();
    std::vector<DriftChange> wallpaperDrift(const ContextProfile& context);
    std::vector<DriftChange> dockDrift(const ContextProfile& context);
    void dismissDrift();
    void updateActiveContextFromCurrentSetup();

    // ---- Desktop item visibility and the hidden storage folder ----------------------------------------------
    // Every item on the Desktop and every item in the hidden storage folder, each name once, sorted by name,
    // as locations on the Desktop.
    std::vector<std::filesystem::path> desktopItemURLs();
    void setKeptDesktopFiles(const UUID& contextID, const std::vector<std::filesystem::path>& items);
    void removeKeptDesktopFiles(const UUID& contextID, const std::vector<std::filesystem::path>& items);
    void keepDesktopFile(const UUID& contextID, const std::filesystem::path& item);
    void hideDesktopFile(const UUID& contextID, const std::filesystem::path& item);
    void applyDesktopFilesNow(const ContextProfile& context);
    void restoreAllHiddenFiles();
    // The storage folder of a context (or "_unassigned" without one) inside the Desktop folder; creates nothing.
    static std::filesystem::path hiddenStorageFolder(const std::filesystem::path& desktop,
                                                     const std::optional<UUID>& contextID);
    // Moves every item of a storage folder back to the Desktop; the texts of the problems met, in order.
    // Any thread; reaches the manager only through `manager` (log lines), and only while it exists.
    static std::vector<std::string> restoreFolderToDesktop(const std::filesystem::path& folder,
                                                           const std::filesystem::path& desktop,
                                                           std::weak_ptr<ContextManager> manager);
    // Off the main thread: applies a keep list to the Desktop; the issue texts.
    std::vector<std::string> applyDesktopFiles(const std::set<std::string>& keep, const UUID& targetID,
                                               const std::optional<UUID>& ownerID,
                                               const std::filesystem::path& desktop);
    void revealHiddenStorage();
    // After a context is deleted: on the Desktop queue, moves the items of its storage folder back to the
    // Desktop and writes each problem to the switching log while the manager exists.
    void restoreHiddenItemsOfDeletedContext(const UUID& contextID);
    // The file phase of a switch. When the switch starts (main thread) it keeps its place among the Desktop
    // work with `reserveDesktopFilePhase`, which also settles who owns the items it will hide: the context that
    // was active, while it still exists, else nobody ("_unassigned"). The worker then runs the phase with
    // `runDesktopFilePhase` (any thread): in that place the context's keep list is applied, each problem is
    // written to the switching log (without a Desktop folder: "Couldn't locate the Desktop folder — file phase
    // skipped."), and `done` receives the problems, on the Desktop queue. A phase never run gives its place up
    // when the last copy of it goes away.
    struct DesktopFilePhase {
        DesktopWorkQueue::Slot slot;
        std::optional<UUID> ownerID;
    };
    DesktopFilePhase reserveDesktopFilePhase(const std::optional<UUID>& previousActiveID);
    void runDesktopFilePhase(const DesktopFilePhase& phase, const ContextProfile& context,
                             std::function<void(std::vector<std::string>)> done);
    // The one serial queue of every move between the Desktop and the hidden storage folder, in request order.
    DesktopWorkQueue& desktopWorkQueue() { return *desktopWork_; }

    // ---- Rule editing ---------------------------------------------------------------------------------------
    void addAutomationRule(const UUID& contextID, TriggerType kind);
    void removeAutomationRule(const UUID& contextID, const UUID& ruleID);
    void addPredicate(const UUID& contextID, const UUID& ruleID, TriggerType kind);
    void removePredicate(const UUID& contextID, const UUID& ruleID, const UUID& predicateID);
    void updatePredicate(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                         const std::function<void(Predicate&)>& change);
    // A time condition's time text, stored unchanged; a Wi-Fi condition is left as it is.
    void setPredicateTime(const UUID& contextID, const UUID& ruleID, const UUID& predicateID, std::string time);
    // A time condition's weekdays: the full week {1..7} is stored as no set (every day), any other set as given,
    // the empty set included. A Wi-Fi condition is left as it is.
    void setPredicateDays(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                          std::set<std::int64_t> days);
    // A Wi-Fi condition's network name, stored unchanged (the empty text included); a time condition is left.
    void setPredicateSSID(const UUID& contextID, const UUID& ruleID, const UUID& predicateID, std::string ssid);
    std::optional<Predicate> makePredicate(TriggerType kind);
    std::optional<std::string> currentSSID();

    // ---- Hot-key slots and trigger refresh ------------------------------------------------------------------
    void rebuildHotkeys();
    void assignHotkeySlots();
    std::optional<std::string> hotkeyLabel(const UUID& contextID) const;
    void refreshTriggerContexts();
    // A closure that holds the manager weakly and asks for a switch of that kind (force false).
    std::function<void(const UUID&)> triggerSwitchAction(SwitchTrigger trigger);

    // ---- Next scheduled switch text -------------------------------------------------------------------------
    std::optional<std::string> nextScheduledSwitchText();

    // ---- Automation triggers --------------------------------------------------------------------------------
    // The rule evaluator shared by the time and Wi-Fi triggers, built on first use and then kept.
    RuleEvaluator& ruleEvaluator();
    LocationPermissionCoordinator& locationCoordinator() { return *locationCoordinator_; }
    HotKeyManager& hotKeyManager() { return *hotKeyManager_; }
    TimeTriggerManager& timeTriggerManager() { return *timeTriggerManager_; }
    WiFiTriggerManager& wifiTriggerManager() { return *wifiTriggerManager_; }
    FocusModeTriggerManager& focusModeTriggerManager() { return *focusModeTriggerManager_; }

private:
    // The published state, behind the read-only references above.
    Published<std::vector<ContextProfile>> contexts_;
    Published<std::optional<UUID>> activeContextID_;
    Published<std::optional<UUID>> selectedContextID_;
    Published<std::vector<LogEntry>> logEntries_;
    Published<std::optional<std::string>> lastSwitchNotification_;
    Published<bool> dockCaptureSuccess_{false};
    Published<bool> wallpaperCaptureSuccess_{false};
    Published<std::vector<std::string>> connectedScreens_;
    Published<bool> hasDrift_{false};
    Published<bool> driftBannerDismissed_{false};
    Published<std::optional<DriftReport>> driftReport_;
    Published<std::optional<SwitchPhase>> switchProgress_;
    Published<std::vector<std::string>> lastSwitchIssues_;
    Published<bool> isLoaded_{false};

    explicit ContextManager(Host& host);
    // The part of construction that hands out weak references to the manager.
    void start();
    // The reactions of the three settings.
    void automationsEnabledChanged(bool enabled);
    void confirmAutomationSwitchesChanged(bool confirm);
    void iCloudBackupEnabledChanged(bool enabled);
    // Stops the time, Wi-Fi and Focus triggers, in that order.
    void stopTriggers();
    void requestNotificationAuthorization();

    Host& host_;
    Logger logger_;
    std::unique_ptr<PersistenceManager> persistenceManager_;
    // The automation collaborators, built with the manager in this order, after the persistence manager.
    std::unique_ptr<LocationPermissionCoordinator> locationCoordinator_ =
        std::make_unique<LocationPermissionCoordinator>(host_);
    std::shared_ptr<HotKeyManager> hotKeyManager_ = HotKeyManager::shared(host_);
    std::unique_ptr<TimeTriggerManager> timeTriggerManager_ = std::make_unique<TimeTriggerManager>(host_);
    std::unique_ptr<WiFiTriggerManager> wifiTriggerManager_ = std::make_unique<WiFiTriggerManager>(host_);
    std::unique_ptr<FocusModeTriggerManager> focusModeTriggerManager_ = std::make_unique<FocusModeTriggerManager>(host_);
    // Built on first use (ruleEvaluator()); the triggers hold it weakly.
    std::shared_ptr<RuleEvaluator> ruleEvaluator_;

    std::optional<std::size_t> lastDismissedDriftHash_;
    // The backup state last handed to the persistence manager.
    bool persistedCloudBackupEffective_ = false;
    // The four subscriptions of start-up.
    std::vector<Subscription> cancellables_;
    // Forwarding of every published property to objectWillChange.
    std::vector<Subscription> willChangeForwarding_;
    std::optional<TimerHandle> saveDebounceTimer_;
    bool isSwitching_ = false;
    std::optional<std::pair<UUID, SwitchTrigger>> pendingSwitch_;
    // Counts the switches started; the delayed clearing of a finished switch's progress and "Switched to" text
    // happens only while no newer switch has started.
    std::uint64_t switchGeneration_ = 0;
    static std::unique_ptr<DesktopWorkQueue> makeDesktopWorkQueue(Host& host);
    std::unique_ptr<DesktopWorkQueue> desktopWork_ = makeDesktopWorkQueue(host_);
    // The one serial queue of all Dock work (capture, apply, a switch's Dock phases), in request order: the
    // Dock's preferences are read and written key by key, so two of them at once could leave a mixed layout.
    static std::shared_ptr<Queue> makeDockQueue(Host& host);
    std::shared_ptr<Queue> dockQueue_ = makeDockQueue(host_);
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
