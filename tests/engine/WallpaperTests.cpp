/*
 * Checks how desktop pictures are captured from displays, stored in a context and put back, using
 * simulated displays and pictures. A picture is stored under a screen key made of the display's
 * name and size, such as Panel-1024.0x768.0, and that key links the entry to the displays
 * connected at the time. Capture and setWallpaper write entries; the switch phase looks them up
 * and hands the pictures to the simulated system. The tests compare stored entries, log lines and
 * the count of accepted pictures, so the log is often cleared just before the step being tested.
 */
#include "DisplayDockHarness.h"

namespace nookery::test {
namespace {

class WallpaperTest : public DisplayDockTest {};

TEST_F(WallpaperTest, KnowsTheConnectedDisplaysByScreenKeyAndLogsDisplaysComingAndGoing) {
    EXPECT_EQ(manager->connectedScreens.get(), (std::vector<std::string>{studioKey, panelKey}));

    // A change of resolution is a new key: the new display is named, the old key stands for the one gone.
    Display resized = panel;
    // Width and height are part of the key, so this edit turns panelKey into Panel-1024.0x768.0
    // although the identifier stays the same.
    resized.frame.width = 1024;
    resized.frame.height = 768;
    sim.displays->setScreens({studio, resized});
    EXPECT_EQ(switchingLog(), (std::vector<std::string>{"Display connected: Panel", "Display disconnected: " + panelKey}));
    EXPECT_EQ(manager->connectedScreens.get(), (std::vector<std::string>{studioKey, "Panel-1024.0x768.0"}));

    // Moving a display keeps every key: nothing is written, and no picture is touched.
    clearSwitchingLog();
    // The position is not part of the key, so the set of keys before and after is equal.
    Display moved = studio;
    moved.frame.x = -800;
    sim.displays->setScreens({moved, resized});
    EXPECT_TRUE(switchingLog().empty());
    EXPECT_EQ(sim.pictures->acceptedPictureCount(), 0);

    sim.displays->setScreens({});
    // Keys are compared as sets: lines of one kind come in no particular order.
    auto lines = switchingLog();
    // Sorting gives a fixed order to compare with: the Panel line comes before the Studio Display
    // line.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Display disconnected: Panel-1024.0x768.0",
                                               "Display disconnected: " + studioKey}));
    EXPECT_TRUE(manager->connectedScreens->empty());
}

TEST_F(WallpaperTest, CaptureStoresWhatEachDisplayShowsAndRaisesTheFlagForTwoSeconds) {
    const URL a = picture("a.jpg"), b = picture("b b.png");
    sim.pictures->setPictureByHand(studio.identifier, a.absoluteString());
    sim.pictures->setPictureByHand(panel.identifier, b.absoluteString());
    const URL elsewhere = picture("elsewhere.jpg");
    // This display is not connected, so the capture has no new picture for it and must leave its
    // entry.
    change(work, [&](ContextProfile& c) { c.wallpaperPaths["Projector-1920.0x1080.0"] = elsewhere; });

    manager->captureWallpaper(work, false);
    const auto stored = contextOf(work).wallpaperPaths;
    EXPECT_EQ(stored.at(studioKey), a);
    EXPECT_EQ(stored.at(panelKey), b);
    EXPECT_EQ(stored.at("Projector-1920.0x1080.0"), elsewhere) << "entries of other displays stay";
    EXPECT_EQ(switchingLog(), (std::vector<std::string>{"Captured wallpaper for Studio Display: a.jpg",
                                                        "Captured wallpaper for Panel: b b.png",
                                                        "Wallpaper captured successfully for 2 screen(s)"}));
    EXPECT_TRUE(manager->wallpaperCaptureSuccess.get());
    // The flag is up at 1.9 seconds and down at 1.9 + 0.1 = 2.0, measured in the executor's
    // simulated time.
    sim.executor->advance(1.9);
    EXPECT_TRUE(manager->wallpaperCaptureSuccess.get());
    sim.executor->advance(0.1);
    EXPECT_FALSE(manager->wallpaperCaptureSuccess.get());
    // Saving is checked only after one more simulated second, as the write does not have to be
    // immediate.
    sim.executor->advance(1);
    EXPECT_GE(savesWritten(), 1u);
}

