#include "engine/ContextManager.h"

#include "model/JSONCoding.h"
#include "model/PersistenceManager.h"
#include "foundation/FileSystem.h"
#include "platform/ApplicationEvents.h"
#include "foundation/Clock.h"
#include "platform/CloudContainer.h"
#include "platform/Host.h"
#include "foundation/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace nookery {

namespace {

constexpr const char* kAutomationsEnabledKey = "automationsEnabled";
constexpr const char* kConfirmAutomationSwitchesKey = "confirmAutomationSwitches";
constexpr const char* kICloudSyncEnabledKey = "icloudSync.enabled";

// A setting read with the user defaults' Boolean reading; true when the key holds nothing.
bool readBoolSetting(UserDefaults& defaults, const char* key) {
    if (!defaults.object(key)) return true;
    return defaults.boolForKey(key);
}

// The backup setting: true when absent and when it holds something that is not a Boolean.
bool readICloudSyncSetting(UserDefaults& defaults) {
    if (!defaults.object(kICloudSyncEnabledKey)) return true;
    if (!defaults.isBoolean(kICloudSyncEnabledKey)) return true;
    return defaults.boolForKey(kICloudSyncEnabledKey);
}

}  // namespace

// ---- Construction and tear-down ----------------------------------------------------------------------------

std::shared_ptr<ContextManager> ContextManager::create(Host& host) {
    // The last release may happen on a background queue (a queued block that held the manager); the
    // tear-down then moves to the main thread, which owns the manager's state. The executor is held weakly:
    // its queued blocks may hold the manager, and a strong hold here would keep both alive for ever.
    std::weak_ptr<Executor> weakExecutor = host.executor;
    std::shared_ptr<ContextManager> manager(new ContextManager(host), [weakExecutor](ContextManager* object) {
        auto executor = weakExecutor.lock();
        if (!executor || executor->main().isCurrent()) {
            delete object;
            return;
        }
        // The block owns the manager: it goes when the block has run, or when a queue that is shutting
        // down drops the block, so it is never leaked.
        struct Owner {
            ContextManager* object = nullptr;
            ~Owner() { delete object; }
        };
        auto owner = std::make_shared<Owner>();
        owner->object = object;
        executor->main().post([owner] {});
    });
    manager->start();
    return manager;
}

ContextManager::ContextManager(Host& host)
    : host_(host),
      logger_(kEngineLogCategory),
      persistenceManager_(std::make_unique<PersistenceManager>(host)),
      locationCoordinator_(std::make_unique<LocationPermissionCoordinator>(host)),
      hotkeys_(std::make_unique<HotKeySlots>(host)),
      // Asked for an action only from the manager's own operations, while it exists.
      triggers_(std::make_unique<AutomationTriggers>(host, [this](SwitchTrigger t) { return triggerSwitchAction(t); })),
      wallpapers_(std::make_unique<WallpaperPhase>(host, *this)),
      dock_(std::make_unique<DockPhase>(host, *this)),
      desktopFiles_(std::make_unique<DesktopFilesPhase>(host, *this)),
      apps_(std::make_unique<AppsPhase>(host, *this)),
      drift_(std::make_unique<DriftMonitor>(host, *this, *wallpapers_, *dock_)),
      switchEngine_(std::make_unique<SwitchEngine>(host, *this, *wallpapers_, *dock_, *desktopFiles_, *apps_, *drift_)),
      rules_(std::make_unique<RuleEditor>(host, *this, *locationCoordinator_, [this] { refreshTriggerContexts(); })),
      iCloudBackupEnabled(readICloudSyncSetting(*host.userDefaults),
                          [this](const bool& on) { iCloudBackupEnabledChanged(on); }),
      automationsEnabled(readBoolSetting(*host.userDefaults, kAutomationsEnabledKey),
                         [this](const bool& on) { automationsEnabledChanged(on); }),
      confirmAutomationSwitches(readBoolSetting(*host.userDefaults, kConfirmAutomationSwitchesKey),
                                [this](const bool& on) { confirmAutomationSwitchesChanged(on); }) {
    // Observers of the whole object hear of a change before the observers of the single property.
    auto forward = [this](auto& property) {
        willChangeForwarding_.push_back(property.subscribeToChanges([this] { objectWillChange.send(); }));
    };
    forward(contexts);
    forward(activeContextID);
    forward(selectedContextID);
    forward(logEntries);
    forward(lastSwitchNotification);
    forward(dockCaptureSuccess);
    forward(wallpaperCaptureSuccess);
    forward(dockCaptureFoundNothing);
    forward(dockCaptureRefused);
    forward(wallpaperCaptureFoundNothing);
    forward(connectedScreens);
    forward(hasDrift);
    forward(driftBannerDismissed);
    forward(driftReport);
    forward(switchProgress);
    forward(lastSwitchIssues);
    forward(stepsNotTaken);
    forward(isLoaded);
    forward(saveFailure);
    forward(iCloudBackupStatus);
    forward(iCloudBackupEnabled);
    forward(automationsEnabled);
    forward(confirmAutomationSwitches);

    persistedCloudBackupEffective_ = iCloudBackupEnabled.get();
    persistenceManager_->setCloudBackupEnabled(iCloudBackupEnabled.get());
    refreshICloudBackupStatus();
}

