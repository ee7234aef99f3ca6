// The Focus pane on Linux: the desktop's keyboard-shortcut settings, started with an argument list from the
// program found along PATH; a desktop without them, or without the program, is logged and nothing starts.

#include "platform/linux/LinuxSystemSettings.h"

#include "foundation/Logger.h"
#include "support/ScopedVariable.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

using ::testing::HasSubstr;

TEST(LinuxSystemSettingsFocusTest, StartsTheDesktopsShortcutSettingsOrSaysWhyNot) {
    TempHome home;
    const std::filesystem::path bin = home.root() / "bin";
    std::filesystem::create_directories(bin);
    for (const char* tool : {"gnome-control-center", "cinnamon-settings"}) {
        std::ofstream(bin / tool) << "#!/bin/sh\n";
        std::filesystem::permissions(bin / tool, std::filesystem::perms::owner_all);
    }
    const ScopedVariable path("PATH", bin.string());

    struct Case {
        SessionDesktop desktop;
        bool starts;  // what the starter answers
        std::vector<std::string> expectedStart;  // executable then arguments; empty when nothing is started
        const char* logged;
    };
    const std::vector<Case> cases{
        {SessionDesktop::gnome, true, {(bin / "gnome-control-center").string(), "keyboard"},
         "Opened the keyboard-shortcut settings of GNOME"},
        {SessionDesktop::cinnamon, true, {(bin / "cinnamon-settings").string(), "keyboard"}, "of Cinnamon"},
        {SessionDesktop::gnome, false, {(bin / "gnome-control-center").string(), "keyboard"}, "Couldn't start"},
        {SessionDesktop::mate, true, {}, "mate-keybinding-properties is not installed"},
        {SessionDesktop::other, true, {}, "this desktop has none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sessionDesktopName(c.desktop));
        std::vector<std::string> started;
        std::vector<std::string> logged;
        const auto sink = LogStore::shared().addSink([&](const LogEntry& entry) {
            if (entry.category == "SystemSettings") logged.push_back(entry.message);
        });
        LinuxSystemSettings settings(
            nullptr,
            [&](const std::string& executable, const std::vector<std::string>& arguments) {
                started = {executable};
                started.insert(started.end(), arguments.begin(), arguments.end());
                return c.starts;
            },
            c.desktop);
        settings.open(SettingsPane::focus);
        LogStore::shared().removeSink(sink);
        EXPECT_EQ(started, c.expectedStart);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_THAT(logged.front(), HasSubstr(c.logged));
    }
}

}  // namespace
}  // namespace nookery::test
