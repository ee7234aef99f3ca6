/*
 * Renders a format string and its arguments into one line of text, wraps it in a timestamped entry
 * and passes that entry to a store. A call on a logger goes through renderLogFormat to
 * Logger::write, which asks the store for the time, escapes control characters and calls
 * LogStore::append. The store keeps the newest entries up to its capacity, echoes them if asked,
 * and calls the attached sinks, of which LogCapture is one. Two mutexes guard it: the delivery
 * mutex is taken first and held during sink calls, while the state mutex is held only briefly and
 * is free when sinks or the clock run.
 */
#include "foundation/Logger.h"

#include "foundation/Clock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace nookery {

namespace {

// `unspecified` is a state of its own because its effect depends on the conversion: numbers are
// then shown, texts hidden.
enum class Privacy { unspecified, publicValue, privateValue };
enum class BoolStyle { none, lowercase, objc };

constexpr std::string_view kPrivate = "<private>";
constexpr std::string_view kMissing = "(null)";

// printf into a std::string.
template <class V>
std::string printfValue(const std::string& spec, V value) {
    // snprintf answers the length it needs without the terminator, so up to 127 characters fit
    // here. A result of 128 takes the second pass, into 129 bytes, and the extra byte for the
    // terminator is cut off again.
    char small[128];
    int needed = std::snprintf(small, sizeof small, spec.c_str(), value);
    // A negative answer means the formatting failed; the value then renders as nothing.
    if (needed < 0) return {};
    if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<size_t>(needed));
    return out;
}

