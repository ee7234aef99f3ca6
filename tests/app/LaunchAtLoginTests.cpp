/*
 * Checks starting the program at login on two levels: the XDG autostart entry, kept as real files
 * below a temporary folder, and the manager that turns a login-item service's status into a state
 * of its own. The entry tests build an XdgAutostart over a user and a system folder, register
 * through it or write an entry by hand, and then judge the status and what lies on the disk. The
 * manager tests put a simulated service in its place, whose status word and error the test sets
 * beforehand, and look at the resulting state and the stored preferences.
 */
#include "app/LaunchAtLoginManager.h"
#include "platform/FileViewer.h"
#include "foundation/UserDefaults.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/sim/SimLoginItemService.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace nookery::test {
namespace {

namespace fs = std::filesystem;

// Stands in for the file viewer, so that a test can see which paths would be shown without a
// window being opened.
struct RecordingViewer : FileViewer {
    // Paths of all calls, one after the other: a second call adds to the list and does not replace
    // it.
    std::vector<fs::path> shown;
    using FileViewer::activateFileViewerSelecting;
    // The override hides the base class's other overloads of this name, which is why the
    // using-declaration above brings them back. The Outcome is ignored.
    void activateFileViewerSelecting(const std::vector<fs::path>& items, Outcome) override {
        shown.insert(shown.end(), items.begin(), items.end());
    }
};

// Gives each test a fresh folder. Neither the config nor the system folder exists at the start, so
// a test that needs one makes it or lets registerApp() make it.
class XdgAutostartTest : public ::testing::Test {
protected:
    // QTemporaryDir reads file names as UTF-8 and cannot remove one that is not: the folder is removed whole here.
    ~XdgAutostartTest() override {
        // The overload with an error code is used because an exception must not leave a
        // destructor. This body runs before the members are destroyed, so dir finds its folder
        // already removed.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Members are initialised in the order of their declaration: root is taken from dir, and
    // config and system from root. Keep them in this order.
    QTemporaryDir dir;
    fs::path root = dir.path().toStdString();
    fs::path config = root / "config";
    fs::path system = root / "xdg";
    std::shared_ptr<RecordingViewer> viewer = std::make_shared<RecordingViewer>();

    // Makes an executable script at `name` below root and returns its path. The name may hold
    // folders, as in "100%/nookery"; they are created too. The stream is a temporary, so the file
    // is written and closed before its permissions are set.
    fs::path program(const std::string& name) {
        fs::path p = root / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // Builds a new object over the same folders and viewer each time, so two objects in one test
    // see the same entry. No exe stands for a program whose path is unknown.
    XdgAutostart make(std::optional<fs::path> exe) { return XdgAutostart(exe, config, {system}, viewer); }
    // Puts an entry in place without registerApp(), for texts that it would not write itself. An
    // entry already there is overwritten.
    void writeEntry(const std::string& text) {
        fs::create_directories(config / "autostart");
        std::ofstream(config / "autostart" / XdgAutostart::kEntryName) << text;
    }
};

// The file name has spaces, a dollar sign and double quotes, which all have a meaning in an Exec
// line. The line is parsed and split again instead of being compared as text: the result must be
// exactly one argument, the path itself.
TEST_F(XdgAutostartTest, RegisteringWritesAnEntryWhoseExecNamesTheProgramEvenWithSpaces) {
    const fs::path exe = program("My Apps/nookery $HOME \"q\"");
    auto autostart = make(exe);
    EXPECT_EQ(autostart.status(), LoginItemService::Status::notRegistered);
    ASSERT_EQ(autostart.registerApp(), std::nullopt);
    EXPECT_EQ(autostart.status(), LoginItemService::Status::enabled);
    std::ifstream in(autostart.entryFile());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto keys = XdgAutostart::parseDesktopEntry(text);
    ASSERT_TRUE(keys);
    auto args = XdgAutostart::splitExec(keys->at("Exec"));
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, std::vector<std::string>{exe.string()});
}

// Each entry text is put on the disk in turn and the status is read for the same program. An entry
// that is hidden, disabled, malformed or names a program that does not exist counts as not
// registered.
TEST_F(XdgAutostartTest, States) {
    const fs::path exe = program("nookery");
    struct Case { const char* entry; LoginItemService::Status status; };
    const std::string exec = "Exec=" + exe.string() + "\n";
    const Case cases[] = {
        {"", LoginItemService::Status::notRegistered},
        {"[Desktop Entry]\nHidden=true\n", LoginItemService::Status::notRegistered},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginItemService::Status::notRegistered},
        {"[Desktop Entry]\nExec=/nonexistent/nookery\n", LoginItemService::Status::notRegistered},
        {"[Desktop Entry]\nExec=\"unterminated\n", LoginItemService::Status::notRegistered},
        {"[Desktop Entry]\nExec=%z\n", LoginItemService::Status::notRegistered},
        {"not a desktop entry", LoginItemService::Status::notRegistered},
        {"[Desktop Entry]\n", LoginItemService::Status::enabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string text = c.entry;
        // These three texts get a valid Exec line, so the added key alone decides: with the same
        // Exec, the bare header is enabled while Hidden=true is not. The cases with an Exec of
        // their own begin with neither prefix and stay as they are.
        if (text == "[Desktop Entry]\n" || text.rfind("[Desktop Entry]\nHidden", 0) == 0 ||
            text.rfind("[Desktop Entry]\nX-GNOME", 0) == 0)
            text += exec;
        // The empty text means no file at all, not an empty one. Removing a file that is not there
        // is no error.
        if (text.empty()) fs::remove(config / "autostart" / XdgAutostart::kEntryName);
        else writeEntry(text);
        EXPECT_EQ(make(exe).status(), c.status);
    }
}

// Links planted in the autostart folder are neither followed nor written through: not at the old fixed
// temporary name, not at the entry itself.
TEST_F(XdgAutostartTest, RegisteringWritesNoFileALinkPointsAt) {
    const fs::path exe = program("nookery");
    const fs::path victim = root / "victim";
    const fs::path otherVictim = root / "other-victim";
    std::ofstream(victim) << "keep";
    std::ofstream(otherVictim) << "keep too";
    fs::create_directories(config / "autostart");
    const fs::path entry = config / "autostart" / XdgAutostart::kEntryName;
    // The link sits at the entry's name plus ".tmp", so a writer that opened that name would write
    // into victim.
    fs::create_symlink(victim, entry.string() + ".tmp");
    fs::create_symlink(otherVictim, entry);
    const mode_t previous = ::umask(022);
    auto autostart = make(exe);
    ASSERT_EQ(autostart.registerApp(), std::nullopt);
    ::umask(previous);
    EXPECT_EQ(autostart.status(), LoginItemService::Status::enabled);
    // symlink_status does not follow links: this holds only if the link itself has been replaced
    // by a real file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
    for (const auto& [file, text] : {std::pair{victim, "keep"}, std::pair{otherVictim, "keep too"}}) {
        std::ifstream in(file);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text) << file;
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(entry.string() + ".tmp")));
}

