/*
 * Drives the gsettings-backed desktop pictures: a picture is written through setDesktopImageURL
 * and read back both through the same object and through key(), which asks the tool itself. The
 * fixture gives each test its own temporary home and settings folder, so no picture carries over
 * from one test to the next. Tests steer the shared settings port with schemaGone, which takes the
 * schema away and brings it back, and use commandsRun to prove how often a tool was started. The
 * rest covers the printed form of strings, the session's desktop list, the host's choice of
 * pictures and a whole wallpaper switch with its drift check.
 */
#include "platform/linux/GSettingsDesktopPictures.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/linux/SettingsTools.h"
#include "platform/linux/desktop/SessionDesktopPictures.h"

#include "SwitchingManager.h"
#include "DesktopTestFiles.h"
#include "TestSettingsPort.h"
#include "foundation/Logger.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/sim/SimDesktopPictures.h"
#include "support/TempHome.h"
#include "support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

class GSettingsDesktopPicturesTest : public ::testing::Test {
protected:
    TempHome home;
    // Must stay below home: members are initialised in the order they are declared, and this one
    // needs home.root(). The test and the opened pictures share the port, so flipping schemaGone
    // also affects an object that is already open.
    std::shared_ptr<TestSettingsPort> port = std::make_shared<TestSettingsPort>(home.root() / "gsettings-config");
    const Display studio{"display-1", "Studio Display", {0, 0, 800, 600}};
    const Display panel{"display-2", "Panel", {800, 0, 640, 480}};

    // A fatal failure here keeps the test body from running. The tests that take the schema away
    // expect the tool to complain about that one schema, which needs a compiled schema folder for
    // it to look in.
    void SetUp() override { ASSERT_TRUE(port->schemasCompiled); }

    // Tests assert the returned pointer before using it, because a failure recorded inside a
    // helper does not end the test that called it.
    std::shared_ptr<GSettingsDesktopPictures> open(const BackgroundSchema& schema = kGnomeBackground) {
        return openedOrFailure(GSettingsDesktopPictures::open(port, kGsettings, schema));
    }
    // A picture file under the temporary home.
    stdfs::path picturePath(const std::string& name) const { return pictureFile(home, name); }
    // Its URL: "file://" and the path as written.
    std::string picture(const std::string& name) const { return "file://" + picturePath(name).string(); }
    // A key as the tool itself reads it.
    std::optional<std::string> key(const std::string& name) {
        // Goes around the class under test, so a mistake made alike in its writing and its reading
        // would still show. A tool that could not start and one that exits with an error both give
        // nullopt, so error output is never compared as if it were a value.
        auto output = port->runCollectingOutput(kGsettings, {"get", kGnomeBackground.schema, name});
        if (!output.outcome.ok() || output.outcome.value() != 0) return std::nullopt;
        return parseGVariantStringText(output.standardOutput);
    }
};

// The display passed in does not choose a separate slot. After a is set for the studio both
// displays report a, and after b is set for the panel both report b.
TEST_F(GSettingsDesktopPicturesTest, OnePictureForEveryDisplayAndTheLastOneSetWins) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(pictures->setsDarkStylePicture());
    // Both files are created before anything is set, since a URL whose file does not exist is
    // refused.
    const std::string a = picture("a.jpg"), b = picture("b.jpg");

    EXPECT_TRUE(pictures->setDesktopImageURL(a, studio).ok());
    EXPECT_EQ(pictures->desktopImageURL(studio), a);
    EXPECT_EQ(pictures->desktopImageURL(panel), a);
    EXPECT_EQ(key("picture-uri-dark"), a) << "the dark style shows the same picture";

    EXPECT_TRUE(pictures->setDesktopImageURL(b, panel).ok());
    EXPECT_EQ(pictures->desktopImageURL(studio), b);
    EXPECT_EQ(pictures->desktopImageURL(panel), b);
    EXPECT_EQ(key("picture-uri"), b);
    EXPECT_EQ(key("picture-uri-dark"), b);
}