// Gives the fewest digits that read back as the same double, so 0.1 becomes "0.1" with no trailing
// zeros.
std::string shortestDouble(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int64_t asSigned(const LogArg& arg) {
    if (auto v = std::get_if<int64_t>(&arg)) return *v;
    // Values above the signed maximum wrap: 18446744073709551615 comes out as -1.
    if (auto v = std::get_if<uint64_t>(&arg)) return static_cast<int64_t>(*v);
    if (auto v = std::get_if<bool>(&arg)) return *v ? 1 : 0;
    // Converting a double outside the integer's range is undefined in C++, so NaN becomes 0 and
    // the ends are clamped at 9.2e18, just inside 2^63 (about 9.223e18). Other values lose their
    // fraction: 2.9 gives 2.
    if (auto v = std::get_if<double>(&arg)) {
        if (std::isnan(*v)) return 0;
        if (*v >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (*v <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*v);
    }
    // Only a text gets here, and it counts as 0.
    return 0;
}

// A negative value under an unsigned conversion wraps at the width the length modifier names, as printf does.
uint64_t asUnsigned(const LogArg& arg, std::string_view length) {
    if (auto v = std::get_if<uint64_t>(&arg)) return *v;
    // A negative double is left to asSigned below and then wraps like a negative integer. The
    // clamp at 1.8e19 lies just under 2^64, for the same reason as in asSigned.
    if (auto v = std::get_if<double>(&arg); v && *v >= 0) {
        if (*v >= 1.8e19) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(*v);
    }
    int64_t s = asSigned(arg);
    if (s >= 0) return static_cast<uint64_t>(s);
    // For -1, "hh" gives 255, "h" gives 65535, no modifier gives 4294967295, and the remaining
    // modifiers keep all 64 bits. Non-negative values have already returned at full width.
    if (length == "hh") return static_cast<uint8_t>(s);
    if (length == "h") return static_cast<uint16_t>(s);
    if (length.empty()) return static_cast<uint32_t>(s);
    return static_cast<uint64_t>(s);
}

double asDouble(const LogArg& arg) {
    if (auto v = std::get_if<double>(&arg)) return *v;
    // Unsigned values are converted directly, since asSigned would turn the large ones negative.
    if (auto v = std::get_if<uint64_t>(&arg)) return static_cast<double>(*v);
    return static_cast<double>(asSigned(arg));
}

std::string asText(const LogArg& arg) {
    if (auto v = std::get_if<std::string>(&arg)) return *v;
    if (auto v = std::get_if<bool>(&arg)) return *v ? "true" : "false";
    if (auto v = std::get_if<int64_t>(&arg)) return std::to_string(*v);
    if (auto v = std::get_if<uint64_t>(&arg)) return std::to_string(*v);
    // Only a double is left at this point; std::get throws for anything else, so a new alternative
    // of LogArg needs its own branch above.
    return shortestDouble(std::get<double>(arg));
}

bool isTruthy(const LogArg& arg) {
    if (auto v = std::get_if<bool>(&arg)) return *v;
    if (auto v = std::get_if<double>(&arg)) return *v != 0;
    if (auto v = std::get_if<std::string>(&arg)) return !v->empty();
    return asSigned(arg) != 0;
}

// The pieces stay text so that they can be joined into a printf specification again.
// "%{public}-8.3ld" gives flags "-", width "8", precision ".3", length "l" and conversion 'd'.
struct Placeholder {
    Privacy privacy = Privacy::unspecified;
    BoolStyle boolStyle = BoolStyle::none;
    std::string flags;
    std::string width;      // digits, or "*"
    std::string precision;  // empty: none; otherwise "." followed by digits or "*"
    std::string length;
    char conversion = 0;
};

void applyAnnotation(std::string_view token, Placeholder& p) {
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    // Names are matched with their case, which is what tells "bool" from "BOOL". When two
    // annotations set the same field, the later one wins.
    if (token == "public") p.privacy = Privacy::publicValue;
    else if (token == "private" || token == "sensitive") p.privacy = Privacy::privateValue;
    else if (token == "bool") p.boolStyle = BoolStyle::lowercase;
    else if (token == "BOOL") p.boolStyle = BoolStyle::objc;
    // Other annotations (value formatters the logger knows, hash masks) leave the plain rendering.
}

// Reads one placeholder after its '%'. Answers the index past it, or npos when the text is no placeholder.
size_t parsePlaceholder(std::string_view f, size_t i, Placeholder& p) {
    // On npos, `p` may already hold some pieces, so the caller must not use it.
    const size_t n = f.size();
    if (i < n && f[i] == '{') {
        size_t close = f.find('}', i);
        if (close == std::string_view::npos) return std::string_view::npos;
        std::string_view inside = f.substr(i + 1, close - i - 1);
        size_t start = 0;
        // Splits at commas, so "public,bool" applies two annotations. The `<=` lets empty braces
        // through as one empty token, which matches nothing, and the loop ends once `start` is one
        // past the end.
        while (start <= inside.size()) {
            size_t comma = inside.find(',', start);
            if (comma == std::string_view::npos) comma = inside.size();
            applyAnnotation(inside.substr(start, comma - start), p);
            start = comma + 1;
        }
        i = close + 1;
    }
    while (i < n && std::strchr("-+ #0'", f[i]) && f[i] != '\0') p.flags += f[i++];
    if (i < n && f[i] == '*') {
        p.width = "*";
        ++i;
    } else {
        while (i < n && f[i] >= '0' && f[i] <= '9') p.width += f[i++];
    }
    if (i < n && f[i] == '.') {
        // A lone "." is kept as it is; printf reads it as precision zero.
        p.precision = ".";
        ++i;
        if (i < n && f[i] == '*') {
            p.precision += '*';
            ++i;
        } else {
            while (i < n && f[i] >= '0' && f[i] <= '9') p.precision += f[i++];
        }
    }
    // The two-letter modifiers must come before their one-letter prefixes. With "l" tried first,
    // "lld" would leave "ld", and 'l' is no conversion.
    for (std::string_view length : {"hh", "ll", "h", "l", "q", "L", "z", "t", "j"}) {
        if (f.substr(i, length.size()) == length) {
            p.length = length;
            i += length.size();
            break;
        }
    }
    // strchr also finds the terminator of its list, so a zero byte in the format would pass as a
    // conversion without the last test.
    if (i >= n || !std::strchr("diouxXfFeEgGaAcsSp@", f[i]) || f[i] == '\0') return std::string_view::npos;
    p.conversion = f[i];
    return i + 1;
}

}  // namespace

std::string renderLogFormat(std::string_view format, const std::vector<LogArg>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    size_t next = 0;  // the next argument
    // Supplies the value for a '*'. A text argument gives "0"; with no argument left the result is
    // empty, and the placeholder then ends up as "(null)".
    auto takeInt = [&]() -> std::string {
        if (next >= args.size()) return {};
        return std::to_string(asSigned(args[next++]));
    };

    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // This has to come before parsing, because '%' is not among the conversions
        // parsePlaceholder accepts.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        Placeholder p;
        size_t end = parsePlaceholder(format, i + 1, p);
        if (end == std::string_view::npos) {
            // Not a placeholder: the text stays as written.
            out += c;
            // Only the '%' is copied and the scan goes on right behind it, so in "100%, done" the
            // rest follows as ordinary text.
            ++i;
            continue;
        }
        i = end;

        // Widths and precisions given as '*' take their value from the arguments, before the value itself.
        if (p.width == "*") p.width = takeInt();
        if (p.precision == ".*") p.precision = "." + takeInt();
        // As in printf, a negative '*' width means left-aligned: -6 becomes the flag '-' and the
        // width 6.
        if (!p.width.empty() && p.width.front() == '-') {
            p.flags += '-';
            p.width.erase(0, 1);
        }
        if (p.precision.size() > 1 && p.precision[1] == '-') p.precision.clear();  // a negative precision is none

        if (next >= args.size()) {
            out += kMissing;
            continue;
        }
        // The argument is consumed before the privacy decision, so a hidden value does not shift
        // the ones after it.
        const LogArg& arg = args[next++];
        const char conv = p.conversion;
        const bool textual = conv == 's' || conv == 'S' || conv == '@';
        // The system logger shows numbers unless told otherwise and hides texts and objects unless told otherwise.
        const bool hidden = p.privacy == Privacy::privateValue || (p.privacy == Privacy::unspecified && textual);
        if (hidden) {
            out += kPrivate;
            continue;
        }

        // The length modifier is left out because the integer cases widen to 64 bits and add "ll"
        // themselves: "%5hd" is printed with "%5lld". Printing with the original modifier would
        // not match the type passed.
        const std::string head = "%" + p.flags + p.width + p.precision;
        if (p.boolStyle != BoolStyle::none && !std::holds_alternative<std::string>(arg)) {
            bool value = isTruthy(arg);
            const char* word = p.boolStyle == BoolStyle::lowercase ? (value ? "true" : "false") : (value ? "YES" : "NO");
            // The precision is dropped here, since under "%s" it would cut the word short.
            out += printfValue("%" + p.flags + p.width + "s", word);
            continue;
        }
        if (std::holds_alternative<std::string>(arg) && !textual) {
            // A text where a number was expected is shown as the text.
            out += std::get<std::string>(arg);
            continue;
        }
        switch (conv) {
        case 'd':
        case 'i':
            out += printfValue(head + "lld", static_cast<long long>(asSigned(arg)));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            out += printfValue(head + "ll" + conv, static_cast<unsigned long long>(asUnsigned(arg, p.length)));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            out += printfValue(head + conv, asDouble(arg));
            break;
        case 'c':
            // Only the low byte counts: 321 prints as character 65, 'A'.
            out += printfValue(head + "c", static_cast<int>(static_cast<unsigned char>(asSigned(arg))));
            break;
        case 'p': {
            // The hexadecimal text is built first and then padded as a string, so the width covers
            // the "0x" too: 255 under "%10p" gives six spaces and "0xff". Passing "l" keeps
            // negative values at 64 bits.
            const std::string hex = printfValue(std::string("0x%llx"), static_cast<unsigned long long>(asUnsigned(arg, "l")));
            out += printfValue("%" + p.flags + p.width + "s", hex.c_str());
            break;
        }
        default:  // s, S, @
            // A precision limits the length of the text: "%{public}.3s" shows "abcdef" as "abc".
            out += printfValue(head + "s", asText(arg).c_str());
            break;
        }
    }
    return out;
}

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    // Reached only by a value outside the enumeration.
    return "notice";
}