TEST_F(XdgAutostartTest, FoldersMadeForTheEntryArePrivate) {
    // Under this mask a folder made with the usual mode would come out as 0755, so 0700 below
    // shows that the mode was asked for. The mask belongs to the whole process and has to be put
    // back.
    const mode_t previous = ::umask(022);
    auto autostart = make(program("nookery"));
    // Kept in a variable so that the mask is restored before the assertion, which leaves the test
    // when it fails.
    const auto error = autostart.registerApp();
    ::umask(previous);
    ASSERT_EQ(error, std::nullopt);
    for (const fs::path& folder : {config, config / "autostart"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // 07777 drops the file type and keeps the permission, set-id and sticky bits, so none of
        // those may be set either.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

// A program whose path holds '%'. Launchers look the Exec line's first word up as written, before "%%" means
// '%', so neither a bare '%' (not a valid line) nor "%%" in the first word starts anything: such entries are not
// on, and the entry written hands the escaped path to /usr/bin/env.
TEST_F(XdgAutostartTest, APercentSignInTheProgramsPathIsEscapedWhereLaunchersReadIt) {
    const fs::path exe = program("100%/nookery");
    auto autostart = make(exe);
    for (const std::string& written : {exe.string(), (root / "100%%/nookery").string()}) {
        writeEntry("[Desktop Entry]\nExec=" + written + "\n");
        EXPECT_EQ(autostart.status(), LoginItemService::Status::notRegistered) << written;
    }
    ASSERT_EQ(autostart.registerApp(), std::nullopt);
    EXPECT_EQ(autostart.status(), LoginItemService::Status::enabled);
    std::ifstream in(autostart.entryFile());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Exec=/usr/bin/env " + (root / "100%%/nookery").string() + "\n"), std::string::npos) << text;

    // /usr/bin/env would take a word with '=' for a setting: such a path is refused, and the entry stays off.
    auto unreachable = make(program("a=b%/nookery"));
    // Removes the entry that the first object wrote in the same folder, so the status at the end
    // speaks for the refused registration alone. The path has both signs: '%' brings in
    // /usr/bin/env, and '=' is what env would misread.
    unreachable.unregisterApp();
    EXPECT_TRUE(unreachable.registerApp().has_value());
    EXPECT_EQ(unreachable.status(), LoginItemService::Status::notRegistered);
}

// Launchers read desktop entries as UTF-8 only (GIO drops such an Exec as missing): a path that is not UTF-8 is
// refused with a message, and an entry that holds one is off.
TEST_F(XdgAutostartTest, AProgramPathThatIsNotUTF8IsRefusedAndItsEntryIsOff) {
    // The byte e9 opens a three-byte sequence in UTF-8, and the '/' after it cannot continue one,
    // so the path is invalid.
    const fs::path exe = program("caf\xe9/nookery");
    auto autostart = make(exe);
    const auto refused = autostart.registerApp();
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("not valid UTF-8"), std::string::npos) << *refused;
    EXPECT_EQ(refused->find('\xe9'), std::string::npos) << "the message itself is UTF-8";
    EXPECT_FALSE(fs::exists(autostart.entryFile()));
    // Written by hand, as registerApp() refuses this path and leaves no file.
    writeEntry("[Desktop Entry]\nExec=" + exe.string() + "\n");
    EXPECT_EQ(autostart.status(), LoginItemService::Status::notRegistered);
}

TEST_F(XdgAutostartTest, UnsupportedWithoutTheProgramsPathOrAWritableFolder) {
    EXPECT_EQ(make(std::nullopt).status(), LoginItemService::Status::unsupported);
    EXPECT_TRUE(make(std::nullopt).registerApp().has_value());
    fs::create_directories(config);
    ::chmod(config.c_str(), 0500);
    // A privileged user can write in spite of mode 0500, and then the case cannot be produced.
    if (::access(config.c_str(), W_OK) == 0) GTEST_SKIP() << "running with privileges that ignore permissions";
    EXPECT_EQ(make(program("nookery")).status(), LoginItemService::Status::unsupported);
    ::chmod(config.c_str(), 0700);
}

TEST_F(XdgAutostartTest, TurningOffRemovesTheEntryOrHidesASystemOne) {
    const fs::path exe = program("nookery");
    auto autostart = make(exe);
    ASSERT_EQ(autostart.registerApp(), std::nullopt);
    ASSERT_EQ(autostart.unregisterApp(), std::nullopt);
    EXPECT_FALSE(fs::exists(autostart.entryFile()));

    // With a system-wide entry of the same name, deleting the user's file would bring that one
    // back into force. Turning off must therefore leave a user entry that says Hidden=true.
    fs::create_directories(system / "autostart");
    std::ofstream(system / "autostart" / XdgAutostart::kEntryName) << "[Desktop Entry]\nExec=" << exe.string() << "\n";
    ASSERT_EQ(autostart.registerApp(), std::nullopt);
    ASSERT_EQ(autostart.unregisterApp(), std::nullopt);
    std::ifstream in(autostart.entryFile());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(XdgAutostart::parseDesktopEntry(text)->at("Hidden"), "true");
    EXPECT_EQ(autostart.status(), LoginItemService::Status::notRegistered);
}

TEST_F(XdgAutostartTest, ApprovalShowsTheAutostartFolder) {
    auto autostart = make(program("nookery"));
    autostart.openSettings();
    // The folder is expected, not the entry in it, and just once.
    EXPECT_EQ(viewer->shown, std::vector<fs::path>{config / "autostart"});
}

TEST(ExecQuotingTest, QuotesWhatNeedsItAndReadsItBack) {
    for (const std::string arg : {"/usr/bin/nookery", "/a b/c", "/x/100%", "/q\"uote", "/b\\s", "/$v", "/t`x`"}) {
        SCOPED_TRACE(arg);
        auto back = XdgAutostart::splitExec(XdgAutostart::quoteExecArgument(arg));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, std::vector<std::string>{arg});
    }
    // The round trip would also hold if every argument were quoted. These two lines fix that a
    // plain path stays bare and a space brings quotes.
    EXPECT_EQ(XdgAutostart::quoteExecArgument("/usr/bin/nookery"), "/usr/bin/nookery");
    EXPECT_EQ(XdgAutostart::quoteExecArgument("/a b"), "\"/a b\"");
}

// The manager is built from the service and the defaults, so it is declared after them and
// destroyed before them. The defaults live in a file of the temporary folder, apart from the
// user's own settings.
class LaunchAtLoginManagerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<SimLoginItemService> service = std::make_shared<SimLoginItemService>(dir.path().toStdString());
    UserDefaults defaults{"test", fs::path(dir.path().toStdString()) / "defaults.plist"};
    LaunchAtLoginManager manager{service, defaults};
};