TEST_F(GSettingsDesktopPicturesTest, URLsWithQuotesSpacesAndBackslashesRoundTripExactly) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    // Each name strains the quoting differently: one kind of quote, both kinds, backslashes before
    // a letter, a quote and a dot, multi-byte UTF-8, and a tab. The literal is split before "de"
    // because d and e are hex digits, and a hex escape takes every hex digit that follows, so
    // \xB6de would be read as one oversized escape.
    for (const std::string name : {"it's a picture.jpg", "both ' and \" quotes.png", "back\\slash \\' end\\.jpg",
                                   "\xC3\xBCnic\xC3\xB6" "de \xE2\x98\x83.png", "tab\there.jpg"}) {
        SCOPED_TRACE(name);
        const std::string url = picture(name);
        ASSERT_TRUE(pictures->setDesktopImageURL(url, studio).ok());
        // Written for one display and read for the other, so the round trip and the sharing are
        // checked together.
        EXPECT_EQ(pictures->desktopImageURL(panel), url);
        EXPECT_EQ(key("picture-uri-dark"), url);
    }
    // The form the program stores: quote and space percent-encoded.
    const URL encoded = URL::fileURL(picturePath("it's encoded.jpg").string());
    // The file on disk is named "it's encoded.jpg", so the setter has to decode the URL to find
    // it, yet the text it stores and later returns must stay encoded as given.
    ASSERT_TRUE(pictures->setDesktopImageURL(encoded.absoluteString(), studio).ok());
    EXPECT_EQ(pictures->desktopImageURL(studio), encoded.absoluteString());
}

// The reader accepts one string in a matching pair of quotes, with at most one newline after it.
// Text that breaks the form gives nullopt rather than a best guess, because a half-read value
// would pass for a real picture URL.
TEST_F(GSettingsDesktopPicturesTest, ThePrintedFormOfAStringIsReadExactly) {
    struct Case {
        std::string printed;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases{
        {"'file:///a/b.jpg'\n", "file:///a/b.jpg"},
        {"''\n", ""},
        {"\"it's\"", "it's"},
        {"'it\\'s'", "it's"},
        {"\"say \\\"hi\\\" \\\\ there\"", "say \"hi\" \\ there"},
        {"'\\u00e9\\U0001f600\\t\\n'", "\xC3\xA9\xF0\x9F\x98\x80\t\n"},
        {"'\\x'", "x"},
        {"file:///a.jpg", std::nullopt},
        {"'unterminated", std::nullopt},
        {"'a'b'", std::nullopt},
        {"'a'\n\n", std::nullopt},
        {"'ends in a backslash\\'", std::nullopt},
        {"'\\u12'", std::nullopt},
        {"'\\ud800'", std::nullopt},
        {"'\\udfff'", std::nullopt},
        {"'\\U0011ffff'", std::nullopt},
        {"'\\UFFFFFFFF'", std::nullopt},
        {"'\xff'", std::nullopt},
        {"'\\\\ud800'", "\\ud800"},
        {"'\\u0000'", std::nullopt},
        {"\"mixed'", std::nullopt},
    };
    // The printed text is streamed along so that a failure names its row.
    for (const auto& c : cases) EXPECT_EQ(parseGVariantStringText(c.printed), c.value) << c.printed;

    // The writer uses double quotes when the text holds a single quote, and single quotes
    // otherwise. Only the quote in use and the backslash need escaping: here the apostrophe stays
    // bare while the inner double quotes gain a backslash.
    EXPECT_EQ(gvariantStringText("file:///it's a \\ \"b\".jpg"), "\"file:///it's a \\\\ \\\"b\\\".jpg\"");
    EXPECT_EQ(gvariantStringText("it's"), "\"it's\"");
    EXPECT_EQ(gvariantStringText("say \"hi\""), "'say \"hi\"'");
    EXPECT_EQ(gvariantStringText("a\nb\x7f"), "'a\\nb\\u007f'");
    // Writing and then reading must give back the same text whichever quote the writer picked.
    for (const std::string text : {"", "it's", "\\'", "a\tb\nc", "\xE2\x98\x83 \"x\""})
        EXPECT_EQ(parseGVariantStringText(gvariantStringText(text)), text) << text;
}

TEST_F(GSettingsDesktopPicturesTest, PicturesThatCannotBeShownAreRefusedAndTheSettingsKeepTheirPicture) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    const std::string a = picture("a.jpg");
    // A good picture is set first, so that the last check can tell a refusal that left it alone
    // from one that wrote something.
    ASSERT_TRUE(pictures->setDesktopImageURL(a, studio).ok());

    const auto missing = pictures->setDesktopImageURL("file://" + (home.root() / "gone.jpg").string(), studio);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "The file \u201Cgone.jpg\u201D couldn\u2019t be opened because there is no such file.");
    const auto remote = pictures->setDesktopImageURL("https://example.com/a.jpg", studio);
    ASSERT_FALSE(remote.ok());
    EXPECT_EQ(remote.error().code, 262);
    // No file has this name either, yet the error must be about the text. The check for valid
    // UTF-8 therefore has to win over the check for a missing file.
    const auto notText = pictures->setDesktopImageURL(a + "\xFF", studio);
    ASSERT_FALSE(notText.ok());
    EXPECT_THAT(notText.error().message, HasSubstr("not text"));
    EXPECT_EQ(pictures->desktopImageURL(studio), a);
}

