/*
 * Tests GNOME's desktop pictures by running the gsettings tool in a controlled environment.
 * TestSettingsPort sends each command through env, which points the tool at a settings file under
 * the test's temporary home and, while schemaGone is set, at a schema folder without GNOME's
 * schema. The fixture opens the pictures on that port, and tests set a picture, then compare what
 * the object reports with what the tool prints. Further tests cover the string format, the
 * recognition of a GNOME session, the host falling back to simulated pictures and a full switch.
 */
#include "platform/linux/GnomeDesktopPictures.h"

#include "SwitchingManager.h"
#include "foundation/Logger.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/sim/SimDesktopPictures.h"
#include "support/TempHome.h"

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

constexpr const char* kGsettings = "/usr/bin/gsettings";

// Runs commands as the real port does, with GSettings pointed at a settings file of the test's own (the keyfile
// backend under a temporary config folder) and no session bus, so the machine's settings are never read nor
// written. With the schema gone, the tool sees only a schema of the test's own, as on a machine without GNOME's.
class TestSettingsPort final : public ProcessPort {
public:
    // The body uses configHome_ and not the parameter, which has been moved from by then. Both
    // members are ready before the body starts, so port_ can already run the compiler.
    explicit TestSettingsPort(stdfs::path configHome) : configHome_(std::move(configHome)) {
        const auto schemas = configHome_ / "other-schemas";
        // Creates the config folder along with it. This has to come first, as opening a file
        // stream does not create folders.
        stdfs::create_directories(schemas);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the compiler below reads it.
        std::ofstream(schemas / "org.nookery.test.gschema.xml")
            << "<schemalist><schema id=\"org.nookery.test\" path=\"/org/nookery/test/\">"
               "<key name=\"flag\" type=\"b\"><default>false</default></key></schema></schemalist>";
        // Runs on the inner port, so it is not counted in commandsRun and sees the ordinary
        // environment.
        const auto compiled = port_.run("/usr/bin/glib-compile-schemas", {schemas.string()});
        schemasCompiled = compiled.ok() && compiled.value() == 0;
    }
    // Result of the constructor's work, kept for SetUp to check, because a fatal assertion cannot
    // be used inside a constructor.
    bool schemasCompiled = false;
    // Looked at anew for every command, so a change takes effect with the next one, even for
    // pictures that are already open.
    bool schemaGone = false;
    // Counts attempts, raised before the command starts, so failed commands are included.
    int commandsRun = 0;