void ContextManager::start() {
    loadContexts();
    wallpapers_->refreshConnectedScreens();

    std::weak_ptr<ContextManager> weak = weak_from_this();
    RunLoop& main = host_.executor->main();
    // The receipt tells the persistence manager whether the backup was taken over; until it comes back, this
    // machine's backup is not written over.
    cancellables_.push_back(persistenceManager_->backupBecameAvailable.subscribeOn(
        main, [weak](const AppData& data, const BackupHandOff& receipt) {
            if (auto self = weak.lock())
                if (self->restoreFromCloudBackupIfEmpty(data)) receipt.markAdopted();
        }));
    // The backup's status line follows the account and whether this machine's backups go on.
    cancellables_.push_back(persistenceManager_->backupStopChanged.subscribeOn(
        main, [weak](const std::optional<BackupStop>& stop) {
            if (auto self = weak.lock()) {
                self->iCloudBackupStop_ = stop;
                self->refreshICloudBackupStatus();
            }
        }));
    cancellables_.push_back(host_.cloudContainer->ubiquityIdentityDidChange.subscribeOn(main, [weak] {
        if (auto self = weak.lock()) self->refreshICloudBackupStatus();
    }));
    cancellables_.push_back(host_.applicationEvents->didChangeScreenParameters.subscribeOn(main, [weak] {
        if (auto self = weak.lock()) self->wallpapers_->handleScreenParametersChange();
    }));
    cancellables_.push_back(host_.applicationEvents->didBecomeActive.subscribeOn(main, [weak] {
        if (auto self = weak.lock()) self->drift_->checkForDrift();
    }));
    requestNotificationAuthorization();
    // Handled where it is sent, so that the file is written before the process ends.
    cancellables_.push_back(host_.applicationEvents->willTerminate.subscribe([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->performSave(true);
        // A save that fails when nothing changed since the last one (a switch that stopped before changing
        // anything puts everything back) loses nothing, and says so only when a signal ended the program.
        const auto& failure = self->saveFailure.get();
        if (failure && !self->dataFileHoldsTheStore()) self->reportChangesLostAtTermination(*failure);
        else if (self->isLoaded.get() && self->host_.applicationEvents->terminatingSignal != 0)
            self->reportSavedAtTermination();
    }));
}

ContextManager::~ContextManager() = default;

void ContextManager::requestNotificationAuthorization() {
    NotificationAuthorizationOptions options;
    options.alert = true;
    options.sound = true;
    // The answer may come on any thread; it only writes to the system log.
    host_.userNotificationCenter->requestAuthorization(
        options, [logger = logger_](Result<bool> granted) {
            if (!granted) logger.error("Notification permission error: %{public}s", granted.error().message);
            else logger.info("Notification permission granted: %{bool}d", *granted);
        });
}

