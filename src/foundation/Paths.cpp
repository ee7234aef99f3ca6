/*
 * Derives the application's folders and files from environment variables, falling back to places
 * under the home folder. Most lookups build on one another, from home through xdgFolder to
 * dataHome and the paths below it, and an empty result is passed along to the caller. These only
 * compute paths, without checking that anything exists, and read the environment anew on each
 * call. desktopFolder is different: it consults the file system and answers either an existing,
 * resolved folder or an error that says why there is none.
 */
#include "foundation/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "foundation/FileSystem.h"

namespace nookery::paths {

namespace {

namespace stdfs = std::filesystem;

// An environment variable that holds an absolute path; the XDG rules say relative values are to be ignored.
std::optional<stdfs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty count the same. Nothing is expanded, so "~/data" is a relative path and is
    // ignored as well.
    if (value == nullptr || *value == '\0') return std::nullopt;
    stdfs::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<stdfs::path> xdgFolder(const char* variable, const char* fallbackUnderHome) {
    // With XDG_DATA_HOME unset or relative and HOME at /home/user, the data folder is
    // /home/user/.local/share. Without a usable HOME there is no answer.
    if (auto p = absoluteVariable(variable)) return p;
    if (auto h = home()) return *h / fallbackUnderHome;
    return std::nullopt;
}

// The XDG_DESKTOP_DIR line of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop" or XDG_DESKTOP_DIR="/abs/path",
// with backslash escapes inside the quotes. Anything else is ignored.
std::optional<stdfs::path> desktopFromUserDirs(const stdfs::path& file, const std::optional<stdfs::path>& homeFolder) {
    auto text = fs::readFile(file, 1 << 20);
    // An unreadable file is no error here; desktopFolder goes on to its next candidate.
    if (!text) return std::nullopt;
    std::optional<stdfs::path> found;
    size_t lineStart = 0;
    const std::string& all = text.value();
    // The `<=` gives a last line without a line feed its turn; after a final line feed it yields
    // one empty line, which is skipped.
    while (lineStart <= all.size()) {
        size_t lineEnd = all.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = all.size();
        std::string_view line(all.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
        // This compares only the beginning of the line; a longer name such as XDG_DESKTOP_DIR_OLD
        // is turned away by the test for '=' below.
        if (line.substr(0, kKey.size()) != kKey) continue;
        line.remove_prefix(kKey.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() != '"') continue;
        line.remove_prefix(1);

        std::string value;
        bool closed = false;
        for (size_t i = 0; i < line.size(); ++i) {
            // The character after a backslash is taken literally, so an escaped quote becomes part
            // of the value and does not end it.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value.push_back(line[++i]);
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(line[i]);
            }
        }
        // Without a closing quote the line is skipped and an earlier find stays. Text behind the
        // closing quote is not looked at.
        if (!closed) continue;

        constexpr std::string_view kHome = "$HOME";
        // "$HOME" must stand alone or be followed by a slash, so "$HOMEDIR/x" does not match and,
        // not starting with '/', is ignored.
        if (std::string_view(value).substr(0, kHome.size()) == kHome &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            if (!homeFolder) continue;
            // Joined as text because the remainder starts with a slash: the path operator `/`
            // would take "/Desktop" as absolute and drop the home folder.
            found = stdfs::path(homeFolder->string() + value.substr(kHome.size()));
        } else if (!value.empty() && value.front() == '/') {
            found = stdfs::path(value);
        }
        // The last valid line wins, as when the file is read by a shell.
    }
    return found;
}

}  // namespace

std::optional<stdfs::path> home() { return absoluteVariable("HOME"); }
std::optional<stdfs::path> dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::optional<stdfs::path> configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::optional<stdfs::path> cacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::optional<stdfs::path> applicationSupport() {
    if (auto d = dataHome()) return *d / kBundleIdentifier;
    return std::nullopt;
}

std::optional<stdfs::path> dataFile() {
    if (auto a = applicationSupport()) return *a / kDataFileName;
    return std::nullopt;
}

std::optional<stdfs::path> standardDefaultsFile() {
    if (auto c = configHome()) return *c / (std::string(kBundleIdentifier) + ".plist");
    return std::nullopt;
}

std::optional<stdfs::path> hostRoot() {
    if (auto d = dataHome()) return *d / "nookery-host";
    return std::nullopt;
}

// Candidates are tried in order: the environment variable, user-dirs.dirs, then Desktop under the
// home folder. The first one found is final; if it fails a check below, the result is an error and
// not the next candidate.
Result<stdfs::path> desktopFolder() {
    const auto homeFolder = home();
    std::optional<stdfs::path> candidate = absoluteVariable("XDG_DESKTOP_DIR");
    if (!candidate) {
        if (auto config = configHome()) candidate = desktopFromUserDirs(*config / "user-dirs.dirs", homeFolder);
    }
    if (!candidate && homeFolder) candidate = *homeFolder / "Desktop";
    if (!candidate) return Error{0, "there is no Desktop folder: neither XDG_DESKTOP_DIR nor HOME is set"};

    std::error_code ec;
    // canonical requires the path to exist and resolves symbolic links, so the comparisons below
    // also catch a link that leads to the root or home folder.
    const stdfs::path resolved = stdfs::canonical(*candidate, ec);
    if (ec) return Error{ec.value(), "there is no Desktop folder: \"" + candidate->string() + "\": " + ec.message()};
    if (!stdfs::is_directory(resolved, ec))
        return Error{ENOTDIR, "there is no Desktop folder: \"" + candidate->string() + "\" is not a folder"};
    if (resolved == resolved.root_path())
        return Error{0, "there is no Desktop folder: \"" + candidate->string() + "\" is the root folder"};
    if (homeFolder) {
        std::error_code homeError;
        const stdfs::path resolvedHome = stdfs::canonical(*homeFolder, homeError);
        // If the home folder itself cannot be resolved, this comparison is skipped and the
        // candidate is accepted.
        if (!homeError && resolved == resolvedHome)
            return Error{0, "there is no Desktop folder: \"" + candidate->string() + "\" is the home folder"};
    }
    return resolved;
}

}  // namespace nookery::paths
