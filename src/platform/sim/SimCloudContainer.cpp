#include "platform/sim/SimCloudContainer.h"

#include "foundation/Executor.h"
#include "foundation/FileSystem.h"
#include "foundation/UUID.h"
#include "platform/sim/SimStateFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <set>
#include <system_error>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

constexpr double kAutomaticPollSeconds = 2.0;

// A regular file at the path itself: a symbolic link is not followed, so a link to a file is not one.
bool isRegularFile(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_regular_file(stdfs::symlink_status(path, ec));
}

void removeQuietly(const stdfs::path& path) {
    std::error_code ec;
    stdfs::remove(path, ec);
}

std::optional<Date> modificationDate(const stdfs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Date::from1970(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

// The download state of a container-relative path, read from the files under `root`.
std::optional<CloudDownloadStatus> statusOf(const stdfs::path& root, const stdfs::path& rel) {
    if (isRegularFile(root / "Container" / rel))
        return isRegularFile(root / "Outdated" / rel) ? CloudDownloadStatus::other : CloudDownloadStatus::current;
    if (isRegularFile(root / "CloudOnly" / rel)) return CloudDownloadStatus::notDownloaded;
    return std::nullopt;
}

// What a look at the Documents folder finds under the names a query asks for: the files it lists, and the other
// entries under such names (symbolic links, folders, FIFOs), which are no documents of the cloud and are never
// listed, but whose coming and going is a change of the folder all the same.
struct DocumentsScan {
    std::vector<CloudMetadataItem> items;
    std::vector<std::pair<stdfs::path, stdfs::file_type>> otherEntries;

    friend bool operator==(const DocumentsScan&, const DocumentsScan&) = default;
};

// Every regular file of the Documents folder, here or only in the cloud, whose name meets one of the conditions, in
// path order. Entries are looked at without following links: a link is neither listed nor read through, and a
// linked folder is not entered.
DocumentsScan scanDocuments(const stdfs::path& root, const std::vector<CloudFileNameCondition>& conditions) {
    DocumentsScan scan;
    std::set<stdfs::path> relatives;
    for (const char* side : {"Container", "CloudOnly"}) {
        const stdfs::path base = root / side / "Documents";
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(base, ec); !ec && it != stdfs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const stdfs::file_type type = it->symlink_status(ec).type();
            if (name.empty() || name[0] == '.') {
                if (type == stdfs::file_type::directory) it.disable_recursion_pending();
                continue;
            }
            bool wanted = false;
            for (const auto& condition : conditions) wanted = wanted || condition.matches(name);
            if (!wanted) continue;
            const stdfs::path rel = stdfs::path("Documents") / it->path().lexically_relative(base);
            if (type == stdfs::file_type::regular) relatives.insert(rel);
            else scan.otherEntries.emplace_back(stdfs::path(side) / rel, type);
        }
    }
    std::vector<CloudMetadataItem>& items = scan.items;
    for (const auto& rel : relatives) {
        CloudMetadataItem item;
        item.url = root / "Container" / rel;
        item.downloadingStatus = statusOf(root, rel);
        const stdfs::path here = root / "Container" / rel;
        item.contentChangeDate = modificationDate(isRegularFile(here) ? here : root / "CloudOnly" / rel);
        items.push_back(std::move(item));
    }
    std::sort(scan.otherEntries.begin(), scan.otherEntries.end());
    return scan;
}

}  // namespace

// ---- Queries -----------------------------------------------------------------------------------------------

// The state of one query, shared by the query object, the announcements posted to the main run loop and the
// container's list of queries. Everything but the constant fields is touched on the main thread only.
struct SimCloudContainer::QueryState : std::enable_shared_from_this<QueryState> {
    enum class Kind { gather, update };

    stdfs::path root;
    std::vector<CloudFileNameCondition> conditions;
    RunLoop* main = nullptr;
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<std::atomic<bool>> automatic;

    bool started = false;
    bool stopped = false;
    bool gathered = false;
    bool updatesEnabled = true;
    std::optional<Kind> deferred;
    std::vector<CloudMetadataItem> results;
    // The folder as the last announcement found it, what the polling compares with.
    DocumentsScan seen;
    std::optional<TimerHandle> poll;
    Signal<> gatheredSignal;
    Signal<> updatedSignal;

