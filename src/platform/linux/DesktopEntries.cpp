#include "platform/linux/DesktopEntries.h"

#include "foundation/Logger.h"

#include <gio/gio.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

const Logger& desktopEntriesLogger() {
    static const Logger logger("DesktopEntries");
    return logger;
}

struct KeyFileRelease {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFileRef = std::unique_ptr<GKeyFile, KeyFileRelease>;

struct StringListRelease {
    void operator()(char** list) const { g_strfreev(list); }
};
using OwnedStringList = std::unique_ptr<char*, StringListRelease>;

struct GFreeRelease {
    void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<char, GFreeRelease>;

std::string copyText(const char* text) { return text ? std::string(text) : std::string(); }
std::string takeText(char* text) { return copyText(OwnedText(text).get()); }

constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr const char* kEntryGroup = "Desktop Entry";
// A desktop entry is a few kilobytes; a larger file is not read at all.
constexpr std::uintmax_t kLargestEntryFile = 1 << 20;

bool hasDesktopSuffix(const std::string& name) {
    return name.size() > kDesktopSuffix.size() &&
           name.compare(name.size() - kDesktopSuffix.size(), kDesktopSuffix.size(), kDesktopSuffix) == 0;
}

// The desktop file id of `file` below the "applications" folder `folder`: its relative path, "/" turned into "-".
std::string desktopFileIDOf(const stdfs::path& folder, const stdfs::path& file) {
    std::string id = file.lexically_relative(folder).generic_string();
    for (char& c : id)
        if (c == '/') c = '-';
    return id;
}

// Whether `inner` is `outer` or lies below it (both canonical).
bool isWithin(const stdfs::path& inner, const stdfs::path& outer) {
    auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outerEnd == outer.end();
}

// A folder link that leads back to a folder containing it, said once per link for the life of the process.
void noteFolderLink(const stdfs::path& link) {
    std::error_code ec;
    const stdfs::path target = stdfs::canonical(link, ec);
    if (ec) return;
    const stdfs::path container = stdfs::canonical(link.parent_path(), ec);
    if (ec || !isWithin(container, target)) return;
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (!said.insert(link.string()).second) return;
    desktopEntriesLogger().error("The folder link %{public}s leads back to %{public}s, which holds it; it is not followed",
                                 link.string(), target.string());
}

// What tells a folder's content changed: inotify on every folder read (and, for a folder that does not exist,
// on the nearest one above it that does, for the name that would make it), the folder's own times where a
// watch cannot be had.
class FolderWatch {
public:
    FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    int descriptor() const { return fd_; }

    void watchFolder(const stdfs::path& folder) { add(folder, {}); }

    // A folder that is missing: its first existing parent, for the name of the next step down.
    void watchMissing(const stdfs::path& folder) {
        stdfs::path child = folder;
        for (stdfs::path parent = folder.parent_path(); !parent.empty(); child = parent, parent = parent.parent_path()) {
            std::error_code ec;
            if (stdfs::is_directory(parent, ec)) {
                add(parent, child.filename().string());
                return;
            }
            if (parent == parent.parent_path()) return;
        }
    }

    // Whether anything changed since the last call (or since watching began); reads the pending events.
    bool changed() {
        bool seen = false;
        if (fd_ >= 0) {
            alignas(inotify_event) char buffer[16384];
            for (;;) {
                const ssize_t length = ::read(fd_, buffer, sizeof buffer);
                if (length <= 0) break;
                for (ssize_t offset = 0; offset < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    const auto wanted = wanted_.find(event->wd);
                    if (wanted == wanted_.end() || wanted->second.empty() || (event->mask & IN_Q_OVERFLOW) ||
                        (event->len && wanted->second == event->name))
                        seen = true;
                }
            }
        }
        for (const auto& [folder, stamp] : stamped_)
            if (stampOf(folder) != stamp) seen = true;
        return seen;
    }

private:
    static std::pair<std::int64_t, std::int64_t> stampOf(const stdfs::path& folder) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) return {-1, -1};
        return {static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                static_cast<std::int64_t>(info.st_ino)};
    }

    void add(const stdfs::path& folder, std::string wanted) {
        constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        const int wd = fd_ >= 0 ? ::inotify_add_watch(fd_, folder.c_str(), kChanges) : -1;
        if (wd >= 0) wanted_[wd] = std::move(wanted);
        else stamped_.emplace_back(folder, stampOf(folder));
    }

