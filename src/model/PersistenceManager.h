#pragma once

#include "model/AppData.h"
#include "model/BackupHandOff.h"
#include "model/BackupInfo.h"
#include "platform/CloudContainer.h"
#include "foundation/LifetimeGuard.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace nookery {

struct Host;
class Queue;

// Reads the data file at start-up, writes it on every save, and reads the stored data for the App Intents.
// Built once, on the main thread, by the context manager, and kept for the life of the process.
//
// Threads: `load` runs on a background queue of the caller's; every save runs on the serial queue
// "com.nookery.persistence-io" (`ioQueue`), which also owns the cloud bookkeeping fields below.
//
// A data file that exists but cannot be read or decoded is never written over: before the first write that
// would replace it (a save, or copying an adopted cloud file into place), it is kept beside itself as
// "NookeryData.json.unreadable-<UTC time>" and an error line says where. While it cannot be moved aside,
// nothing is written over it.
//
// While an account is signed in and backup is on, every save also writes this machine's backup in the cloud
// folder, once the cloud's state is known; the cloud query over the backup files runs on the main thread,
// everything it finds is processed on `ioQueue`. A backup of this machine whose content has not been seen
// here is handed on before anything is written over it, and kept beside under a new name when it was not
// taken over.
class PersistenceManager {
public:
    explicit PersistenceManager(Host& host);
    // Waits for the saves already queued on `ioQueue`.
    ~PersistenceManager();
    PersistenceManager(const PersistenceManager&) = delete;
    PersistenceManager& operator=(const PersistenceManager&) = delete;

    // The local data file's name.
    const std::string filename = "NookeryData.json";
    // The former product's shared data file, read only.
    const std::string legacyFilename = "DenHopperData.json";
    // "NookeryBackup-" + the machine identifier (or "unknown") + ".json": this machine's backup file.
    const std::string backupFilename;

    // Publishes, on `ioQueue`, a backup record that arrived in the cloud folder: this machine's backup with
    // content it has not seen, or, while this machine has no backup there, the legacy shared file with new
    // content. The receiver marks the receipt when it takes the contents over; this machine's backup is not
    // written over until the receipt has come back, and one that was not taken over is first kept beside.
    Signal<AppData, BackupHandOff> backupBecameAvailable;

    // Sent on `ioQueue` whenever backups of this machine stop, stop for another reason, or go on again (none).
    // While they are stopped, saves are held (the newest is written once backups go on); they go on when the
    // folder shows this machine's backup repaired or removed. A link or other entry that is no file under the
    // backup's name is neither read through, nor replaced, nor moved.
    Signal<std::optional<BackupStop>> backupStopChanged;

    // The data file's location: <Application Support>/<bundle identifier>/NookeryData.json. The folder is made
    // when nothing is at its path (a failure is ignored; the write that follows reports it). Evaluated afresh at
    // each use. None when the platform reports no Application Support folder.
    std::optional<std::filesystem::path> dataFileURL() const;

    // Reads the stored data: first removes the temporary files that saves cut short (the process ended in the
    // middle of one) left in the folders saves write to: the data file's, the preferences', and the cloud
    // folder of this machine's backup; each one is logged. Then the data file, else (account signed in and backup on) this machine's backup, else
    // the legacy shared file of the cloud folder, else the empty record. Blocking; called once, from a
    // background queue other than `ioQueue`.
    AppData load();
    // What a save of the data file came to: none when the file was written, else why it was not (for people).
    using SaveOutcome = std::optional<std::string>;
    // Takes the record and queues its save on `ioQueue`; returns at once. `done`, when given, runs on `ioQueue`
    // with the outcome of a save that wrote this record or a later one.
    //
    // Saves coalesce: while one is being written, the records asked for after it collapse into one save of the
    // newest that runs next, so a burst of requests holds at most one waiting record, whatever the writes cost.
    void save(AppData data, std::function<void(SaveOutcome)> done = {});
    // Runs the save on `ioQueue` while the caller waits, after the saves queued before it. Never call it from
    // `ioQueue`.
    SaveOutcome saveSync(AppData data);
    // The save itself: stamps the device name and the time, encodes, writes the data file atomically, and
    // hands over to the backup writer. On `ioQueue` only. The outcome is the local data file's; the backup's
    // is logged.
    SaveOutcome performSave(AppData data);

    // The tolerant decoder: the object form, else the bare-array form (logged as a migration). None when the
    // bytes are neither; the error line says so.
    std::optional<AppData> decodeAppData(const std::string& bytes) const;

    // The read-only reader for the App Intents: what `pick` makes of each context of the first record that can be
    // read from `files` (as `storedAppDataFiles` names them), in stored order; none when no file can be read. Each
    // context is let go once picked, so a reading never holds the whole record. Shares no state, writes nothing,
    // logs nothing; safe on any thread.
    // One file the reader tries: a file of the cloud folder is never read through a symbolic link.
    struct StoredFile {
        std::filesystem::path path;
        bool inCloudFolder = false;