TEST_F(GSettingsDesktopPicturesTest, TheToolFailingIsTheFailurePathWithTheReason) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    const std::string a = picture("a.jpg");
    ASSERT_TRUE(pictures->setDesktopImageURL(a, studio).ok());

    // The schema is uninstalled while the program runs: gsettings exits with an error and says why.
    port->schemaGone = true;
    // Capturing starts before the failing calls, because the reason for a failed read is found
    // only in the log.
    LogCapture logs;
    // The new picture's file does exist, so the refusal can come only from the tool and not from
    // the check on the file.
    const auto result = pictures->setDesktopImageURL(picture("b.jpg"), studio);
    ASSERT_FALSE(result.ok());
    const Error& error = result.error();
    EXPECT_EQ(error.code, 1);
    EXPECT_THAT(error.message, HasSubstr("The desktop picture couldn\u2019t be changed: gsettings failed"));
    EXPECT_THAT(error.message, HasSubstr("No such schema \u201Corg.gnome.desktop.background\u201D"));
    EXPECT_THAT(error.fullDescription(), HasSubstr("picture-uri"));
    // Reading returns an optional and has no room for a reason. It gives nullopt, not the last
    // picture known, and logs why.
    EXPECT_EQ(pictures->desktopImageURL(studio), std::nullopt);
    EXPECT_TRUE(logs.contains("Reading the desktop picture failed: gsettings failed with status 1"));

    // The same object recovers without being opened again, since the tool is asked afresh for the
    // picture.
    port->schemaGone = false;
    EXPECT_EQ(pictures->desktopImageURL(studio), a) << "nothing was written while the schema was gone";
}

TEST_F(GSettingsDesktopPicturesTest, OpeningFailsWithTheReasonWhenTheToolOrTheSchemaIsMissing) {
    // The bin folder is never created under the temporary home, so the process cannot be started
    // at all. That is a different failure from a tool that starts and exits with an error, and its
    // message says so.
    const auto noTool = GSettingsDesktopPictures::open(std::make_shared<LinuxProcessPort>(),
                                                       (home.root() / "bin" / "gsettings").string(), kGnomeBackground);
    ASSERT_FALSE(noTool);
    EXPECT_THAT(noTool.error().message, HasSubstr("gsettings could not be run: The command \u201Cgsettings\u201D couldn\u2019t be started: "
                                                            "No such file or directory."));

    port->schemaGone = true;
    const auto noSchema = GSettingsDesktopPictures::open(port, kGsettings, kGnomeBackground);
    ASSERT_FALSE(noSchema);
    EXPECT_THAT(noSchema.error().message, HasSubstr("No such schema"));
    // The first attempt ran on a port of its own, so this counts the second alone: opening stops
    // at the first command that fails.
    EXPECT_EQ(port->commandsRun, 1);
}

// The value is a list separated by colons, and entries are compared whole. In "ubuntu:GNOME" the
// first entry is unknown and skipped, so the second decides; in "MATE:GNOME" the first is known
// and wins. A name that merely begins with a known one, such as GNOME-Flashback or XFCE4, does not
// count, while lower-case "gnome" does.
TEST(SessionDesktopTest, TheFirstKnownDesktopOfTheListIsTheSessions) {
    const std::vector<std::pair<const char*, SessionDesktop>> cases{
        {"GNOME", SessionDesktop::gnome},          {"ubuntu:GNOME", SessionDesktop::gnome},
        {"GNOME-Classic:GNOME", SessionDesktop::gnome}, {"Budgie:GNOME", SessionDesktop::gnome},
        {"gnome", SessionDesktop::gnome},          {"KDE", SessionDesktop::plasma},
        {"XFCE", SessionDesktop::xfce},            {"X-Cinnamon", SessionDesktop::cinnamon},
        {"Cinnamon", SessionDesktop::cinnamon},    {"MATE", SessionDesktop::mate},
        {"MATE:GNOME", SessionDesktop::mate},      {"", SessionDesktop::other},
        {"GNOME-Flashback", SessionDesktop::other}, {"XFCE4", SessionDesktop::other},
        {"XFCE:GNOMEISH", SessionDesktop::xfce},   {":", SessionDesktop::other},
        {"Unity:Unity7:ubuntu", SessionDesktop::other},
    };
    for (const auto& [value, desktop] : cases) EXPECT_EQ(sessionDesktopOf(value), desktop) << value;
}

