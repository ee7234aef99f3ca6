#include "model/PersistenceManager.h"

#include "model/UnicodeText.h"
#include "foundation/Clock.h"
#include "platform/CloudContainer.h"
#include "platform/ComputerName.h"
#include "foundation/Executor.h"
#include "foundation/FileSystem.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/Memory.h"

#include <cerrno>
#include <functional>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kNoApplicationSupport = "Could not locate Application Support Directory.";

std::string backupFilenameFor(const std::optional<std::string>& identifier) {
    return "NookeryBackup-" + identifier.value_or("unknown") + ".json";
}

// The stored record of one file, read the way the App Intents' reader reads: silently.
std::optional<AppData> readQuietly(const stdfs::path& file) {
    auto bytes = fs::readFile(file);
    if (!bytes) return std::nullopt;
    auto decoded = readAppData(bytes.value());
    if (!decoded) return std::nullopt;
    return std::move(decoded->data);
}

}  // namespace

PersistenceManager::PersistenceManager(Host& host)
    : backupFilename(backupFilenameFor(machineIdentifier(host))),
      host_(host),
      logger_("PersistenceManager"),
      ioQueue_(host.executor->makeSerialQueue("com.nookery.persistence-io")) {
    // Backup writes may go to the cloud at once only when no account is signed in (then none are made);
    // with an account, they wait until the cloud's state is known.
    cloudStateKnown_ = !host_.cloudContainer->ubiquityIdentityToken();
    startCloudBookkeeping();
}

PersistenceManager::~PersistenceManager() {
    // Queued saves hold this object; let them finish before it goes.
    // Work handed to the queue after that (a receipt coming back late) finds this object gone.
    if (!isOnIOQueue()) host_.executor->runSync(*ioQueue_, [alive = ioAlive_] { alive->store(false); });
    else ioAlive_->store(false);
}

bool PersistenceManager::isOnIOQueue() const {
    return ioQueue_->isCurrent();
}

std::optional<stdfs::path> PersistenceManager::dataFileURL() const {
    auto folder = paths::applicationSupport();
    if (!folder) return std::nullopt;
    if (!fs::entryExists(*folder)) (void)fs::createDirectories(*folder);
    return *folder / filename;
}

std::optional<AppData> PersistenceManager::decodeAppData(const std::string& bytes) const {
    auto decoded = readAppData(bytes);
    if (!decoded) {
        logger_.error("Failed to decode app data");
        return std::nullopt;
    }
    if (decoded->form == AppDataForm::legacyArray) logger_.info("Migrated legacy data format to AppData");
    return std::move(decoded->data);
}

void PersistenceManager::removeWriteLeftovers() const {
    // Saves start only once the load is over, so none of ours is under way in these folders yet.
    std::vector<stdfs::path> folders;
    if (auto folder = paths::applicationSupport()) folders.push_back(*folder);
    if (auto container = host_.cloudContainer->containerURL()) folders.push_back(*container / "Documents");
    for (const stdfs::path& folder : folders)
        if (auto swept = fs::removeAtomicWriteLeftovers(folder, logger_); !swept)
            logger_.error("%{public}s", swept.error().message);
    UserDefaults::standard().removeWriteLeftovers();
}