    int fd_;
    std::unordered_map<int, std::string> wanted_;
    std::vector<std::pair<stdfs::path, std::pair<std::int64_t, std::int64_t>>> stamped_;
};

// Every ".desktop" file of the folders with its id, the first of each id only, in folder order. Folder links
// are not followed. Every folder read is watched.
std::vector<std::pair<std::string, stdfs::path>> desktopFiles(const std::vector<stdfs::path>& folders,
                                                              FolderWatch& watch) {
    std::vector<std::pair<std::string, stdfs::path>> files;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!stdfs::is_directory(folder, ec)) {
            watch.watchMissing(folder);
            continue;
        }
        watch.watchFolder(folder);
        std::vector<stdfs::path> found;
        for (stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            const auto status = it->symlink_status(typeError);
            if (typeError) continue;
            if (stdfs::is_directory(status)) {
                watch.watchFolder(it->path());
                continue;
            }
            if (stdfs::is_symlink(status)) {
                if (stdfs::is_directory(it->path(), typeError)) {
                    noteFolderLink(it->path());
                    continue;
                }
            }
            const std::string name = it->path().filename().string();
            if (!hasDesktopSuffix(name)) continue;
            if (!stdfs::is_regular_file(it->path(), typeError)) continue;
            found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        for (auto& file : found) {
            std::string id = desktopFileIDOf(folder, file);
            if (!seen.insert(id).second) continue;
            files.emplace_back(std::move(id), std::move(file));
        }
    }
    return files;
}

// The arguments of an Exec line after its program, as GIO splits it, without the field codes it would expand.
std::vector<std::string> execArgumentsOf(const std::string& exec) {
    std::vector<std::string> arguments;
    gint count = 0;
    gchar** words = nullptr;
    if (exec.empty() || !g_shell_parse_argv(exec.c_str(), &count, &words, nullptr)) return arguments;
    for (gint i = 1; i < count; ++i) {
        const std::string word = words[i];
        if (word.size() == 2 && word[0] == '%') continue;
        arguments.push_back(word);
    }
    g_strfreev(words);
    return arguments;
}

// The desktops the session names (XDG_CURRENT_DESKTOP, ":"-separated).
std::vector<std::string> currentDesktops() {
    std::vector<std::string> desktops;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string text = value ? value : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t colon = text.find(':', start);
        std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!part.empty()) desktops.push_back(std::move(part));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return desktops;
}

std::vector<std::string> stringList(GKeyFile* file, const char* key) {
    std::vector<std::string> values;
    OwnedStringList list(g_key_file_get_string_list(file, kEntryGroup, key, nullptr, nullptr));
    if (list)
        for (char** item = list.get(); *item; ++item) values.emplace_back(*item);
    return values;
}

// Whether a menu of this session shows an entry with these OnlyShowIn and NotShowIn lists: the first current
// desktop named in either decides; with none named, only an entry without OnlyShowIn is shown.
bool shownInSession(const std::vector<std::string>& onlyShowIn, const std::vector<std::string>& notShowIn,
                    const std::vector<std::string>& desktops) {
    for (const auto& desktop : desktops) {
        if (std::find(onlyShowIn.begin(), onlyShowIn.end(), desktop) != onlyShowIn.end()) return true;
        if (std::find(notShowIn.begin(), notShowIn.end(), desktop) != notShowIn.end()) return false;
    }
    return onlyShowIn.empty();
}

bool programExists(const std::string& program) {
    return OwnedText(g_find_program_in_path(program.c_str())) != nullptr;
}

// The key file of an entry when it is one this session can use: an application, not hidden, its TryExec and
// Exec programs present; none otherwise.
KeyFileRef usableKeyFile(const stdfs::path& file) {
    std::error_code ec;
    const auto size = stdfs::file_size(file, ec);
    if (ec || size > kLargestEntryFile) return nullptr;
    KeyFileRef keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return nullptr;
    if (!g_key_file_has_group(keys.get(), kEntryGroup)) return nullptr;
    if (takeText(g_key_file_get_string(keys.get(), kEntryGroup, "Type", nullptr)) != "Application") return nullptr;
    if (g_key_file_get_boolean(keys.get(), kEntryGroup, "Hidden", nullptr)) return nullptr;
    const std::string tryExec = takeText(g_key_file_get_string(keys.get(), kEntryGroup, "TryExec", nullptr));
    if (!tryExec.empty() && !programExists(tryExec)) return nullptr;
    const std::string exec = takeText(g_key_file_get_string(keys.get(), kEntryGroup, "Exec", nullptr));
    if (!exec.empty()) {
        char** argv = nullptr;
        if (!g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) return nullptr;
        OwnedStringList words(argv);
        if (!programExists(words.get()[0])) return nullptr;
    }
    return keys;
}

