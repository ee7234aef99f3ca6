#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/desktop/XcbSessionWindows.h"

#include "support/TempHome.h"
#include "support/XvfbDisplay.h"
#include "support/ScopedVariable.h"
#include "support/Eventually.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nookery {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;

std::vector<std::string> fileLines(const stdfs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The X session's windows, counting the close requests the workspace sends.
class CountingWindows final : public SessionWindows {
public:
    explicit CountingWindows(std::shared_ptr<SessionWindows> windows) : windows_(std::move(windows)) {}
    bool canRequestClose() const override { return windows_->canRequestClose(); }
    std::vector<Window> topLevelWindows() const override { return windows_->topLevelWindows(); }
    bool requestClose(std::uint32_t window) override {
        ++requests;
        return windows_->requestClose(window);
    }
    int requests = 0;

private:
    std::shared_ptr<SessionWindows> windows_;
};

// The session's applications on a private X server: desktop entries in a temporary folder that launch the probe
// application, which notes how it was started and closes its window when asked (or refuses).
class LinuxWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::XvfbDisplay::missingProgram({"Xvfb"})) GTEST_SKIP() << "Xvfb is not installed (tools/deps installs it)";
        if (!display.ok()) GTEST_SKIP() << "Xvfb could not be started: " << display.error().toStdString();
        stdfs::create_directories(applications);
        stdfs::create_directories(notes);
        displayVariable.emplace("DISPLAY", display.name().toStdString());
        auto x11 = XcbSessionWindows::connect(display.name().toStdString().c_str());
        ASSERT_TRUE(x11);
        windows = std::make_shared<CountingWindows>(x11);
        workspace = std::make_unique<LinuxWorkspace>(DesktopEntries({applications}), windows);
        workspace->installRoute(router);
    }
    void TearDown() override {
        // The probes this test launched, by their own identifiers.
        for (pid_t pid : launched) ::kill(pid, SIGKILL);
    }

    std::string writeEntry(const std::string& fileName, const std::string& name, const std::string& arguments) {
        const stdfs::path file = applications / fileName;
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << NOOKERY_APP_PROBE
                            << " " << arguments << "\n";
        return file.string();
    }

    // Opens the entry as a switch does and waits for the probe's note: its process identifier.
    pid_t open(const std::string& entry) {
        const auto outcome = router.route("/usr/bin/open", {"-gj", entry});
        EXPECT_TRUE(outcome && outcome->ok() && outcome->value() == 0);
        pid_t pid = 0;
        EXPECT_TRUE(test::eventually(
            [&] {
                for (const auto& item : stdfs::directory_iterator(notes)) {
                    if (item.path().extension() != ".launched") continue;
                    const pid_t found = static_cast<pid_t>(std::stol(item.path().stem().string()));
                    if (std::find(launched.begin(), launched.end(), found) != launched.end()) continue;
                    pid = found;
                    return true;
                }
                return false;
            }));
        if (pid) launched.push_back(pid);
        return pid;
    }

    std::optional<RunningApplication> running(pid_t pid) const {
        for (const auto& app : workspace->runningApplications())
            if (app.processIdentifier == pid) return app;
        return std::nullopt;
    }

    test::TempHome home;
    test::XvfbDisplay display;
    stdfs::path applications = home.root() / "data/applications";
    stdfs::path notes = home.root() / "notes";
    ScopedVariable notesVariable{"NOOKERY_APP_PROBE_DIR", (home.root() / "notes").string()};
    std::optional<ScopedVariable> displayVariable;
    std::shared_ptr<CountingWindows> windows;
    ProcessRouter router;
    std::unique_ptr<LinuxWorkspace> workspace;
    std::vector<pid_t> launched;
};

TEST_F(LinuxWorkspaceTest, OpensTheProgramTheEntryNamesWithItsOwnArgumentsAndNoShell) {
    const stdfs::path mark = home.root() / "shell-ran";
    // Shell syntax in Exec and field codes in the entry's own file name.
    const std::string entry =
        writeEntry("hostile %f %u.desktop", "Hostile", "first ; $(touch " + mark.string() + ") `id` %k");
    const pid_t pid = open(entry);
    ASSERT_GT(pid, 0);

    EXPECT_THAT(fileLines(notes / (std::to_string(pid) + ".launched")),
                ElementsAre("arg:first", "arg:;", "arg:$(touch", "arg:" + mark.string() + ")", "arg:`id`",
                            "arg:" + entry, "GIO_LAUNCHED_DESKTOP_FILE=" + entry,
                            "GIO_LAUNCHED_DESKTOP_FILE_PID=" + std::to_string(pid)));
    EXPECT_FALSE(stdfs::exists(mark));

    // Found running by the launcher's mark, under the entry's identifier.
    const auto app = running(pid);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, "hostile %f %u");
    EXPECT_EQ(app->localizedName, "Hostile");
    EXPECT_TRUE(app->startTime);

    // What is not an installed entry's file is never launched.
    std::ofstream(home.root() / "elsewhere.desktop") << "[Desktop Entry]\nType=Application\nName=X\nExec=/bin/true\n";
    for (const std::string& path : {(home.root() / "elsewhere.desktop").string(), std::string("/Applications/Safari.app"),
                                   std::string("--help")}) {
        const auto outcome = router.route("/usr/bin/open", {"-gj", path});
        ASSERT_TRUE(outcome && outcome->ok());
        EXPECT_EQ(outcome->value(), 1) << path;
    }
}

TEST_F(LinuxWorkspaceTest, QuittingAsksEachWindowToCloseAndTheAppDecides) {
    const pid_t polite = open(writeEntry("org.example.Polite.desktop", "Polite", "polite"));
    const pid_t refusing = open(writeEntry("org.example.Refusing.desktop", "Refusing", "--refuse"));
    ASSERT_GT(polite, 0);
    ASSERT_GT(refusing, 0);
    const auto politeApp = running(polite);
    const auto refusingApp = running(refusing);
    ASSERT_TRUE(politeApp && refusingApp);

    EXPECT_TRUE(workspace->canAskToQuit());
    EXPECT_TRUE(workspace->terminate(*politeApp));
    EXPECT_TRUE(test::eventually([&] { return !running(polite); }));
    EXPECT_TRUE(stdfs::exists(notes / (std::to_string(polite) + ".closed")));

    const stdfs::path refusals = notes / (std::to_string(refusing) + ".refused");
    EXPECT_TRUE(workspace->terminate(*refusingApp));
    EXPECT_TRUE(test::eventually([&] { return stdfs::exists(refusals); }));
    EXPECT_EQ(running(refusing), refusingApp) << "an app that refuses keeps running";

    // The same process identifier with another start time is another process: it is left alone.
    RunningApplication reused = *refusingApp;
    reused.startTime = *reused.startTime + 1;
    const int requests = windows->requests;
    EXPECT_FALSE(workspace->terminate(reused));
    EXPECT_EQ(windows->requests, requests);
}

TEST_F(LinuxWorkspaceTest, WithoutAPoliteRequestNothingIsAskedToQuit) {
    const pid_t pid = open(writeEntry("org.example.Polite.desktop", "Polite", "polite"));
    ASSERT_GT(pid, 0);
    LinuxWorkspace wayland(DesktopEntries({applications}), std::make_shared<NoSessionWindows>());
    const auto app = running(pid);
    ASSERT_TRUE(app);
    EXPECT_FALSE(wayland.canAskToQuit());
    EXPECT_FALSE(wayland.terminate(*app));
    EXPECT_TRUE(running(pid));
}

}  // namespace
}  // namespace nookery
