// The simulated cloud container and computer name, and the Linux computer name.

#include "platform/linux/LinuxComputerName.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimFileViewer.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimLoginItemService.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace nookery {
namespace {

namespace stdfs = std::filesystem;

TEST(SimCloudContainer, SignsInAndOutAndReportsItsContainer) {
    test::TempHome home;
    SimCloudContainer cloud(home.root() / "host");
    EXPECT_FALSE(cloud.ubiquityIdentityToken());
    cloud.signIn("account-1");
    EXPECT_EQ(cloud.ubiquityIdentityToken(), "account-1");
    ASSERT_TRUE(cloud.containerURL());
    EXPECT_EQ(*cloud.containerURL(), cloud.containerFolder());
    cloud.setContainerAvailable(false);
    EXPECT_FALSE(cloud.containerURL());
    cloud.setContainerAvailable(true);
    cloud.signOut();
    EXPECT_FALSE(cloud.ubiquityIdentityToken());

    // Another instance over the same folder sees the same state: it lives in files.
    cloud.signIn();
    EXPECT_TRUE(SimCloudContainer(home.root() / "host").ubiquityIdentityToken());
}

TEST(SimCloudContainer, AFileNotYetDownloadedArrivesOnlyAfterItWasRequested) {
    test::TempHome home;
    SimCloudContainer cloud(home.root() / "host");
    cloud.signIn();
    cloud.putFile("Documents/Backup.json", "{}", /*downloaded=*/false);
    const stdfs::path local = cloud.documentsFolder() / "Backup.json";
    EXPECT_FALSE(stdfs::exists(local));
    EXPECT_EQ(cloud.downloadingStatus(local), CloudDownloadStatus::notDownloaded);

    cloud.completeDownloads();
    EXPECT_FALSE(stdfs::exists(local)) << "nothing was asked for";
    EXPECT_TRUE(cloud.startDownloadingUbiquitousItem(local));
    EXPECT_EQ(cloud.downloadRequests(), std::vector<stdfs::path>{"Documents/Backup.json"});
    cloud.completeDownloads();
    EXPECT_TRUE(stdfs::exists(local));
    EXPECT_EQ(cloud.downloadingStatus(local), CloudDownloadStatus::current);

    cloud.evictFile("Documents/Backup.json");
    EXPECT_FALSE(stdfs::exists(local));
    EXPECT_EQ(cloud.downloadingStatus(local), CloudDownloadStatus::notDownloaded);
}

TEST(SimCloudContainer, RefusesRequestsWithoutAnAccountOrOutsideTheContainer) {
    test::TempHome home;
    SimCloudContainer cloud(home.root() / "host");
    EXPECT_FALSE(cloud.startDownloadingUbiquitousItem(cloud.documentsFolder() / "x.json")) << "signed out";
    cloud.signIn();
    EXPECT_FALSE(cloud.startDownloadingUbiquitousItem(home.root() / "elsewhere.json"));
    EXPECT_FALSE(cloud.startDownloadingUbiquitousItem(cloud.documentsFolder() / ".." / ".." / "x.json"));
    EXPECT_FALSE(cloud.startDownloadingUbiquitousItem(cloud.documentsFolder() / "missing.json"))
        << "the cloud does not know the file; the request is still noted";
    EXPECT_EQ(cloud.downloadRequests(), std::vector<stdfs::path>{"Documents/missing.json"});
    EXPECT_FALSE(cloud.downloadingStatus(cloud.documentsFolder() / "missing.json"));
}

// The simulated machine keeps the user's state beside the program's data: every folder it makes is the user's
// alone, whatever the umask.
TEST(SimulatedHostFolders, AreMadePrivateToTheUser) {
    test::TempHome home;
    const stdfs::path root = home.root() / "nookery-host";
    const mode_t previous = ::umask(022);
    SimCloudContainer cloud(root);
    cloud.signIn();
    ASSERT_TRUE(cloud.containerURL());
    cloud.startDownloadingUbiquitousItem(cloud.containerFolder() / "a");
    SimFileViewer(root).activateFileViewerSelecting({home.root()});
    SimHotKeyPlatform(root).reserve(1, 2);
    SimLoginItemService(root).openSettings();
    ::umask(previous);
    int folders = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(root.parent_path())) {
        if (!entry.is_directory() || entry.path().string().rfind(root.string(), 0) != 0) continue;
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << entry.path();
        ++folders;
    }
    EXPECT_GE(folders, 5);
}

TEST(SimComputerName, IsTheTextOfItsFileOrNone) {
    test::TempHome home;
    SimComputerName name(home.root() / "host");
    EXPECT_FALSE(name.localizedName());
    name.setName("Studio Mac");
    EXPECT_EQ(name.localizedName(), "Studio Mac");
    name.setName("");
    EXPECT_FALSE(name.localizedName());
    name.setName(std::nullopt);
    EXPECT_FALSE(name.localizedName());
}

TEST(LinuxComputerName, ReadsThePrettyHostnameElseTheHostname) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    for (const Case& c : {Case{"PRETTY_HOSTNAME=Studio\n", "Studio"},
                          Case{"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\n", "Anna's Laptop"},
                          Case{"PRETTY_HOSTNAME='Say \"hi\"'", "Say \"hi\""},
                          Case{"PRETTY_HOSTNAME=\"A \\\"quoted\\\" name\"", "A \"quoted\" name"},
                          Case{"PRETTY_HOSTNAME=\"\"\n", std::nullopt}, Case{"ICON_NAME=computer\n", std::nullopt},
                          Case{"", std::nullopt}})
        EXPECT_EQ(LinuxComputerName::prettyHostname(c.text), c.expected) << c.text;

    test::TempHome home;
    const stdfs::path info = home.root() / "machine-info";
    std::ofstream(info) << "PRETTY_HOSTNAME=\"Kitchen PC\"\n";
    EXPECT_EQ(LinuxComputerName(info).localizedName(), "Kitchen PC");
    auto fallback = LinuxComputerName(home.root() / "missing").localizedName();
    ASSERT_TRUE(fallback) << "the host name serves without a pretty name";
    EXPECT_FALSE(fallback->empty());
}

}  // namespace
}  // namespace nookery
