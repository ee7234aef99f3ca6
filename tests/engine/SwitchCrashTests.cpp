// A program killed in the middle of a switch: at every step of it, and between any two moves of its file phase.
// The kill drops every queued block at once and the manager with it, as the end of the process would; then a new
// manager starts on what was left on disk. The record and the Desktop must agree, every context's switch must
// bring its Desktop whole, and a switch the program said was done must be the active one after the restart.

#include "LoadedManagerTest.h"
#include "engine/HiddenStorage.h"
#include "model/AppData.h"
#include "foundation/FileSystem.h"
#include "foundation/UserDefaults.h"
#include "support/DataFileObstruction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;

// What stops the program in the middle of a block of work.
struct CrashKill : std::runtime_error {
    CrashKill() : std::runtime_error("killed") {}
};

class SwitchCrashTest : public LoadedManagerTest {
protected:
    UUID work, home;
    // Each context's items by name. Both keep "Shared.txt": each its own, told apart by their bytes.
    std::map<std::string, std::vector<std::string>> kept = {
        {"Work", {"Budget.xlsx", "Plan.md", "Shared.txt", "Slides"}},
        {"Home", {"Holiday.jpg", "Recipes.txt", "Shared.txt"}},
    };

    // Kills the program at the given move of the file phase (a "Hid " or "Restored " line); 0: never.
    size_t killAtMove = 0;
    size_t moves = 0;
    bool killed = false;
    uint64_t moveWatch = LogStore::shared().addSink([this](const LogEntry& entry) {
        if (killAtMove == 0 || entry.category != kEngineLogCategory) return;
        if (entry.message.rfind("Hid ", 0) != 0 && entry.message.rfind("Restored ", 0) != 0) return;
        if (++moves != killAtMove) return;
        killed = true;
        throw CrashKill();
    });

    ~SwitchCrashTest() override { LogStore::shared().removeSink(moveWatch); }

    stdfs::path desktop() const { return sim.home.desktop(); }
    std::string nameOf(const UUID& id) const { return id == work ? "Work" : "Home"; }

    // Work owns the Desktop: its items lie there, Home's in Home's storage folder. A data file names Work active.
    void layOut() {
        stdfs::remove_all(desktop());
        stdfs::create_directories(desktop());
        AppData data;
        for (const char* name : {"Work", "Home"}) {
            ContextProfile context = ContextProfile::make(name, "person");
            context.desktopFileRules.fileNames = kept.at(name);
            data.contexts.push_back(std::move(context));
        }
        work = data.contexts[0].id;
        home = data.contexts[1].id;
        data.activeContextID = work;
        SimulatedHost::write(sim.dataFile(), encodeAppData(data));
        for (const auto& [owner, folder] : {std::pair{"Work", desktop()},
                                            std::pair{"Home", HiddenStorage::hiddenStorageFolder(desktop(), home)}}) {
            for (const auto& name : kept.at(owner)) {
                if (name == "Slides") {
                    stdfs::create_directories(folder / name / "Notes");
                    SimulatedHost::write(folder / name / "Notes" / "1.txt", owner + std::string(":Slides"));
                } else {
                    SimulatedHost::write(folder / name, owner + (":" + name));
                }
            }
        }
        UserDefaults::standard().setBool(false, "automationsEnabled");
    }

    void startManager() {
        manager = ContextManager::create(sim.host);
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
    }

    // The process ends: nothing queued runs any more.
    void kill() {
        sim.executor->discardPendingWork();
        manager.reset();
        sim.executor->discardPendingWork();
    }

    // An item's owner as its bytes say ("Work:Plan.md" and "Work:Slides" inside a folder).
    static std::string bytesOf(const stdfs::path& item) {
        const stdfs::path file = stdfs::is_directory(item) ? item / "Notes" / "1.txt" : item;
        return SimulatedHost::read(file).value_or("<unreadable>");
    }