// Before any word is set the state is disabled. "notFound" and "notRegistered" both give disabled,
// while a word that is not known gives unsupported.
TEST_F(LaunchAtLoginManagerTest, StatesFollowTheService) {
    EXPECT_EQ(manager.state.get(), LaunchAtLoginManager::State::disabled);
    struct Case { const char* word; LaunchAtLoginManager::State state; };
    for (const Case c : {Case{"enabled", LaunchAtLoginManager::State::enabled},
                         Case{"requiresApproval", LaunchAtLoginManager::State::requiresApproval},
                         Case{"notFound", LaunchAtLoginManager::State::disabled},
                         Case{"notRegistered", LaunchAtLoginManager::State::disabled},
                         Case{"somethingElse", LaunchAtLoginManager::State::unsupported}}) {
        service->setStatusWord(c.word);
        manager.refresh();
        EXPECT_EQ(manager.state.get(), c.state) << c.word;
    }
}

TEST_F(LaunchAtLoginManagerTest, TurningOffWhenNeverRegisteredAsksNothingButRecordsFalse) {
    service->setError("should not be called");
    manager.setEnabled(false);
    EXPECT_EQ(manager.state.get(), LaunchAtLoginManager::State::disabled);
    // The key must be present and hold false: the choice is recorded even though nothing was
    // registered.
    ASSERT_TRUE(defaults.object(LaunchAtLoginManager::kPrefKey));
    EXPECT_FALSE(defaults.boolForKey(LaunchAtLoginManager::kPrefKey));
}

TEST_F(LaunchAtLoginManagerTest, TurningOnWhileApprovalIsNeededLeavesRequiresApproval) {
    service->setStatusWord("requiresApproval");
    manager.setEnabled(true);
    EXPECT_EQ(manager.state.get(), LaunchAtLoginManager::State::requiresApproval);
    manager.openLoginItemsSettings();
    EXPECT_EQ(service->settingsOpenedCount(), 1);
}

TEST_F(LaunchAtLoginManagerTest, EnableByDefaultOnlyOnceEvenWhenItFails) {
    service->setError("refused");
    manager.enableByDefaultOnce();
    EXPECT_TRUE(defaults.boolForKey(LaunchAtLoginManager::kDefaultedKey));
    EXPECT_EQ(manager.state.get(), LaunchAtLoginManager::State::disabled);
    // With the error gone a second attempt could succeed. That the state stays disabled shows that
    // the stored key, set by the failed first call, prevents it.
    service->setError(std::nullopt);
    manager.enableByDefaultOnce();
    EXPECT_EQ(manager.state.get(), LaunchAtLoginManager::State::disabled);
}

}  // namespace
}  // namespace nookery::test