// ---- Settings ----------------------------------------------------------------------------------------------

void ContextManager::automationsEnabledChanged(bool enabled) {
    host_.userDefaults->setBool(enabled, kAutomationsEnabledKey);
    if (enabled) startTriggers();
    else stopTriggers();
}

void ContextManager::confirmAutomationSwitchesChanged(bool confirm) {
    host_.userDefaults->setBool(confirm, kConfirmAutomationSwitchesKey);
}

void ContextManager::iCloudBackupEnabledChanged(bool enabled) {
    host_.userDefaults->setBool(enabled, kICloudSyncEnabledKey);
    const bool wasEnabled = std::exchange(persistedCloudBackupEffective_, enabled);
    persistenceManager_->setCloudBackupEnabled(enabled);
    refreshICloudBackupStatus();
    if (enabled && !wasEnabled) saveContexts();
}

void ContextManager::refreshICloudBackupStatus() {
    std::string text = iCloudBackupStatusText();
    if (text != iCloudBackupStatus_.get()) iCloudBackupStatus_ = std::move(text);
}

std::string ContextManager::iCloudBackupStatusText() const {
    if (!iCloudBackupEnabled.get()) return "Off — this Mac only";
    if (!host_.cloudContainer->ubiquityIdentityToken()) return "iCloud unavailable — local only";
    // Saves are held, not written: the line says so, why, and what lets them go on.
    if (iCloudBackupStop_) {
        const std::string& file = persistenceManager_->backupFilename;
        switch (*iCloudBackupStop_) {
            case BackupStop::unreadable:
                return "Backups stopped — this Mac's backup in iCloud can't be read. Repair or remove " + file +
                       " to resume.";
            case BackupStop::symbolicLink:
                return "Backups stopped — this Mac's backup in iCloud is a link, not a file. Remove " + file +
                       " to resume.";
            case BackupStop::notAFile:
                return "Backups stopped — this Mac's backup in iCloud is not a file. Remove " + file + " to resume.";
        }
    }
    return "Backing up to iCloud";
}

// ---- Saving ------------------------------------------------------------------------------------------------

void ContextManager::saveContexts() {
    assertOnMainQueue(*host_.executor);
    if (!isLoaded.get()) {
        logger_.info("saveContexts() ignored — load not complete yet");
        return;
    }
    if (saveDebounceTimer_) saveDebounceTimer_->cancel();
    std::weak_ptr<ContextManager> weak = weak_from_this();
    saveDebounceTimer_ = host_.executor->main().scheduleOnce(kSaveDebounceSeconds, [weak] {
        if (auto self = weak.lock()) self->performSave(false);
    });
}

void ContextManager::performSave(bool synchronous) { performSave(synchronous, {}); }

void ContextManager::performSave(bool synchronous, SaveEnded ended) {
    if (saveDebounceTimer_) saveDebounceTimer_->cancel();
    saveDebounceTimer_.reset();
    if (saveRetryTimer_) saveRetryTimer_->cancel();
    saveRetryTimer_.reset();
    // A file that has not been read yet is never replaced by an empty list.
    if (!isLoaded.get()) {
        if (ended) host_.executor->main().post([ended = std::move(ended)] { ended(std::nullopt); });
        return;
    }
    AppData data;
    data.contexts = contexts.get();
    data.activeContextID = activeContextID.get();
    data.unfinishedSwitch = unfinishedSwitch_;
    // Why the changes are not on disk, in the words the views use.
    auto problem = [](const std::optional<std::string>& failure) -> std::optional<std::string> {
        if (!failure) return std::nullopt;
        return saveFailureText(*failure);
    };
    if (synchronous) {
        const auto failure = persistenceManager_->saveSync(std::move(data));
        noteSaveOutcome(failure, true);
        if (ended) ended(problem(failure));
        return;
    }
    std::weak_ptr<ContextManager> weak = weak_from_this();
    persistenceManager_->save(std::move(data), [weak, executor = host_.executor, ended = std::move(ended),
                                                problem](std::optional<std::string> failure) {
        executor->main().post([weak, failure = std::move(failure), ended, problem] {
            auto self = weak.lock();
            if (!self) return;
            self->noteSaveOutcome(failure, false);
            if (ended) ended(problem(failure));
        });
    });
}

