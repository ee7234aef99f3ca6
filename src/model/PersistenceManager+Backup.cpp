// The cloud side of the persistence manager: the machine identifier that names this machine's backup, the gate
// that holds backup writes until the cloud's state is known, the query that watches the backup files, handing
// arriving backups on, account changes, and the listing of backups for the restore sheet.
//
// A backup of this machine whose content this machine has not seen (it neither wrote those bytes, in this run
// or as its last backup write of an earlier one, nor holds them in its data file) is never written over
// unread: it is handed on first, the gate stays closed until the receiver's receipt comes back, and content
// that was not taken in is kept beside under a new name before the next write of the backup. The new name
// still matches the backup pattern, so the restore sheet lists it.

#include "model/PersistenceManager.h"

#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "platform/Host.h"
#include "platform/PlatformIdentity.h"
#include "foundation/UserDefaults.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kBackupNamePattern = "NookeryBackup-*.json";

// The hash of the bytes this machine last wrote to its backup, as 16 hexadecimal digits, kept with the settings
// so that a later launch knows those bytes as its own.
constexpr const char* kLastBackupWriteHashKey = "icloudSync.lastBackupWriteHash";

std::optional<std::array<unsigned char, 32>> sha256(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return std::nullopt;
    std::array<unsigned char, 32> out{};
    std::copy_n(digest.begin(), 32, out.begin());
    return out;
}

std::string hashText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

uint64_t PersistenceManager::payloadHash(std::string_view bytes) {
    auto digest = sha256(bytes);
    if (!digest) return static_cast<uint64_t>(std::hash<std::string_view>{}(bytes));
    uint64_t hash = 0;
    for (int i = 0; i < 8; ++i) hash = (hash << 8) | (*digest)[i];
    return hash;
}

// ---- The machine identifier --------------------------------------------------------------------------------

std::optional<std::string> PersistenceManager::machineIdentifierForPlatformUUID(
    const std::optional<std::string>& platformUUID) {
    if (!platformUUID) return std::nullopt;
    auto digest = sha256(*platformUUID);
    if (!digest) return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string identifier;
    for (int i = 0; i < 4; ++i) {
        identifier += kDigits[(*digest)[i] >> 4];
        identifier += kDigits[(*digest)[i] & 0x0F];
    }
    return identifier;
}

std::optional<std::string> PersistenceManager::machineIdentifier(const Host& host) {
    return machineIdentifierForPlatformUUID(host.platformIdentity->platformUUID());
}

// ---- Writing this machine's backup -------------------------------------------------------------------------

void PersistenceManager::handOverCloudBackup(const std::string& bytes, const AppData& stamped) {
    if (cloudStateKnown_) {
        if (!writeCloudBackup(bytes)) pendingCloudSave_ = stamped;
        return;
    }
    pendingCloudSave_ = stamped;
    logger_.info("Deferring iCloud backup write — cloud state not yet known");
}

bool PersistenceManager::writeCloudBackup(const std::string& bytes) {
    auto documents = cloudDocumentsURL();
    if (!documents) return true;
    while (!backupsToKeep_.empty()) {
        if (!keepBackupBeside(*documents, backupsToKeep_.front())) {
            logger_.error("Error saving iCloud backup: %{public}s",
                          "the earlier backup of this device could not be kept beside it, so it was not replaced");
            return true;
        }
        backupsToKeep_.erase(backupsToKeep_.begin());
    }
    if (auto written = host_.cloudContainer->writeItem(*documents / backupFilename, bytes, true); !written) {
        logger_.error("Error saving iCloud backup: %{public}s", written.error().message);
        // A link or another entry that is no file took the backup's name: it stays as it is, and so do backups
        // until the folder shows it gone.
        if (auto stop = entryThatIsNoFile()) {
            cloudStateKnown_ = false;
            setBackupStop(stop);
            return false;
        }
        return true;
    }
    lastCloudPayloadHash_ = payloadHash(bytes);
    rememberBackupWrite(*lastCloudPayloadHash_);
    logger_.debug("Saved app data to iCloud backup");
    setBackupStop(std::nullopt);
    return true;
}

