#pragma once

// A process port whose gsettings runs see only the test's own settings, and those settings for GIO in this process.

#include "platform/linux/GioSettings.h"
#include "platform/linux/LinuxProcessPort.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {

inline constexpr const char* kGsettings = "/usr/bin/gsettings";

// The dock extension's own schema, as Debian's gnome-shell-extension-dashtodock installs it (that package needs GNOME
// Shell itself, so a test compiles the schema into a folder of its own).
inline std::string dashToDockSchemaText() {
    std::ifstream in(std::string(NOOKERY_FIXTURES_DIR) + "/gsettings/org.gnome.shell.extensions.dash-to-dock.gschema.xml");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs commands as the real port does, with GSettings pointed at a settings file of the test's own (the keyfile
// backend under a temporary config folder) and no session bus, so the machine's settings are never read nor
// written. With the schema gone, the tool sees only a schema of the test's own, as on a machine without GNOME's.
class TestSettingsPort final : public ProcessPort {
public:
    // `extraSchemas`: GSettings schema sources (".gschema.xml" texts by file name) compiled into a folder the tool
    // searches besides the machine's, for schemas no installable package provides.
    explicit TestSettingsPort(std::filesystem::path configHome,
                              const std::vector<std::pair<std::string, std::string>>& extraSchemas = {})
        : configHome_(std::move(configHome)) {
        namespace stdfs = std::filesystem;
        if (!extraSchemas.empty()) {
            const auto extra = configHome_ / "extra-schemas";
            stdfs::create_directories(extra);
            for (const auto& [name, text] : extraSchemas) std::ofstream(extra / name) << text;
            const auto compiledExtra = port_.run("/usr/bin/glib-compile-schemas", {extra.string()});
            extraSchemasDir_ = extra;
            if (!compiledExtra.ok() || compiledExtra.value() != 0) extraSchemasFailed_ = true;
        }
        const auto schemas = configHome_ / "other-schemas";
        std::filesystem::create_directories(schemas);
        std::ofstream(schemas / "org.nookery.test.gschema.xml")
            << "<schemalist><schema id=\"org.nookery.test\" path=\"/org/nookery/test/\">"
               "<key name=\"flag\" type=\"b\"><default>false</default></key></schema></schemalist>";
        const auto compiled = port_.run("/usr/bin/glib-compile-schemas", {schemas.string()});
        schemasCompiled = compiled.ok() && compiled.value() == 0 && !extraSchemasFailed_;
    }
    bool schemasCompiled = false;
    bool schemaGone = false;
    int commandsRun = 0;

    // The same settings read and written in this process: the keyfile the tool's keyfile backend keeps, with the
    // test's own schemas besides the machine's.
    std::shared_ptr<GioSettings> gio() const {
        return GioSettings::keyfile(configHome_ / "glib-2.0" / "settings" / "keyfile", extraSchemasDir_);
    }

    using ProcessPort::run;
    ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments,
                       std::optional<double> timeoutSeconds) override {
        ++commandsRun;
        return port_.run("/usr/bin/env", wrapped(executable, arguments), timeoutSeconds);
    }
    ProcessOutput runCollectingOutput(const std::string& executable, const std::vector<std::string>& arguments) override {
        ++commandsRun;
        return port_.runCollectingOutput("/usr/bin/env", wrapped(executable, arguments));
    }

private:
    std::vector<std::string> wrapped(const std::string& executable, const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"-u", "GSETTINGS_SCHEMA_DIR", "GSETTINGS_BACKEND=keyfile",
                                         "XDG_CONFIG_HOME=" + configHome_.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        if (schemaGone) {
            command.push_back("XDG_DATA_DIRS=" + (configHome_ / "no-data").string());
            command.push_back("GSETTINGS_SCHEMA_DIR=" + (configHome_ / "other-schemas").string());
        } else if (extraSchemasDir_) {
            command.push_back("GSETTINGS_SCHEMA_DIR=" + extraSchemasDir_->string());
        }
        command.push_back(executable);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    std::filesystem::path configHome_;
    LinuxProcessPort port_;
    std::optional<std::filesystem::path> extraSchemasDir_;
    bool extraSchemasFailed_ = false;
};

}  // namespace nookery::test