AppData PersistenceManager::load() {
    removeWriteLeftovers();
    auto dataFile = dataFileURL();
    if (!dataFile) {
        // Nowhere to read from or to write to: start empty; every save will report the same.
        logger_.error(kNoApplicationSupport);
        return AppData{};
    }

    // 1. The data file. A file that is there but cannot be read or decoded is remembered, so that nothing
    //    is written over it before it has been moved aside.
    bool localUnreadable = false;
    if (fs::entryExists(*dataFile)) {
        auto bytes = fs::readFile(*dataFile);
        std::optional<AppData> data;
        if (bytes) data = decodeAppData(bytes.value());
        if (data) {
            logger_.info("Loaded app data from local storage (%ld contexts)", data->contexts.size());
            return std::move(*data);
        }
        localUnreadable = true;
    }

    // 2. The cloud candidates, only with an account signed in and backup on.
    CloudContainer* cloud = host_.cloudContainer.get();
    if (cloud && cloud->ubiquityIdentityToken() && cloudBackupEnabled()) {
        if (auto documents = cloudDocumentsURL()) {
            for (const std::string* name : {&backupFilename, &legacyFilename}) {
                const stdfs::path candidate = *documents / *name;
                if (!fs::entryExists(candidate)) {
                    // Not on this machine yet: ask for it and go on; a later arrival comes as a backup.
                    (void)cloud->startDownloadingUbiquitousItem(candidate);
                    continue;
                }
                // Never through a link: the cloud folder is one that others can put things in.
                auto bytes = fs::readFileNoFollow(candidate);
                if (!bytes) continue;
                auto data = decodeAppData(bytes.value());
                if (!data) continue;
                logger_.info("Restored app data from %{public}s (%ld contexts)", *name, data->contexts.size());
                bool mayWrite = true;
                if (localUnreadable) {
                    mayWrite = keepUnreadableFileBeside(*dataFile);
                    localUnreadable = !mayWrite;
                }
                if (mayWrite) (void)fs::writeFileAtomically(*dataFile, bytes.value());
                if (name == &backupFilename) {
                    const uint64_t hash = payloadHash(bytes.value());
                    ioQueue_->post([this, hash] { noteAdoptedCloudBackup(hash); });
                }
                if (localUnreadable) noteUnreadableDataFile(*dataFile);
                return std::move(*data);
            }
        }
    }

    if (localUnreadable) noteUnreadableDataFile(*dataFile);
    logger_.info("No saved data found, starting with empty in-memory state (no save).");
    return AppData{};
}

void PersistenceManager::save(AppData data, std::function<void(SaveOutcome)> done) {
    bool queued = false;
    std::optional<AppData> replaced;
    {
        std::lock_guard lock(waitingMutex_);
        queued = waitingSave_.has_value();
        if (!queued) waitingSave_.emplace();
        // The older record goes once the lock is let go, not while the saving queue waits for it.
        else replaced = std::move(waitingSave_->data);
        waitingSave_->data = std::move(data);
        if (done) waitingSave_->done.push_back(std::move(done));
    }
    // One write is queued for the waiting save, however many records went into it.
    if (!queued) ioQueue_->post([this] { writeWaitingSave(); });
}

void PersistenceManager::writeWaitingSave() {
    std::optional<WaitingSave> waiting;
    {
        std::lock_guard lock(waitingMutex_);
        waiting = std::exchange(waitingSave_, std::nullopt);
    }
    if (!waiting) return;
    const SaveOutcome outcome = performSave(std::move(waiting->data));
    // The record and its text were freed into the malloc arena of whichever pool thread ran this save, which
    // would keep their pages for the life of the process: hand the free pages back.
    releaseFreedMemory();
    for (auto& done : waiting->done) done(outcome);
}

PersistenceManager::SaveOutcome PersistenceManager::saveSync(AppData data) {
    SaveOutcome outcome;
    host_.executor->runSync(*ioQueue_, [this, &outcome, &data] { outcome = performSave(std::move(data)); });
    return outcome;
}

PersistenceManager::SaveOutcome PersistenceManager::performSave(AppData stamped) {
    std::optional<std::string> name = host_.computerName->localizedName();
    // A computer name need not be valid UTF-8 (the host's name is bytes); the record holds text.
    stamped.deviceName = validUTF8(name.value_or("This Mac"));
    stamped.savedAt = host_.executor->clock().now();

    std::optional<std::string> encoded = encodeForSaving(stamped);
    if (!encoded) {
        logger_.error("Failed to encode app data — nothing written");
        return "the data could not be encoded";
    }
    const std::string& bytes = *encoded;

    SaveOutcome outcome;
    if (auto dataFile = dataFileURL()) {
        bool mayWrite = true;
        if (auto unreadable = takeUnreadableDataFile()) {
            mayWrite = keepUnreadableFileBeside(*unreadable);
            if (!mayWrite) noteUnreadableDataFile(*unreadable);
        }
        if (!mayWrite) {
            outcome = "the unreadable data file could not be kept aside, so it was not replaced";
        } else if (auto written = fs::writeFileAtomically(*dataFile, bytes); !written) {
            outcome = written.error().message;
        } else {
            logger_.debug("Saved app data locally");
        }
    } else {
        outcome = kNoApplicationSupport;
    }
    if (outcome) logger_.error("Error saving app data locally: %{public}s", *outcome);

    if (host_.cloudContainer->ubiquityIdentityToken() && cloudBackupEnabledStorage_)
        handOverCloudBackup(bytes, stamped);
    return outcome;
}

