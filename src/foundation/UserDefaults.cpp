/*
 * Keeps a domain of settings in memory in step with one property-list file. Keyed reads go through
 * object() and lookUp(), which call refresh() to reload the file when its identity has changed;
 * the typed getters then convert the copy they receive. set(), removeObject() and synchronize()
 * refresh first too, so that a change lands on the latest contents, and persist() rewrites the
 * whole file. A failed write leaves `dirty_` set: memory then wins over the file, and a later
 * change or synchronize() tries again. One process-wide mutex guards this state.
 */
#include "foundation/UserDefaults.h"

#include "foundation/FileSystem.h"
#include "foundation/Logger.h"
#include "foundation/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace nookery {

namespace {

namespace stdfs = std::filesystem;

// One mutex serves all domains, not one per object, because two objects may name the same file and
// their refresh, change and write steps must not interleave. It is not recursive: calling object()
// or set() while holding it would deadlock.
std::mutex& domainsMutex() {
    static std::mutex mutex;
    return mutex;
}

const Logger& logger() {
    static const Logger log("UserDefaults");
    return log;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The integer a text starts with, after white space and an optional sign; 0 when it starts with none. A value
// beyond the range of int64_t gives the nearest end of the range.
int64_t leadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. `overflow`
        // stays set, so further digits cannot bring the result back into range.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    const uint64_t maxMagnitude = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        // The negative side reaches one further than the positive: "-9223372036854775808" has the
        // magnitude maxMagnitude + 1, which does not fit int64_t before negation, so the minimum
        // is returned directly.
        if (overflow || magnitude > maxMagnitude + 1) return std::numeric_limits<int64_t>::min();
        return magnitude == maxMagnitude + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    }
    if (overflow || magnitude > maxMagnitude) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(magnitude);
}

// The number a text starts with, after white space and an optional sign; 0 when it starts with none.
double leadingReal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    // std::from_chars takes a leading minus but not a plus, so the plus is skipped by hand.
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        const bool negative = i < text.size() && text[i] == '-';
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return ec == std::errc() ? value : 0.0;
}

// Truncates toward zero, so -2.7 gives -2. Casting NaN or an out-of-range double is undefined,
// hence the tests first. The bounds are 2^63 and -2^63, which a double holds exactly; the largest
// int64_t would round up to 2^63. The lower test is strict because -2^63 itself fits.
int64_t realToInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// A number as a real, or none for a value that is not a number. A Boolean counts as 1 or 0, as on the platform,
// where Booleans are stored as numbers.
std::optional<double> numberOf(const plist::Value& v) {
    if (const bool* b = v.getIf<bool>()) return *b ? 1.0 : 0.0;
    if (const int64_t* i = v.getIf<int64_t>()) return static_cast<double>(*i);
    if (const uint64_t* u = v.getIf<uint64_t>()) return static_cast<double>(*u);
    if (const double* d = v.getIf<double>()) return *d;
    return std::nullopt;
}

// Keeps the name to a single path component, so that suiteFile() stays inside the Preferences
// directory: "a/b" is refused. A NUL would end the path early in system calls.
bool isValidSuiteName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// Several fields together tell versions of the file apart: replacing it by a rename normally shows
// as another inode, and an in-place rewrite that keeps the size and restores the modification time
// still moves the change time. A missing file gives the default identity, with `exists` unset.
UserDefaults::FileIdentity UserDefaults::identityOf(const stdfs::path& file) {
    FileIdentity identity;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        identity.exists = true;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.size = static_cast<uint64_t>(st.st_size);
        identity.mtimeSeconds = st.st_mtim.tv_sec;
        identity.mtimeNanoseconds = st.st_mtim.tv_nsec;
        identity.ctimeSeconds = st.st_ctim.tv_sec;
        identity.ctimeNanoseconds = st.st_ctim.tv_nsec;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        identity.exists = true;  // something may be there that cannot be looked at: reading will tell
    }
    return identity;
}

// Takes a locator, not a fixed path, so that each refresh() asks again where the file is and
// notices when it has moved.
UserDefaults& UserDefaults::standard() {
    static UserDefaults domain(std::string(paths::kBundleIdentifier), Locator([] { return paths::standardDefaultsFile(); }));
    return domain;
}

// Aliases an empty shared_ptr: the result points at the static object but owns nothing, so
// dropping the last copy does not delete it.
std::shared_ptr<UserDefaults> UserDefaults::standardShared() {
    return std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &standard());
}

std::optional<stdfs::path> UserDefaults::suiteFile(std::string_view suiteName) {
    if (!isValidSuiteName(suiteName)) return std::nullopt;
    auto root = paths::hostRoot();
    if (!root) return std::nullopt;
    return *root / "Preferences" / (std::string(suiteName) + ".plist");
}

// Gives null for an invalid name or when there is no host root. Each call makes a separate object
// with its own cache, even for the same name.
std::unique_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName) {
    auto file = suiteFile(suiteName);
    if (!file) return nullptr;
    return std::make_unique<UserDefaults>(std::string(suiteName), std::move(*file));
}