    // The Desktop's visible items: name -> bytes.
    std::map<std::string, std::string> desktopItems() const {
        std::map<std::string, std::string> items;
        for (const auto& item : HiddenStorage::listVisibleContents(desktop()))
            items[item.filename().string()] = bytesOf(item);
        return items;
    }
    std::map<std::string, std::string> itemsOf(const UUID& id) const {
        std::map<std::string, std::string> items;
        for (const auto& name : kept.at(nameOf(id))) items[name] = nameOf(id) + ":" + (name == "Slides" ? "Slides" : name);
        return items;
    }
    // Stored items of that context, wherever in storage they are.
    std::vector<std::string> storedItemsOf(const UUID& id) const {
        std::vector<std::string> found;
        for (const auto& item : HiddenStorage::allHiddenFileURLs(desktop()))
            if (bytesOf(item).rfind(nameOf(id) + ":", 0) == 0) found.push_back(item.lexically_relative(desktop()).string());
        return found;
    }

    // The Desktop holds exactly that context's own items, and storage none of them.
    void expectDesktopOf(const UUID& id, const std::string& when) {
        EXPECT_EQ(desktopItems(), itemsOf(id)) << when << ": the Desktop is " << nameOf(id) << "'s";
        EXPECT_EQ(storedItemsOf(id), std::vector<std::string>{}) << when;
    }

    // A new start on what the kill left. `switchedTo`: the switch the program had said was done.
    void restartAndCheck(std::optional<UUID> switchedTo) {
        killAtMove = 0;
        startManager();
        const auto record = readAppData(SimulatedHost::read(sim.dataFile()).value_or(""));
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->data.unfinishedSwitch) << "the start finished what was under way";
        const auto active = manager->activeContextID.get();
        ASSERT_TRUE(active);
        EXPECT_EQ(record->data.activeContextID, active);
        if (switchedTo) {
            EXPECT_EQ(active, switchedTo) << "a switch said to be done is not lost";
        }
        expectDesktopOf(*active, "after the restart");
        for (const UUID& next : {work, home, work}) {
            manager->switchToContext(next, ContextManager::SwitchTrigger::manual);
            sim.executor->runUntilIdle();
            EXPECT_EQ(manager->activeContextID.get(), next);
            expectDesktopOf(next, "switched to " + nameOf(next) + " after the restart");
        }
        kill();
    }

    // Work owns the Desktop; its switch to Home is killed at its third move.
    void killInTheFilePhaseOfTheSwitchToHome() {
        layOut();
        startManager();
        moves = 0;
        killAtMove = 3;
        switchToHomeUntil([&] { return killed; });
        ASSERT_TRUE(killed);
        kill();
        killAtMove = 0;
    }

    // Switches from Work to Home and runs its steps until `stop` says so; answers whether the switch had said
    // it was done by then.
    bool switchToHomeUntil(const std::function<bool()>& stop) {
        bool told = false;
        Subscription heard = manager->observeSwitchRequests([&](const SwitchRequestEvent& event) {
            if (event.kind == SwitchRequestEvent::Kind::finished) told = true;
        });
        manager->switchToContext(home, ContextManager::SwitchTrigger::manual);
        while (!stop() && sim.executor->runNextDueTask()) {
        }
        return told;
    }
};

TEST_F(SwitchCrashTest, AKillBetweenAnyTwoStepsOfASwitchLeavesTheRecordAndTheDesktopAgreeing) {
    for (size_t steps = 0;; ++steps) {
        SCOPED_TRACE("killed after " + std::to_string(steps) + " steps");
        layOut();
        startManager();
        size_t ran = 0;
        const bool told = switchToHomeUntil([&] {
            if (ran == steps) return true;
            ++ran;
            return false;
        });
        const bool ranOut = ran < steps;
        kill();
        restartAndCheck(told ? std::optional(home) : std::nullopt);
        if (ranOut || HasFatalFailure()) break;
    }
}