std::optional<BackupStop> PersistenceManager::entryThatIsNoFile() const {
    auto documents = cloudDocumentsURL();
    if (!documents) return std::nullopt;
    struct stat entry {};
    if (::lstat((*documents / backupFilename).c_str(), &entry) != 0 || S_ISREG(entry.st_mode)) return std::nullopt;
    return S_ISLNK(entry.st_mode) ? BackupStop::symbolicLink : BackupStop::notAFile;
}

void PersistenceManager::openCloudGate() {
    cloudStateKnown_ = true;
    // Writes may go to the backup's name again: whatever stopped them is gone, or kept beside before the next one.
    setBackupStop(std::nullopt);
}

void PersistenceManager::setBackupStop(std::optional<BackupStop> stop) {
    if (stop == backupStop_) return;
    backupStop_ = stop;
    std::string file;
    if (auto documents = cloudDocumentsURL()) file = (*documents / backupFilename).string();
    if (!stop) {
        logger_.info("iCloud backups of this device go on");
    } else if (*stop == BackupStop::unreadable) {
        logger_.error("This device's iCloud backup %{public}s cannot be read; backups are held until it is repaired "
                      "or removed",
                      file);
    } else if (*stop == BackupStop::symbolicLink) {
        logger_.error("This device's iCloud backup %{public}s is a symbolic link; it is neither followed nor "
                      "replaced, and backups are held until it is removed",
                      file);
    } else {
        logger_.error("This device's iCloud backup %{public}s is not a file; it is left as it is, and backups are "
                      "held until it is removed",
                      file);
    }
    backupStopChanged.send(stop);
}

void PersistenceManager::rememberBackupWrite(uint64_t hash) {
    UserDefaults& defaults = UserDefaults::standard();
    const std::string text = hashText(hash);
    if (defaults.stringForKey(kLastBackupWriteHashKey) != text) defaults.setString(text, kLastBackupWriteHashKey);
}

bool PersistenceManager::isLastBackupWrite(uint64_t hash) const {
    return UserDefaults::standard().stringForKey(kLastBackupWriteHashKey) == hashText(hash);
}

bool PersistenceManager::keepBackupBeside(const stdfs::path& documents, const std::string& bytes) {
    // "NookeryBackup-<id>.kept-<UTC time>.json": still a backup name, so the restore sheet offers it.
    const std::string stem = backupFilename.substr(0, backupFilename.size() - std::string_view(".json").size());
    const std::string base = stem + ".kept-" + fs::fileNameStamp(host_.executor->clock().now());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const stdfs::path target =
            documents / (base + (attempt == 0 ? std::string() : "-" + std::to_string(attempt)) + ".json");
        auto written = host_.cloudContainer->writeItem(target, bytes, false);
        if (written) {
            logger_.info("Kept the earlier iCloud backup of this device as %{public}s before replacing it",
                         target.string());
            return true;
        }
        if (written.error().code != EEXIST) {
            logger_.error("The earlier iCloud backup of this device could not be kept as %{public}s: %{public}s",
                          target.string(), written.error().message);
            return false;
        }
    }
    logger_.error("The earlier iCloud backup of this device could not be kept: no free name beside it");
    return false;
}

void PersistenceManager::flushDeferredCloudBackup() {
    if (!pendingCloudSave_) return;
    AppData held = std::move(*pendingCloudSave_);
    pendingCloudSave_.reset();
    std::optional<std::string> bytes = encodeForSaving(held);
    if (!bytes) return;
    if (!writeCloudBackup(*bytes)) pendingCloudSave_ = std::move(held);
    logger_.info("Flushed deferred iCloud backup write");
}

// ---- The backup setting ------------------------------------------------------------------------------------

void PersistenceManager::applyCloudBackupEnabled(bool enabled) {
    const bool previous = std::exchange(cloudBackupEnabledStorage_, enabled);
    if (!enabled || previous) return;
    // Query results were passed over while backup was off, so the gate may be closed with no result to come,
    // and this machine's backup may hold content not seen yet: look at the results afresh before writing.
    LifetimeGuard::Token token = mainGuard_.token();
    host_.executor->main().post([this, token] {
        if (LifetimeGuard::alive(token)) refreshAfterBackupTurnedOn();
    });
}

