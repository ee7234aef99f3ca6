#include "platform/linux/DesktopEntries.h"

#include "foundation/Logger.h"
#include "support/FifoReader.h"
#include "support/ScopedVariable.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace nookery {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;

void writeEntry(const stdfs::path& file, const std::string& body) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << "[Desktop Entry]\n" << body;
}

// Two "applications" folders, the user's before the system's, as a session's XDG data folders give them.
class DesktopEntriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GIO reads the current desktop once per process; every test of this program sees GNOME.
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    }

    test::TempHome home;
    stdfs::path user = home.root() / "user/applications";
    stdfs::path system = home.root() / "system/applications";
    DesktopEntries entries{{user, system}};

    std::vector<std::string> listedIDs() const {
        std::vector<std::string> ids;
        for (const auto& app : entries.applications()) ids.push_back(app.bundleID);
        return ids;
    }
};

TEST_F(DesktopEntriesTest, ListsWhatAMenuShows) {
    const std::string app = "Type=Application\nExec=/bin/true %U\n";
    struct Case {
        const char* file;
        std::string body;
        bool listed;
        bool found;  // by its identifier, shown or not
    };
    const Case cases[] = {
        {"org.example.Editor.desktop", "Name=Editor\nIcon=accessories-text-editor\n" + app, true, true},
        {"nodisplay.desktop", "Name=Background\nNoDisplay=true\n" + app, false, true},
        {"onlykde.desktop", "Name=Only KDE\nOnlyShowIn=KDE;\n" + app, false, true},
        {"onlygnome.desktop", "Name=Only GNOME\nOnlyShowIn=GNOME;\n" + app, true, true},
        {"notgnome.desktop", "Name=Not GNOME\nNotShowIn=GNOME;\n" + app, false, true},
        {"tryexec-missing.desktop", "Name=Missing\nTryExec=/nonexistent/program\n" + app, false, false},
        {"tryexec-present.desktop", "Name=Present\nTryExec=/bin/sh\n" + app, true, true},
        {"hidden.desktop", "Name=Hidden\nHidden=true\n" + app, false, false},
        {"link.desktop", "Name=Link\nType=Link\nURL=https://example.com/\n", false, false},
        {"kde/sub.desktop", "Name=In a subfolder\n" + app, true, true},
        {"notes.txt", "Name=Not an entry\n" + app, false, false},
    };
    for (const auto& c : cases) writeEntry(system / c.file, c.body);

    const auto listed = listedIDs();
    for (const auto& c : cases) {
        std::string id = c.file;
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
        for (char& ch : id)
            if (ch == '/') ch = '-';
        SCOPED_TRACE(c.file);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), id), c.listed ? 1 : 0);
        EXPECT_EQ(entries.entry(id).has_value(), c.found);
    }

    const auto editor = entries.entry("org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->application, (InstalledApplication{"org.example.Editor",
                                                         (system / "org.example.Editor.desktop").string(), "Editor",
                                                         "accessories-text-editor"}));
    EXPECT_EQ(editor->desktopFileID, "org.example.Editor.desktop");
    EXPECT_EQ(editor->execProgram, "/bin/true");
    EXPECT_THAT(editor->execArguments, ::testing::IsEmpty()) << "the field code is no argument";

    // Quoting undone, field codes left out: what tells a script's processes apart.
    writeEntry(system / "script.desktop",
               "Name=Script\nType=Application\nExec=sh -e \"/opt/my tools/run.sh\" --mode=a %F\n");
    const auto script = entries.entry("script");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->execProgram, "sh");
    EXPECT_THAT(script->execArguments, ::testing::ElementsAre("-e", "/opt/my tools/run.sh", "--mode=a"));
}