    using ProcessPort::run;
    // The using declaration above keeps the base class's other forms of run visible, which this
    // override would otherwise hide.
    ProcessOutcome run(const std::string& executable, const std::vector<std::string>& arguments,
                       std::optional<double> timeoutSeconds) override {
        ++commandsRun;
        // What gets started is env, which passes on the exit status of the tool. If the tool
        // itself were missing, env would still start and exit with an error, so that case cannot
        // be staged through this port.
        return port_.run("/usr/bin/env", wrapped(executable, arguments), timeoutSeconds);
    }
    ProcessOutput runCollectingOutput(const std::string& executable, const std::vector<std::string>& arguments) override {
        ++commandsRun;
        return port_.runCollectingOutput("/usr/bin/env", wrapped(executable, arguments));
    }

private:
    // Builds the arguments for env in the order it requires: options, then assignments, then the
    // command with its own arguments.
    std::vector<std::string> wrapped(const std::string& executable, const std::vector<std::string>& arguments) const {
        // An inherited GSETTINGS_SCHEMA_DIR is removed first, so the machine's value cannot add
        // schemas. The keyfile backend writes to disk, which matters because every get and set is
        // a separate process: a value held in memory would be gone by the next command.
        std::vector<std::string> command{"-u", "GSETTINGS_SCHEMA_DIR", "GSETTINGS_BACKEND=keyfile",
                                         "XDG_CONFIG_HOME=" + configHome_.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        // The no-data folder is never created, so the system's schemas are not found there. The
        // other folder holds one valid schema, so the tool has schemas to search and reports that
        // the requested one does not exist. The assignment also takes effect after the removal
        // above.
        if (schemaGone) {
            command.push_back("XDG_DATA_DIRS=" + (configHome_ / "no-data").string());
            command.push_back("GSETTINGS_SCHEMA_DIR=" + (configHome_ / "other-schemas").string());
        }
        command.push_back(executable);
        // Arguments are handed over one by one without a shell, so quotes, spaces and backslashes
        // in a value reach the tool unchanged.
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    stdfs::path configHome_;
    LinuxProcessPort port_;
};

class GnomeDesktopPicturesTest : public ::testing::Test {
protected:
    TempHome home;
    // Needs home to be initialised first, hence the order of the members. Sharing the port lets a
    // test switch the schema off beneath an open object.
    std::shared_ptr<TestSettingsPort> port = std::make_shared<TestSettingsPort>(home.root() / "gsettings-config");
    const Display studio{"display-1", "Studio Display", {0, 0, 800, 600}};
    const Display panel{"display-2", "Panel", {800, 0, 640, 480}};

    void SetUp() override { ASSERT_TRUE(port->schemasCompiled); }

    std::shared_ptr<GnomeDesktopPictures> open() {
        auto pictures = GnomeDesktopPictures::open(port, kGsettings);
        // Records the reason but carries on, since a fatal assertion needs a function that returns
        // nothing. The null returned below is what the tests then assert on.
        if (!pictures) ADD_FAILURE() << pictures.error().message;
        return pictures ? *pictures : nullptr;
    }
    // A picture file under the temporary home.
    stdfs::path picturePath(const std::string& name) const {
        const auto path = home.root() / "Pictures" / name;
        stdfs::create_directories(path.parent_path());
        // The content is no real image. Tests set such files successfully, so the file has to
        // exist but is not decoded.
        std::ofstream(path) << "image";
        return path;
    }
    // Its URL: "file://" and the path as written.
    std::string picture(const std::string& name) const { return "file://" + picturePath(name).string(); }
    // A key as the tool itself reads it.
    std::optional<std::string> key(const std::string& name) {
        auto output = port->runCollectingOutput(kGsettings, {"get", GnomeDesktopPictures::kSchema, name});
        // The tool failing to start and the tool exiting with an error are separate conditions,
        // and the status may be read only when the first check passes.
        if (!output.outcome.ok() || output.outcome.value() != 0) return std::nullopt;
        return parseGVariantStringText(output.standardOutput);
    }
};

TEST_F(GnomeDesktopPicturesTest, OnePictureForEveryDisplayAndTheLastOneSetWins) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(pictures->setsDarkStylePicture());
    const std::string a = picture("a.jpg"), b = picture("b.jpg");

    EXPECT_TRUE(pictures->setDesktopImageURL(a, studio).ok());
    EXPECT_EQ(pictures->desktopImageURL(studio), a);
    EXPECT_EQ(pictures->desktopImageURL(panel), a);
    EXPECT_EQ(key("picture-uri-dark"), a) << "the dark style shows the same picture";

    // Setting through the other display replaces the picture for both, in the light key and the
    // dark key alike.
    EXPECT_TRUE(pictures->setDesktopImageURL(b, panel).ok());
    EXPECT_EQ(pictures->desktopImageURL(studio), b);
    EXPECT_EQ(pictures->desktopImageURL(panel), b);
    EXPECT_EQ(key("picture-uri"), b);
    EXPECT_EQ(key("picture-uri-dark"), b);
}

TEST_F(GnomeDesktopPicturesTest, URLsWithQuotesSpacesAndBackslashesRoundTripExactly) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    // The third name is back\slash \' end\.jpg on disk. Written between single quotes it becomes
    // back\\slash \\\' end\\.jpg, where the middle run is an escaped backslash followed by an
    // escaped quote. Taking away one backslash too many or too few would change the name.
    for (const std::string name : {"it's a picture.jpg", "both ' and \" quotes.png", "back\\slash \\' end\\.jpg",
                                   "\xC3\xBCnic\xC3\xB6" "de \xE2\x98\x83.png", "tab\there.jpg"}) {
        SCOPED_TRACE(name);
        const std::string url = picture(name);
        ASSERT_TRUE(pictures->setDesktopImageURL(url, studio).ok());
        EXPECT_EQ(pictures->desktopImageURL(panel), url);
        EXPECT_EQ(key("picture-uri-dark"), url);
    }
    // The form the program stores: quote and space percent-encoded.
    const URL encoded = URL::fileURL(picturePath("it's encoded.jpg").string());
    // The stored text must stay percent-encoded, although the file can be found only under its
    // decoded name.
    ASSERT_TRUE(pictures->setDesktopImageURL(encoded.absoluteString(), studio).ok());
    EXPECT_EQ(pictures->desktopImageURL(studio), encoded.absoluteString());
}

