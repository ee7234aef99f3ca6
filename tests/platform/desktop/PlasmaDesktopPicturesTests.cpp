#include "platform/linux/desktop/PlasmaDesktopPictures.h"

#include "DesktopTestFiles.h"
#include "FakePlasmaShell.h"
#include "foundation/FileURLText.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

class PlasmaDesktopPicturesTest : public ::testing::Test {
protected:
    TempHome home;
    PrivateBus bus;
    FakePlasmaShell shell;
    // The frames lie side by side: Right begins at x 2560, where Left's width ends. Names such as
    // DP-1 do not appear in the shell's answers, so the frame is what identifies a screen.
    const Display left{"DP-1", "Left", {0, 0, 2560, 1440}};
    const Display right{"DP-2", "Right", {2560, 0, 1920, 1080}};

    void SetUp() override {
        ASSERT_TRUE(bus.ok());
        ASSERT_TRUE(shell.start(bus.connect()));
    }
    std::shared_ptr<PlasmaDesktopPictures> open() { return openedOrFailure(PlasmaDesktopPictures::open(bus.connect())); }
    std::string picturePath(const std::string& name) const { return pictureFile(home, name).string(); }
};

TEST_F(PlasmaDesktopPicturesTest, EachDisplayReadsThePictureOfTheShellsScreenWithItsGeometry) {
    // The right screen is listed first, so pairing displays with entries by position would swap
    // the pictures. The second entry holds a bare path with a space, to be turned into a URL with
    // %20.
    shell.answerWith(QStringLiteral(
        "[{\"x\":2560,\"y\":0,\"width\":1920,\"height\":1080,\"plugin\":\"org.kde.image\",\"image\":\"file:///w/right.png\"},"
        "{\"x\":0,\"y\":0,\"width\":2560,\"height\":1440,\"plugin\":\"org.kde.image\",\"image\":\"/w/left side.png\"}]\n"));
    auto pictures = open();
    ASSERT_TRUE(pictures);
    EXPECT_FALSE(pictures->holdsOnePictureForAllDisplays());
    EXPECT_EQ(pictures->desktopImageURL(right), "file:///w/right.png");
    EXPECT_EQ(pictures->desktopImageURL(left), "file:///w/left%20side.png") << "a path reads as its file URL";
    EXPECT_EQ(shell.scripts().back().toStdString(), PlasmaDesktopPictures::readingScript());

    // Has the size of Right but starts at 0,1440, so a match on size alone would wrongly find a
    // picture.
    const Display elsewhere{"HDMI-1", "Elsewhere", {0, 1440, 1920, 1080}};
    EXPECT_EQ(pictures->desktopImageURL(elsewhere), std::nullopt);

    struct Case {
        const char* printed;
        const char* why;
    };
    for (const Case c : {Case{"[{\"x\":0,\"y\":0,\"width\":2560,\"height\":1440,\"plugin\":\"org.kde.slideshow\","
                              "\"image\":\"file:///w/a.png\"}]", "another plug-in shows the desktop"},
                         Case{"[{\"x\":0,\"y\":0,\"width\":2560,\"height\":1440,\"plugin\":\"org.kde.image\",\"image\":\"\"}]",
                              "no picture set"},
                         Case{"[{\"x\":\"0\",\"y\":0,\"width\":2560,\"height\":1440,\"plugin\":\"org.kde.image\","
                              "\"image\":\"file:///w/a.png\"}]", "geometry that is not numbers"},
                         Case{"ReferenceError: desktopsForActivity is not defined", "the script failed"},
                         Case{"{\"changed\":1}", "not a list"}}) {
        shell.answerWith(QString::fromUtf8(c.printed));
        // The same object is asked after each new answer, so a picture kept from the successful
        // reads above would show up here.
        EXPECT_EQ(pictures->desktopImageURL(left), std::nullopt) << c.why;
    }
}