TEST_F(DesktopEntriesTest, TheFirstFolderDecidesForAnIdentifierEvenWhenItHidesTheApplication) {
    const std::string app = "Type=Application\nExec=/bin/true\n";
    writeEntry(system / "mine.desktop", "Name=System copy\n" + app);
    writeEntry(user / "mine.desktop", "Name=User copy\nStartupWMClass=MineWindow\n" + app);
    writeEntry(system / "removed.desktop", "Name=Removed\n" + app);
    writeEntry(user / "removed.desktop", "Name=Removed\nHidden=true\n" + app);

    EXPECT_THAT(listedIDs(), ElementsAre("mine"));
    const auto mine = entries.entry("mine");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->application.name, "User copy");
    EXPECT_EQ(mine->startupWMClass, "MineWindow");
    EXPECT_TRUE(entries.entryAt((user / "mine.desktop").string()));
    // The system's file lost to the user's: its path names no installed application.
    EXPECT_FALSE(entries.entryAt((system / "mine.desktop").string()));
    EXPECT_FALSE(entries.entry("removed"));
}

TEST_F(DesktopEntriesTest, IdentifiersAndPathsOfOtherPlatformsOrOutsideTheFoldersAreNotInstalled) {
    writeEntry(system / "tool.desktop", "Name=Tool\nType=Application\nExec=/bin/true\n");
    writeEntry(home.root() / "Downloads/tool.desktop", "Name=Tool\nType=Application\nExec=/bin/true\n");

    for (const std::string id : {"com.apple.Safari", "", "tool.desktop"}) EXPECT_FALSE(entries.entry(id)) << id;
    for (const std::string& path : std::vector<std::string>{"/Applications/Safari.app", (home.root() / "Downloads/tool.desktop").string(),
                                   "tool.desktop", (system / "../applications/tool.desktop").string(),
                                   (system / "tool.desktop").string() + "/"})
        EXPECT_FALSE(entries.entryAt(path)) << path;
    EXPECT_TRUE(entries.entryAt((system / "tool.desktop").string()));
    EXPECT_FALSE(entries.launch((home.root() / "Downloads/tool.desktop").string()));
}

TEST_F(DesktopEntriesTest, SortsByNameIgnoringCase) {
    const std::string app = "Type=Application\nExec=/bin/true\n";
    writeEntry(system / "z.desktop", "Name=zeta\n" + app);
    writeEntry(system / "a.desktop", "Name=Beta\n" + app);
    writeEntry(user / "m.desktop", "Name=alpha\n" + app);
    EXPECT_THAT(listedIDs(), ElementsAre("m", "a", "z"));
}

// Folder links that lead back up the tree ("loop -> .", "sub/up -> ..") in the session's own applications folder:
// reading, finding and launching entries stays bounded, the entries outside the loop are found once each, and
// the loop is logged once per link.
TEST_F(DesktopEntriesTest, FolderLinksBackUpTheTreeCostNothingAndAreLoggedOnce) {
    const std::string app = "Type=Application\nExec=/bin/true\n";
    writeEntry(user / "top.desktop", "Name=Top\n" + app);
    writeEntry(user / "sub/inner.desktop", "Name=Inner\n" + app);
    writeEntry(system / "system.desktop", "Name=System\n" + app);
    stdfs::create_directory_symlink(".", user / "loop");
    stdfs::create_directory_symlink("..", user / "sub/up");
    // The session's data folders are these very folders, as they were for the program that walked them.
    setenv("XDG_DATA_HOME", (home.root() / "user").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home.root() / "system").c_str(), 1);

    const auto loopLines = [] {
        std::size_t count = 0;
        for (const auto& line : LogStore::shared().entries())
            if (line.category == "DesktopEntries" && line.message.find("leads back") != std::string::npos) ++count;
        return count;
    };
    const std::size_t before = loopLines();
    EXPECT_THAT(listedIDs(), ElementsAre("sub-inner", "system", "top"));
    EXPECT_TRUE(entries.entry("sub-inner"));
    EXPECT_TRUE(entries.launch((user / "top.desktop").string()));
    writeEntry(user / "later.desktop", "Name=Later\n" + app);
    EXPECT_THAT(listedIDs(), ElementsAre("sub-inner", "later", "system", "top"));
    EXPECT_EQ(loopLines() - before, 2u);
}

