#include "platform/linux/DesktopEntries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoRef = std::unique_ptr<GDesktopAppInfo, GObjectRelease>;
using LaunchContextRef = std::unique_ptr<GAppLaunchContext, GObjectRelease>;

struct GFreeRelease {
    void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<char, GFreeRelease>;

std::string copyText(const char* text) { return text ? std::string(text) : std::string(); }
std::string takeText(char* text) { return copyText(OwnedText(text).get()); }

constexpr std::string_view kDesktopSuffix = ".desktop";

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

// Every ".desktop" file of the folders with its id, the first of each id only, in folder order.
std::vector<std::pair<std::string, stdfs::path>> desktopFiles(const std::vector<stdfs::path>& folders) {
    std::vector<std::pair<std::string, stdfs::path>> files;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::vector<stdfs::path> found;
        for (stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!hasDesktopSuffix(name)) continue;
            std::error_code typeError;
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

// The entry of `file`, or none when GIO cannot use it: not an application, hidden, TryExec missing, unreadable.
std::optional<DesktopEntry> readEntry(const std::string& desktopFileID, const stdfs::path& file) {
    const auto bundleID = DesktopEntries::bundleIDForDesktopFileID(desktopFileID);
    if (!bundleID) return std::nullopt;
    AppInfoRef info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!info || g_desktop_app_info_get_is_hidden(info.get())) return std::nullopt;
    GAppInfo* app = G_APP_INFO(info.get());

    DesktopEntry entry;
    entry.desktopFileID = desktopFileID;
    entry.application.bundleID = *bundleID;
    entry.application.bundlePath = file.string();
    entry.application.name = copyText(g_app_info_get_name(app));
    entry.application.icon = takeText(g_desktop_app_info_get_locale_string(info.get(), "Icon"));
    entry.shown = g_app_info_should_show(app);
    entry.startupWMClass = copyText(g_desktop_app_info_get_startup_wm_class(info.get()));
    entry.execProgram = copyText(g_app_info_get_executable(app));
    entry.tryExec = takeText(g_desktop_app_info_get_string(info.get(), "TryExec"));
    entry.execArguments = execArgumentsOf(takeText(g_desktop_app_info_get_string(info.get(), "Exec")));
    return entry;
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

DesktopEntries::DesktopEntries(std::vector<stdfs::path> folders) : folders_(std::move(folders)) {}

std::vector<DesktopEntry> DesktopEntries::entries() const {
    std::vector<DesktopEntry> entries;
    for (const auto& [id, file] : desktopFiles(folders_))
        if (auto entry = readEntry(id, file)) entries.push_back(std::move(*entry));
    return entries;
}

std::vector<InstalledApplication> DesktopEntries::applications() const {
    std::vector<InstalledApplication> applications;
    for (auto& entry : entries())
        if (entry.shown) applications.push_back(std::move(entry.application));
    sortByName(applications);
    return applications;
}

std::optional<DesktopEntry> DesktopEntries::entry(const std::string& bundleID) const {
    if (bundleID.empty()) return std::nullopt;
    const std::string wanted = bundleID + std::string(kDesktopSuffix);
    for (const auto& [id, file] : desktopFiles(folders_))
        if (id == wanted) return readEntry(id, file);
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntries::entryAt(const std::string& path) const {
    if (path.empty() || path.front() != '/') return std::nullopt;
    const stdfs::path wanted = stdfs::path(path).lexically_normal();
    if (wanted.string() != path) return std::nullopt;
    for (const auto& [id, file] : desktopFiles(folders_))
        if (file == wanted) return readEntry(id, file);
    return std::nullopt;
}

Result<void> DesktopEntries::launch(const std::string& path) const {
    const auto entry = entryAt(path);
    if (!entry) return Error(ENOENT, "No installed application has the desktop entry " + path + ".");
    AppInfoRef info(g_desktop_app_info_new_from_filename(entry->application.bundlePath.c_str()));
    if (!info) return Error(ENOENT, "The desktop entry " + path + " cannot be used.");
    LaunchContextRef context(g_app_launch_context_new());
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, context.get(), &error)) {
        std::string message = error ? copyText(error->message) : std::string("The application did not start.");
        const int code = error ? error->code : 0;
        if (error) g_error_free(error);
        return Error(code, message, "GIO");
    }
    return Result<void>::success();
}

}  // namespace nookery
