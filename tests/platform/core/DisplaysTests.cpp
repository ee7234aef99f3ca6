/*
 * Checks how a display becomes a text key, how the simulated display list and desktop pictures
 * behave over one host folder, and which file URLs yield a local path. The fixture hands its
 * display list to the pictures, so a test sets the screens first and the pictures afterwards. The
 * list also lives in a file below the host root, so a second instance or a hand-written file can
 * play the part of a change from outside.
 */
#include "platform/Displays.h"
#include "platform/sim/SimDesktopPictures.h"
#include "platform/sim/SimDisplays.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace nookery {

namespace {

Display display(std::string identifier, std::string name, double width, double height, double x = 0) {
    return Display{std::move(identifier), std::move(name), {x, 0, width, height}};
}

// Creates the folders first, because an ofstream makes none and would fail silently. The content
// is plain text, so a picture accepted in these tests needs to exist but not to be a decodable
// image.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "picture";
}

}  // namespace

TEST(ScreenKeyTest, IsTheNameAndTheSizeInPointsWithAFractionalPartAlways) {
    EXPECT_EQ(screenID(display("a", "Studio Display", 800, 600)), "Studio Display-800.0x600.0");
    EXPECT_EQ(screenID(display("b", "Panel", 640.5, 480)), "Panel-640.5x480.0");
    // Position plays no part.
    EXPECT_EQ(screenID(display("c", "Panel", 640.5, 480, 1920)), "Panel-640.5x480.0");

    // Values where shortening would lose something: 2560.0000000000005 is the next double after
    // 2560, so fewer digits would give two sizes one key. 1e16 is written out without an exponent,
    // and negative zero keeps its sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {800, "800.0"},   {640.5, "640.5"},       {0.1, "0.1"},   {1.0 / 3, "0.3333333333333333"},
        {0, "0.0"},       {-0.0, "-0.0"},         {1e16, "10000000000000000.0"},
        {1512.25, "1512.25"}, {2560.0000000000005, "2560.0000000000005"},
    };
    for (const auto& c : cases) EXPECT_EQ(screenKeyNumber(c.value), c.text) << c.value;
}

class SimDisplaysTest : public ::testing::Test {
protected:
    // The order of these members matters: each initializer uses members declared above it.
    test::TempHome home;
    std::filesystem::path root = home.root() / "host";
    std::shared_ptr<SimDisplays> list = std::make_shared<SimDisplays>(root);
    SimDisplays& displays = *list;
    SimDesktopPictures pictures{root, list};
};

TEST_F(SimDisplaysTest, ListsOneBuiltInDisplayUntilToldOtherwiseAndAnnouncesChanges) {
    ASSERT_EQ(displays.screens().size(), 1u);
    int changes = 0;
    auto subscription = displays.displaysChanged().subscribe([&] { ++changes; });
    const std::vector<Display> two{display("left", "Studio Display", 800, 600), display("right", "Panel", 640.5, 480, 800)};
    displays.setScreens(two);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(displays.screens(), two);
    // The list lives in a file that a person can edit; another instance over the same host root sees it.
    EXPECT_EQ(SimDisplays(root).screens(), two);

    // An empty list that was set is not the same as no list: the built-in display doesn't come
    // back. Text that fails to parse gives no displays either, instead of an exception or the
    // default.
    displays.setScreens({});
    EXPECT_TRUE(displays.screens().empty());
    std::ofstream(root / "Displays/displays.json") << "{ not json";
    EXPECT_TRUE(displays.screens().empty());
}

