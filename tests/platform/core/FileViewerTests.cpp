/*
 * Checks how a request to show files becomes command lines and a yes or no outcome. The Linux
 * viewer gets a recording port in place of real processes and two queues of a virtual executor, so
 * a test makes the request, runs the executor until idle and then reads what was recorded. Exit
 * statuses queued in the port steer the viewer to the file manager's answer or on to xdg-open. The
 * simulated viewer is checked through state that several instances over one host folder share.
 */
#include "platform/linux/LinuxFileViewer.h"
#include "platform/sim/SimFileViewer.h"

#include "platform/ProcessPort.h"
#include "platform/sim/VirtualExecutor.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

namespace nookery {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records the commands it is given and answers each with the next exit status.
class RecordingPort final : public ProcessPort {
public:
    // Used up from the front, one per command. Once empty, each further command succeeds with 0,
    // so a test that sets none sees no failure.
    std::vector<int> statuses;
    std::vector<std::vector<std::string>> commands;

    using ProcessPort::run;
    // Starts nothing and ignores the third parameter. Neither vector is locked, so calls must not
    // overlap.
    ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments,
                       std::optional<double>) override {
        std::vector<std::string> command{executable};
        command.insert(command.end(), arguments.begin(), arguments.end());
        commands.push_back(command);
        const int status = statuses.empty() ? 0 : statuses.front();
        if (!statuses.empty()) statuses.erase(statuses.begin());
        return ProcessOutcome(status);
    }
};

TEST(LinuxFileViewerTest, AsksTheFileManagerOverTheSessionBusOffTheCallingQueue) {
    VirtualExecutor executor;
    auto port = std::make_shared<RecordingPort>();
    LinuxFileViewer viewer(port, executor.global(), executor.main());
    // dbus-send splits an array at commas, so the comma inside the second path must arrive as %2C
    // or it would become two items. The ü turns into its two UTF-8 bytes, %C3%BC.
    viewer.activateFileViewerSelecting({"/home/me/Desktop/.nookery_storage", "/home/me/a,b ü"});
    EXPECT_THAT(port->commands, IsEmpty());
    executor.runUntilIdle();
    ASSERT_EQ(port->commands.size(), 1u);
    // With --print-reply, dbus-send waits for the answer, so its exit status can tell whether a
    // file manager replied. The closing "string:" is the empty startup ID that ShowItems takes as
    // its second argument.
    EXPECT_THAT(port->commands[0],
                ElementsAre("/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                            "--type=method_call", "/org/freedesktop/FileManager1",
                            "org.freedesktop.FileManager1.ShowItems",
                            "array:string:file:///home/me/Desktop/.nookery_storage,file:///home/me/a%2Cb%20%C3%BC",
                            "string:"));
}

// When no file manager answers, the first item is opened with xdg-open, and its exit status is the outcome.
TEST(LinuxFileViewerTest, OpensTheFirstItemWhenNoFileManagerAnswersAndTellsWhetherItOpened) {
    for (const int opener : {0, 4}) {
        SCOPED_TRACE(opener);
        VirtualExecutor executor;
        auto port = std::make_shared<RecordingPort>();
        // The 1 fails the bus call and forces the fallback; the second status belongs to xdg-open.
        port->statuses = {1, opener};
        LinuxFileViewer viewer(port, executor.global(), executor.main());
        std::vector<bool> outcomes;
        viewer.activateFileViewerSelecting({"/home/me/Desktop/.nookery_storage"},
                                           [&](bool shown) { outcomes.push_back(shown); });
        executor.runUntilIdle();
        ASSERT_EQ(port->commands.size(), 2u);
        EXPECT_THAT(port->commands[1], ElementsAre("/usr/bin/xdg-open", "/home/me/Desktop/.nookery_storage"));
        // Exactly one outcome per request: the failed bus call must not report a false of its own
        // before xdg-open has finished.
        EXPECT_THAT(outcomes, ElementsAre(opener == 0));
    }
}

// File managers leave dot entries out of a folder's listing: a hidden folder is opened itself, the rest of the
// items are shown selected in their folders.
TEST(LinuxFileViewerTest, OpensAHiddenFolderItselfAndShowsTheOtherItemsSelected) {
    test::TempHome home;
    const auto storage = home.root() / ".nookery_storage";
    // Both items have dot names, so they must really exist on disk for the viewer to tell the
    // folder from the file.
    std::filesystem::create_directories(storage);
    std::ofstream(home.root() / ".note") << "x";
    VirtualExecutor executor;
    auto port = std::make_shared<RecordingPort>();
    LinuxFileViewer viewer(port, executor.global(), executor.main());
    viewer.activateFileViewerSelecting({storage, home.root() / ".note"});
    executor.runUntilIdle();
    const std::string root = "file://" + home.root().string();
    std::vector<std::pair<std::string, std::string>> asked;
    // Index 0 is the executable, which puts the method name at 6 and the array of URLs at 7.
    for (const auto& command : port->commands) asked.emplace_back(command.at(6), command.at(7));
    EXPECT_THAT(asked, ElementsAre(std::pair<std::string, std::string>("org.freedesktop.FileManager1.ShowFolders",
                                                                       "array:string:" + root + "/.nookery_storage"),
                                   std::pair<std::string, std::string>("org.freedesktop.FileManager1.ShowItems",
                                                                       "array:string:" + root + "/.note")));
}

TEST(SimFileViewerTest, KeepsEachRequestUnderTheHostRootAndShowsNothingWhileUnavailable) {
    test::TempHome home;
    SimFileViewer viewer(home.root() / "host");
    std::vector<bool> outcomes;
    const auto note = [&](bool shown) { outcomes.push_back(shown); };
    viewer.activateFileViewerSelecting({"/a b/c", "/d"}, note);
    // Switched off through a second instance, so the first must look up availability under the
    // host root for each request instead of remembering it.
    SimFileViewer(home.root() / "host").setAvailable(false);
    viewer.activateFileViewerSelecting({"/e"}, note);
    viewer.setAvailable(true);
    viewer.activateFileViewerSelecting({"/f"}, note);
    // The request for "/e" is kept although it was not shown, and each call stays a list of its
    // own.
    EXPECT_THAT(SimFileViewer(home.root() / "host").requests(),
                ElementsAre(ElementsAre("/a b/c", "/d"), ElementsAre("/e"), ElementsAre("/f")));
    EXPECT_THAT(outcomes, ElementsAre(true, false, true));
}

}  // namespace
}  // namespace nookery