// The entry of `file`, or none when it cannot be used.
std::optional<DesktopEntry> readEntry(const std::string& desktopFileID, const stdfs::path& file,
                                      const std::vector<std::string>& desktops) {
    const auto bundleID = DesktopEntries::bundleIDForDesktopFileID(desktopFileID);
    if (!bundleID) return std::nullopt;
    const KeyFileRef keys = usableKeyFile(file);
    if (!keys) return std::nullopt;
    GKeyFile* k = keys.get();

    DesktopEntry entry;
    entry.desktopFileID = desktopFileID;
    entry.application.bundleID = *bundleID;
    entry.application.bundlePath = file.string();
    entry.application.name = takeText(g_key_file_get_locale_string(k, kEntryGroup, "Name", nullptr, nullptr));
    if (entry.application.name.empty()) entry.application.name = "Unnamed";
    entry.application.icon = takeText(g_key_file_get_locale_string(k, kEntryGroup, "Icon", nullptr, nullptr));
    entry.shown = !g_key_file_get_boolean(k, kEntryGroup, "NoDisplay", nullptr) &&
                  shownInSession(stringList(k, "OnlyShowIn"), stringList(k, "NotShowIn"), desktops);
    entry.startupWMClass = takeText(g_key_file_get_string(k, kEntryGroup, "StartupWMClass", nullptr));
    const std::string exec = takeText(g_key_file_get_string(k, kEntryGroup, "Exec", nullptr));
    char** argv = nullptr;
    if (!exec.empty() && g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) {
        OwnedStringList words(argv);
        entry.execProgram = words.get()[0];
    }
    entry.tryExec = takeText(g_key_file_get_string(k, kEntryGroup, "TryExec", nullptr));
    entry.execArguments = execArgumentsOf(exec);
    return entry;
}

// One reading of the folders.
struct EntriesSnapshot {
    std::shared_ptr<const std::vector<DesktopEntry>> entries;
    // Each desktop file id to the usable entry of the file that wins for it, or none when that file is unusable.
    std::unordered_map<std::string, std::optional<std::size_t>> byID;
    // The file of each usable entry to it.
    std::unordered_map<std::string, std::size_t> byPath;
    // What a menu lists, sorted by name.
    std::vector<InstalledApplication> shown;
};

std::shared_ptr<const EntriesSnapshot> indexFolders(const std::vector<stdfs::path>& folders, FolderWatch& watch) {
    auto snapshot = std::make_shared<EntriesSnapshot>();
    auto entries = std::make_shared<std::vector<DesktopEntry>>();
    const auto desktops = currentDesktops();
    for (const auto& [id, file] : desktopFiles(folders, watch)) {
        auto entry = readEntry(id, file, desktops);
        if (!entry) {
            snapshot->byID.emplace(id, std::nullopt);
            continue;
        }
        snapshot->byID.emplace(id, entries->size());
        snapshot->byPath.emplace(entry->application.bundlePath, entries->size());
        entries->push_back(std::move(*entry));
    }
    for (const auto& entry : *entries)
        if (entry.shown) snapshot->shown.push_back(entry.application);
    sortByName(snapshot->shown);
    snapshot->entries = std::move(entries);
    return snapshot;
}

}  // namespace

// The shared, kept index of one list of folders.
class DesktopEntries::Index {
public:
    explicit Index(std::vector<stdfs::path> folders) : folders_(std::move(folders)) {}