TEST_F(SimDisplaysTest, SetsAndReadsPicturesPerDisplayAndSeesChangesMadeByHand) {
    // Both displays have the key "Studio Display-800.0x600.0"; only the identifiers differ, so
    // pictures can't be kept by that key.
    const auto left = display("left", "Studio Display", 800, 600);
    const auto right = display("right", "Studio Display", 800, 600);
    displays.setScreens({left, right});
    touch(home.root() / "Pictures/a b.jpg");
    // The file name has a space and the URL has %20, so setting succeeds only if the path is
    // decoded, while reading gives the URL back as it was passed.
    const std::string url = "file://" + (home.root() / "Pictures/a%20b.jpg").string();

    EXPECT_FALSE(pictures.desktopImageURL(left));
    EXPECT_TRUE(pictures.setDesktopImageURL(url, left).ok());
    EXPECT_EQ(pictures.desktopImageURL(left), url);
    // Two displays that look the same still keep a picture each.
    EXPECT_FALSE(pictures.desktopImageURL(right));
    EXPECT_EQ(pictures.acceptedPictureCount(), 1);

    // A picture set by hand skips the checks: this file was never created.
    pictures.setPictureByHand("left", "file:///elsewhere/other.png");
    EXPECT_EQ(pictures.desktopImageURL(left), "file:///elsewhere/other.png");
    pictures.setPictureByHand("left", std::nullopt);
    EXPECT_FALSE(pictures.desktopImageURL(left));
}

TEST_F(SimDisplaysTest, RefusesWhatTheSystemRefusesWithASentenceAndFullDetails) {
    const auto screen = display("main", "Panel", 800, 600);
    displays.setScreens({screen});
    touch(home.root() / "ok.jpg");
    const std::string ok = "file://" + (home.root() / "ok.jpg").string();

    auto missing = pictures.setDesktopImageURL("file:///no/such/picture.jpg", screen);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("picture.jpg"), std::string::npos);
    EXPECT_NE(missing.error().fullDescription().find("Error Domain=NSCocoaErrorDomain Code=4"), std::string::npos);
    EXPECT_NE(missing.error().fullDescription().find("file:///no/such/picture.jpg"), std::string::npos);

    EXPECT_FALSE(pictures.setDesktopImageURL("https://example.com/ok.jpg", screen).ok());
    // The picture exists and the name and size match the attached display, so the unknown
    // identifier alone causes the refusal.
    EXPECT_FALSE(pictures.setDesktopImageURL(ok, display("gone", "Panel", 800, 600)).ok());

    pictures.setRefusesPictures("main", true, "The picture is locked.");
    auto refused = pictures.setDesktopImageURL(ok, screen);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "The picture is locked.");
    pictures.setRefusesPictures("main", false);
    EXPECT_TRUE(pictures.setDesktopImageURL(ok, screen).ok());
    // Of five attempts only the last succeeded; refused ones leave the count alone.
    EXPECT_EQ(pictures.acceptedPictureCount(), 1);
}

TEST_F(SimDisplaysTest, AnIdentifierNeverNamesAFileOutsideItsFolder) {
    // Used as they stand, these would climb out of the folder, add a subfolder, make a hidden file
    // and leave no file name.
    for (const char* identifier : {"../escape", "a/b", ".hidden", ""}) {
        auto file = pictures.pictureFile(identifier);
        EXPECT_EQ(file.parent_path(), root / "Displays/Pictures") << identifier;
        EXPECT_NE(file.filename().string().front(), '.') << identifier;
    }
}

TEST(SimFileURLTest, OnlyLocalFileURLsGiveAPath) {
    EXPECT_EQ(simLocalPathOfFileURL("file:///a/b%20c.jpg"), std::filesystem::path("/a/b c.jpg"));
    EXPECT_EQ(simLocalPathOfFileURL("FILE://localhost/a"), std::filesystem::path("/a"));
    // In turn: another scheme, another host, no absolute path, an encoded NUL that would cut a C
    // string short, and a broken percent escape.
    for (const char* url : {"https://x/a", "file://server/a", "file:relative", "file:///a%00b", "file:///a%zz"})
        EXPECT_FALSE(simLocalPathOfFileURL(url)) << url;
}

}  // namespace nookery
