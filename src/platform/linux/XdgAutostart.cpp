/*
 * Turns launch at login on and off by writing, reading and removing one desktop entry in the
 * user's autostart folder. No state is cached: status() reads the file again at each call and
 * accepts it only if its text, switches, Exec line and program all hold up. Writing and reading
 * mirror each other: registerApp() quotes the path with execLine() and then applies escapeValue(),
 * while status() undoes the string escapes in parseDesktopEntry() and then the quoting in
 * splitExec(). A change to one side needs the matching change to the other, or an entry just
 * written would no longer read as enabled.
 */
#include "platform/linux/XdgAutostart.h"

#include "platform/FileViewer.h"
#include "foundation/FileSystem.h"
#include "foundation/Paths.h"
#include "foundation/UTF8.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

// None means the file could not be opened; an empty file gives an empty string, which then fails
// as an entry without a group.
std::optional<std::string> readFile(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // The carriage return is dropped at the end only, so a key line ending in CRLF reads like one
    // ending in LF.
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Desktop-entry string escapes.
std::string unescapeValue(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char c = v[++i];
            switch (c) {
                case 's': out += ' '; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '\\': out += '\\'; break;
                // An unknown escape keeps its backslash, so "\x" stays "\x". A lone backslash at
                // the end of the value is kept too.
                default: out += '\\'; out += c; break;
            }
        } else {
            out += v[i];
        }
    }
    return out;
}

// Spaces are not written as "\s": quoteExecArgument() puts an argument holding a space in quotes,
// so trim() cannot cut it when the entry is read back.
std::string escapeValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

bool isTrue(const std::map<std::string, std::string>& keys, const char* key) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == "true";
}

// The entry is written as the data file is: a temporary file of a fresh name, created exclusively in the
// autostart folder, renamed over the entry. A link at the entry's path is replaced, never followed; nothing at a
// fixed temporary name is ever opened.
std::optional<std::string> writeEntryAtomically(const stdfs::path& file, const std::string& text) {
    if (auto made = nookery::fs::createDirectories(file.parent_path()); !made) return made.error().message;
    if (auto written = nookery::fs::writeFileAtomically(file, text); !written) return written.error().message;
    return std::nullopt;
}

}  // namespace

XdgAutostart::XdgAutostart(std::optional<stdfs::path> executable, stdfs::path configHome, std::vector<stdfs::path> systemDirs,
                           std::shared_ptr<FileViewer> fileViewer)
    : executable_(std::move(executable)), configHome_(std::move(configHome)), systemDirs_(std::move(systemDirs)),
      fileViewer_(std::move(fileViewer)) {}

std::unique_ptr<XdgAutostart> XdgAutostart::fromEnvironment(std::shared_ptr<FileViewer> fileViewer) {
    std::optional<stdfs::path> executable;
    std::error_code ec;
    auto self = stdfs::read_symlink("/proc/self/exe", ec);
    // Without an absolute path the program stays unknown, which status() reports as unsupported
    // and registerApp() refuses.
    if (!ec && self.is_absolute()) executable = self;
    std::vector<stdfs::path> systemDirs;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    // An empty variable counts as an unset one. Empty and relative items of the list are dropped
    // below, since they would depend on the current folder.
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::stringstream split(list);
    for (std::string d; std::getline(split, d, ':');)
        if (!d.empty() && stdfs::path(d).is_absolute()) systemDirs.emplace_back(d);
    auto config = paths::configHome();
    // With no configuration folder the path is empty, which folderWritable() refuses.
    return std::make_unique<XdgAutostart>(executable, config ? *config : stdfs::path(), systemDirs, std::move(fileViewer));
}