TEST_F(WallpaperTest, ACaptureOfDisplaysWithoutPicturesSaysSoChangesNothingAndRaisesNoFlag) {
    const URL kept = picture("kept.jpg");
    change(home, [&](ContextProfile& c) { c.wallpaperPaths["Projector-1920.0x1080.0"] = kept; });
    // Lets the save caused by the change above happen first, so it is not counted against the
    // capture.
    sim.executor->advance(1);
    // The result is the same with and without silent: the line is logged and no flag goes up.
    for (const bool silent : {false, true}) {
        clearSwitchingLog();
        const auto saves = savesWritten();
        manager->captureWallpaper(home, silent);
        sim.executor->advance(1);
        EXPECT_EQ(contextOf(home).wallpaperPaths, (std::map<std::string, URL>{{"Projector-1920.0x1080.0", kept}}));
        EXPECT_EQ(switchingLog(),
                  std::vector<std::string>{"Wallpaper capture found no desktop picture \u2014 nothing was changed"});
        EXPECT_FALSE(manager->wallpaperCaptureSuccess.get());
        EXPECT_EQ(savesWritten(), saves) << "nothing to save";
    }

    clearSwitchingLog();
    // An unknown context ends the capture without even the line about finding nothing.
    manager->captureWallpaper(UUID::random(), false);
    EXPECT_TRUE(switchingLog().empty());
    EXPECT_FALSE(manager->wallpaperCaptureSuccess.get());
}

TEST_F(WallpaperTest, TwoIdenticalDisplaysShareOneKeyAndOnePicture) {
    // Same name and size as studio, but another identifier and position, so both displays produce
    // studioKey.
    const Display twin{"display-3", "Studio Display", {1600, 0, 800, 600}};
    sim.displays->setScreens({studio, twin});
    const URL first = picture("first.jpg"), second = picture("second.jpg");
    sim.pictures->setPictureByHand(studio.identifier, first.absoluteString());
    sim.pictures->setPictureByHand(twin.identifier, second.absoluteString());
    manager->captureWallpaper(home, true);
    EXPECT_EQ(contextOf(home).wallpaperPaths.size(), 1u);
    EXPECT_EQ(contextOf(home).wallpaperPaths.at(studioKey), second) << "the later display in the list wins";

    ContextManager::SwitchIssues issues;
    // The one entry is applied to each display with that key, so studio changes from first.jpg to
    // second.jpg.
    manager->wallpapers().applyPhase(contextOf(home), issues);
    EXPECT_TRUE(issues.texts.empty());
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), second.absoluteString());
    EXPECT_EQ(sim.pictures->desktopImageURL(twin), second.absoluteString());
}

TEST_F(WallpaperTest, SettingAPictureShowsItAtOnceOnlyForTheActiveContext) {
    const URL a = picture("a.jpg");
    manager->setWallpaper(home, studioKey, a);
    EXPECT_EQ(contextOf(home).wallpaperPaths.at(studioKey), a);
    EXPECT_FALSE(sim.pictures->desktopImageURL(studio)) << "Home is not active";

    manager->setWallpaper(work, studioKey, a);
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), a.absoluteString());
    EXPECT_TRUE(switchingLogHas("Applied wallpaper to Studio Display"));

    // Removing the entry leaves the display as it is.
    manager->setWallpaper(work, studioKey, std::nullopt);
    EXPECT_FALSE(contextOf(work).wallpaperPaths.count(studioKey));
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), a.absoluteString());

    // A key that names no connected display is stored as it is.
    manager->setWallpaper(work, "Projector-1.0x1.0", a);
    EXPECT_EQ(contextOf(work).wallpaperPaths.at("Projector-1.0x1.0"), a);
    EXPECT_TRUE(switchingLogHas("Screen not found for ID: Projector-1.0x1.0"));
}

TEST_F(WallpaperTest, APictureTheSystemRefusesOrThatIsNotLocalIsLoggedWhenAppliedAtOnce) {
    // The refusal is set for the panel alone; the later call uses studioKey, so its error can only
    // come from the kind of URL.
    sim.pictures->setRefusesPictures(panel.identifier, true, "The picture is locked.");
    manager->wallpapers().applyWallpaperNow(picture("a.jpg"), panelKey);
    EXPECT_TRUE(switchingLogHas("Error setting wallpaper: The picture is locked."));

    manager->wallpapers().applyWallpaperNow(*URL::fromString("https://example.com/a.jpg"), studioKey);
    EXPECT_TRUE(switchingLogHas("Error setting wallpaper: The picture is not a local file."));
    EXPECT_EQ(sim.pictures->acceptedPictureCount(), 0);
}

TEST_F(WallpaperTest, ForgettingKeepsTheEntriesOfConnectedDisplaysOnly) {
    const URL missing = missingPicture("gone.jpg");
    change(work, [&](ContextProfile& c) {
        // The file of this entry does not exist, yet the entry stays: being connected is what
        // decides, not whether the picture can be found.
        c.wallpaperPaths[studioKey] = missing;
        c.wallpaperPaths["Projector-1920.0x1080.0"] = picture("p.jpg");
    });
    clearSwitchingLog();
    manager->wallpapers().forgetDisconnectedWallpapers(work);
    EXPECT_EQ(contextOf(work).wallpaperPaths, (std::map<std::string, URL>{{studioKey, missing}}));
    EXPECT_TRUE(switchingLog().empty());
    EXPECT_EQ(sim.pictures->acceptedPictureCount(), 0);
}