void ContextManager::recordSwitch(std::optional<UnfinishedSwitch> running, SaveEnded ended) {
    assertOnMainQueue(*host_.executor);
    unfinishedSwitch_ = std::move(running);
    performSave(false, std::move(ended));
}

std::string ContextManager::saveFailureText(const std::string& reason) {
    return "Changes not saved: " + reason;
}

void ContextManager::noteSaveOutcome(const std::optional<std::string>& failure, bool atTermination) {
    const bool wasFailing = saveFailure.get().has_value();
    if (saveFailure.get() != failure) saveFailure_ = failure;
    if (!failure) {
        if (saveRetryTimer_) saveRetryTimer_->cancel();
        saveRetryTimer_.reset();
        if (wasFailing) addLog("Changes saved again after an earlier failure");
        return;
    }
    if (atTermination) return;
    if (!wasFailing) {
        addLog(saveFailureText(*failure));
        NotificationRequest request{"com.nookery.save-failed",
                                    {"Changes not saved",
                                     *failure + "\nNookery tries again with the next change and every " +
                                         std::to_string(int(kSaveRetrySeconds)) + " seconds.",
                                     true}};
        host_.userNotificationCenter->add(std::move(request), [logger = logger_](Result<void> added) {
            if (!added) logger.error("Couldn't post the notification: %{public}s", added.error().message);
        });
    }
    // A change asked for a save meanwhile: that save is the next attempt.
    if (saveDebounceTimer_) return;
    std::weak_ptr<ContextManager> weak = weak_from_this();
    saveRetryTimer_ = host_.executor->main().scheduleOnce(kSaveRetrySeconds, [weak] {
        if (auto self = weak.lock()) self->performSave(false);
    });
}

void ContextManager::reportSavedAtTermination() {
    // Whoever ended the program with a signal (Ctrl-C in its terminal) learns that nothing was lost; an ordinary
    // quit says nothing.
    const auto file = persistenceManager_->dataFileURL();
    std::fprintf(stderr, "nookery: the data was saved in %s\n", file ? file->c_str() : "the data file");
    std::fflush(stderr);
}

bool ContextManager::dataFileHoldsTheStore() const {
    const auto file = persistenceManager_->dataFileURL();
    if (!file) return false;
    auto bytes = fs::readFile(*file);
    if (!bytes) return false;
    auto stored = persistenceManager_->decodeAppData(bytes.value());
    if (!stored) return false;
    stored->deviceName.reset();
    stored->savedAt.reset();
    AppData current;
    current.contexts = contexts.get();
    current.activeContextID = activeContextID.get();
    current.unfinishedSwitch = unfinishedSwitch_;
    try {
        return encodeAppData(*stored, InvalidText::replace) == encodeAppData(current, InvalidText::replace);
    } catch (const EncodingError&) {
        return false;
    }
}

void ContextManager::reportChangesLostAtTermination(const std::string& reason) {
    const std::string text = "Changes made since the last successful save are lost: " + reason;
    std::fprintf(stderr, "nookery: %s\n", text.c_str());
    std::fflush(stderr);
    logger_.error("Save at quit failed: %{public}s", reason);
    NotificationRequest request{"com.nookery.save-failed-at-quit", {"Changes not saved", text, true}};
    if (auto posted = host_.userNotificationCenter->addBeforeExit(std::move(request), 2.0); !posted)
        logger_.error("Couldn't post the notification: %{public}s", posted.error().message);
}

// ---- Loading -----------------------------------------------------------------------------------------------

void ContextManager::loadContexts() {
    auto self = shared_from_this();
    host_.executor->global().post([self] { self->loadStoredData(); });
}