void PersistenceManager::refreshAfterBackupTurnedOn() {
    if (metadataQuery_ && !metadataQuery_->isGathering()) {
        metadataQuery_->disableUpdates();
        std::vector<QuerySnapshotItem> snapshot = snapshotQueryResults();
        metadataQuery_->enableUpdates();
        ioQueue_->post([this, snapshot = std::move(snapshot)] {
            processQueryResults(snapshot);
            if (cloudStateKnown_) flushDeferredCloudBackup();
        });
        return;
    }
    // Without a finished first result the coming one is processed like any other.
    ioQueue_->post([this] {
        if (cloudStateKnown_) flushDeferredCloudBackup();
    });
}

// ---- The query ---------------------------------------------------------------------------------------------

void PersistenceManager::startCloudBookkeeping() {
    identitySubscription_ =
        host_.cloudContainer->ubiquityIdentityDidChange.subscribe([this] { ubiquityIdentityDidChange(); });
    startMetadataQuery();
}

void PersistenceManager::startMetadataQuery() {
    CloudContainer* cloud = host_.cloudContainer.get();
    if (!cloud || !cloud->ubiquityIdentityToken() || metadataQuery_) return;
    std::vector<CloudFileNameCondition> anyOf = {
        {CloudFileNameCondition::Kind::like, kBackupNamePattern},
        {CloudFileNameCondition::Kind::equals, legacyFilename},
    };
    auto query = cloud->makeDocumentsQuery(std::move(anyOf), host_.executor->main());
    if (!query) return;
    querySubscriptions_.push_back(query->didFinishGathering().subscribe([this] { metadataQueryDidUpdate(); }));
    querySubscriptions_.push_back(query->didUpdate().subscribe([this] { metadataQueryDidUpdate(); }));
    metadataQuery_ = std::move(query);
    metadataQuery_->start();
}

void PersistenceManager::stopMetadataQuery() {
    if (!metadataQuery_) return;
    metadataQuery_->stop();
    querySubscriptions_.clear();
    metadataQuery_.reset();
}

void PersistenceManager::metadataQueryDidUpdate() {
    if (!metadataQuery_) return;
    metadataQuery_->disableUpdates();
    std::vector<QuerySnapshotItem> snapshot = snapshotQueryResults();
    metadataQuery_->enableUpdates();
    ioQueue_->post([this, snapshot = std::move(snapshot)] { processQueryResults(snapshot); });
}

std::vector<PersistenceManager::QuerySnapshotItem> PersistenceManager::snapshotQueryResults() const {
    std::vector<QuerySnapshotItem> snapshot;
    if (!metadataQuery_) return snapshot;
    for (const CloudMetadataItem& item : metadataQuery_->results()) {
        if (!item.url || item.url->empty()) continue;
        snapshot.push_back({*item.url, item.downloadingStatus, item.contentChangeDate});
    }
    return snapshot;
}

