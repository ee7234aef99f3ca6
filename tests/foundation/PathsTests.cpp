/*
 * Checks how the path functions turn HOME and the XDG variables into folders and files. Each test
 * makes a TempHome first and then changes the environment through setVariable, so the functions
 * have to look at the environment when they are called. The data, config and cache folders are
 * worked out from the variables alone. The Desktop tests also need real folders, links and a
 * user-dirs.dirs file on disk, because that answer is resolved and can fail with a message. The
 * environment belongs to the whole process, so the tables set their variables anew for each row.
 */
#include "foundation/Paths.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace nookery::paths {
namespace {

namespace stdfs = std::filesystem;

// Sets or, with nullptr, unsets a variable. TempHome restores every variable these tests touch.
void setVariable(const char* name, const char* value) {
    // The last argument makes setenv replace a value that is already there. An empty string is
    // still a set variable, which is why the tables can tell empty from unset.
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

TEST(Paths, LocationsFollowTheEnvironment) {
    test::TempHome home;
    struct Case {
        const char* name;
        const char* homeValue;
        const char* dataValue;
        std::optional<stdfs::path> expectedDataHome;
    };
    // The home value counts only when the data value is unset, empty or relative. With
    // HOME=/home/someone and XDG_DATA_HOME=relative/share the result is
    // /home/someone/.local/share, while /data/here is taken as it is, even without a HOME. An
    // empty or relative HOME gives no folder at all.
    const Case cases[] = {
        {"both set", "/home/someone", "/data/here", stdfs::path("/data/here")},
        {"data unset", "/home/someone", nullptr, stdfs::path("/home/someone/.local/share")},
        {"data empty", "/home/someone", "", stdfs::path("/home/someone/.local/share")},
        {"data relative", "/home/someone", "relative/share", stdfs::path("/home/someone/.local/share")},
        {"home unset", nullptr, "/data/here", stdfs::path("/data/here")},
        {"both unset", nullptr, nullptr, std::nullopt},
        {"home empty, data unset", "", nullptr, std::nullopt},
        {"home relative, data unset", "someone", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setVariable("HOME", c.homeValue);
        setVariable("XDG_DATA_HOME", c.dataValue);
        EXPECT_EQ(dataHome(), c.expectedDataHome);
        // The three derived locations stand or fall with the data home: without one they have to
        // be empty too, not paths relative to the working folder.
        if (c.expectedDataHome) {
            EXPECT_EQ(applicationSupport(), *c.expectedDataHome / "com.nookery.Nookery");
            EXPECT_EQ(dataFile(), *c.expectedDataHome / "com.nookery.Nookery" / "NookeryData.json");
            EXPECT_EQ(hostRoot(), *c.expectedDataHome / "nookery-host");
        } else {
            EXPECT_FALSE(applicationSupport());
            EXPECT_FALSE(dataFile());
            EXPECT_FALSE(hostRoot());
        }
    }
}

TEST(Paths, ConfigAndCacheFallBackToTheHomeFolder) {
    test::TempHome home;
    EXPECT_EQ(configHome(), home.configHome());
    EXPECT_EQ(standardDefaultsFile(), home.configHome() / "com.nookery.Nookery.plist");
    // One variable is unset and the other is empty, so both forms of having no value are seen to
    // lead to the home folder.
    setVariable("XDG_CONFIG_HOME", nullptr);
    setVariable("XDG_CACHE_HOME", "");
    EXPECT_EQ(configHome(), home.root() / ".config");
    EXPECT_EQ(cacheHome(), home.root() / ".cache");
    EXPECT_EQ(kBundleIdentifier, "com.nookery.Nookery");
}

class DesktopFolderTest : public ::testing::Test {
protected:
    // desktopFolder answers with links resolved, and the temporary folder may itself lie behind a
    // link. Expected paths are therefore built on the resolved root, or equal folders could
    // compare as different texts.
    stdfs::path canonicalRoot() const { return stdfs::canonical(home_.root()); }
    // Opening the stream empties the file, so each call replaces the earlier text. The unnamed
    // stream is closed at the end of the statement, which puts the text on disk before
    // desktopFolder reads it.
    void writeUserDirs(const std::string& text) const {
        std::ofstream(home_.configHome() / "user-dirs.dirs") << text;
    }
    test::TempHome home_;
};

TEST_F(DesktopFolderTest, TakesTheVariableResolved) {
    stdfs::create_directories(home_.root() / "Elsewhere");
    stdfs::create_directory_symlink(home_.root() / "Elsewhere", home_.root() / "DesktopLink");
    // The pointer comes from a temporary path that lives until the end of this statement; that is
    // enough, since setenv copies the text.
    setVariable("XDG_DESKTOP_DIR", (home_.root() / "DesktopLink").c_str());
    auto desktop = desktopFolder();
    ASSERT_TRUE(desktop.ok()) << desktop.error().message;
    EXPECT_EQ(desktop.value(), canonicalRoot() / "Elsewhere");
}

TEST_F(DesktopFolderTest, ReadsUserDirsWhenTheVariableIsUnset) {
    setVariable("XDG_DESKTOP_DIR", nullptr);
    // The folders must exist, because a missing one is an error rather than an answer. Desktop is
    // not made here, so the rows that fall back to it rely on TempHome having made it.
    stdfs::create_directories(home_.root() / "Schreibtisch");
    stdfs::create_directories(home_.root() / "My \"Desk\"");
    stdfs::create_directories(home_.root() / "abs");
    struct Case {
        const char* name;
        std::string file;
        stdfs::path expected;
    };
    // A line counts when it names exactly XDG_DESKTOP_DIR and has a quoted value that is absolute
    // or starts with $HOME; spaces before the name and around the equals sign do no harm. In the
    // escaped row each backslash is dropped, which leaves the folder name My "Desk". A line that
    // does not count leads to Desktop, not to an error.
    const Case cases[] = {
        {"home relative",
         "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         "Schreibtisch"},
        {"escaped quotes", "  XDG_DESKTOP_DIR = \"$HOME/My \\\"Desk\\\"\"\n", "My \"Desk\""},
        {"absolute", "XDG_DESKTOP_DIR=\"" + (home_.root() / "abs").string() + "\"", "abs"},
        {"commented out", "#XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Desktop"},
        {"not quoted", "XDG_DESKTOP_DIR=$HOME/Schreibtisch\n", "Desktop"},
        {"relative", "XDG_DESKTOP_DIR=\"Schreibtisch\"\n", "Desktop"},
        {"another variable", "XDG_DESKTOP_DIRS=\"$HOME/Schreibtisch\"\n", "Desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeUserDirs(c.file);
        auto desktop = desktopFolder();
        ASSERT_TRUE(desktop.ok()) << desktop.error().message;
        EXPECT_EQ(desktop.value(), canonicalRoot() / c.expected);
    }
    stdfs::remove(home_.configHome() / "user-dirs.dirs");
    auto fallback = desktopFolder();
    ASSERT_TRUE(fallback.ok()) << fallback.error().message;
    EXPECT_EQ(fallback.value(), canonicalRoot() / "Desktop");
}

TEST_F(DesktopFolderTest, ThereIsNoneWhenItIsMissingTheHomeFolderOrTheRoot) {
    // The link lies inside the home folder and points back to it, so only a comparison of resolved
    // paths can tell that it is the home folder.
    stdfs::create_directory_symlink(home_.root(), home_.root() / "HomeLink");
    std::ofstream(home_.root() / "a-file") << "x";
    struct Case {
        const char* name;
        std::string variable;  // empty: unset, so that user-dirs.dirs or ~/Desktop is used
        std::string userDirs;  // empty: no user-dirs.dirs
        bool removeDesktop;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", (home_.root() / "NoSuchFolder").string(), "", false, "No such file"},
        {"a file", (home_.root() / "a-file").string(), "", false, "not a folder"},
        {"the home folder", home_.root().string(), "", false, "home folder"},
        {"the home folder with a trailing slash", home_.root().string() + "/", "", false, "home folder"},
        {"a link to the home folder", (home_.root() / "HomeLink").string(), "", false, "home folder"},
        {"the home folder by a dotted path", (home_.root() / "Desktop" / "..").string(), "", false, "home folder"},
        {"the root", "/", "", false, "root folder"},
        {"user-dirs names the home folder", "", "XDG_DESKTOP_DIR=\"$HOME/\"\n", false, "home folder"},
        {"user-dirs names $HOME", "", "XDG_DESKTOP_DIR=\"$HOME\"\n", false, "home folder"},
        {"user-dirs names the root", "", "XDG_DESKTOP_DIR=\"/\"\n", false, "root folder"},
        {"no ~/Desktop", "", "", true, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setVariable("XDG_DESKTOP_DIR", c.variable.empty() ? nullptr : c.variable.c_str());
        // Rows must not see the file of an earlier row. Removing a file that is not there is no
        // error.
        stdfs::remove(home_.configHome() / "user-dirs.dirs");
        if (!c.userDirs.empty()) writeUserDirs(c.userDirs);
        if (c.removeDesktop) stdfs::remove(home_.desktop());
        auto desktop = desktopFolder();
        // The value is streamed only when the check fails, which is just when there is a value to
        // show.
        ASSERT_FALSE(desktop.ok()) << desktop.value();
        EXPECT_NE(desktop.error().message.find(c.reason), std::string::npos) << desktop.error().message;
        // Puts back what the last kind of row removes. The dotted row needs the folder as well,
        // since Desktop/.. resolves only while Desktop exists.
        stdfs::create_directories(home_.desktop());
    }
}

TEST_F(DesktopFolderTest, ThereIsNoneWithoutHomeOrVariable) {
    setVariable("XDG_DESKTOP_DIR", nullptr);
    setVariable("HOME", nullptr);
    // With this gone as well, neither the variable, nor a config folder for user-dirs.dirs, nor a
    // home folder for Desktop is left to start from.
    setVariable("XDG_CONFIG_HOME", nullptr);
    auto desktop = desktopFolder();
    ASSERT_FALSE(desktop.ok());
    EXPECT_FALSE(desktop.error().message.empty());
}

}  // namespace
}  // namespace nookery::paths