void ContextManager::loadStoredData() {
    AppData data = persistenceManager_->load();
    logger_.info("Loaded %ld contexts from storage", data.contexts.size());
    // Reading a large file freed its temporaries into this worker thread's malloc arena, which would keep them
    // for the life of the process: hand the free pages back.
    releaseFreedMemory();
    auto self = shared_from_this();
    host_.executor->main().post([self, data = std::move(data)]() mutable { self->applyLoadedData(std::move(data)); });
}

void ContextManager::applyLoadedData(AppData data) {
    // The loaded list becomes the store as it is, slots given in place (saved with the next save): a copy here
    // would leave the loaded one freed into the loading thread's malloc arena, which keeps its pages.
    HotKeySlots::assignSlots(data.contexts);
    contexts_ = std::move(data.contexts);

    // A switch that did not finish made its target the active context before it moved anything.
    std::optional<ContextProfile> interrupted;
    if (data.unfinishedSwitch) interrupted = context(data.unfinishedSwitch->to);
    if (interrupted) unfinishedSwitch_ = data.unfinishedSwitch;
    const std::optional<ContextProfile> active = interrupted ? interrupted : context(data.activeContextID);
    if (active) {
        activeContextID_ = active->id;
        logger_.info("Restored active context: %{public}s", active->name);
    } else {
        activeContextID_ = std::nullopt;
        logger_.info("No saved active context — leaving inactive until user switches");
    }

    if (!selectedContextID.get()) {
        if (activeContextID.get()) selectedContextID_ = activeContextID.get();
        else if (!contexts->empty()) selectedContextID_ = contexts->front().id;
        else selectedContextID_ = std::nullopt;
    }

    rebuildHotkeys();
    if (interrupted) switchEngine_->finishInterruptedSwitch(*interrupted, data.unfinishedSwitch->from);
    if (automationsEnabled.get()) startTriggers();
    drift_->checkForDrift();
    isLoaded_ = true;
}

// ---- The switching log -------------------------------------------------------------------------------------

void ContextManager::addLog(std::string message) {
    LogEntry entry{UUID::random(), host_.executor->clock().now(), message};
    auto self = shared_from_this();
    host_.executor->main().post([self, entry = std::move(entry)]() mutable { self->appendLogEntry(std::move(entry)); });
    logger_.info("%{public}s", message);
}

void ContextManager::clearLog() {
    assertOnMainQueue(*host_.executor);
    logEntries_ = std::vector<LogEntry>{};
}

void ContextManager::appendLogEntry(LogEntry entry) {
    std::vector<LogEntry> entries;
    const std::vector<LogEntry>& current = logEntries.get();
    const std::size_t keep = std::min(current.size(), kLogCapacity - 1);
    entries.reserve(keep + 1);
    entries.insert(entries.end(), current.end() - static_cast<std::ptrdiff_t>(keep), current.end());
    entries.push_back(std::move(entry));
    logEntries_ = std::move(entries);
}

// ---- Context lookup, creation, update and deletion ---------------------------------------------------------

std::optional<ContextProfile> ContextManager::context(const std::optional<UUID>& withID) const {
    if (!withID) return std::nullopt;
    for (const auto& candidate : contexts.get())
        if (candidate.id == *withID) return candidate;
    return std::nullopt;
}

void ContextManager::createContext(std::optional<std::string> name, std::string icon) {
    assertOnMainQueue(*host_.executor);
    // Before the stored data is applied, the new context would be replaced by the load and could not be saved.
    if (!isLoaded.get()) {
        logger_.info("createContext() ignored — load not complete yet");
        return;
    }
    std::string contextName = name ? *name : "New Context " + std::to_string(contexts->size() + 1);
    ContextProfile created = ContextProfile::make(std::move(contextName), std::move(icon));
    const UUID id = created.id;

    contexts_.modify([&](std::vector<ContextProfile>& list) { list.push_back(std::move(created)); });
    selectedContextID_ = id;

    rebuildHotkeys();
    refreshTriggerContexts();
    wallpapers_->captureWallpaper(id, true);
    dock_->captureDock(id, true);

    if (auto fresh = context(id)) {
        std::vector<std::string> names;
        for (const auto& item : desktopFiles_->desktopItemURLs()) names.push_back(item.filename().string());
        fresh->desktopFileRules.fileNames = std::move(names);
        updateContext(fresh, id);
    }
    saveContexts();
}