        friend bool operator==(const StoredFile&, const StoredFile&) = default;
        friend bool operator<(const StoredFile& a, const StoredFile& b) {
            return std::tie(a.path, a.inCloudFolder) < std::tie(b.path, b.inCloudFolder);
        }
    };
    template <class Pick>
    static auto readStoredContexts(const std::vector<StoredFile>& files, Pick&& pick)
        -> std::vector<std::invoke_result_t<Pick&, ContextProfile&&>> {
        std::vector<std::invoke_result_t<Pick&, ContextProfile&&>> picked;
        if (!readEachStoredContext(files, [&] { picked.clear(); },
                                   [&](ContextProfile&& context) { picked.push_back(pick(std::move(context))); }))
            picked.clear();
        return picked;
    }
    // The files the App Intents' reader tries, in its order: the data file, the local legacy file, this machine's
    // backup and the legacy shared file of the cloud folder.
    static std::vector<StoredFile> storedAppDataFiles(Host& host);
    // The same reader for this machine's own files alone (the data file, then the local legacy file): what a
    // command of the program reads without a host. None when neither can be read.
    static std::optional<AppData> readLocalAppData();

    // The backup setting. Setting returns at once and takes effect on `ioQueue`, in the order set; reading
    // answers the value on `ioQueue` (directly when already there, else through a synchronous call).
    bool cloudBackupEnabled() const;
    void setCloudBackupEnabled(bool enabled);

    // Eight lowercase hexadecimal digits naming this machine's backup, or none when the machine cannot be
    // identified: the identifier of the host's platform UUID.
    static std::optional<std::string> machineIdentifier(const Host& host);
    // The first four bytes of the SHA-256 of the UUID text's UTF-8 bytes, in lowercase hexadecimal; none
    // without a UUID.
    static std::optional<std::string> machineIdentifierForPlatformUUID(const std::optional<std::string>& platformUUID);
    // The cloud container's "Documents" folder, made when missing; none without a container.
    std::optional<std::filesystem::path> cloudDocumentsURL() const;

    // The serial queue of saves and of the cloud bookkeeping, and whether the calling code runs on it.
    Queue& ioQueue() const { return *ioQueue_; }
    bool isOnIOQueue() const;

    // 64-bit hash of a file's whole bytes (the first eight bytes of their SHA-256): equal bytes give equal
    // values, also in another run, so the hash of the last backup write can be kept with the settings.
    static uint64_t payloadHash(std::string_view bytes);

    // Every backup file and the legacy shared file the cloud query currently knows, newest first, for the
    // restore sheet; also while backup is off. Returns at once; `completion` runs once, on the main thread,
    // with the empty list when no account is signed in or no query runs. A file not on this machine yet is
    // listed without its contents and its download is requested.
    void listCloudBackups(std::function<void(std::vector<BackupInfo>)> completion);
    // Every context of the backup, in its order, then every current context whose id the backup lacks, in the
    // current order: a context on both sides takes the backup's version.
    static std::vector<ContextProfile> mergeContexts(const std::vector<ContextProfile>& current,
                                                     const std::vector<ContextProfile>& backup);
    // Later `savedAt` first; rows without one last. Rows that tie keep their order.
    static void sortBackupsNewestFirst(std::vector<BackupInfo>& backups);

private:
    // The App Intents' reader's pass: tries `files` in order with `readEachContext`; false when none reads.
    static bool readEachStoredContext(const std::vector<StoredFile>& files, const std::function<void()>& restart,
                                      const std::function<void(ContextProfile&&)>& take);

    // One item of the cloud query's results, copied on the main thread.
    struct QuerySnapshotItem {
        std::filesystem::path url;
        std::optional<CloudDownloadStatus> status;
        std::optional<Date> contentChangeDate;
    };

    // The first step of `load`, before anything is written: see there.
    void removeWriteLeftovers() const;
    // The last step of construction (main thread): observes account changes and starts the query.
    void startCloudBookkeeping();
    // Main thread: the cloud query over this machine's backup, the other machines' backups and the legacy file.
    void startMetadataQuery();
    void stopMetadataQuery();
    void metadataQueryDidUpdate();
    std::vector<QuerySnapshotItem> snapshotQueryResults() const;
    // On `ioQueue`: what a query result means for the backup-write gate and for the backups handed on.
    void processQueryResults(const std::vector<QuerySnapshotItem>& snapshot);
    void processLegacySharedFile(const std::vector<QuerySnapshotItem>& snapshot);
    // On `ioQueue`: hands a record on with a receipt whose answer comes back to `finishHandOff`.
    void handOn(const AppData& data, std::optional<std::string> ownBackupBytes);
    void finishHandOff(uint64_t epoch, const std::string& bytes, bool adopted);
    // On `ioQueue`: writes the held record, if any, as this machine's backup.
    void flushDeferredCloudBackup();
    // On `ioQueue`: writes bytes this machine's backup held, and that were not taken in, under a new name
    // beside it. False when they could not be kept.
    bool keepBackupBeside(const std::filesystem::path& documents, const std::string& bytes);
    // Any thread: the account changed.
    void ubiquityIdentityDidChange();
    // On `ioQueue`.
    void resetCloudState(bool signedIn);
    void applyCloudBackupEnabled(bool enabled);
    // Main thread: after backup was turned on, a fresh look at the query's results.
    void refreshAfterBackupTurnedOn();
    // On `ioQueue`.
    BackupInfo makeBackupInfo(const QuerySnapshotItem& item) const;
    // Posts to `ioQueue` work that may arrive after this object is gone; it then does nothing.
    void postToIOQueue(std::function<void()> task);