std::string formatLogTimestamp(Date date) {
    const double since1970 = date.timeIntervalSince1970();
    // floor keeps the fraction non-negative before 1970 as well: -0.25 splits into -1 and 0.75,
    // which prints as 23:59:59.750.
    double whole = std::floor(since1970);
    int millis = static_cast<int>(std::lround((since1970 - whole) * 1000.0));
    // Rounding can reach a full second: a fraction of 0.9996 gives 1000, which would print as four
    // digits, so it is carried over.
    if (millis == 1000) {
        whole += 1;
        millis = 0;
    }
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buffer;
}

// MARK: - LogStore

LogStore& LogStore::shared() {
    // Never destroyed, so that loggers used while the process ends still have a store.
    static LogStore* store = new LogStore();
    return *store;
}

// With a capacity of 0 nothing is retained, but entries still reach the echo and the sinks.
LogStore::LogStore(size_t capacity) : capacity_(capacity) {}

Date LogStore::now() const {
    // The clock is copied under the lock and called after its release, so a clock that itself uses
    // the store does not block on `mutex_`, which is not recursive.
    std::function<Date()> clock;
    {
        std::lock_guard lock(mutex_);
        clock = now_;
    }
    if (clock) return clock();
    return SystemClock().now();
}

void LogStore::append(LogEntry entry) {
    // One delivery at a time, so every sink and the standard error see the entries in the order they were kept.
    std::lock_guard delivery(deliveryMutex_);
    // The sinks are copied so that they run without `mutex_`; they may then read the store, or add
    // and remove sinks, without disturbing the loop below.
    std::vector<Sink> sinks;
    bool echo;
    {
        std::lock_guard lock(mutex_);
        if (capacity_ > 0) {
            // The oldest entry makes room first, so the count does not exceed the capacity.
            if (entries_.size() >= capacity_) entries_.pop_front();
            entries_.push_back(entry);
        }
        sinks.reserve(sinks_.size());
        for (const auto& [id, sink] : sinks_) sinks.push_back(sink);
        echo = echo_;
    }
    if (echo) {
        std::string line = formatLogTimestamp(entry.timestamp) + " [" + std::string(logLevelName(entry.level)) + "] " +
                           entry.category + ": " + entry.message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // A sink that logs comes back into append on the same thread, which the recursive delivery
    // mutex permits. It is then called for its own entry too, so it needs a condition that ends
    // the recursion.
    for (const auto& sink : sinks) sink(entry);
}

std::vector<LogEntry> LogStore::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::vector<LogEntry> LogStore::entries(Date since) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> result;
    // Every entry is checked, because the order need not follow the timestamps: Logger::write
    // takes the time before append is called, and the clock can be replaced.
    for (const auto& e : entries_)
        if (e.timestamp >= since) result.push_back(e);
    return result;
}