// Wraps the fixed path in a locator, so refresh() treats suites and the standard domain alike; for
// this one the location does not change after the first refresh.
UserDefaults::UserDefaults(std::string suiteName, stdfs::path file)
    : UserDefaults(std::move(suiteName), Locator([file = std::move(file)] { return std::optional<stdfs::path>(file); })) {}

// Only stores its arguments; the file is first looked at when a method needs it.
UserDefaults::UserDefaults(std::string suiteName, Locator locate)
    : suiteName_(std::move(suiteName)), locate_(std::move(locate)) {}

// The caller holds domainsMutex(). It is const because the getters need it, and what it assigns is
// the cached view of the file.
void UserDefaults::refresh() const {
    const auto location = locate_();
    if (location != location_) {
        // The standard domain moved (its environment changed): what was cached belongs to another file.
        location_ = location;
        // Forces the read below even if the new file's identity happens to equal the remembered
        // one.
        loaded_ = false;
        values_.clear();
        unreadable_ = false;
        dirty_ = false;
    }
    // Without a location the domain lives in memory only: values set earlier stay, and persist()
    // reports success without writing.
    if (!location_) {
        loaded_ = true;
        return;
    }

    // Taken before the file is read. If the file changes in between, the remembered identity is
    // the older one, so the next refresh sees a difference and reads again.
    const FileIdentity now = identityOf(*location_);
    if (loaded_ && now == identity_) return;
    // Changes that have not reached the disk yet win over the file until they are written.
    if (loaded_ && dirty_) return;

    identity_ = now;
    loaded_ = true;
    values_.clear();
    unreadable_ = false;
    if (!now.exists) return;

    auto bytes = fs::readFile(*location_);
    std::string why;
    if (!bytes) {
        if (bytes.error().code == ENOENT) return;  // removed since it was looked at: an empty domain
        why = bytes.error().message;
    } else {
        // Damaged data and a top level of another type both leave `values_` empty, so getters
        // answer as if no setting were stored.
        auto root = plist::read(bytes.value());
        if (!root) why = root.error().message;
        else if (plist::Dictionary* dict = root.value().getIf<plist::Dictionary>()) values_ = std::move(*dict);
        else why = "its top level is not a dictionary";
    }
    if (!why.empty()) {
        unreadable_ = true;
        logger().error("Preferences file %{public}s cannot be read (%{public}s); it is left untouched until a setting is changed",
                       location_->string(), why);
    }
}

// Clears the way for persist() to write at `file`. True means the old contents were kept under
// another name or the file is gone; false means it may still be there and must not be overwritten.
bool UserDefaults::keepUnreadableFileBeside(const stdfs::path& file) {
    auto kept = fs::keepAside(file, "unreadable", Date::fromSystem(std::chrono::system_clock::now()));
    if (kept) {
        // None: gone meanwhile, so nothing is left to protect.
        if (*kept)
            logger().error("Preferences file %{public}s could not be read; it is kept as %{public}s",
                           file.string(), kept->value().string());
        return true;
    }
    if (kept.error().code != EEXIST) {
        logger().error("Preferences file %{public}s could not be read and cannot be kept aside (%{public}s); "
                       "settings are not saved",
                       file.string(), kept.error().message);
        return false;
    }
    logger().error("Preferences file %{public}s could not be read and no free name was found to keep it aside; "
                   "settings are not saved",
                   file.string());
    return false;
}

// Writes all of `values_`, not just the changed key. The caller holds domainsMutex() and has
// refreshed, otherwise settings written by someone else since the last read would be lost.
bool UserDefaults::persist() {
    if (!location_) return true;
    // Set before anything can fail, so every early return below leaves the change pending and
    // refresh() does not replace it with the file's contents.
    dirty_ = true;
    if (unreadable_) {
        if (!keepUnreadableFileBeside(*location_)) return false;
        // Cleared as soon as the old file is out of the way, so a retry after a later failure does
        // not try to keep it aside again.
        unreadable_ = false;
    }
    if (location_->has_parent_path()) {
        auto made = fs::createDirectories(location_->parent_path());
        if (!made) {
            logger().error("Preferences file %{public}s cannot be written: %{public}s", location_->string(), made.error().message);
            return false;
        }
    }
    auto bytes = plist::writeBinary(plist::Value(values_));
    if (!bytes) {
        logger().error("Preferences file %{public}s cannot be written: %{public}s", location_->string(), bytes.error().message);
        return false;
    }
    auto written = fs::writeFileAtomically(*location_, bytes.value());
    if (!written) {
        logger().error("Preferences file %{public}s cannot be written: %{public}s", location_->string(), written.error().message);
        return false;
    }
    dirty_ = false;
    // The file just written holds what is in memory: the next read need not read it again.
    identity_ = identityOf(*location_);
    return true;
}