    bool running() const { return started && !stopped; }

    DocumentsScan scan() const {
        std::lock_guard lock(*mutex);
        return scanDocuments(root, conditions);
    }

    void post(Kind kind) {
        std::weak_ptr<QueryState> weak = weak_from_this();
        main->post([weak, kind] {
            if (auto self = weak.lock()) self->deliver(kind);
        });
    }

    void deliver(Kind kind) {
        if (!running()) return;
        if (kind == Kind::gather && gathered) return;
        if (kind == Kind::update && !gathered) return;
        if (!updatesEnabled) {
            if (!deferred || kind == Kind::gather) deferred = kind;
            return;
        }
        seen = scan();
        results = seen.items;
        if (kind == Kind::gather) {
            gathered = true;
            gatheredSignal.send();
        } else {
            updatedSignal.send();
        }
    }

    void pollForChanges() {
        if (!running() || !gathered || !updatesEnabled) return;
        if (scan() != seen) deliver(Kind::update);
    }
};

namespace {

class SimCloudQuery final : public CloudMetadataQuery {
public:
    explicit SimCloudQuery(std::shared_ptr<SimCloudContainer::QueryState> state) : state_(std::move(state)) {}
    ~SimCloudQuery() override { stop(); }

    bool start() override {
        using Kind = SimCloudContainer::QueryState::Kind;
        if (state_->started) return false;
        state_->started = true;
        if (state_->automatic->load()) {
            state_->post(Kind::gather);
            std::weak_ptr<SimCloudContainer::QueryState> weak = state_;
            state_->poll = state_->main->scheduleRepeating(kAutomaticPollSeconds, kAutomaticPollSeconds / 4, [weak] {
                if (auto state = weak.lock()) state->pollForChanges();
            });
        }
        return true;
    }

    void stop() override {
        if (!state_->running()) return;
        state_->stopped = true;
        if (state_->poll) state_->poll->cancel();
        state_->poll.reset();
    }

    void disableUpdates() override { state_->updatesEnabled = false; }

    void enableUpdates() override {
        state_->updatesEnabled = true;
        if (auto kind = std::exchange(state_->deferred, std::nullopt)) state_->post(*kind);
    }

    bool isGathering() const override { return state_->running() && !state_->gathered; }
    std::vector<CloudMetadataItem> results() const override { return state_->results; }
    Signal<>& didFinishGathering() override { return state_->gatheredSignal; }
    Signal<>& didUpdate() override { return state_->updatedSignal; }

private:
    std::shared_ptr<SimCloudContainer::QueryState> state_;
};

}  // namespace

// ---- The container -----------------------------------------------------------------------------------------

namespace {

// The account file's content without its line end; none without the file. Called under the container's lock.
std::optional<std::string> tokenIn(const stdfs::path& root) {
    auto token = readWholeFile(root / "account");
    if (!token) return std::nullopt;
    while (!token->empty() && (token->back() == '\n' || token->back() == '\r')) token->pop_back();
    return token;
}

}  // namespace

SimCloudContainer::SimCloudContainer(stdfs::path hostRoot) : root_(std::move(hostRoot) / "iCloud") {}

SimCloudContainer::~SimCloudContainer() {
    if (accountWatch_) accountWatch_->cancel();
}

std::optional<std::string> SimCloudContainer::ubiquityIdentityToken() const {
    std::lock_guard lock(*mutex_);
    return tokenIn(root_);
}

std::optional<stdfs::path> SimCloudContainer::containerURL() const {
    std::lock_guard lock(*mutex_);
    std::error_code ec;
    if (stdfs::exists(root_ / "container-unavailable", ec)) return std::nullopt;
    (void)fs::createDirectories(containerFolder());
    return containerFolder();
}

std::optional<stdfs::path> SimCloudContainer::relativeToContainer(const stdfs::path& item) const {
    const stdfs::path base = containerFolder().lexically_normal();
    const stdfs::path rel = item.lexically_normal().lexically_relative(base);
    if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
    return rel;
}

