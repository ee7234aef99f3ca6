#include "platform/linux/XfceDesktopPictures.h"

#include "DesktopTestFiles.h"
#include "foundation/FileURLText.h"
#include "platform/linux/LinuxProcessPort.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// A stand-in for xfconf-query: keeps the properties of the channel as files under its store (the property path
// below the folder, the value in the file), records every call's arguments, and answers as the tool does: -l lists,
// -p reads, -p -s sets an existing property, -p -n -t string -s creates one.
class XfconfStandIn {
public:
    explicit XfconfStandIn(const stdfs::path& root) : root_(root), tool_(root / "bin" / "xfconf-query") {
        stdfs::create_directories(tool_.parent_path());
        stdfs::create_directories(store());
        std::ofstream(tool_) << R"SH(#!/bin/bash
store=")SH" << store().string() << R"SH("
log=")SH" << (root / "calls").string() << R"SH("
for a in "$@"; do printf '%s\x1f' "$a" >> "$log"; done
printf '\n' >> "$log"
[ -e ")SH" << (root / "broken").string() << R"SH(" ] && { echo "Failed to init libxfconf: no bus" >&2; exit 1; }
channel="" prop="" value="" list=0 create=0 set=0
while [ $# -gt 0 ]; do
  case "$1" in
    -c) channel="$2"; shift 2;;
    -p) prop="$2"; shift 2;;
    -s) value="$2"; set=1; shift 2;;
    -l) list=1; shift;;
    -n) create=1; shift;;
    -t) shift 2;;
    *) echo "unknown option $1" >&2; exit 2;;
  esac