std::string XdgAutostart::quoteExecArgument(const std::string& argument) {
    std::string percentDoubled;
    for (char c : argument) {
        percentDoubled += c;
        if (c == '%') percentDoubled += '%';
    }
    // An empty argument needs quotes or it would vanish from the line. A '%' alone needs none, as
    // doubling is enough: "/opt/a b/5%" becomes "/opt/a b/5%%" in double quotes, but "/opt/5%"
    // just "/opt/5%%".
    const bool needsQuotes = argument.empty() ||
        argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    if (!needsQuotes) return percentDoubled;
    std::string out = "\"";
    for (char c : percentDoubled) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string XdgAutostart::execLine(const stdfs::path& program) {
    const std::string path = program.string();
    if (path.find('%') == std::string::npos) return quoteExecArgument(path);
    // "/opt/5%/app" gives "/usr/bin/env /opt/5%%/app": the first word is free of '%', and the path
    // arrives as an argument, where "%%" is read as '%'.
    return std::string(kEnvProgram) + " " + quoteExecArgument(path);
}

// Works in two passes: the first splits at blanks outside quotes and removes the quoting, the
// second resolves the percent signs in each argument.
std::optional<std::vector<std::string>> XdgAutostart::splitExec(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    // hasArg tells an empty quoted argument from no argument: a "" between two words counts as
    // one, while a run of blanks adds nothing.
    bool inQuotes = false, hasArg = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (inQuotes) {
            // Inside quotes a backslash takes the next character literally, whatever it is;
            // outside them it is an ordinary character.
            if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == '"') {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            inQuotes = true;
            hasArg = true;
        } else if (c == ' ' || c == '\t') {
            if (hasArg) args.push_back(current);
            current.clear();
            hasArg = false;
        } else {
            current += c;
            hasArg = true;
        }
    }
    if (inQuotes) return std::nullopt;
    if (hasArg) args.push_back(current);
    // Field codes: "%%" is a literal percent sign; the codes launchers know are kept as they are. Any other
    // '%' makes the line one that launchers refuse.
    for (auto& a : args) {
        std::string out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += a[i];
            if (a[i] != '%') continue;
            // "5%%" becomes "5%" because the second sign is skipped, and "%f" stays "%f". A '%' at
            // the end of an argument or before a character not in this list refuses the whole
            // line.
            if (i + 1 >= a.size() || std::string_view("%fFuUdDnNickvm").find(a[i + 1]) == std::string_view::npos)
                return std::nullopt;
            if (a[++i] != '%') out += a[i];
        }
        a = out;
    }
    return args;
}

std::optional<std::map<std::string, std::string>> XdgAutostart::parseDesktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false, sawGroup = false;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            // Once seen, the group stays seen, so other groups may follow it; their lines are
            // skipped without being checked.
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        // A line in our group that is neither a comment nor a key spoils the whole entry, not just
        // itself.
        if (eq == std::string::npos) return std::nullopt;
        const std::string key = trim(line.substr(0, eq));
        // The first of several equal keys wins.
        if (key.empty() || keys.count(key)) continue;
        // Trimmed before the escapes are undone, so a space written as "\s" at either end of the
        // value survives.
        keys.emplace(key, unescapeValue(trim(line.substr(eq + 1))));
    }
    if (!sawGroup) return std::nullopt;
    return keys;
}

bool XdgAutostart::folderWritable() const {
    if (configHome_.empty() || !configHome_.is_absolute()) return false;
    // The nearest existing folder on the way to the autostart folder must take new entries.
    stdfs::path probe = autostartFolder();
    std::error_code ec;
    // With "autostart" missing, its parent is tested, and so on upwards, because
    // createDirectories() can make the missing folders later. The walk ends at the root, whose
    // parent is itself.
    while (!stdfs::exists(probe, ec)) {
        if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
        probe = probe.parent_path();
    }
    // Making an entry in a folder takes both write and search permission. A plain file in the
    // folder's place fails the first test.
    return stdfs::is_directory(probe, ec) && ::access(probe.c_str(), W_OK | X_OK) == 0;
}

bool XdgAutostart::systemEntryExists() const {
    std::error_code ec;
    for (const auto& dir : systemDirs_)
        if (stdfs::exists(dir / "autostart" / kEntryName, ec)) return true;
    return false;
}