// An entry with Terminal=true runs in the first terminal GIO would pick, with the option that terminal takes;
// with none installed the launch fails at once instead of saying it started what never ran.
TEST_F(DesktopEntriesTest, ATerminalEntryRunsInAnInstalledTerminalOrFailsToLaunch) {
    const stdfs::path bin = home.root() / "terminal-bin";
    const stdfs::path fifo = home.root() / "terminal-started";
    stdfs::create_directories(bin);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Only this folder: whatever terminals the machine has are not found.
    ScopedVariable terminalPathVariable{"PATH", bin.string()};
    writeEntry(user / "console.desktop", "Name=Console\nType=Application\nTerminal=true\nExec=/bin/true --flag\n");
    const std::string entry = (user / "console.desktop").string();

    const auto launched = entries.launch(entry);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().message, "No terminal is installed to run it in.");

    struct TerminalCase {
        const char* program;
        std::string expected;  // what it is started with
    };
    const TerminalCase terminalCases[] = {
        {"konsole", "konsole -e /bin/true --flag"},
        // Found before konsole, whose stand-in stays.
        {"xfce4-terminal", "xfce4-terminal -x /bin/true --flag"},
    };
    for (const auto& c : terminalCases) {
        SCOPED_TRACE(c.program);
        const stdfs::path terminal = bin / c.program;
        std::ofstream(terminal) << "#!/bin/sh\necho " << c.program << " \"$*\" > '" << fifo.string() << "'\n";
        stdfs::permissions(terminal, stdfs::perms::owner_all);
        ASSERT_TRUE(entries.launch(entry));
        const auto started = test::readWithoutAWriter(fifo, [&] {
            std::ifstream in(fifo);
            std::string line;
            std::getline(in, line);
            return line;
        });
        ASSERT_TRUE(started) << "no terminal started";
        EXPECT_EQ(*started, c.expected);
    }
}

// Kept in the background, the folders are indexed on a thread of their own, once at first and again after a
// folder changes, with nobody asking; every instance for the same folders answers from that index.
TEST_F(DesktopEntriesTest, InTheBackgroundAFolderChangeIsIndexedWithoutBeingAsked) {
    const std::string app = "Type=Application\nExec=/bin/true\n";
    writeEntry(system / "first.desktop", "Name=First\n" + app);
    stdfs::create_directories(user / "sub");
    std::mutex mutex;
    std::condition_variable indexed;
    std::vector<std::size_t> sizes;
    entries.whenIndexed([&](const std::shared_ptr<const std::vector<DesktopEntry>>& found) {
        std::lock_guard lock(mutex);
        sizes.push_back(found->size());
        indexed.notify_all();
    });
    const auto waitForIndexes = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        // A bound only for a broken build: the index thread answers at once.
        return indexed.wait_for(lock, std::chrono::seconds(60), [&] { return sizes.size() >= count; });
    };
    entries.keepIndexedInBackground();
    ASSERT_TRUE(waitForIndexes(1));
    writeEntry(user / "sub/second.desktop", "Name=Second\n" + app);
    ASSERT_TRUE(waitForIndexes(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_THAT(sizes, ElementsAre(1u, 2u));
    }
    EXPECT_THAT(DesktopEntries({user, system}).indexedEntries(), entries.indexedEntries());
    EXPECT_TRUE(DesktopEntries({user, system}).entry("sub-second"));
}

TEST(DesktopEntriesFolders, FollowTheXdgDataFolders) {
    test::TempHome home;
    const char* saved = std::getenv("XDG_DATA_DIRS");
    const std::string savedDirs = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    setenv("XDG_DATA_DIRS", "/one::relative/two:/two/", 1);
    EXPECT_THAT(DesktopEntries::sessionFolders(),
                ElementsAre("/data/home/applications", "/one/applications", "/two/applications"));
    unsetenv("XDG_DATA_DIRS");
    EXPECT_THAT(DesktopEntries::sessionFolders(), ElementsAre("/data/home/applications",
                                                              "/usr/local/share/applications",
                                                              "/usr/share/applications"));
    if (saved) setenv("XDG_DATA_DIRS", savedDirs.c_str(), 1);
}

}  // namespace
}  // namespace nookery
