#pragma once

#include "foundation/Result.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nookery {

// GNOME's settings read and written in this process through GIO: the schemas say which keys there are and what each
// holds, and values go to the settings backend without a process per key and without a command line's length limit.
// Values are exchanged in GVariant's text form, as the gsettings tool prints them (`gsettings get`,
// `list-recursively`), so that what this program stores of them reads the same either way. Each call reads the
// settings afresh. Any thread.
class GioSettings {
public:
    // The session's settings: the schemas and the backend the gsettings tool would use (GSETTINGS_SCHEMA_DIR,
    // XDG_DATA_DIRS, GSETTINGS_BACKEND; dconf on a GNOME session).
    static std::shared_ptr<GioSettings> session();
    // The settings that GLib's keyfile backend keeps in `file`, with the compiled schemas of `schemaFolder` besides
    // the session's.
    static std::shared_ptr<GioSettings> keyfile(std::filesystem::path file,
                                                std::optional<std::filesystem::path> schemaFolder = std::nullopt);

    ~GioSettings();
    GioSettings(const GioSettings&) = delete;
    GioSettings& operator=(const GioSettings&) = delete;

    // The keys of `schema`; none when no such schema is installed.
    std::optional<std::set<std::string>> keys(const std::string& schema) const;
    // Every key of `schema` with its value printed as gsettings prints it; the reason when the schema is missing.
    Result<std::map<std::string, std::string>> printedValues(const std::string& schema) const;
    // Why `printed` cannot be written to `key` of `schema` (no such key, text that is no value, a value of another
    // type or outside the key's range), in GNOME's own words and whole; none when it can be.
    std::optional<std::string> refusal(const std::string& schema, const std::string& key,
                                       const std::string& printed) const;
    // Writes each printed value, then waits until the backend holds them (on disk, or with dconf). Gives the reason
    // for each key that was not written, by key; the others are written.
    std::map<std::string, std::string> write(const std::string& schema,
                                             const std::map<std::string, std::string>& printed) const;

    // A list of strings in the printed form ("['a', 'b']", "@as []"); the strings must be UTF-8.
    static std::string printedStrings(const std::vector<std::string>& strings);
    // The strings of a printed list of strings; none for any other text.
    static std::optional<std::vector<std::string>> stringsOfPrinted(const std::string& printed);

    struct Source;

private:
    explicit GioSettings(std::unique_ptr<Source> source);
    std::unique_ptr<Source> source_;
};

}  // namespace nookery
