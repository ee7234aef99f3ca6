// Random sequences of switches, keep-list edits, restoring everything and deleting contexts, over random Desktop
// trees, through the context manager, its switch engine and its one Desktop queue. After every sequence each item that existed at
// the start exists exactly once, unchanged and unmoved on disk (same inode), on the Desktop or in storage;
// nothing outside the Desktop folder has changed; and the Desktop shows exactly what the active context keeps.
//
// The run takes 50 sequences from seed 1. The environment can ask for more, or for other seeds:
//   NOOKERY_DESKTOP_PROPERTY_SEQUENCES=5000 build/tests/test_engine --gtest_filter='DesktopPropertyTest.*'
// A failing sequence names its seed; NOOKERY_DESKTOP_PROPERTY_SEED=<seed> NOOKERY_DESKTOP_PROPERTY_SEQUENCES=1
// replays it alone.

#include "engine/ContextManager.h"
#include "engine/HiddenStorage.h"
#include "model/AppData.h"

#include "DesktopSandbox.h"
#include "support/SimulatedHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

namespace nookery {
namespace {

namespace stdfs = std::filesystem;

// A small deterministic generator (the same sequence on every platform and library).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

private:
    uint64_t state_;
};

// Names drawn often enough to collide, with spaces, non-ASCII letters, numbered forms and several extensions.
const std::vector<std::string> kNames = {
    "Report.pdf", "Report 2.pdf", "Notes",   "Notes 2", "archive.tar.gz", "a b c.txt", "Ünïcødé ☃.md",
    "日本語.txt",  "café",          "CAFÉ",    "x",       "Folder",         "link",      "photo.JPG",
};

// The identity of an item wherever it lies: its content tree, and its inode, which a rename keeps.
std::string identity(const stdfs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return test::treeSignature(p) + "#" + std::to_string(st.st_ino);
}

bool isRealFolder(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<stdfs::path> entries(const stdfs::path& folder) {
    std::vector<stdfs::path> found;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(folder, ec)) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

class DesktopProperty {
public:
    // Each sequence starts a manager of its own on its stored contexts, in `manager`.
    DesktopProperty(uint64_t seed, test::SimulatedHost& sim, std::shared_ptr<ContextManager>& manager)
        : random_(seed), sim_(sim), manager_(manager), tree_(stdfs::canonical(sim.home.desktop())),
          outside_(stdfs::canonical(sim.home.root()) / "outside") {}

    void run() {
        build();
        const auto outsideBefore = test::snapshotTree(tree_.homeRoot(), outsideSkips());
        const auto originals = itemIdentities();
        const auto dotsBefore = dotEntries();

        const int steps = 6 + static_cast<int>(random_.below(14));
        for (int i = 0; i < steps; ++i) {
            step();
            if (random_.chance(60)) settle();
        }
        settle();
        sim_.executor->advance(5);  // switches finish and their timers run out

        // Make the Desktop show what the active context keeps, then check that it does.
        if (auto active = manager_->context(manager_->activeContextID.get())) manager_->desktopFiles().applyDesktopFilesNow(*active);
        settle();

        SCOPED_TRACE(trace_);
        EXPECT_EQ(itemIdentities(), originals) << "every item exactly once, unchanged";
        EXPECT_EQ(test::snapshotTree(tree_.homeRoot(), outsideSkips()), outsideBefore) << "outside the Desktop";
        EXPECT_EQ(dotEntries(), dotsBefore) << "dot entries never move";
        for (const auto& entry : manager_->logEntries.get()) {
            EXPECT_EQ(entry.message.find("Couldn't"), std::string::npos) << entry.message;
        }
        checkDesktopMatchesKeepList();
    }

private:
    // What the check of "nothing outside the Desktop changed" leaves out: the Desktop itself, and the program's
    // own folders (its data file is saved as contexts change).
    std::vector<stdfs::path> outsideSkips() const {
        const stdfs::path home = tree_.homeRoot();
        return {tree_.desktop(), home / ".local/share/com.nookery.Nookery", home / ".local/share/nookery-host",
                home / ".config"};
    }

    // --- The starting tree --------------------------------------------------------------------------------

    void build() {
        stdfs::create_directories(outside_);
        const int contextCount = 2 + static_cast<int>(random_.below(3));
        std::vector<ContextProfile> contexts;
        for (int i = 0; i < contextCount; ++i) {
            auto c = ContextProfile::make("C" + std::to_string(i), "person");
            for (const auto& name : kNames)
                if (random_.chance(35)) c.desktopFileRules.fileNames.push_back(name);
            if (random_.chance(20)) c.desktopFileRules.fileNames.push_back("never existed");
            contexts.push_back(std::move(c));
        }
        AppData stored;
        stored.contexts = contexts;
        stored.activeContextID = random_.chance(80) ? std::optional<UUID>(random_.pick(contexts).id) : std::nullopt;
        manager_.reset();
        sim_.executor->runUntilIdle();
        test::SimulatedHost::write(sim_.dataFile(), toJSON(stored).dump());
        manager_ = ContextManager::create(sim_.host);
        sim_.executor->runUntilIdle();
        ASSERT_TRUE(manager_->isLoaded.get());

        std::vector<std::string> places = {""};
        for (const auto& c : contexts) places.push_back(".nookery_storage/" + c.id.uuidString());
        places.push_back(".nookery_storage/_unassigned");
        places.push_back(".nookery_storage/_legacy");
        places.push_back(".nookery_storage/" + UUID::random().uuidString());  // a context long gone
        places.push_back(".den_hopper_storage");

        const int items = 8 + static_cast<int>(random_.below(20));
        for (int i = 0; i < items; ++i) {
            const std::string& place = random_.chance(50) ? places[0] : random_.pick(places);
            std::string name = random_.pick(kNames);
            if (random_.chance(8)) name = "." + name;  // a dot entry: never moved (but from the legacy folder)
            const stdfs::path folder = place.empty() ? tree_.desktop() : tree_.at(place);
            stdfs::create_directories(folder);
            if (fs_exists(folder / name)) continue;
            makeItem(folder / name, i);
        }
        if (random_.chance(30)) {
            // Things lying directly in the root are no storage folders and stay where they are.
            stdfs::create_directories(tree_.root());
            makeItem(tree_.root() / "loose.txt", 1000);
            stdfs::create_directories(outside_ / "dir");
            stdfs::create_symlink(outside_ / "dir", tree_.root() / "linked-folder");
        }
        if (random_.chance(30)) {
            const auto& c = random_.pick(contexts);
            tree_.file(".nookery_storage/" + c.id.uuidString() + "/.DS_Store", "finder");
        }
        trace_ = "seed tree: " + std::to_string(items) + " items, " + std::to_string(contextCount) + " contexts";
    }

    static bool fs_exists(const stdfs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    }

    void makeItem(const stdfs::path& p, int index) {
        const std::string marker = "item " + std::to_string(index) + " " + p.filename().string();
        switch (random_.below(5)) {
            case 0:
            case 1: {
                std::ofstream(p, std::ios::binary) << marker;
                break;
            }
            case 2: {
                stdfs::create_directories(p / "inner");
                std::ofstream(p / "inner" / "deep file.txt") << marker;
                std::ofstream(p / ".inside") << "dot inside";
                break;
            }
            case 3: {
                const stdfs::path target = outside_ / ("target " + std::to_string(index) + ".txt");
                std::ofstream(target) << "outside " << index;
                stdfs::create_symlink(target, p);
                break;
            }
            default:
                stdfs::create_symlink("/nowhere/" + std::to_string(index), p);  // dangling
                break;
        }
    }

    // --- What is where ------------------------------------------------------------------------------------

    // Every item, wherever it lies: the Desktop's entries, the entries of each folder in the root, what lies
    // loose in the root, and what the legacy folder holds.
    std::multiset<std::string> itemIdentities() const {
        std::multiset<std::string> found;
        for (const auto& e : entries(tree_.desktop())) {
            const std::string name = e.filename().string();
            if (name == HiddenStorage::kRootName || name == HiddenStorage::kLegacyFolderName) continue;
            found.insert(identity(e));
        }
        for (const auto& e : entries(tree_.root())) {
            if (isRealFolder(e)) {
                for (const auto& item : entries(e)) found.insert(identity(item));
            } else {
                found.insert(identity(e));
            }
        }
        for (const auto& e : entries(tree_.at(std::string(HiddenStorage::kLegacyFolderName)))) found.insert(identity(e));
        return found;
    }

    // Dot entries of the Desktop and of the storage folders, by place.
    std::map<std::string, std::string> dotEntries() const {
        std::map<std::string, std::string> found;
        auto scan = [&](const stdfs::path& folder) {
            for (const auto& e : entries(folder)) {
                const std::string name = e.filename().string();
                if (name.front() == '.' && name != HiddenStorage::kRootName && name != HiddenStorage::kLegacyFolderName)
                    found[e.lexically_relative(tree_.desktop()).string()] = identity(e);
            }
        };
        scan(tree_.desktop());
        for (const auto& folder : HiddenStorage::hiddenStorageFolders(tree_.desktop())) {
            if (folder.filename() != HiddenStorage::kLegacyName) scan(folder);
        }
        return found;
    }

    void checkDesktopMatchesKeepList() {
        const auto active = manager_->context(manager_->activeContextID.get());
        if (!active) return;
        const std::set<std::string> keep(active->desktopFileRules.fileNames.begin(),
                                         active->desktopFileRules.fileNames.end());
        std::set<std::string> onDesktop;
        for (const auto& e : HiddenStorage::listVisibleContents(tree_.desktop())) {
            const std::string name = e.filename().string();
            onDesktop.insert(name);
            EXPECT_TRUE(keep.count(name)) << name << " is on the Desktop but not kept";
        }
        if (keep.empty()) return;
        for (const auto& stored : HiddenStorage::allHiddenFileURLs(tree_.desktop())) {
            const std::string name = stored.filename().string();
            EXPECT_TRUE(!keep.count(name) || onDesktop.count(name)) << name << " is kept but left in storage";
        }
    }

    // --- Steps --------------------------------------------------------------------------------------------

    void settle() { sim_.executor->runUntilIdle(); }

    std::vector<std::filesystem::path> someItems() {
        std::vector<std::filesystem::path> chosen;
        for (const auto& item : manager_->desktopItemURLs())
            if (random_.chance(50)) chosen.push_back(item);
        if (random_.chance(30)) chosen.push_back(tree_.at(random_.pick(kNames)));
        return chosen;
    }

    std::filesystem::path oneItem() {
        const auto items = manager_->desktopItemURLs();
        if (!items.empty() && random_.chance(80)) return random_.pick(items);
        return tree_.at(random_.pick(kNames));
    }

    UUID someContext() { return random_.pick(manager_->contexts.get()).id; }

    // A switch through the switch engine: its file phase keeps its place among the Desktop work from the
    // moment the switch starts, and runs once the worker gets there, which may be after later requests. A forced
    // switch to the active context applies its keep list again with the context as its own owner.
    void switchTo(const UUID& target) {
        manager_->switchToContext(target, ContextManager::SwitchTrigger::manual, random_.chance(30));
    }

    void step() {
        const size_t kind = random_.below(8);
        trace_ += " | " + std::to_string(kind);
        switch (kind) {
            case 0:
            case 1: switchTo(someContext()); break;
            case 2: manager_->setKeptDesktopFiles(someContext(), someItems()); break;
            case 3: manager_->removeKeptDesktopFiles(someContext(), someItems()); break;
            case 4: manager_->keepDesktopFile(someContext(), oneItem()); break;
            case 5: manager_->hideDesktopFile(someContext(), oneItem()); break;
            case 6: manager_->restoreAllHiddenFiles(); break;
            default: {
                if (manager_->contexts->size() < 2) break;
                // Deleting the active context also switches to the first one left.
                manager_->deleteContext(someContext());
                break;
            }
        }
    }

    Random random_;
    test::SimulatedHost& sim_;
    std::shared_ptr<ContextManager>& manager_;
    test::DesktopTree tree_;
    stdfs::path outside_;
    std::string trace_;
};

// A positive whole number from the environment, or `fallback` when the variable is unset or empty. Anything
// else fails the test, so that a mistyped value does not quietly run the default.
uint64_t numberFromEnvironment(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value == 0) {
        ADD_FAILURE() << name << " must be a positive whole number, not \"" << text << "\"";
        return fallback;
    }
    return value;
}

TEST(DesktopPropertyTest, NothingIsEverLostDuplicatedChangedOrMovedOutOfTheDesktop) {
    const uint64_t sequences = numberFromEnvironment("NOOKERY_DESKTOP_PROPERTY_SEQUENCES", 50);
    const uint64_t firstSeed = numberFromEnvironment("NOOKERY_DESKTOP_PROPERTY_SEED", 1);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_LE(firstSeed, UINT64_MAX - sequences + 1) << "the seeds would run past the largest one";
    test::SimulatedHost sim;
    std::shared_ptr<ContextManager> manager;
    const stdfs::path desktop = stdfs::canonical(sim.home.desktop());
    for (uint64_t n = 0; n < sequences; ++n) {
        const uint64_t seed = firstSeed + n;
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fresh Desktop and outside folder for each sequence, and a manager started on its contexts.
        for (const auto& entry : stdfs::directory_iterator(desktop)) stdfs::remove_all(entry.path());
        stdfs::remove_all(sim.home.root() / "outside");
        DesktopProperty(seed, sim, manager).run();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "sequence " << seed << " failed; replay it alone with NOOKERY_DESKTOP_PROPERTY_SEED="
                          << seed << " NOOKERY_DESKTOP_PROPERTY_SEQUENCES=1";
            break;
        }
    }
    manager.reset();
    sim.executor->advance(5);
}

}  // namespace
}  // namespace nookery