    ~Index() {
        if (!worker_.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
        worker_.join();
        ::close(stop_);
    }

    // The current reading: read afresh (by the caller) when a folder changed since, unless a thread of its own
    // keeps it current.
    std::shared_ptr<const EntriesSnapshot> snapshot() {
        std::unique_lock lock(mutex_);
        if (inBackground_) {
            ready_.wait(lock, [this] { return current_ != nullptr; });
            return current_;
        }
        if (current_ && !watch_->changed()) return current_;
        auto watch = std::make_unique<FolderWatch>();
        current_ = indexFolders(folders_, *watch);
        watch_ = std::move(watch);
        return current_;
    }

    void whenIndexed(IndexedObserver observer) {
        std::lock_guard lock(mutex_);
        observers_.push_back(std::move(observer));
    }

    void keepInBackground() {
        std::lock_guard lock(mutex_);
        if (inBackground_) return;
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) return;
        inBackground_ = true;
        watch_.reset();
        worker_ = std::thread([this] { keepCurrent(); });
    }

private:
    void keepCurrent() {
        for (;;) {
            auto watch = std::make_unique<FolderWatch>();
            auto snapshot = indexFolders(folders_, *watch);
            std::vector<IndexedObserver> observers;
            {
                std::lock_guard lock(mutex_);
                current_ = snapshot;
                observers = observers_;
            }
            ready_.notify_all();
            for (const auto& observer : observers) observer(snapshot->entries);
            // Wait for a change, then for the folders to settle (an installation writes many files).
            do {
                pollfd waits[2] = {{stop_, POLLIN, 0}, {watch->descriptor(), POLLIN, 0}};
                const int count = watch->descriptor() >= 0 ? 2 : 1;
                if (::poll(waits, static_cast<nfds_t>(count), count == 2 ? -1 : 5000) < 0 && errno != EINTR) return;
                if (waits[0].revents) return;
            } while (!watch->changed());
            pollfd settle = {stop_, POLLIN, 0};
            if (::poll(&settle, 1, 250) > 0) return;
        }
    }

    const std::vector<stdfs::path> folders_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::shared_ptr<const EntriesSnapshot> current_;
    std::unique_ptr<FolderWatch> watch_;
    std::vector<IndexedObserver> observers_;
    bool inBackground_ = false;
    int stop_ = -1;
    std::thread worker_;
};

namespace {

// The index every instance for these folders shares, while one lives.
std::shared_ptr<DesktopEntries::Index> sharedIndex(const std::vector<stdfs::path>& folders) {
    static std::mutex mutex;
    static std::map<std::vector<stdfs::path>, std::weak_ptr<DesktopEntries::Index>> indexes;
    std::lock_guard lock(mutex);
    std::erase_if(indexes, [](const auto& item) { return item.second.expired(); });
    auto& slot = indexes[folders];
    if (auto existing = slot.lock()) return existing;
    auto made = std::make_shared<DesktopEntries::Index>(folders);
    slot = made;
    return made;
}

std::optional<stdfs::path> environmentFolder(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return std::nullopt;
    return stdfs::path(value);
}

}  // namespace

std::vector<stdfs::path> DesktopEntries::sessionFolders() {
    std::vector<stdfs::path> dataFolders;
    if (auto home = environmentFolder("XDG_DATA_HOME")) dataFolders.push_back(*home);
    else if (auto userHome = environmentFolder("HOME")) dataFolders.push_back(*userHome / ".local" / "share");

    std::string dirs = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value && *value) dirs = value;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = dirs.find(':', start);
        const std::string part = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!part.empty()) dataFolders.emplace_back(part);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }

    std::vector<stdfs::path> folders;
    for (const auto& folder : dataFolders)
        if (folder.is_absolute()) folders.push_back(folder / "applications");
    return folders;
}

std::optional<std::string> DesktopEntries::bundleIDForDesktopFileID(const std::string& desktopFileID) {
    if (!hasDesktopSuffix(desktopFileID)) return std::nullopt;
    return desktopFileID.substr(0, desktopFileID.size() - kDesktopSuffix.size());
}

DesktopEntries::DesktopEntries(std::vector<stdfs::path> folders)
    : folders_(std::move(folders)), index_(sharedIndex(folders_)) {}

std::shared_ptr<const std::vector<DesktopEntry>> DesktopEntries::indexedEntries() const {
    return index_->snapshot()->entries;
}

std::vector<DesktopEntry> DesktopEntries::entries() const { return *indexedEntries(); }

std::vector<InstalledApplication> DesktopEntries::applications() const { return index_->snapshot()->shown; }

std::optional<DesktopEntry> DesktopEntries::entry(const std::string& bundleID) const {
    if (bundleID.empty()) return std::nullopt;
    const auto snapshot = index_->snapshot();
    const auto found = snapshot->byID.find(bundleID + std::string(kDesktopSuffix));
    if (found == snapshot->byID.end() || !found->second) return std::nullopt;
    return (*snapshot->entries)[*found->second];
}