std::optional<std::string> PersistenceManager::encodeForSaving(const AppData& data) const {
    try {
        return encodeAppData(data);
    } catch (const EncodingError&) {
    }
    // One text that JSON cannot hold (a name of the file system that is not UTF-8) must not cost every other
    // change: it is written with its ill-formed bytes replaced, and the rest as it is.
    try {
        std::string bytes = encodeAppData(data, InvalidText::replace);
        logger_.error("App data holds text that is not valid UTF-8; it is saved with replacement characters");
        return bytes;
    } catch (const EncodingError&) {
        return std::nullopt;
    }
}

bool PersistenceManager::keepUnreadableFileBeside(const stdfs::path& file) const {
    auto kept = fs::keepAside(file, "unreadable", host_.executor->clock().now());
    if (kept) {
        // None: gone meanwhile, so nothing is left to protect.
        if (*kept)
            logger_.error("Data file %{public}s could not be read; it is kept as %{public}s", file.string(),
                          kept->value().string());
        return true;
    }
    if (kept.error().code != EEXIST) {
        logger_.error("Data file %{public}s could not be read and cannot be kept aside (%{public}s); it is "
                      "not replaced",
                      file.string(), kept.error().message);
        return false;
    }
    logger_.error("Data file %{public}s could not be read and no free name was found to keep it aside; it is "
                  "not replaced",
                  file.string());
    return false;
}

std::optional<stdfs::path> PersistenceManager::takeUnreadableDataFile() {
    std::lock_guard lock(unreadableMutex_);
    return std::exchange(unreadableDataFile_, std::nullopt);
}

void PersistenceManager::noteUnreadableDataFile(std::optional<stdfs::path> file) {
    std::lock_guard lock(unreadableMutex_);
    unreadableDataFile_ = std::move(file);
}

bool PersistenceManager::cloudBackupEnabled() const {
    if (isOnIOQueue()) return cloudBackupEnabledStorage_;
    bool value = true;
    host_.executor->runSync(*ioQueue_, [this, &value] { value = cloudBackupEnabledStorage_; });
    return value;
}

void PersistenceManager::setCloudBackupEnabled(bool enabled) {
    ioQueue_->post([this, enabled] { applyCloudBackupEnabled(enabled); });
}

std::optional<stdfs::path> PersistenceManager::cloudDocumentsURL() const {
    auto container = host_.cloudContainer->containerURL();
    if (!container) return std::nullopt;
    const stdfs::path documents = *container / "Documents";
    if (!fs::entryExists(documents)) (void)fs::createDirectories(documents);
    return documents;
}

std::optional<AppData> PersistenceManager::readLocalAppData() {
    if (auto folder = paths::applicationSupport()) {
        for (const char* name : {"NookeryData.json", "DenHopperData.json"})
            if (auto data = readQuietly(*folder / name)) return data;
    }
    return std::nullopt;
}

std::vector<PersistenceManager::StoredFile> PersistenceManager::storedAppDataFiles(Host& host) {
    std::vector<StoredFile> files;
    if (auto folder = paths::applicationSupport())
        for (const char* name : {"NookeryData.json", "DenHopperData.json"}) files.push_back({*folder / name, false});
    CloudContainer* cloud = host.cloudContainer.get();
    if (cloud && cloud->ubiquityIdentityToken()) {
        if (auto container = cloud->containerURL()) {
            const stdfs::path documents = *container / "Documents";
            for (const std::string& name : {backupFilenameFor(machineIdentifier(host)), std::string("DenHopperData.json")})
                files.push_back({documents / name, true});
        }
    }
    return files;
}

bool PersistenceManager::readEachStoredContext(const std::vector<StoredFile>& files, const std::function<void()>& restart,
                                               const std::function<void(ContextProfile&&)>& take) {
    for (const auto& file : files) {
        auto bytes = file.inCloudFolder ? fs::readFileNoFollow(file.path) : fs::readFile(file.path);
        if (bytes && readEachContext(bytes.value(), restart, take)) return true;
    }
    return false;
}

void PersistenceManager::noteAdoptedCloudBackup(uint64_t hash) {
    lastCloudPayloadHash_ = hash;
    openCloudGate();
}

}  // namespace nookery
