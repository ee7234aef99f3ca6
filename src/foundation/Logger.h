#pragma once

#include "foundation/Date.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace nookery {

// The subsystem of every logger of the application: its bundle identifier.
inline constexpr const char* kDefaultLogSubsystem = "com.nookery.Nookery";

enum class LogLevel { debug, info, notice, error, fault };

// "debug", "info", "notice", "error", "fault".
std::string_view logLevelName(LogLevel level);

// One argument of a log line. Integers, floating-point values, Booleans and texts.
using LogArg = std::variant<int64_t, uint64_t, double, bool, std::string>;

// Renders the system logger's format strings: the placeholders of printf ("%s", "%d", "%ld", "%lu", "%f",
// "%.2f", "%@", "%%") with the optional privacy and type annotations ("%{public}s", "%{private}@",
// "%{bool}d", "%{public}ld"). Values marked private are shown as "<private>", as the system logger does for
// a process that is not being debugged; like it, a placeholder without a privacy annotation shows numbers and
// Booleans but hides texts and objects ("%s", "%@"), so a text is shown only under "{public}". "%{bool}d"
// renders "true" or "false" ("%{BOOL}d": "YES" or "NO"). Flags, widths and precisions follow printf ("%.2f",
// "%5d", "%*d"). A missing argument renders as "(null)"; extra arguments are ignored; a '%' that starts no
// placeholder stays as written.
std::string renderLogFormat(std::string_view format, const std::vector<LogArg>& args);

// "2024-05-01T09:30:00.250Z": the time in UTC with milliseconds.
std::string formatLogTimestamp(Date date);

struct LogEntry {
    Date timestamp;
    LogLevel level = LogLevel::notice;
    std::string subsystem;
    std::string category;
    std::string message;
};

// Where log lines go: the process keeps the most recent entries in memory for the diagnostics text, writes
// them to standard error when asked to, and hands them to every attached sink (tests capture with one).
class LogStore {
public:
    static LogStore& shared();

    explicit LogStore(size_t capacity = 5000);

    void append(LogEntry entry);
    // The retained entries, oldest first, optionally only those at or newer than `since`.
    std::vector<LogEntry> entries() const;
    std::vector<LogEntry> entries(Date since) const;

    using Sink = std::function<void(const LogEntry&)>;
    uint64_t addSink(Sink sink);
    void removeSink(uint64_t id);

    // Echo lines read "<UTC time with milliseconds> [<level>] <category>: <message>".
    void setEchoToStandardError(bool echo);
    // The time source of new entries; none means the system clock.
    void setClock(std::function<Date()> now);
    Date now() const;
    // Forgets the retained entries (sinks stay).
    void clear();

private:
    std::recursive_mutex deliveryMutex_;  // held while an entry goes to the sinks; a sink may log again
    mutable std::mutex mutex_;
    size_t capacity_;
    std::deque<LogEntry> entries_;
    std::vector<std::pair<uint64_t, Sink>> sinks_;
    uint64_t nextSink_ = 1;
    bool echo_ = false;
    std::function<Date()> now_;
};

// A logger for one component: subsystem (the bundle identifier) and category (the component's name).
class Logger {
public:
    Logger(std::string subsystem, std::string category, LogStore* store = nullptr);
    explicit Logger(std::string category);  // subsystem kDefaultLogSubsystem, the shared store

    template <class... A> void debug(std::string_view format, A&&... args) const { log(LogLevel::debug, format, std::forward<A>(args)...); }
    template <class... A> void info(std::string_view format, A&&... args) const { log(LogLevel::info, format, std::forward<A>(args)...); }
    template <class... A> void notice(std::string_view format, A&&... args) const { log(LogLevel::notice, format, std::forward<A>(args)...); }
    template <class... A> void error(std::string_view format, A&&... args) const { log(LogLevel::error, format, std::forward<A>(args)...); }
    template <class... A> void fault(std::string_view format, A&&... args) const { log(LogLevel::fault, format, std::forward<A>(args)...); }

    template <class... A>
    void log(LogLevel level, std::string_view format, A&&... args) const {
        write(level, renderLogFormat(format, std::vector<LogArg>{toArg(std::forward<A>(args))...}));
    }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    template <class V>
    static LogArg toArg(V&& v) {
        using D = std::decay_t<V>;
        if constexpr (std::is_same_v<D, bool>) return LogArg(v);
        else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) return LogArg(static_cast<int64_t>(v));
        else if constexpr (std::is_integral_v<D>) return LogArg(static_cast<uint64_t>(v));
        else if constexpr (std::is_floating_point_v<D>) return LogArg(static_cast<double>(v));
        else if constexpr (std::is_pointer_v<std::remove_reference_t<V>> &&
                           (std::is_same_v<D, const char*> || std::is_same_v<D, char*>))
            return LogArg(std::string(v ? v : "(null)"));
        else return LogArg(std::string(std::forward<V>(v)));
    }
    void write(LogLevel level, std::string message) const;

    std::string subsystem_;
    std::string category_;
    LogStore* store_;
};

// Collects what is logged while it lives; for tests.
class LogCapture {
public:
    explicit LogCapture(LogStore& store = LogStore::shared());
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    std::vector<std::string> messages() const;
    bool contains(std::string_view text) const;

private:
    LogStore& store_;
    uint64_t sink_;
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

}  // namespace nookery