TEST_F(SwitchCrashTest, AKillBetweenAnyTwoMovesOfTheFilePhaseLeavesTheRecordAndTheDesktopAgreeing) {
    // Hiding Work's four items and bringing Home's three back: seven moves.
    for (size_t move = 1;; ++move) {
        SCOPED_TRACE("killed at move " + std::to_string(move));
        layOut();
        startManager();
        moves = 0;
        killed = false;
        killAtMove = move;
        switchToHomeUntil([&] { return killed; });
        const bool wasKilled = killed;
        kill();
        restartAndCheck(std::nullopt);
        if (!wasKilled || HasFatalFailure()) {
            EXPECT_EQ(move, 8u) << "every move was a place to be killed";
            break;
        }
    }
}

TEST_F(SwitchCrashTest, AfterAKillInTheFilePhaseTheStartPutsTheDesktopInOrderAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(killInTheFilePhaseOfTheSwitchToHome());
    startManager();
    EXPECT_EQ(manager->activeContextID.get(), home);
    const auto lines = switchingLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "The switch to Home did not finish — its Desktop items are put in place now.");
    expectDesktopOf(home, "after the restart");

    // Home is the active context now, and says so; Work's switch runs.
    std::vector<SwitchRequestEvent::Kind> kinds;
    Subscription heard = manager->observeSwitchRequests([&](const SwitchRequestEvent& e) { kinds.push_back(e.kind); });
    manager->switchToContext(home, ContextManager::SwitchTrigger::manual);
    manager->switchToContext(work, ContextManager::SwitchTrigger::manual);
    sim.executor->runUntilIdle();
    EXPECT_EQ(kinds, (std::vector<SwitchRequestEvent::Kind>{SwitchRequestEvent::Kind::alreadyActive,
                                                             SwitchRequestEvent::Kind::started,
                                                             SwitchRequestEvent::Kind::finished}));
    expectDesktopOf(work, "switched back");
}

// The start puts the Desktop in order but cannot write the record that says so: the switching log and a
// notification say it, later requests are not kept waiting, and the record still names the switch as under way,
// so the start after the next end of the program puts the Desktop in order again.
TEST_F(SwitchCrashTest, ARepairWhoseRecordCannotBeWrittenSaysSo) {
    ASSERT_NO_FATAL_FAILURE(killInTheFilePhaseOfTheSwitchToHome());
    // Once the start has read the data file, no save can write it.
    std::optional<DataFileObstruction> inTheWay;
    const uint64_t obstructing = LogStore::shared().addSink([&](const LogEntry& entry) {
        if (!inTheWay && entry.message.rfind("The switch to Home did not finish", 0) == 0)
            inTheWay.emplace(sim.dataFile(), DataFileObstruction::Kind::folderInPlaceOfTheFile);
    });
    startManager();
    LogStore::shared().removeSink(obstructing);
    ASSERT_TRUE(inTheWay);
    expectDesktopOf(home, "after the restart");

    const auto lines = switchingLog();
    const std::string said = "The Desktop items of Home are in place, but the data file could not record it — ";
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(said, 0) == 0; });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(line->substr(said.size()).rfind("Changes not saved: ", 0), 0u) << *line;
    bool notified = false;
    for (const auto& request : sim.notifications->deliveredNotifications())
        notified = notified || request.content.title == "Switch Not Recorded";
    EXPECT_TRUE(notified);

    // The record still names the switch as under way, as it was read.
    inTheWay.reset();
    const auto record = readAppData(SimulatedHost::read(sim.dataFile()).value_or(""));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data.unfinishedSwitch, (UnfinishedSwitch{home, work}));

    // Requests are taken again.
    manager->switchToContext(work, ContextManager::SwitchTrigger::manual);
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->activeContextID.get(), work);
    expectDesktopOf(work, "switched back");
}

}  // namespace
}  // namespace nookery::test