// The other desktops that keep one picture in a schema: their own schema and key, and MATE's key holds a path.
TEST_F(GSettingsDesktopPicturesTest, CinnamonAndMateKeepTheirPictureInTheirOwnSchema) {
    struct Case {
        const BackgroundSchema* schema;
        bool storesPath;
    };
    // Taken before anything is written, so the later comparison does not depend on what the
    // schema's default happens to be.
    const auto gnomePicture = key("picture-uri");
    for (const Case c : {Case{&kCinnamonBackground, false}, Case{&kMateBackground, true}}) {
        SCOPED_TRACE(c.schema->desktopName);
        auto pictures = open(*c.schema);
        ASSERT_TRUE(pictures);
        EXPECT_FALSE(pictures->setsDarkStylePicture());
        EXPECT_TRUE(pictures->holdsOnePictureForAllDisplays());
        // The name holds both quotes, a backslash and spaces. Where the key stores a path, these
        // go through the string quoting as they are, and reading must encode them again to arrive
        // at the same URL.
        const URL url = URL::fileURL(picturePath("it's \"odd\" \\ here.jpg").string());
        ASSERT_TRUE(pictures->setDesktopImageURL(url.absoluteString(), studio).ok());
        // Asks the tool directly with the names from the schema under test, because key() is tied
        // to GNOME's schema.
        auto output = port->runCollectingOutput(kGsettings, {"get", c.schema->schema, c.schema->key});
        ASSERT_TRUE(output.outcome.ok());
        EXPECT_EQ(parseGVariantStringText(output.standardOutput), c.storesPath ? url.path() : url.absoluteString());
        EXPECT_EQ(pictures->desktopImageURL(panel), url.absoluteString()) << "every display shows it";
        EXPECT_EQ(key("picture-uri"), gnomePicture) << "GNOME's settings are not touched";
    }
}