TEST_F(GnomeDesktopPicturesTest, ThePrintedFormOfAStringIsReadExactly) {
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
        {"'\\u0000'", std::nullopt},
        {"\"mixed'", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseGVariantStringText(c.printed), c.value) << c.printed;

    // The text is put in single quotes although it contains one, which is escaped; the double
    // quotes inside need nothing.
    EXPECT_EQ(gvariantStringText("file:///it's a \\ \"b\".jpg"), "'file:///it\\'s a \\\\ \"b\".jpg'");
    EXPECT_EQ(gvariantStringText("a\nb\x7f"), "'a\\u000ab\\u007f'");
    for (const std::string text : {"", "it's", "\\'", "a\tb\nc", "\xE2\x98\x83 \"x\""})
        EXPECT_EQ(parseGVariantStringText(gvariantStringText(text)), text) << text;
}

TEST_F(GnomeDesktopPicturesTest, PicturesThatCannotBeShownAreRefusedAndTheSettingsKeepTheirPicture) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    const std::string a = picture("a.jpg");
    ASSERT_TRUE(pictures->setDesktopImageURL(a, studio).ok());

    // The path lies under the temporary home but no file was ever made there. The message gives
    // only the file's name, not its folders.
    const auto missing = pictures->setDesktopImageURL("file://" + (home.root() / "gone.jpg").string(), studio);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "The file \u201Cgone.jpg\u201D couldn\u2019t be opened because there is no such file.");
    const auto remote = pictures->setDesktopImageURL("https://example.com/a.jpg", studio);
    ASSERT_FALSE(remote.ok());
    EXPECT_EQ(remote.error().code, 262);
    // A stray FF byte is never valid UTF-8. The name does not exist on disk either, so the text
    // has to be judged before the file is looked for, or this would report a missing file.
    const auto notText = pictures->setDesktopImageURL(a + "\xFF", studio);
    ASSERT_FALSE(notText.ok());
    EXPECT_THAT(notText.error().message, HasSubstr("not text"));
    // One read after all three refusals shows that none of them replaced the picture.
    EXPECT_EQ(pictures->desktopImageURL(studio), a);
}

TEST_F(GnomeDesktopPicturesTest, TheToolFailingIsTheFailurePathWithTheReason) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    const std::string a = picture("a.jpg");
    ASSERT_TRUE(pictures->setDesktopImageURL(a, studio).ok());

    // The schema is uninstalled while the program runs: gsettings exits with an error and says why.
    port->schemaGone = true;
    LogCapture logs;
    // The file for b is created first, leaving the absent schema as the only reason to fail.
    const auto result = pictures->setDesktopImageURL(picture("b.jpg"), studio);
    ASSERT_FALSE(result.ok());
    const Error& error = result.error();
    EXPECT_EQ(error.code, 1);
    EXPECT_THAT(error.message, HasSubstr("The desktop picture couldn\u2019t be changed: gsettings failed"));
    EXPECT_THAT(error.message, HasSubstr("No such schema \u201Corg.gnome.desktop.background\u201D"));
    EXPECT_THAT(error.fullDescription(), HasSubstr("picture-uri"));
    // A failed read yields no picture rather than the one set earlier, and the log carries the
    // reason.
    EXPECT_EQ(pictures->desktopImageURL(studio), std::nullopt);
    EXPECT_TRUE(logs.contains("Reading the desktop picture failed: gsettings failed with status 1"));

    port->schemaGone = false;
    EXPECT_EQ(pictures->desktopImageURL(studio), a) << "nothing was written while the schema was gone";
}

TEST_F(GnomeDesktopPicturesTest, OpeningFailsWithTheReasonWhenTheToolOrTheSchemaIsMissing) {
    // Uses the plain process port, because through env a missing tool would look like a command
    // that ran and failed.
    const auto noTool = GnomeDesktopPictures::open(std::make_shared<LinuxProcessPort>(),
                                                   (home.root() / "bin" / "gsettings").string());
    ASSERT_FALSE(noTool);
    EXPECT_THAT(noTool.error().message, HasSubstr("gsettings could not be run: The file \u201Cgsettings\u201D doesn\u2019t exist."));

    port->schemaGone = true;
    const auto noSchema = GnomeDesktopPictures::open(port, kGsettings);
    ASSERT_FALSE(noSchema);
    EXPECT_THAT(noSchema.error().message, HasSubstr("No such schema"));
    // Counts the second attempt only, as the first had its own port. Opening gives up after one
    // failed command.
    EXPECT_EQ(port->commandsRun, 1);
}

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before anything changes, since the pointer from
        // getenv may not survive the setenv that follows.
        if (const char* old = std::getenv(name)) saved_ = old;
        // A null value means the variable is to be absent, which is not the same as set to empty
        // text. The 1 lets setenv replace an existing value.
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        // A variable that was absent before is removed again, not left behind empty, so later
        // tests see the environment as it was.
        if (saved_) setenv(name_.c_str(), saved_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    // A copy, since the destructor needs the name again at the end of the scope.
    std::string name_;
    std::optional<std::string> saved_;
};