// The caller holds domainsMutex(). Returns a copy, since a later refresh may clear `values_` once
// the lock is released.
std::optional<plist::Value> UserDefaults::lookUp(std::string_view key) const {
    refresh();
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<plist::Value> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(domainsMutex());
    return lookUp(key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const auto v = object(key);
    if (!v) return false;
    if (const std::string* s = v->getIf<std::string>()) {
        if (equalsIgnoringCase(*s, "yes") || equalsIgnoringCase(*s, "true")) return true;
        // Other texts count by their leading number: "2 items" gives 2 and so true, while "no"
        // gives 0 and so false.
        return leadingInteger(*s) != 0;
    }
    if (auto n = numberOf(*v)) return *n != 0.0;
    return false;
}

// Accepts the numbers 0 and 1 besides real Booleans, because a Boolean may have been stored as a
// number. Strings do not count, not even "yes", although boolForKey() reads that as true.
bool UserDefaults::isBoolean(std::string_view key) const {
    const auto v = object(key);
    if (!v) return false;
    if (v->is<bool>()) return true;
    if (v->is<std::string>()) return false;
    const auto n = numberOf(*v);
    return n && (*n == 0.0 || *n == 1.0);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const auto v = object(key);
    if (!v) return std::nullopt;
    if (const std::string* s = v->getIf<std::string>()) return *s;
    if (const bool* b = v->getIf<bool>()) return std::string(*b ? "1" : "0");
    if (const int64_t* i = v->getIf<int64_t>()) return std::to_string(*i);
    if (const uint64_t* u = v->getIf<uint64_t>()) return std::to_string(*u);
    if (const double* d = v->getIf<double>()) {
        char text[64];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double, so 0.1 becomes "0.1". It writes no terminating NUL, hence the explicit end.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, *d);
        if (ec == std::errc()) return std::string(text, end);
    }
    return std::nullopt;
}

std::optional<plist::Array> UserDefaults::arrayForKey(std::string_view key) const {
    const auto v = object(key);
    // The pointer leads into the local `v`, so the array is copied out before `v` goes. A value of
    // another type is treated like a missing key, without conversion.
    if (const plist::Array* a = v ? v->getIf<plist::Array>() : nullptr) return *a;
    return std::nullopt;
}

std::optional<plist::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    const auto v = object(key);
    if (const plist::Dictionary* d = v ? v->getIf<plist::Dictionary>() : nullptr) return *d;
    return std::nullopt;
}

std::optional<plist::Data> UserDefaults::dataForKey(std::string_view key) const {
    const auto v = object(key);
    if (const plist::Data* d = v ? v->getIf<plist::Data>() : nullptr) return *d;
    return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    const auto v = object(key);
    if (!v) return 0;
    // Integers are answered before numberOf() is tried, because a double has 53 bits of precision:
    // 9007199254740993 would come back as 9007199254740992. Only Booleans and reals reach the
    // conversion below.
    if (const int64_t* i = v->getIf<int64_t>()) return *i;
    if (const uint64_t* u = v->getIf<uint64_t>())
        return *u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                : static_cast<int64_t>(*u);
    if (const std::string* s = v->getIf<std::string>()) return leadingInteger(*s);
    if (auto n = numberOf(*v)) return realToInteger(*n);
    return 0;
}

// A missing key, a value that is neither text nor number, and text without a leading number all
// give 0; use object() to tell them from a stored 0.
double UserDefaults::doubleForKey(std::string_view key) const {
    const auto v = object(key);
    if (!v) return 0;
    if (const std::string* s = v->getIf<std::string>()) return leadingReal(*s);
    return numberOf(*v).value_or(0.0);
}

float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }

bool UserDefaults::set(plist::Value value, std::string_view key) {
    // A value the file format cannot hold is refused here: kept in memory, it would make every later write of
    // the domain fail.
    if (auto check = plist::writeBinary(plist::Value(plist::Dictionary{{std::string(key), value}})); !check) {
        logger().error("Setting %{public}s is not stored: %{public}s", std::string(key), check.error().message);
        return false;
    }
    // Taken after the check, which uses only the arguments, so other threads are not held up by
    // the trial encoding.
    std::lock_guard lock(domainsMutex());
    refresh();
    values_.insert_or_assign(std::string(key), std::move(value));
    // False here means the value is not on disk, yet it stays in memory and getters answer with it
    // while the write is pending.
    return persist();
}

bool UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(domainsMutex());
    refresh();
    // Removing an absent key writes nothing, which also leaves an unreadable file untouched. With
    // earlier changes still pending, the call is used to retry their write.
    if (values_.erase(std::string(key)) == 0 && !dirty_) return true;
    return persist();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(domainsMutex());
    refresh();
    // The refresh above may have cleared `dirty_` if the domain moved, so the flag is tested only
    // after it.
    if (dirty_) return persist();
    return true;
}

void UserDefaults::removeWriteLeftovers() {
    std::lock_guard lock(domainsMutex());
    // Asks the locator directly and leaves `location_` alone, so the next refresh() still notices
    // a move and drops the old cache. Holding the lock keeps set(), removeObject() and
    // synchronize() in this process from writing during the sweep. A failure is only logged.
    const auto location = locate_();
    if (!location || !location->has_parent_path()) return;
    if (auto swept = fs::removeAtomicWriteLeftovers(location->parent_path(), logger()); !swept)
        logger().error("%{public}s", swept.error().message);
}

}  // namespace nookery