void PersistenceManager::processQueryResults(const std::vector<QuerySnapshotItem>& snapshot) {
    if (!cloudBackupEnabledStorage_) return;

    for (const auto& item : snapshot)
        if (item.status == CloudDownloadStatus::notDownloaded)
            (void)host_.cloudContainer->startDownloadingUbiquitousItem(item.url);

    auto own = std::find_if(snapshot.begin(), snapshot.end(),
                            [&](const QuerySnapshotItem& item) { return item.url.filename() == backupFilename; });
    if (own == snapshot.end()) {
        if (auto stop = entryThatIsNoFile()) {
            // Not listed, yet something is under the name: a link (or a folder, a FIFO) is not written over.
            cloudStateKnown_ = false;
            setBackupStop(stop);
        } else {
            setBackupStop(std::nullopt);
            // Content kept for later was to be kept before the file was replaced; with the file gone (removed on
            // purpose, say, as the status line asks of an unreadable one), the next write replaces nothing.
            backupsToKeep_.clear();
            if (!cloudStateKnown_ && handOffsOutstanding_ == 0) {
                openCloudGate();
                logger_.info("iCloud gather complete — no backup for this device; writes unblocked");
                flushDeferredCloudBackup();
            }
        }
        processLegacySharedFile(snapshot);
        return;
    }

    if (own->status != CloudDownloadStatus::current) return;
    // Never through a link: what a link in the cloud folder points to is neither read nor copied into it.
    auto bytes = fs::readFileNoFollow(own->url);
    if (!bytes) {
        // While the gate is closed nothing is written until this file can be read; say so rather than hold saves
        // without a word.
        if (!cloudStateKnown_)
            setBackupStop(bytes.error().code == ELOOP ? BackupStop::symbolicLink : BackupStop::unreadable);
        return;
    }
    const uint64_t hash = payloadHash(bytes.value());
    const std::optional<uint64_t> previous = std::exchange(lastCloudPayloadHash_, hash);

    if (!previous || *previous != hash) {
        std::optional<AppData> decoded = decodeAppData(bytes.value());
        if (!decoded) {
            logger_.error("Cloud backup changed but failed to decode — ignoring");
            // Not read, so not seen: it is kept beside before this machine writes its backup over it.
            backupsToKeep_.push_back(std::move(bytes.value()));
            if (!cloudStateKnown_) setBackupStop(BackupStop::unreadable);
            return;
        }
        setBackupStop(std::nullopt);
        // Bytes this machine wrote to its backup last (in an earlier run: a save made since may have changed
        // the data file) or that its data file holds have been seen: nothing in them could be lost by writing
        // over them.
        bool seenHere = isLastBackupWrite(hash);
        if (!seenHere) {
            std::optional<stdfs::path> dataFile = dataFileURL();
            auto local = dataFile ? fs::readFile(*dataFile) : Result<std::string>(Error{});
            seenHere = local && local.value() == bytes.value();
        }
        if (seenHere && handOffsOutstanding_ == 0) {
            openCloudGate();
            flushDeferredCloudBackup();
        }
        logger_.info("This device's cloud backup arrived (%ld contexts)", decoded->contexts.size());
        if (seenHere) handOn(*decoded, std::nullopt);
        else handOn(*decoded, std::move(bytes.value()));
        return;
    }

    // Seen before: read once more, unchanged, it holds nothing new, and it is kept beside before it is replaced
    // when it could not be taken in.
    if (!cloudStateKnown_ && handOffsOutstanding_ == 0) {
        openCloudGate();
        flushDeferredCloudBackup();
    }
}

void PersistenceManager::processLegacySharedFile(const std::vector<QuerySnapshotItem>& snapshot) {
    auto legacy = std::find_if(snapshot.begin(), snapshot.end(),
                               [&](const QuerySnapshotItem& item) { return item.url.filename() == legacyFilename; });
    if (legacy == snapshot.end() || legacy->status != CloudDownloadStatus::current) return;
    auto bytes = fs::readFileNoFollow(legacy->url);
    if (!bytes) return;
    const uint64_t hash = payloadHash(bytes.value());
    if (lastLegacyPayloadHash_ && *lastLegacyPayloadHash_ == hash) return;
    std::optional<AppData> decoded = decodeAppData(bytes.value());
    if (!decoded) return;
    lastLegacyPayloadHash_ = hash;
    logger_.info("Legacy shared cloud file available (%ld contexts)", decoded->contexts.size());
    // The legacy file is never written, so nothing waits for the receipt.
    handOn(*decoded, std::nullopt);
}

void PersistenceManager::handOn(const AppData& data, std::optional<std::string> ownBackupBytes) {
    BackupHandOff receipt;
    if (ownBackupBytes) {
        ++handOffsOutstanding_;
        cloudStateKnown_ = false;
        std::weak_ptr<Queue> queue = ioQueue_;
        receipt = BackupHandOff([this, queue, alive = ioAlive_, epoch = cloudEpoch_,
                                 bytes = std::move(*ownBackupBytes)](bool adopted) {
            auto target = queue.lock();
            if (!target || !alive->load()) return;
            target->post([this, alive, epoch, bytes, adopted] {
                if (alive->load()) finishHandOff(epoch, bytes, adopted);
            });
        });
    }
    backupBecameAvailable.send(data, receipt);
}

void PersistenceManager::finishHandOff(uint64_t epoch, const std::string& bytes, bool adopted) {
    // A receipt from before an account change belongs to a folder that is no longer written.
    if (epoch != cloudEpoch_ || handOffsOutstanding_ == 0) return;
    --handOffsOutstanding_;
    if (adopted) {
        // The receiver took these contexts over and saves them soon; a save held from before is older.
        pendingCloudSave_.reset();
    } else {
        backupsToKeep_.push_back(bytes);
    }
    if (handOffsOutstanding_ == 0) {
        openCloudGate();
        flushDeferredCloudBackup();
    }
}