uint64_t LogStore::addSink(Sink sink) {
    // Locks are taken in the same order as in append, delivery before state; the reverse order
    // could deadlock. It also makes a new sink wait for a delivery running on another thread.
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    uint64_t id = nextSink_++;
    sinks_.emplace_back(id, std::move(sink));
    return id;
}

void LogStore::removeSink(uint64_t id) {
    // Taking the delivery lock means no delivery to this sink is under way once this returns.
    std::lock_guard delivery(deliveryMutex_);
    // Declared before the lock so that it is destroyed after the unlock: destroying the closure
    // may run code that calls the store. An unknown id removes nothing.
    Sink removed;
    std::lock_guard lock(mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == id) {
            removed = std::move(it->second);
            sinks_.erase(it);
            break;
        }
    }
}

void LogStore::setEchoToStandardError(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

void LogStore::setClock(std::function<Date()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

void LogStore::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// MARK: - Logger

Logger::Logger(std::string subsystem, std::string category, LogStore* store)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), store_(store ? store : &LogStore::shared()) {}

Logger::Logger(std::string category) : Logger(kDefaultLogSubsystem, std::move(category)) {}

namespace {

// One log entry is one line wherever it goes (standard error, the diagnostics text): control characters in it, such
// as a line feed in a file name, are written as escapes ("\n", "\t", "\r", else "\xHH").
std::string escapedLogLine(std::string message) {
    // The test needs unsigned bytes: where char is signed, the bytes of non-ASCII UTF-8 are
    // negative and would count as below 0x20. As it stands they pass unchanged.
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    if (std::none_of(message.begin(), message.end(), [&](char c) { return control(static_cast<unsigned char>(c)); }))
        return message;
    static const char* const kHex = "0123456789ABCDEF";
    std::string line;
    line.reserve(message.size() + 8);
    for (char ch : message) {
        const auto c = static_cast<unsigned char>(ch);
        if (!control(c)) {
            line += ch;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            // The two halves of the byte become two digits: 0x1B is written as "\x1B".
            line += "\\x";
            line += kHex[c >> 4];
            line += kHex[c & 0xF];
        }
    }
    return line;
}

}  // namespace

void Logger::write(LogLevel level, std::string message) const {
    LogEntry entry;
    entry.timestamp = store_->now();
    entry.level = level;
    entry.subsystem = subsystem_;
    entry.category = category_;
    // Escaping comes after rendering, so it covers the text of the arguments as well as the
    // format.
    entry.message = escapedLogLine(std::move(message));
    store_->append(std::move(entry));
}

// MARK: - LogCapture

LogCapture::LogCapture(LogStore& store) : store_(store) {
    // The closure holds `this`, so the object must stay at its address until the sink is removed.
    // The mutex is needed because entries arrive on whichever thread logs.
    sink_ = store_.addSink([this](const LogEntry& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    });
}

LogCapture::~LogCapture() {
    // Waits for a delivery under way on another thread, so the members are not destroyed while the
    // closure is using them.
    store_.removeSink(sink_);
}

std::vector<LogEntry> LogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// These are the rendered and escaped texts: a line feed in a logged value appears as a backslash
// and an 'n'.
std::vector<std::string> LogCapture::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& e : entries_) result.push_back(e.message);
    return result;
}

// Looks for an exact, case-sensitive part of a single message; an empty text matches as soon as
// there is one entry.
bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace nookery