TEST_F(GSettingsDesktopPicturesTest, TheHostTakesTheSessionsOwnPicturesWhereItHasThem) {
    SimulatedHost sim;
    // Kept for comparison: the host must let go of this port even where the session's own pictures
    // cannot be used.
    auto simulated = sim.host.desktopPictures;
    sim.host.processPort = port;
    LogCapture logs;
    const Logger logger("LinuxHost");
    // No connection is registered under this name, so Qt hands back one that is not connected, and
    // the test never talks to the machine's session bus.
    QDBusConnection noBus(QStringLiteral("no-bus"));
    // No display and no compositor: the desktop found is named by XDG_CURRENT_DESKTOP alone.
    ScopedVariable noDisplay("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr),
        noSessionType("XDG_SESSION_TYPE", nullptr), noSessionDesktop("XDG_SESSION_DESKTOP", nullptr);
    // Where the session's own pictures cannot be had, none stand in for them: setting one fails with the reason.
    const auto unavailableBecause = [&](const std::string& reason) {
        // The replacement port and the log must give the same reason, so a user's error and the
        // log agree.
        EXPECT_NE(sim.host.desktopPictures, simulated);
        EXPECT_EQ(sim.host.desktopPictures->unavailability(), reason);
        EXPECT_TRUE(logs.contains("Desktop pictures: none \u2014 " + reason));
    };

    {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", "Unity:Unity7");
        useSessionDesktopPictures(sim.host, noBus, logger);
        unavailableBecause("a session without a display (XDG_CURRENT_DESKTOP=Unity:Unity7) has no desktop picture this "
                           "program can set");
    }
    {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
        useSessionDesktopPictures(sim.host, noBus, logger);
        unavailableBecause("a session without a display (XDG_CURRENT_DESKTOP is unset) has no desktop picture this "
                           "program can set");
    }
    {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", "KDE");
        useSessionDesktopPictures(sim.host, noBus, logger);
        unavailableBecause("Plasma's desktop pictures are out of reach (no session bus)");
    }
    // Has to stay ahead of the GNOME block, which is the first to run the tool and raise the
    // count.
    EXPECT_EQ(port->commandsRun, 0) << "no tool is run off the desktops that have one";
    {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        port->schemaGone = true;
        useSessionDesktopPictures(sim.host, noBus, logger);
        EXPECT_NE(sim.host.desktopPictures, simulated);
        // Asserted, not just expected, because the next check dereferences the optional.
        ASSERT_TRUE(sim.host.desktopPictures->unavailability());
        EXPECT_THAT(*sim.host.desktopPictures->unavailability(),
                    HasSubstr("GNOME's desktop pictures are out of reach (gsettings failed with status 1 (No such schema"));

        port->schemaGone = false;
        // The choice is made anew on each call, so the unavailable port left by the call before is
        // replaced once the schema is back.
        useSessionDesktopPictures(sim.host, noBus, logger);
        auto gnome = std::dynamic_pointer_cast<GSettingsDesktopPictures>(sim.host.desktopPictures);
        ASSERT_TRUE(gnome);
        EXPECT_STREQ(gnome->schema().schema, kGnomeBackground.schema);
        EXPECT_EQ(gnome->unavailability(), std::nullopt);
        EXPECT_TRUE(logs.contains("Desktop pictures: GNOME's, through gsettings"));
    }
    {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", "X-Cinnamon");
        useSessionDesktopPictures(sim.host, noBus, logger);
        auto cinnamon = std::dynamic_pointer_cast<GSettingsDesktopPictures>(sim.host.desktopPictures);
        ASSERT_TRUE(cinnamon);
        // The port left over from GNOME has the same type, so the cast alone proves nothing; the
        // schema name shows that the pictures were really exchanged.
        EXPECT_STREQ(cinnamon->schema().schema, kCinnamonBackground.schema);
    }
}

TEST_F(GSettingsDesktopPicturesTest, AWallpaperPhaseOfASwitchSetsGnomesPicture) {
    SwitchingManager switching;
    auto pictures = open();
    ASSERT_TRUE(pictures);
    // Put in place before load() and before the switch, so that the wallpaper phase writes to the
    // test's settings instead of the simulated pictures.
    switching.sim.host.desktopPictures = pictures;
    ASSERT_TRUE(switching.load());
    const URL studioURL = URL::fileURL(picturePath("studio's.jpg").string());
    const URL panelURL = URL::fileURL(picturePath("panel picture.jpg").string());
    switching.manager->setWallpaper(switching.home, screenID(switching.studio), studioURL);
    switching.manager->setWallpaper(switching.home, screenID(switching.panel), panelURL);

    switching.switchHome();
    const auto log = switching.switchingLog();
    EXPECT_THAT(log, ::testing::Contains("Successfully switched wallpaper to: " + studioURL.path() +
                                         " on screen Studio Display"));
    EXPECT_THAT(log, ::testing::Contains("Successfully switched wallpaper to: " + panelURL.path() + " on screen Panel"));
    // The studio's picture was overwritten by the panel's moments later, and that must not be
    // reported as an issue.
    EXPECT_TRUE(switching.manager->lastSwitchIssues.get().empty());
    // GNOME shows one picture: the one set last, for the last display in the list.
    EXPECT_EQ(key("picture-uri"), panelURL.absoluteString());
    EXPECT_EQ(pictures->desktopImageURL(switching.studio), panelURL.absoluteString());

    // The Studio Display shows the Panel's picture because GNOME can hold only one: that is not drift.
    switching.manager->checkForDrift();
    EXPECT_FALSE(switching.manager->hasDrift.get());

    // A picture chosen by hand is drift, reported once, for the display whose picture GNOME holds.
    const std::string byHand = picture("by hand.jpg");
    // Set through the studio, yet the report below names the Panel: the display passed in does not
    // matter here, and the picture GNOME held before was the Panel's.
    ASSERT_TRUE(pictures->setDesktopImageURL(byHand, switching.studio).ok());
    switching.manager->checkForDrift();
    ASSERT_TRUE(switching.manager->driftReport.get());
    const auto& changes = switching.manager->driftReport.get()->wallpaper;
    // Both displays now show the new picture, but only one change may be reported. The size is
    // asserted before the first element is read.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].property, "Wallpaper \u00B7 Panel");
    EXPECT_EQ(changes[0].before, "panel picture.jpg");
    EXPECT_EQ(changes[0].after, "by hand.jpg");
}

}  // namespace
}  // namespace nookery::test