std::optional<DesktopEntry> DesktopEntries::entryAt(const std::string& path) const {
    if (path.empty() || path.front() != '/') return std::nullopt;
    if (stdfs::path(path).lexically_normal().string() != path) return std::nullopt;
    const auto snapshot = index_->snapshot();
    const auto found = snapshot->byPath.find(path);
    if (found == snapshot->byPath.end()) return std::nullopt;
    return (*snapshot->entries)[found->second];
}

void DesktopEntries::keepIndexedInBackground() const { index_->keepInBackground(); }

void DesktopEntries::whenIndexed(IndexedObserver observer) const { index_->whenIndexed(std::move(observer)); }

struct LaunchedProcess::Ending {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> status;
};

std::optional<int> LaunchedProcess::waitForEnd(std::chrono::milliseconds limit) const {
    std::unique_lock lock(ending_->mutex);
    ending_->ended.wait_for(lock, limit, [this] { return ending_->status.has_value(); });
    return ending_->status;
}

namespace {

// Exec with its field codes expanded as for a launch without files or URLs: the files and URLs and the
// deprecated codes give nothing, "%i" the icon option, "%c" the name, "%k" the entry's file, "%%" a "%"; each
// value quoted so that it stays one word.
std::string expandedExec(const std::string& exec, GKeyFile* keys, const std::string& file) {
    std::string expanded;
    const auto quoted = [](const std::string& value) { return takeText(g_shell_quote(value.c_str())); };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            expanded += exec[i];
            continue;
        }
        const char code = exec[++i];
        if (code == '%') {
            expanded += '%';
        } else if (code == 'i') {
            const std::string icon = takeText(g_key_file_get_locale_string(keys, kEntryGroup, "Icon", nullptr, nullptr));
            if (!icon.empty()) expanded += "--icon " + quoted(icon);
        } else if (code == 'c') {
            expanded += quoted(takeText(g_key_file_get_locale_string(keys, kEntryGroup, "Name", nullptr, nullptr)));
        } else if (code == 'k') {
            expanded += quoted(file);
        }
    }
    return expanded;
}

// A terminal to run an entry with Terminal=true in, and the option after which its command follows, as GIO looks
// for one; none when no such terminal is installed. GLib's launcher cannot say that the program it was to become
// is missing, so the launch finds out here, before anything starts.
std::optional<std::vector<std::string>> terminalPrefix() {
    const std::pair<const char*, const char*> terminals[] = {
        {"gnome-terminal", "--"}, {"mate-terminal", "-x"}, {"xfce4-terminal", "-x"}, {"tilix", "-e"},
        {"konsole", "-e"},        {"nxterm", "-e"},        {"color-xterm", "-e"},    {"rxvt", "-e"},
        {"dtterm", "-e"},         {"xterm", "-e"}};
    for (const auto& [program, option] : terminals)
        if (programExists(program)) return std::vector<std::string>{program, option};
    return std::nullopt;
}

// Marks the started process as GIO does, in a session of its own: after the fork, before the program runs.
void markLaunchedProcess(gpointer file) {
    ::setsid();
    ::setenv("GIO_LAUNCHED_DESKTOP_FILE", static_cast<const char*>(file), 1);
    char pid[32];
    std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(::getpid()));
    ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", pid, 1);
}

// GLib's own launcher: it marks itself with GIO_LAUNCHED_DESKTOP_FILE_PID and becomes the program. Started with
// posix_spawn, it spares a fork of this process (whose page tables grow with everything it holds).
const std::optional<std::string>& launchHelper() {
    static const std::optional<std::string> helper = []() -> std::optional<std::string> {
        std::vector<std::string> candidates = {"/usr/libexec/gio-launch-desktop", "/usr/lib/glib-2.0/gio-launch-desktop"};
        std::error_code ec;
        for (stdfs::directory_iterator it("/usr/lib", ec), end; !ec && it != end; it.increment(ec))
            candidates.push_back((it->path() / "glib-2.0/gio-launch-desktop").string());
        for (const auto& candidate : candidates)
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        return std::nullopt;
    }();
    return helper;
}