// ---- Account changes ---------------------------------------------------------------------------------------

void PersistenceManager::ubiquityIdentityDidChange() {
    logger_.info("iCloud identity changed");
    const bool signedIn = host_.cloudContainer->ubiquityIdentityToken().has_value();
    postToIOQueue([this, signedIn] { resetCloudState(signedIn); });
    LifetimeGuard::Token token = mainGuard_.token();
    host_.executor->main().post([this, token] {
        if (!LifetimeGuard::alive(token)) return;
        stopMetadataQuery();
        startMetadataQuery();
    });
}

void PersistenceManager::resetCloudState(bool signedIn) {
    cloudStateKnown_ = !signedIn;
    lastCloudPayloadHash_.reset();
    lastLegacyPayloadHash_.reset();
    pendingCloudSave_.reset();
    handOffsOutstanding_ = 0;
    backupsToKeep_.clear();
    ++cloudEpoch_;
    setBackupStop(std::nullopt);
}

void PersistenceManager::postToIOQueue(std::function<void()> task) {
    ioQueue_->post([alive = ioAlive_, task = std::move(task)] {
        if (alive->load()) task();
    });
}

// ---- The listing for the restore sheet ---------------------------------------------------------------------

void PersistenceManager::listCloudBackups(std::function<void(std::vector<BackupInfo>)> completion) {
    RunLoop& main = host_.executor->main();
    CloudContainer* cloud = host_.cloudContainer.get();
    if (!cloud || !cloud->ubiquityIdentityToken()) {
        main.post([completion = std::move(completion)] { completion({}); });
        return;
    }
    LifetimeGuard::Token token = mainGuard_.token();
    main.post([this, token, completion = std::move(completion)] {
        if (!LifetimeGuard::alive(token) || !metadataQuery_) {
            completion({});
            return;
        }
        metadataQuery_->disableUpdates();
        std::vector<QuerySnapshotItem> snapshot = snapshotQueryResults();
        metadataQuery_->enableUpdates();
        ioQueue_->post([this, snapshot = std::move(snapshot), completion] {
            std::vector<BackupInfo> backups;
            backups.reserve(snapshot.size());
            for (const auto& item : snapshot) backups.push_back(makeBackupInfo(item));
            sortBackupsNewestFirst(backups);
            host_.executor->main().post([completion, backups = std::move(backups)] { completion(backups); });
        });
    });
}

BackupInfo PersistenceManager::makeBackupInfo(const QuerySnapshotItem& item) const {
    BackupInfo info;
    info.url = item.url;
    std::optional<AppData> record;
    if (item.status == CloudDownloadStatus::current) {
        info.isDownloaded = true;
        if (fs::entryExists(item.url))
            if (auto bytes = fs::readFileNoFollow(item.url)) record = decodeAppData(bytes.value());
    } else {
        (void)host_.cloudContainer->startDownloadingUbiquitousItem(item.url);
    }
    if (record) {
        info.deviceName = record->deviceName;
        info.contextCount = record->contexts.size();
        info.savedAt = record->savedAt;
    }
    if (!info.savedAt) info.savedAt = item.contentChangeDate;
    const std::string name = item.url.filename().string();
    info.isThisDevice = name == backupFilename;
    info.isLegacy = name == legacyFilename;
    return info;
}

void PersistenceManager::sortBackupsNewestFirst(std::vector<BackupInfo>& backups) {
    std::stable_sort(backups.begin(), backups.end(), [](const BackupInfo& a, const BackupInfo& b) {
        return a.savedAt && (!b.savedAt || *a.savedAt > *b.savedAt);
    });
}

std::vector<ContextProfile> PersistenceManager::mergeContexts(const std::vector<ContextProfile>& current,
                                                              const std::vector<ContextProfile>& backup) {
    std::vector<ContextProfile> merged = backup;
    for (const auto& context : current) {
        const bool inBackup = std::any_of(backup.begin(), backup.end(),
                                          [&](const ContextProfile& b) { return b.id == context.id; });
        if (!inBackup) merged.push_back(context);
    }
    return merged;
}

}  // namespace nookery