bool SimCloudContainer::startDownloadingUbiquitousItem(const stdfs::path& item) {
    if (!ubiquityIdentityToken()) return false;
    auto rel = relativeToContainer(item);
    if (!rel) return false;
    std::lock_guard lock(*mutex_);
    (void)fs::createDirectories(root_);
    std::ofstream log(root_ / "download-requests", std::ios::app);
    log << rel->generic_string() << '\n';
    return isRegularFile(root_ / "CloudOnly" / *rel) || isRegularFile(containerFolder() / *rel);
}

std::optional<CloudDownloadStatus> SimCloudContainer::downloadingStatus(const stdfs::path& item) const {
    auto rel = relativeToContainer(item);
    if (!rel) return std::nullopt;
    std::lock_guard lock(*mutex_);
    return statusOf(root_, *rel);
}

Result<void> SimCloudContainer::writeItem(const stdfs::path& item, std::string_view bytes, bool replace) {
    auto rel = relativeToContainer(item);
    if (!rel) return Error{EINVAL, item.string() + " is not an item of the cloud container"};
    std::lock_guard lock(*mutex_);
    if (auto failure = readWholeFile(root_ / "write-error")) return Error{EIO, *failure};

    Result<void> written = Result<void>::success();
    if (replace) {
        // The rename would put the file in place of whatever entry is there: only a file is ever replaced.
        struct stat existing {};
        if (::lstat(item.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            if (S_ISLNK(existing.st_mode))
                return Error{ELOOP, item.string() + " is a symbolic link; it is left as it is"};
            return Error{EINVAL, item.string() + " is not a regular file; it is left as it is"};
        }
        written = fs::writeFileAtomically(item, bytes);
    } else {
        // Written whole under a name of its own first, then moved to a name that must still be free.
        const stdfs::path staging = item.parent_path() / (".nookery-staging-" + UUID::random().uuidString());
        written = fs::writeFileAtomically(staging, bytes);
        if (written) {
            written = fs::moveNoReplace(staging, item);
            if (!written) removeQuietly(staging);
        }
    }
    if (written) {
        // What this machine wrote is the newest version.
        removeQuietly(root_ / "CloudOnly" / *rel);
        removeQuietly(root_ / "Outdated" / *rel);
    }
    return written;
}

std::unique_ptr<CloudMetadataQuery> SimCloudContainer::makeDocumentsQuery(std::vector<CloudFileNameCondition> anyOf,
                                                                          RunLoop& main) {
    auto state = std::make_shared<QueryState>();
    state->root = root_;
    state->conditions = std::move(anyOf);
    state->main = &main;
    state->mutex = mutex_;
    state->automatic = automatic_;
    {
        std::lock_guard lock(*mutex_);
        std::erase_if(queries_, [](const std::weak_ptr<QueryState>& q) { return q.expired(); });
        queries_.push_back(state);
    }
    return std::make_unique<SimCloudQuery>(std::move(state));
}

std::vector<std::shared_ptr<SimCloudContainer::QueryState>> SimCloudContainer::liveQueries() const {
    std::lock_guard lock(*mutex_);
    std::vector<std::shared_ptr<QueryState>> live;
    for (const auto& weak : queries_)
        if (auto query = weak.lock()) live.push_back(std::move(query));
    return live;
}

void SimCloudContainer::deliverGather() {
    for (const auto& query : liveQueries()) query->post(QueryState::Kind::gather);
}

void SimCloudContainer::deliverUpdate() {
    for (const auto& query : liveQueries()) query->post(QueryState::Kind::update);
}

void SimCloudContainer::setAutomaticDelivery(bool automatic) { automatic_->store(automatic); }

std::size_t SimCloudContainer::runningQueryCount() const {
    std::size_t running = 0;
    for (const auto& query : liveQueries()) running += query->running();
    return running;
}

void SimCloudContainer::watchAccount(RunLoop& main) {
    {
        std::lock_guard lock(*mutex_);
        lastSeenToken_ = tokenIn(root_);
    }
    if (accountWatch_) accountWatch_->cancel();
    // The timer ends with the container (its destructor cancels it), so the task never outlives `this`.
    accountWatch_ = main.scheduleRepeating(kAutomaticPollSeconds, kAutomaticPollSeconds / 4, [this] {
        bool changed = false;
        {
            std::lock_guard lock(*mutex_);
            auto now = tokenIn(root_);
            // Only whether the file is there counts: its content may be any name, and editing it is no new account.
            changed = now.has_value() != lastSeenToken_.has_value();
            lastSeenToken_ = std::move(now);
        }
        if (changed) ubiquityIdentityDidChange.send();
    });
}

void SimCloudContainer::signIn(const std::string& token) {
    std::optional<std::string> before;
    {
        std::lock_guard lock(*mutex_);
        before = tokenIn(root_);
        writeWholeFile(root_ / "account", token);
        lastSeenToken_ = token;
    }
    if (before != token) ubiquityIdentityDidChange.send();
}

void SimCloudContainer::signOut() {
    bool wasSignedIn = false;
    {
        std::lock_guard lock(*mutex_);
        wasSignedIn = tokenIn(root_).has_value();
        removeQuietly(root_ / "account");
        lastSeenToken_.reset();
    }
    if (wasSignedIn) ubiquityIdentityDidChange.send();
}

void SimCloudContainer::setContainerAvailable(bool available) {
    std::lock_guard lock(*mutex_);
    if (available) removeQuietly(root_ / "container-unavailable");
    else writeWholeFile(root_ / "container-unavailable", "");
}

void SimCloudContainer::putFile(const stdfs::path& relativePath, const std::string& bytes, bool downloaded) {
    std::lock_guard lock(*mutex_);
    removeQuietly(root_ / "Outdated" / relativePath);
    if (downloaded) {
        removeQuietly(root_ / "CloudOnly" / relativePath);
        writeWholeFile(containerFolder() / relativePath, bytes);
    } else {
        removeQuietly(containerFolder() / relativePath);
        writeWholeFile(root_ / "CloudOnly" / relativePath, bytes);
    }
}

void SimCloudContainer::evictFile(const stdfs::path& relativePath) {
    std::lock_guard lock(*mutex_);
    auto bytes = readWholeFile(containerFolder() / relativePath);
    if (!bytes) return;
    writeWholeFile(root_ / "CloudOnly" / relativePath, *bytes);
    removeQuietly(containerFolder() / relativePath);
    removeQuietly(root_ / "Outdated" / relativePath);
}

void SimCloudContainer::markOutdated(const stdfs::path& relativePath) {
    std::lock_guard lock(*mutex_);
    if (isRegularFile(containerFolder() / relativePath)) writeWholeFile(root_ / "Outdated" / relativePath, "");
}

void SimCloudContainer::setContentChangeDate(const stdfs::path& relativePath, Date date) {
    std::lock_guard lock(*mutex_);
    stdfs::path file = containerFolder() / relativePath;
    if (!isRegularFile(file)) file = root_ / "CloudOnly" / relativePath;
    const double seconds = date.timeIntervalSince1970();
    const double whole = std::floor(seconds);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(whole);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    (void)::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

void SimCloudContainer::setWriteError(const std::optional<std::string>& description) {
    std::lock_guard lock(*mutex_);
    if (description) writeWholeFile(root_ / "write-error", *description);
    else removeQuietly(root_ / "write-error");
}

std::vector<stdfs::path> SimCloudContainer::downloadRequests() const {
    std::lock_guard lock(*mutex_);
    std::vector<stdfs::path> out;
    std::ifstream in(root_ / "download-requests");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.emplace_back(line);
    return out;
}

void SimCloudContainer::completeDownloads() {
    for (const auto& rel : downloadRequests()) {
        std::lock_guard lock(*mutex_);
        removeQuietly(root_ / "Outdated" / rel);
        auto bytes = readWholeFile(root_ / "CloudOnly" / rel);
        if (!bytes) continue;
        writeWholeFile(containerFolder() / rel, *bytes);
        removeQuietly(root_ / "CloudOnly" / rel);
    }
}

}  // namespace nookery
