#pragma once

// The tabs' tests in one place: the editor's fixture (a loaded manager on the simulated host and the editor
// window), with the Apps and Dock tabs made with a scripted application chooser, and helpers for Desktop items,
// captured Dock layouts and the shown tab body.

#include "editor/EditorFixture.h"
#include "engine/DockPersistentApps.h"
#include "tabs/AppsSettingsTab.h"
#include "tabs/DesktopSettingsTab.h"
#include "tabs/DockSettingsTab.h"
#include "design/DHButton.h"
#include "design/DHSection.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {

class TabsTest : public EditorTest {
protected:
    using Paths = std::vector<std::filesystem::path>;
    // The chooser's answers, in order; none: cancelled.
    std::deque<std::optional<Paths>> chosenApps;
    int appChooserRuns = 0;

    ApplicationChooser scriptedChooser() {
        return [this](QWidget*) -> std::optional<Paths> {
            ++appChooserRuns;
            if (chosenApps.empty()) return std::nullopt;
            auto answer = chosenApps.front();
            chosenApps.pop_front();
            return answer;
        };
    }

    // Opens the editor on `tab` for the shown context.
    ContextEditorWindow& openTab(EditorTab tab) {
        auto o = options();
        o.tabBodies[LegacyTabKind::apps] = [this](const TabBodyInputs& in) {
            return new AppsSettingsTab(in, scriptedChooser());
        };
        o.tabBodies[LegacyTabKind::dock] = [this](const TabBodyInputs& in) {
            return new DockSettingsTab(in, scriptedChooser());
        };
        window = std::make_unique<ContextEditorWindow>(manager, std::move(o));
        window->resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
        window->show();
        settle();
        window->setTab(tab);
        settle();
        return *window;
    }

    template <class Tab>
    Tab& body() {
        auto* tab = dynamic_cast<Tab*>(window->tabHost()->body());
        if (!tab) throw std::runtime_error("the shown tab body is of another kind");
        return *tab;
    }

    std::filesystem::path desktop() const { return sim.home.desktop(); }

    // A file (or folder) on the Desktop, its modification time `minutesAgo` before now.
    std::filesystem::path desktopItem(const std::string& name, bool folder = false, int minutesAgo = 0) {
        std::filesystem::create_directories(desktop());
        const auto path = desktop() / name;
        if (folder) std::filesystem::create_directories(path);
        else SimulatedHost::write(path, "x");
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::minutes(minutesAgo));
        return path;
    }

    // Stores `change` into context n through the manager, as an edit would.
    void edit(int n, const std::function<void(ContextProfile&)>& change) {
        auto copy = manager->context(id(n));
        ASSERT_TRUE(copy);
        change(*copy);
        manager->updateContext(copy, id(n));
        settle();
    }

    // Tiles of a Dock layout.
    static DockPersistentApps::Tile appTile(const std::string& name) {
        return DockPersistentApps::tile(URL::fileURL("/Applications/" + name + ".app"));
    }
    static DockPersistentApps::Tile spacerTile() {
        DockPersistentApps::Tile tile;
        tile["tile-type"] = "spacer-tile";
        tile["tile-data"] = plist::Dictionary{};
        return tile;
    }
    // An app tile whose URL text is no URL: it gives no row.
    static DockPersistentApps::Tile malformedTile() {
        DockPersistentApps::Tile tile;
        plist::Dictionary fileData;
        fileData["_CFURLString"] = "not a url";
        plist::Dictionary tileData;
        tileData["file-data"] = fileData;
        tileData["file-label"] = "Broken";
        tile["tile-type"] = "file-tile";
        tile["tile-data"] = tileData;
        return tile;
    }
    static std::vector<std::uint8_t> archive(const DockPersistentApps::TileList& tiles) {
        return *DockPersistentApps::encode(tiles);
    }
    // The stored layout of context n, each tile as its label ("S" for a spacer).
    std::vector<std::string> storedLayout(int n) {
        std::vector<std::string> labels;
        const auto tiles = DockPersistentApps::decode(stored(n).dockConfig.pinnedApps);
        if (!tiles) return {"<undecodable>"};
        for (const auto& tile : *tiles) {
            const auto* data = tile.at("tile-data").getIf<plist::Dictionary>();
            const auto label = data ? data->find("file-label") : plist::Dictionary::const_iterator{};
            if (data && label != data->end()) labels.push_back(*label->second.getIf<std::string>());
            else labels.push_back("S");
        }
        return labels;
    }
};

}  // namespace nookery::test