// Entries between colons are compared whole and without regard to case, and the position does not
// matter: "Budgie:GNOME" counts through its second entry. GNOME-Flashback and GNOMEISH only
// contain the name and are turned down.
TEST(GnomeDesktopTest, GnomeIsNamedAnywhereInTheDesktopList) {
    for (const char* name : {"GNOME", "ubuntu:GNOME", "GNOME-Classic:GNOME", "Budgie:GNOME", "gnome"})
        EXPECT_TRUE(namesGnomeDesktop(name)) << name;
    for (const char* name : {"", "KDE", "X-Cinnamon", "GNOME-Flashback", "XFCE:GNOMEISH", ":"})
        EXPECT_FALSE(namesGnomeDesktop(name)) << name;
}

TEST_F(GnomeDesktopPicturesTest, TheHostTakesGnomePicturesOnlyOnAGnomeSessionWithTheSchema) {
    SimulatedHost sim;
    // Remembered so that the checks below can tell whether the host still has the very same port.
    auto simulated = sim.host.desktopPictures;
    sim.host.processPort = port;
    LogCapture logs;
    const Logger logger("LinuxHost");

    {
        // Each case has its own block, so the variable is restored before the next case sets it.
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", "KDE");
        useGnomeDesktopPicturesWhenAvailable(sim.host, logger);
        EXPECT_EQ(sim.host.desktopPictures, simulated);
        EXPECT_TRUE(logs.contains("Desktop pictures: simulated (the desktop is KDE, not GNOME)"));
    }
    {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", nullptr);
        useGnomeDesktopPicturesWhenAvailable(sim.host, logger);
        EXPECT_EQ(sim.host.desktopPictures, simulated);
        EXPECT_TRUE(logs.contains("Desktop pictures: simulated (XDG_CURRENT_DESKTOP names no desktop)"));
    }
    // Must come before the GNOME block, where the tool is run for the first time.
    EXPECT_EQ(port->commandsRun, 0) << "no tool is run off GNOME";
    {
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        port->schemaGone = true;
        useGnomeDesktopPicturesWhenAvailable(sim.host, logger);
        // On GNOME without its schema the host keeps the simulated pictures, and only the log
        // tells why.
        EXPECT_EQ(sim.host.desktopPictures, simulated);
        EXPECT_TRUE(logs.contains("Desktop pictures: simulated (gsettings failed with status 1 (No such schema"));

        port->schemaGone = false;
        useGnomeDesktopPicturesWhenAvailable(sim.host, logger);
        // The cast gives null for the simulated port, so this proves that a second call made the
        // exchange once the schema was back.
        EXPECT_TRUE(std::dynamic_pointer_cast<GnomeDesktopPictures>(sim.host.desktopPictures));
        EXPECT_TRUE(logs.contains("Desktop pictures: GNOME's background settings (gsettings)"));
    }
}

TEST_F(GnomeDesktopPicturesTest, AWallpaperPhaseOfASwitchSetsGnomesPicture) {
    SwitchingManager switching;
    auto pictures = open();
    ASSERT_TRUE(pictures);
    // Replaced before load() and the switch, so the wallpaper phase runs the real tool on the
    // test's settings.
    switching.sim.host.desktopPictures = pictures;
    ASSERT_TRUE(switching.load());
    const URL studioURL = URL::fileURL(picturePath("studio's.jpg").string());
    const URL panelURL = URL::fileURL(picturePath("panel picture.jpg").string());
    switching.manager->setWallpaper(switching.home, screenID(switching.studio), studioURL);
    switching.manager->setWallpaper(switching.home, screenID(switching.panel), panelURL);

    switching.switchHome();
    const auto log = switching.switchingLog();
    // The log names the decoded path and not the URL, so the quote and the space appear as they do
    // on disk.
    EXPECT_THAT(log, ::testing::Contains("Successfully switched wallpaper to: " + studioURL.path() +
                                         " on screen Studio Display"));
    EXPECT_THAT(log, ::testing::Contains("Successfully switched wallpaper to: " + panelURL.path() + " on screen Panel"));
    // The panel's picture displaces the studio's within the same switch, and this must not count
    // as a problem.
    EXPECT_TRUE(switching.manager->lastSwitchIssues.get().empty());
    // GNOME shows one picture: the one set last, for the last display in the list.
    EXPECT_EQ(key("picture-uri"), panelURL.absoluteString());
    EXPECT_EQ(pictures->desktopImageURL(switching.studio), panelURL.absoluteString());
}

}  // namespace
}  // namespace nookery::test