void ContextManager::updateContext(const std::optional<ContextProfile>& profile, const std::optional<UUID>& withID) {
    assertOnMainQueue(*host_.executor);
    if (!profile || !withID) return;
    const auto& current = contexts.get();
    auto it = std::find_if(current.begin(), current.end(), [&](const ContextProfile& c) { return c.id == *withID; });
    if (it == current.end()) return;
    // Only the one context is replaced: the others are not copied.
    const auto index = static_cast<std::size_t>(std::distance(current.begin(), it));
    contexts_.modify([&](std::vector<ContextProfile>& list) { list[index] = *profile; });
}

void ContextManager::deleteContext(UUID id) {
    assertOnMainQueue(*host_.executor);
    const auto& current = contexts.get();
    auto it = std::find_if(current.begin(), current.end(), [&](const ContextProfile& c) { return c.id == id; });
    if (it == current.end()) return;
    if (current.size() < 2) {
        addLog("Cannot delete the last remaining context.");
        return;
    }
    const bool wasActive = activeContextID.get() == id;

    const auto index = std::distance(current.begin(), it);
    contexts_.modify([&](std::vector<ContextProfile>& list) { list.erase(list.begin() + index); });

    saveContexts();
    rebuildHotkeys();
    refreshTriggerContexts();
    desktopFiles_->restoreHiddenItemsOfDeletedContext(id);

    if (wasActive) {
        const UUID first = contexts->front().id;
        selectedContextID_ = first;
        switchEngine_->switchToContext(first, SwitchTrigger::manual, false);
    } else if (selectedContextID.get() == id) {
        selectedContextID_ = contexts->front().id;
    }
}

void ContextManager::setSelectedContextID(std::optional<UUID> id) {
    assertOnMainQueue(*host_.executor);
    selectedContextID_ = id;
}

// ---- Hot-key slots and the triggers -----------------------------------------------------------------------

void ContextManager::rebuildHotkeys() {
    hotkeys_->hotKeyManager().unregisterAll();
    assignHotkeySlots();
    hotkeys_->registerAll(contexts.get(), triggerSwitchAction(SwitchTrigger::hotkey));
}

void ContextManager::assignHotkeySlots() {
    if (!HotKeySlots::hasSlotToAssign(contexts.get())) return;
    contexts_.modify([](std::vector<ContextProfile>& list) { HotKeySlots::assignSlots(list); });
    saveContexts();
}

std::optional<std::string> ContextManager::hotkeyLabel(const UUID& contextID) const {
    assertOnMainQueue(*host_.executor);
    auto found = context(contextID);
    if (!found) return std::nullopt;
    return HotKeySlots::label(*found);
}

void ContextManager::startTriggers() { triggers_->start(contexts.get()); }

void ContextManager::stopTriggers() { triggers_->stop(); }

void ContextManager::refreshTriggerContexts() {
    // Stopped triggers receive the list when they are started.
    if (!automationsEnabled.get()) return;
    triggers_->refresh(contexts.get());
}

std::function<void(const UUID&)> ContextManager::triggerSwitchAction(SwitchTrigger trigger) {
    std::weak_ptr<ContextManager> weak = weak_from_this();
    return [weak, trigger](const UUID& contextID) {
        if (auto self = weak.lock()) self->switchToContext(contextID, trigger, false);
    };
}

std::optional<std::string> ContextManager::nextScheduledSwitchText() {
    assertOnMainQueue(*host_.executor);
    if (!automationsEnabled.get()) return std::nullopt;
    return triggers_->nextScheduledSwitchText(contexts.get());
}

}  // namespace nookery