done
[ "$channel" = xfce4-desktop ] || { echo "Channel \"$channel\" does not exist" >&2; exit 1; }
if [ $list = 1 ]; then (cd "$store" && find . -type f | sed 's|^\.||' | sort); exit 0; fi
case "$prop" in /*) ;; *) echo "bad property" >&2; exit 1;; esac
case "$prop" in *..*) echo "bad property" >&2; exit 1;; esac
file="$store$prop"
if [ $set = 1 ]; then
  if [ ! -f "$file" ] && [ $create = 0 ]; then echo "Property \"$prop\" does not exist on channel \"$channel\"." >&2; exit 1; fi
  mkdir -p "$(dirname "$file")"; printf '%s' "$value" > "$file"; exit 0
fi
[ -f "$file" ] || { echo "Property \"$prop\" does not exist on channel \"$channel\"." >&2; exit 1; }
cat "$file"; echo
)SH";
        chmod(tool_.c_str(), 0755);
    }

    std::string tool() const { return tool_.string(); }
    stdfs::path store() const { return root_ / "store"; }
    void setProperty(const std::string& property, const std::string& value) const {
        stdfs::create_directories((store().string() + property.substr(0, property.rfind('/'))));
        std::ofstream(store().string() + property) << value;
    }
    std::optional<std::string> property(const std::string& property) const {
        std::ifstream in(store().string() + property);
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every call so far, each as its argument list.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> result;
        std::ifstream in(root_ / "calls");
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> arguments;
            size_t start = 0, end;
            while ((end = line.find('\x1f', start)) != std::string::npos) {
                arguments.push_back(line.substr(start, end - start));
                start = end + 1;
            }
            result.push_back(arguments);
        }
        return result;
    }
    void setBroken(bool broken) const {
        if (broken) std::ofstream(root_ / "broken") << "";
        else stdfs::remove(root_ / "broken");
    }

private:
    stdfs::path root_;
    stdfs::path tool_;
};

constexpr const char* kHdmiWorkspace0 = "/backdrop/screen0/monitorHDMI-1/workspace0/last-image";
constexpr const char* kHdmiWorkspace1 = "/backdrop/screen0/monitorHDMI-1/workspace1/last-image";
constexpr const char* kHdmiWorkspace10 = "/backdrop/screen0/monitorHDMI-1/workspace10/last-image";

class XfceDesktopPicturesTest : public ::testing::Test {
protected:
    TempHome home;
    XfconfStandIn xfconf{home.root() / "xfconf"};
    const Display hdmi{"HDMI-1", "Dell U2720Q", {0, 0, 1920, 1080}};
    const Display edp{"eDP-1", "Built-in Display", {1920, 0, 1280, 800}};

    std::shared_ptr<XfceDesktopPictures> open() {
        return openedOrFailure(XfceDesktopPictures::open(std::make_shared<LinuxProcessPort>(), xfconf.tool()));
    }
    std::string picturePath(const std::string& name) const { return pictureFile(home, name).string(); }
};

TEST_F(XfceDesktopPicturesTest, EachMonitorHasItsPictureOnEveryWorkspace) {
    xfconf.setProperty(kHdmiWorkspace0, "/usr/share/backgrounds/xfce/default.png");
    xfconf.setProperty(kHdmiWorkspace1, "/usr/share/backgrounds/xfce/other.png");
    xfconf.setProperty(kHdmiWorkspace10, "/usr/share/backgrounds/xfce/tenth.png");
    xfconf.setProperty("/backdrop/screen0/monitorHDMI-10/workspace0/last-image", "/elsewhere.png");
    auto pictures = open();
    ASSERT_TRUE(pictures);
    EXPECT_FALSE(pictures->holdsOnePictureForAllDisplays());
    EXPECT_EQ(pictures->desktopImageURL(hdmi), "file:///usr/share/backgrounds/xfce/default.png")
        << "the lowest workspace's picture";
    EXPECT_EQ(pictures->desktopImageURL(edp), std::nullopt) << "a monitor xfdesktop has no picture for yet";

    const std::string a = picturePath("a picture.jpg");
    ASSERT_TRUE(pictures->setDesktopImageURL(fileURLText(a), hdmi).ok());
    for (const char* property : {kHdmiWorkspace0, kHdmiWorkspace1, kHdmiWorkspace10})
        EXPECT_EQ(xfconf.property(property), a) << property;
    EXPECT_EQ(xfconf.property("/backdrop/screen0/monitorHDMI-10/workspace0/last-image"), "/elsewhere.png");
    EXPECT_EQ(pictures->desktopImageURL(hdmi), fileURLText(a));

    // A monitor without a property gets workspace 0's, created as a string.
    const std::string b = picturePath("b.jpg");
    ASSERT_TRUE(pictures->setDesktopImageURL(fileURLText(b), edp).ok());
    EXPECT_EQ(xfconf.property("/backdrop/screen0/monitoreDP-1/workspace0/last-image"), b);
    EXPECT_EQ(xfconf.calls().back(),
              (std::vector<std::string>{"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitoreDP-1/workspace0/last-image",
                                        "-n", "-t", "string", "-s", b}));
    EXPECT_EQ(pictures->desktopImageURL(edp), fileURLText(b));
    EXPECT_EQ(pictures->desktopImageURL(hdmi), fileURLText(a)) << "each monitor keeps its own";
}

TEST_F(XfceDesktopPicturesTest, HostileNamesReachTheToolAsOneArgumentOrNotAtAll) {
    xfconf.setProperty(kHdmiWorkspace0, "/old.png");
    auto pictures = open();
    ASSERT_TRUE(pictures);
    for (const std::string name : {"'); rm -rf ~; ('.jpg", "\"); rm -rf ~; (\".jpg", "-s x.jpg", "$(touch pwned).png",
                                   "a\\b `c`.png"}) {
        SCOPED_TRACE(name);
        const std::string path = picturePath(name);
        ASSERT_TRUE(pictures->setDesktopImageURL(fileURLText(path), hdmi).ok());
        EXPECT_EQ(xfconf.property(kHdmiWorkspace0), path);
        EXPECT_EQ(pictures->desktopImageURL(hdmi), fileURLText(path));
    }
    EXPECT_FALSE(stdfs::exists("pwned"));

    // Outputs whose name could reach another property, and pictures that are not local files that exist, are
    // refused before the tool is asked.
    const size_t callsBefore = xfconf.calls().size();
    const std::string picture = fileURLText(picturePath("fine.jpg"));
    for (const std::string output : {"", "..", "HDMI-1/workspace0/../../x", "HDMI 1", "HDMI-1\n"}) {
        Display odd = hdmi;
        odd.identifier = output;
        const auto refused = pictures->setDesktopImageURL(picture, odd);
        ASSERT_FALSE(refused.ok()) << output;
        EXPECT_THAT(refused.error().message, HasSubstr("no output name Xfce knows"));
        EXPECT_EQ(pictures->desktopImageURL(odd), std::nullopt);
    }
    EXPECT_FALSE(pictures->setDesktopImageURL("file://" + (home.root() / "gone.jpg").string(), hdmi).ok());
    EXPECT_FALSE(pictures->setDesktopImageURL("https://example.com/a.jpg", hdmi).ok());
    EXPECT_FALSE(pictures->setDesktopImageURL(picture + "\xFF", hdmi).ok());
    EXPECT_EQ(xfconf.calls().size(), callsBefore);
    EXPECT_EQ(xfconf.property(kHdmiWorkspace0), picturePath("a\\b `c`.png"));
}

TEST_F(XfceDesktopPicturesTest, TheToolFailingIsTheFailurePathWithTheReason) {
    xfconf.setProperty(kHdmiWorkspace0, "/old.png");
    auto pictures = open();
    ASSERT_TRUE(pictures);
    xfconf.setBroken(true);
    const auto result = pictures->setDesktopImageURL(fileURLText(picturePath("a.jpg")), hdmi);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error().message, HasSubstr("xfconf-query failed with status 1 (Failed to init libxfconf: no bus)"));
    EXPECT_EQ(pictures->desktopImageURL(hdmi), std::nullopt);
    EXPECT_FALSE(XfceDesktopPictures::open(std::make_shared<LinuxProcessPort>(), xfconf.tool()));
    xfconf.setBroken(false);
    EXPECT_EQ(xfconf.property(kHdmiWorkspace0), "/old.png");
}

}  // namespace
}  // namespace nookery::test