Result<pid_t> spawnThroughHelper(const std::string& helper, const std::vector<std::string>& command,
                                const std::string& folder, const std::string& file) {
    std::vector<std::string> words = {helper};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> arguments;
    for (auto& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view item(*variable);
        if (item.starts_with("GIO_LAUNCHED_DESKTOP_FILE=") || item.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=")) continue;
        variables.emplace_back(item);
    }
    variables.push_back("GIO_LAUNCHED_DESKTOP_FILE=" + file);
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The application belongs to the session, not to this program: in a session of its own it is no part of this
    // program's job, so the Ctrl-C or hang-up of the terminal this program runs in does not reach it, and a signal
    // an application sends its own process group ("kill 0") does not reach this program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failure = ::posix_spawn(&pid, helper.c_str(), &actions, &attributes, arguments.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return Error(failure, "The application did not start: " + std::string(std::strerror(failure)) + ".", "GIO");
    return pid;
}

// The launched process is this program's child for as long as it runs: it is reaped when it ends, and its status
// kept for whoever waits for it.
LaunchedProcess watchLaunched(pid_t pid, std::string program) {
    auto ending = std::make_shared<LaunchedProcess::Ending>();
    std::thread([pid, ending] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(ending->mutex);
            ending->status = status;
        }
        ending->ended.notify_all();
    }).detach();
    return LaunchedProcess(pid, std::move(program), std::move(ending));
}

// Asks the session bus to activate the application of this id ("org.freedesktop.Application.Activate" on the
// bus name that is the id); false when there is no bus or the id is no bus name.
bool activateOverBus(const std::string& bundleID) {
    if (!g_dbus_is_name(bundleID.c_str())) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    std::string objectPath = "/" + bundleID;
    for (char& c : objectPath) {
        if (c == '.') c = '/';
        else if (c == '-') c = '_';
    }
    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_call(bus, bundleID.c_str(), objectPath.c_str(), "org.freedesktop.Application", "Activate",
                           g_variant_new("(a{sv})", &platformData), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
    g_object_unref(bus);
    return true;
}

}  // namespace

Result<std::optional<LaunchedProcess>> DesktopEntries::launch(const std::string& path) const {
    const auto entry = entryAt(path);
    if (!entry) return Error(ENOENT, "No installed application has the desktop entry " + path + ".");
    const KeyFileRef keys = usableKeyFile(entry->application.bundlePath);
    if (!keys) return Error(ENOENT, "The desktop entry " + path + " cannot be used.");
    GKeyFile* k = keys.get();
    if (g_key_file_get_boolean(k, kEntryGroup, "DBusActivatable", nullptr) && activateOverBus(entry->application.bundleID))
        return std::optional<LaunchedProcess>();

    const std::string exec = expandedExec(takeText(g_key_file_get_string(k, kEntryGroup, "Exec", nullptr)), k, path);
    char** argv = nullptr;
    GError* error = nullptr;
    if (exec.empty() || !g_shell_parse_argv(exec.c_str(), nullptr, &argv, &error)) {
        if (error) g_error_free(error);
        return Error(EINVAL, "The desktop entry " + path + " has no command to run.", "GIO");
    }
    OwnedStringList words(argv);
    std::vector<std::string> command;
    if (g_key_file_get_boolean(k, kEntryGroup, "Terminal", nullptr)) {
        auto terminal = terminalPrefix();
        if (!terminal) return Error(ENOENT, "No terminal is installed to run it in.", "GIO");
        command = std::move(*terminal);
    }
    for (char** word = words.get(); *word; ++word) command.emplace_back(*word);
    std::vector<char*> arguments;
    for (auto& word : command) arguments.push_back(word.data());
    arguments.push_back(nullptr);

    const std::string folder = takeText(g_key_file_get_string(k, kEntryGroup, "Path", nullptr));
    if (const auto& helper = launchHelper()) {
        auto started = spawnThroughHelper(*helper, command, folder, path);
        if (!started) return started.error();
        return std::optional(watchLaunched(*started, command.front()));
    }
    std::string file = path;
    GPid pid = 0;
    if (!g_spawn_async(folder.empty() ? nullptr : folder.c_str(), arguments.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), markLaunchedProcess,
                       file.data(), &pid, &error)) {
        std::string message = error ? copyText(error->message) : std::string("The application did not start.");
        const int code = error ? error->code : 0;
        if (error) g_error_free(error);
        return Error(code, message, "GIO");
    }
    return std::optional(watchLaunched(pid, command.front()));
}

}  // namespace nookery