// Each connected display is handled on its own, in display order: a picture that is missing or
// refused adds an issue and the others are still set.
TEST_F(WallpaperTest, ThePhaseSetsEachDisplayAndReportsMissingAndRefusedPicturesInDisplayOrder) {
    const URL a = picture("a.jpg");
    const URL gone = missingPicture("gone.jpg");
    change(work, [&](ContextProfile& c) {
        c.wallpaperPaths[studioKey] = a;
        c.wallpaperPaths[panelKey] = gone;
        // Its file is missing too, but no issue may mention it, because no connected display has
        // this key.
        c.wallpaperPaths["Projector-1920.0x1080.0"] = missingPicture("unused.jpg");
    });
    clearSwitchingLog();
    ContextManager::SwitchIssues issues;
    manager->wallpapers().applyPhase(contextOf(work), issues);
    // The issue names only the file, while the log gives the whole path.
    EXPECT_EQ(issues.texts,
              std::vector<std::string>{"Wallpaper missing on Panel: gone.jpg \u2014 recapture it on this Mac"});
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), a.absoluteString());
    EXPECT_EQ(switchingLog(),
              (std::vector<std::string>{"Successfully switched wallpaper to: " + a.path() + " on screen Studio Display",
                                        "Wallpaper file not found for screen Panel: " + gone.path()}));

    // Refused by the system: the sentence in the issue, the full error in the log.
    sim.pictures->setRefusesPictures(studio.identifier, true, "The picture is locked.");
    // The panel now has a usable picture, so the second log line shows that the refusal on the
    // first display did not end the phase.
    change(work, [&](ContextProfile& c) { c.wallpaperPaths[panelKey] = picture("b.jpg"); });
    clearSwitchingLog();
    ContextManager::SwitchIssues refused;
    manager->wallpapers().applyPhase(contextOf(work), refused);
    EXPECT_EQ(refused.texts, std::vector<std::string>{"Wallpaper failed on Studio Display: The picture is locked."});
    auto lines = switchingLog();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match only at the start, so the result 0 means the line begins
    // with this text and the rest of it is left open.
    EXPECT_EQ(lines[0].rfind("Error setting wallpaper for screen Studio Display: Error Domain=NSCocoaErrorDomain Code=512 "
                             "\"The picture is locked.\"",
                             0),
              0u);
    EXPECT_EQ(lines[1].rfind("Successfully switched wallpaper to: ", 0), 0u);
}

TEST_F(WallpaperTest, AStoredURLThatIsNotALocalFileIsNeverAppliedNorLookedUp) {
    // Such URLs can come from an edited data file or a backup. A local file exists at the path each names, so
    // only the URL's kind keeps it from being used.
    const URL local = picture("a.jpg");
    // The second prefix has the file scheme but names a host, which is enough to make the URL not
    // local.
    for (const std::string prefix : {"https://example.com", "file://server"}) {
        SCOPED_TRACE(prefix);
        const URL remote = *URL::fromString(prefix + local.path());
        change(work, [&](ContextProfile& c) {
            c.wallpaperPaths.clear();
            c.wallpaperPaths[studioKey] = remote;
        });
        ContextManager::SwitchIssues issues;
        manager->wallpapers().applyPhase(contextOf(work), issues);
        EXPECT_EQ(issues.texts,
                  std::vector<std::string>{"Wallpaper failed on Studio Display: The picture is not a local file."});
        EXPECT_FALSE(sim.pictures->desktopImageURL(studio));
    }
    EXPECT_EQ(sim.pictures->acceptedPictureCount(), 0);
}

// Unlike setWallpaper on the active context, which logs that the screen was not found, the phase
// passes over such entries in silence.
TEST_F(WallpaperTest, APhaseWhoseEntriesBelongToOtherDisplaysChangesNothing) {
    change(work, [&](ContextProfile& c) { c.wallpaperPaths["Projector-1920.0x1080.0"] = picture("p.jpg"); });
    clearSwitchingLog();
    ContextManager::SwitchIssues issues;
    manager->wallpapers().applyPhase(contextOf(work), issues);
    EXPECT_TRUE(issues.texts.empty());
    EXPECT_TRUE(switchingLog().empty());
    EXPECT_EQ(sim.pictures->acceptedPictureCount(), 0);
}

}  // namespace
}  // namespace nookery::test
