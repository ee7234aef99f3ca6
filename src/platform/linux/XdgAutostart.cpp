#include "platform/linux/XdgAutostart.h"

#include "platform/FileViewer.h"
#include "foundation/Paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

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
                default: out += '\\'; out += c; break;
            }
        } else {
            out += v[i];
        }
    }
    return out;
}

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

std::optional<std::string> writeAtomically(const stdfs::path& file, const std::string& text) {
    std::error_code ec;
    stdfs::create_directories(file.parent_path(), ec);
    if (ec) return "Couldn't create " + file.parent_path().string() + ": " + ec.message();
    const stdfs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return "Couldn't write " + temporary.string();
        out << text;
        if (!out.flush()) return "Couldn't write " + temporary.string();
    }
    stdfs::rename(temporary, file, ec);
    if (ec) {
        stdfs::remove(temporary, ec);
        return "Couldn't write " + file.string();
    }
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
    if (!ec && self.is_absolute()) executable = self;
    std::vector<stdfs::path> systemDirs;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs && *dirs ? dirs : "/etc/xdg";
    std::stringstream split(list);
    for (std::string d; std::getline(split, d, ':');)
        if (!d.empty() && stdfs::path(d).is_absolute()) systemDirs.emplace_back(d);
    auto config = paths::configHome();
    return std::make_unique<XdgAutostart>(executable, config ? *config : stdfs::path(), systemDirs, std::move(fileViewer));
}

std::string XdgAutostart::quoteExecArgument(const std::string& argument) {
    std::string percentDoubled;
    for (char c : argument) {
        percentDoubled += c;
        if (c == '%') percentDoubled += '%';
    }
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

std::optional<std::vector<std::string>> XdgAutostart::splitExec(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, hasArg = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (inQuotes) {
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
    // Field codes: "%%" is a literal percent sign.
    for (auto& a : args) {
        std::string out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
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
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return std::nullopt;
        const std::string key = trim(line.substr(0, eq));
        if (key.empty() || keys.count(key)) continue;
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
    while (!stdfs::exists(probe, ec)) {
        if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
        probe = probe.parent_path();
    }
    return stdfs::is_directory(probe, ec) && ::access(probe.c_str(), W_OK | X_OK) == 0;
}

bool XdgAutostart::systemEntryExists() const {
    std::error_code ec;
    for (const auto& dir : systemDirs_)
        if (stdfs::exists(dir / "autostart" / kEntryName, ec)) return true;
    return false;
}

LoginItemService::Status XdgAutostart::status() const {
    if (!executable_ || !folderWritable()) return Status::unsupported;
    auto text = readFile(entryFile());
    if (!text) return Status::notRegistered;
    auto keys = parseDesktopEntry(*text);
    if (!keys || isTrue(*keys, "Hidden")) return Status::notRegistered;
    if (auto it = keys->find("X-GNOME-Autostart-enabled"); it != keys->end() && it->second == "false")
        return Status::notRegistered;
    auto exec = keys->find("Exec");
    if (exec == keys->end()) return Status::notRegistered;
    auto args = splitExec(exec->second);
    if (!args || args->empty()) return Status::notRegistered;
    const stdfs::path program((*args)[0]);
    std::error_code ec;
    if (!program.is_absolute() || !stdfs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0)
        return Status::notRegistered;
    return Status::enabled;
}

std::optional<std::string> XdgAutostart::registerApp() {
    if (!executable_) return "The program's own path is unknown.";
    if (!folderWritable()) return "The autostart folder cannot be written: " + autostartFolder().string();
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Nookery\n"
                        "Comment=Switch between desktop set-ups from the panel\n"
                        "Exec=" + escapeValue(quoteExecArgument(executable_->string())) + "\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n";
    return writeAtomically(entryFile(), entry);
}

std::optional<std::string> XdgAutostart::unregisterApp() {
    std::error_code ec;
    if (systemEntryExists()) {
        return writeAtomically(entryFile(), "[Desktop Entry]\nType=Application\nName=Nookery\nHidden=true\n");
    }
    stdfs::remove(entryFile(), ec);
    if (ec) return "Couldn't remove " + entryFile().string() + ": " + ec.message();
    return std::nullopt;
}

void XdgAutostart::openSettings() {
    std::error_code ec;
    stdfs::create_directories(autostartFolder(), ec);
    if (fileViewer_) fileViewer_->activateFileViewerSelecting({autostartFolder()});
}

}  // namespace nookery