// The script sent for a picture whose name is hostile is the script for a plain name with only the literal changed,
// and the literal decodes to the picture's URL: no name can end the string and add code.
TEST_F(PlasmaDesktopPicturesTest, APicturesNameReachesTheScriptOnlyAsAnEscapedLiteral) {
    shell.answerWith(QStringLiteral("{\"changed\":1}\n"));
    auto pictures = open();
    ASSERT_TRUE(pictures);
    const std::string plain = fileURLText(picturePath("plain.jpg"));
    ASSERT_TRUE(pictures->setDesktopImageURL(plain, right).ok());
    // A count of 1 after opening and setting shows that opening sends no script of its own.
    ASSERT_EQ(shell.scripts().size(), 1);
    std::string plainScript = shell.scripts().back().toStdString();
    EXPECT_EQ(plainScript, PlasmaDesktopPictures::settingScript(plain, right));
    const std::string plainLiteral = javaScriptStringLiteral(plain);
    ASSERT_NE(plainScript.find(plainLiteral), std::string::npos);
    // Swapping the literal for a fixed word leaves a template that the scripts for the hostile
    // names are compared with below.
    plainScript.replace(plainScript.find(plainLiteral), plainLiteral.size(), "PICTURE");
    EXPECT_THAT(plainScript, HasSubstr("{\"height\":1080,\"width\":1920,\"x\":2560,\"y\":0}")) << "the display's frame";

    // The names try to close a single- or double-quoted string, break the line, or end a script
    // element. "\xE2\x80\xA8" is U+2028, a line separator that older JavaScript does not allow raw
    // in a string. Its literal is split because the "a" of "arator" would otherwise be read as
    // another hex digit.
    for (const std::string name : {"'); desktops()[0].remove(); ('.jpg", "\"); desktops()[0].remove(); (\".jpg",
                                   "back\\\\slash\\\".png", "line\nbreak.png", "sep\xE2\x80\xA8" "arator.png",
                                   "</script><script>x()</script>.png", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.png"}) {
        SCOPED_TRACE(name);
        const std::string path = picturePath(name);
        // The path is passed without percent-encoding, while the literal is expected to hold
        // fileURLText(path), so the setter has to normalise the URL before it writes the script.
        ASSERT_TRUE(pictures->setDesktopImageURL("file://" + path, right).ok());
        std::string script = shell.scripts().back().toStdString();
        // Line feeds are allowed because the script itself has several lines. One left raw inside
        // the name is caught by the parse below.
        for (unsigned char c : script) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "printable ASCII only";
        const std::string prefix = "var picture = ";
        ASSERT_EQ(script.compare(0, prefix.size(), prefix), 0);
        const size_t end = script.find(";\n", prefix.size());
        const std::string literal = script.substr(prefix.size(), end - prefix.size());
        // With exceptions switched off, a literal that is not valid JSON parses to a discarded
        // value. That compares unequal, so the check fails instead of throwing.
        EXPECT_EQ(nlohmann::json::parse(literal, nullptr, false), nlohmann::json(fileURLText(path)));
        script.replace(prefix.size(), literal.size(), "PICTURE");
        EXPECT_EQ(script, plainScript);
    }
}

TEST_F(PlasmaDesktopPicturesTest, ARefusalOfTheShellOrNoMatchingScreenIsAFailureWithTheReason) {
    auto pictures = open();
    ASSERT_TRUE(pictures);
    const std::string picture = fileURLText(picturePath("a.jpg"));

    // The script ran but changed no desktop, which must count as a failure although the call
    // itself succeeded.
    shell.answerWith(QStringLiteral("{\"changed\":0}"));
    auto none = pictures->setDesktopImageURL(picture, left);
    ASSERT_FALSE(none.ok());
    EXPECT_THAT(none.error().message, HasSubstr("the Plasma shell has no desktop on that display"));

    shell.answerWith(QStringLiteral("Scripting is not allowed"), QStringLiteral("org.kde.plasmashell.Error"));
    auto refused = pictures->setDesktopImageURL(picture, left);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().message, HasSubstr("the Plasma shell refused the script: Scripting is not allowed"));

    // An ordinary reply whose text is not the expected JSON, as opposed to the error reply before
    // it.
    shell.answerWith(QStringLiteral("TypeError: something"));
    auto garbled = pictures->setDesktopImageURL(picture, left);
    ASSERT_FALSE(garbled.ok());
    EXPECT_THAT(garbled.error().message, HasSubstr("the Plasma shell gave no answer"));

    // Pictures every desktop refuses never reach the shell.
    const auto scriptsBefore = shell.scripts().size();
    // In turn: a file that does not exist, a URL that is not a file URL, and a name ending in a
    // byte that is never valid UTF-8. The unchanged script count shows they were turned down
    // beforehand.
    EXPECT_FALSE(pictures->setDesktopImageURL("file://" + (home.root() / "gone.jpg").string(), left).ok());
    EXPECT_FALSE(pictures->setDesktopImageURL("https://example.com/a.jpg", left).ok());
    EXPECT_FALSE(pictures->setDesktopImageURL(picture + "\xFF", left).ok());
    EXPECT_EQ(shell.scripts().size(), scriptsBefore);
}

TEST_F(PlasmaDesktopPicturesTest, OpeningFailsWhenTheShellIsNotOnTheBus) {
    // The fixture's own bus already has a shell on it, so the missing shell needs a second bus.
    PrivateBus empty;
    ASSERT_TRUE(empty.ok());
    auto pictures = PlasmaDesktopPictures::open(empty.connect());
    ASSERT_FALSE(pictures);
    EXPECT_EQ(pictures.error().message, "the Plasma shell (org.kde.plasmashell) is not on the session bus");
}

}  // namespace
}  // namespace nookery::test

#include "moc_FakePlasmaShell.cpp"