LoginItemService::Status XdgAutostart::status() const {
    // Decided before the entry is read: an enabled entry in a folder that cannot be written still
    // gives unsupported.
    if (!executable_ || !folderWritable()) return Status::unsupported;
    auto text = readFile(entryFile());
    // Launchers (GIO among them) read an entry only as UTF-8: one that is not starts nothing.
    if (!text || validUTF8(*text) != *text) return Status::notRegistered;
    auto keys = parseDesktopEntry(*text);
    if (!keys || isTrue(*keys, "Hidden")) return Status::notRegistered;
    // A missing key counts as switched on; only the exact text "false" switches the entry off.
    if (auto it = keys->find("X-GNOME-Autostart-enabled"); it != keys->end() && it->second == "false")
        return Status::notRegistered;
    auto exec = keys->find("Exec");
    if (exec == keys->end()) return Status::notRegistered;
    auto args = splitExec(exec->second);
    if (!args || args->empty()) return Status::notRegistered;
    // Launchers look the first word up as it is written, before "%%" means '%': a '%' there is refused.
    if ((*args)[0].find('%') != std::string::npos) return Status::notRegistered;
    std::size_t programIndex = 0;
    // Two words is the form execLine() writes for a path with '%'; the second word is then the
    // program to check.
    if ((*args)[0] == kEnvProgram && args->size() == 2) programIndex = 1;
    const stdfs::path program((*args)[programIndex]);
    std::error_code ec;
    // The path is not compared with executable_, so an entry naming another existing executable
    // also counts as enabled.
    if (!program.is_absolute() || !stdfs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0)
        return Status::notRegistered;
    return Status::enabled;
}

// Returns none on success and otherwise the reason as text. Every refusal comes before the first
// write, so an entry already there stays untouched.
std::optional<std::string> XdgAutostart::registerApp() {
    if (!executable_) return "The program's own path is unknown.";
    if (!folderWritable()) return "The autostart folder cannot be written: " + autostartFolder().string();
    const std::string path = executable_->string();
    // A desktop entry is UTF-8 text: launchers refuse an Exec that is not, and the path cannot be escaped.
    if (validUTF8(path) != path)
        return "The program's path is not valid UTF-8, which an autostart entry cannot hold: " + validUTF8(path);
    // kEnvProgram would read a word with '=' as a variable to set, not as the program to run.
    if (path.find('%') != std::string::npos && path.find('=') != std::string::npos)
        return "The program's path holds both '%' and '=', which an autostart entry cannot start: " + path;
    // The path is escaped twice: one backslash in it becomes two by the Exec quoting and four by
    // escapeValue(). Reading takes the layers off in the reverse order.
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Nookery\n"
                        "Comment=Switch between desktop set-ups from the panel\n"
                        "Exec=" + escapeValue(execLine(*executable_)) + "\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n";
    return writeEntryAtomically(entryFile(), entry);
}

std::optional<std::string> XdgAutostart::unregisterApp() {
    std::error_code ec;
    if (systemEntryExists()) {
        // Removing our file would let the system's entry take effect again, so one with
        // Hidden=true is put in its place; status() reads it as notRegistered.
        return writeEntryAtomically(entryFile(), "[Desktop Entry]\nType=Application\nName=Nookery\nHidden=true\n");
    }
    // Removing a file that is not there sets no error, so turning it off twice succeeds.
    stdfs::remove(entryFile(), ec);
    if (ec) return "Couldn't remove " + entryFile().string() + ": " + ec.message();
    return std::nullopt;
}

// The folder is made first so that there is something to show; if that fails, the viewer is asked
// all the same.
void XdgAutostart::openSettings() {
    (void)nookery::fs::createDirectories(autostartFolder());
    if (fileViewer_) fileViewer_->activateFileViewerSelecting({autostartFolder()});
}

}  // namespace nookery
