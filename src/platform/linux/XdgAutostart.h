#pragma once

#include "platform/LoginItemService.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class FileViewer;

// Launch at login through an XDG autostart entry, <configHome>/autostart/com.nookery.Nookery.desktop.
// - enabled: our entry parses as a desktop entry, is neither Hidden nor X-GNOME-Autostart-enabled=false, and the
//   first word of its Exec (or the one word kEnvProgram is given) names an existing executable file, with no
//   '%' in the first word;
// - notRegistered: there is no entry, or it is switched off, or it names no executable, or it is not UTF-8 (a
//   program path that is not UTF-8 is refused: launchers cannot start it);
// - unsupported: the autostart folder cannot be written, or the program's own path is unknown.
// Turning it off removes our entry, or, when a system-wide entry of the same name exists (in $XDG_CONFIG_DIRS),
// writes one with Hidden=true so that the system's entry is overridden. Approval is never needed.
class XdgAutostart final : public LoginItemService {
public:
    static constexpr const char* kEntryName = "com.nookery.Nookery.desktop";

    // `executable`: the absolute path of the program; none when it is unknown. `configHome` and `systemDirs` as
    // the XDG rules give them; `fileViewer` shows the autostart folder.
    XdgAutostart(std::optional<std::filesystem::path> executable, std::filesystem::path configHome,
                 std::vector<std::filesystem::path> systemDirs, std::shared_ptr<FileViewer> fileViewer);
    // From the environment ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS) and /proc/self/exe.
    static std::unique_ptr<XdgAutostart> fromEnvironment(std::shared_ptr<FileViewer> fileViewer);

    Status status() const override;
    std::optional<std::string> registerApp() override;
    std::optional<std::string> unregisterApp() override;
    void openSettings() override;

    std::filesystem::path autostartFolder() const { return configHome_ / "autostart"; }
    std::filesystem::path entryFile() const { return autostartFolder() / kEntryName; }

    // Quotes one argument for an Exec line: returned as it is when it needs no quoting, else in double quotes
    // with '"', '`', '$' and '\' escaped by a backslash; '%' is doubled, as field codes require. The whole
    // value is then escaped once more by the desktop-entry string rules when written.
    static std::string quoteExecArgument(const std::string& argument);
    // The Exec value that starts `program`: its quoted path, or, when the path holds '%', the path handed to
    // kEnvProgram, since launchers look the first word up before reading "%%" as '%' and would not find it.
    static std::string execLine(const std::filesystem::path& program);
    static constexpr const char* kEnvProgram = "/usr/bin/env";
    // The Exec value split into arguments by the same rules (the inverse of quoting); none when malformed,
    // which includes a '%' that is neither "%%" nor a field code.
    static std::optional<std::vector<std::string>> splitExec(const std::string& exec);
    // The keys of the [Desktop Entry] group, with the desktop-entry string escapes (\s \n \t \r \\) undone;
    // none when the text has no such group.
    static std::optional<std::map<std::string, std::string>> parseDesktopEntry(const std::string& text);

private:
    bool folderWritable() const;
    bool systemEntryExists() const;

    std::optional<std::filesystem::path> executable_;
    std::filesystem::path configHome_;
    std::vector<std::filesystem::path> systemDirs_;
    std::shared_ptr<FileViewer> fileViewer_;
};

}  // namespace nookery
