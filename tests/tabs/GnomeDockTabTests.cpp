// The Dock tab over GNOME's own dock (real gsettings, the keyfile backend, the shell's and the dock extension's
// schemas): what the tab shows of a captured dock, and what a choice made there does to the next switch.
#include "TabsFixture.h"

#include "design/DHSegmented.h"
#include "design/MiniDock.h"
#include "editor/ContextStrip.h"
#include "editor/GalleryCard.h"
#include "editor/OverviewTab.h"
#include "platform/desktop/TestSettingsPort.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/GnomeDock.h"

#include <QTest>

#include <memory>
#include <string>

namespace nookery::test {
namespace {

class GnomeDockTabTest : public TabsTest {
protected:
    std::shared_ptr<TestSettingsPort> gnomeTabPort = std::make_shared<TestSettingsPort>(
        sim.home.root() / "gsettings-config",
        std::vector<std::pair<std::string, std::string>>{
            {"org.gnome.shell.extensions.dash-to-dock.gschema.xml", dashToDockSchemaText()}});

    void SetUp() override {
        TabsTest::SetUp();
        ASSERT_TRUE(gnomeTabPort->schemasCompiled);
        auto dock = GnomeDock::open(gnomeTabPort->gio(),
                                    std::make_shared<DesktopEntries>(std::vector<std::filesystem::path>{}));
        ASSERT_TRUE(dock) << dock.error().message;
        sim.host.dockPreferences = *dock;
    }
    void setDock(const std::string& key, const std::string& value) {
        auto output = gnomeTabPort->runCollectingOutput(kGsettings, {"set", GnomeDock::kDockSchema, key, value});
        ASSERT_TRUE(output.outcome.ok() && output.outcome.value() == 0) << key << ": " << output.standardError;
    }
    std::string dockSetting(const std::string& key) {
        auto output = gnomeTabPort->runCollectingOutput(kGsettings, {"get", GnomeDock::kDockSchema, key});
        std::string text = output.standardOutput;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    DockSettingsTab& dockTab() { return body<DockSettingsTab>(); }
    std::vector<bool> positionSelection() {
        std::vector<bool> selected;
        for (int i = 0; i < 3; ++i) selected.push_back(dockTab().positionCard()->control()->segment(i)->isSelected());
        return selected;
    }
};

// A dock captured at the top, which the position segments cannot name, selects none of them, is drawn at the top (in
// the Overview, the Dock tab and the strip's card) and is called Top; choosing Bottom there is written on the next switch although the field already said bottom, and the
// dock the switch left is no drift.
TEST_F(GnomeDockTabTest, ADockCapturedAtTheTopIsShownSoAndAChoiceOfBottomIsWrittenOnTheSwitch) {
    loadNumbered(1);
    auto favourites = gnomeTabPort->runCollectingOutput(
        kGsettings, {"set", GnomeDock::kShellSchema, "favorite-apps", "['org.gnome.Terminal.desktop']"});
    ASSERT_TRUE(favourites.outcome.ok() && favourites.outcome.value() == 0) << favourites.standardError;
    setDock("dock-position", "'TOP'");
    manager->captureDock(id(1), true);
    settle();
    ASSERT_FALSE(stored(1).dockConfig.pinnedApps.empty());

    openTab(EditorTab::overview);
    OverviewTab* overview = window->overview();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->tiles()[2]->hint(), QStringLiteral("Top, 48px"));
    EXPECT_LT(overview->miniDock()->geometry().center().y(), overview->preview()->height() / 2);
    // The context's card in the strip draws it at the top as well.
    const auto stripDockMiddle = [&] {
        for (GalleryCard* card : window->strip()->cards())
            if (card->inputs().context.id == id(1)) return card->miniDock()->geometry().center().y();
        return -1;
    };
    EXPECT_GE(stripDockMiddle(), 0) << "the context's card is in the strip";
    EXPECT_LT(stripDockMiddle(), GalleryCard::cardHeight / 2);

    window->setTab(EditorTab::dock);
    settle();
    EXPECT_EQ(positionSelection(), (std::vector<bool>{false, false, false}));
    EXPECT_LT(dockTab().preview()->dock()->geometry().center().y(), dockTab().preview()->height() / 2);

    QTest::mouseClick(dockTab().positionCard()->control()->segment(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(positionSelection(), (std::vector<bool>{true, false, false}));
    EXPECT_GT(dockTab().preview()->dock()->geometry().center().y(), dockTab().preview()->height() / 2);

    manager->switchToContext(id(1), ContextManager::SwitchTrigger::manual);
    settle();
    EXPECT_EQ(dockSetting("dock-position"), "'BOTTOM'");
    manager->checkForDrift();
    EXPECT_FALSE(manager->hasDrift.get());

    window->setTab(EditorTab::overview);
    settle();
    EXPECT_EQ(window->overview()->tiles()[2]->hint(), QStringLiteral("Bottom, 48px"));
    EXPECT_GT(stripDockMiddle(), GalleryCard::cardHeight / 2);
}

}  // namespace
}  // namespace nookery::test