    // The last step of a save, on `ioQueue`, when an account is signed in and backup is on: the bytes go to
    // this machine's backup at once while the gate is open; otherwise the stamped record is held.
    void handOverCloudBackup(const std::string& bytes, const AppData& stamped);
    // Writes this machine's backup file atomically; on `ioQueue`. False only when an entry that is no file stands
    // under the backup's name: the write is refused, the gate closes and the caller holds the record again.
    bool writeCloudBackup(const std::string& bytes);
    // What stands under this machine's backup name in the cloud folder when it is not a file (looked at without
    // following a link); none for a file or nothing.
    std::optional<BackupStop> entryThatIsNoFile() const;
    // On `ioQueue`: opens the backup-write gate; backups go on.
    void openCloudGate();
    // On `ioQueue`: records why backups stop (none: they go on), logs the change and sends it.
    void setBackupStop(std::optional<BackupStop> stop);
    // The hash of the bytes this machine last wrote to its backup, kept in the user defaults across launches.
    void rememberBackupWrite(uint64_t hash);
    bool isLastBackupWrite(uint64_t hash) const;
    // On `ioQueue`: remembers the adopted bytes of this machine's backup and opens the backup-write gate.
    void noteAdoptedCloudBackup(uint64_t hash);
    // The record's bytes for the data file and the backup. Text that is not valid UTF-8 is written with its
    // ill-formed bytes replaced (logged), so that one such value never blocks the save of the rest; none only
    // for a value JSON cannot hold at all.
    std::optional<std::string> encodeForSaving(const AppData& data) const;
    // Moves an unreadable data file aside; false when it is still in the way.
    bool keepUnreadableFileBeside(const std::filesystem::path& file) const;
    // The data file whose content could not be read, while it has not been moved aside yet.
    std::optional<std::filesystem::path> takeUnreadableDataFile();
    void noteUnreadableDataFile(std::optional<std::filesystem::path> file);

    Host& host_;
    Logger logger_;
    std::shared_ptr<Queue> ioQueue_;

    // The one save waiting for `ioQueue`: the newest record asked for and every caller waiting on it. Guarded by
    // its lock, as saves are asked for on the main thread and taken on `ioQueue`.
    struct WaitingSave {
        AppData data;
        std::vector<std::function<void(SaveOutcome)>> done;
    };
    // On `ioQueue`: writes the waiting save, if any.
    void writeWaitingSave();
    std::mutex waitingMutex_;
    std::optional<WaitingSave> waitingSave_;

    // The data file that `load` could not read; guarded by its own lock, as `load` (background) sets it and
    // `performSave` (ioQueue) takes it.
    std::mutex unreadableMutex_;
    std::optional<std::filesystem::path> unreadableDataFile_;

    // Read and written on `ioQueue` only (construction aside).
    bool cloudStateKnown_ = false;
    std::optional<AppData> pendingCloudSave_;
    std::optional<uint64_t> lastCloudPayloadHash_;
    std::optional<uint64_t> lastLegacyPayloadHash_;
    bool cloudBackupEnabledStorage_ = true;
    std::optional<BackupStop> backupStop_;
    // Backups handed on whose receipt has not come back; the gate stays closed meanwhile.
    std::size_t handOffsOutstanding_ = 0;
    // Counts account changes, so that a receipt from before one is ignored.
    uint64_t cloudEpoch_ = 0;
    // Contents of this machine's backup that were not taken in; each is kept beside before the file is replaced.
    std::vector<std::string> backupsToKeep_;

    // False once the destructor has drained `ioQueue`; work posted later does nothing.
    std::shared_ptr<std::atomic<bool>> ioAlive_ = std::make_shared<std::atomic<bool>>(true);

    // Main thread only.
    std::unique_ptr<CloudMetadataQuery> metadataQuery_;
    std::vector<Subscription> querySubscriptions_;
    Subscription identitySubscription_;
    LifetimeGuard mainGuard_;
};

}  // namespace nookery
