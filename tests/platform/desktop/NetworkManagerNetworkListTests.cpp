#include "NetworkManagerMachine.h"

#include "platform/linux/desktop/NetworkManagerNetworkList.h"
#include "support/Eventually.h"

#include <QTest>

#include <gmock/gmock.h>

#include <chrono>
#include <future>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

class NetworkManagerNetworkListTest : public NetworkManagerMachine {};

TEST_F(NetworkManagerNetworkListTest, SavedNamesAreTheWiFiProfilesInStoredOrder) {
    networkManager->addConnection(QStringLiteral("Zebra"), QByteArray("Zebra"));
    // A profile without an SSID stands for a wired one and must be missing from the result, while
    // the others keep their order.
    networkManager->addConnection(QStringLiteral("Wired connection 1"), std::nullopt);
    networkManager->addConnection(QStringLiteral("Café"), kNotUTF8);
    networkManager->addConnection(QStringLiteral("Alpha"), QByteArray("Alpha"));
    NetworkManagerNetworkList networks(bus.connect());
    EXPECT_THAT(networks.savedNetworkNames(), ElementsAre("Zebra", kNotUTF8Repaired, "Alpha"));
}

TEST_F(NetworkManagerNetworkListTest, AScanAnswersTheAccessPointsSeenOnceItIsComplete) {
    networkManager->setInRange(wireless, {office, notUTF8, hidden});
    networkManager->setScan(FakeNetworkManager::Scan::completesWhenTold);
    NetworkManagerNetworkList networks(bus.connect());
    // The call blocks until the scan ends, so it runs on another thread while this one waits for
    // the request and then completes it.
    auto scan = std::async(std::launch::async, [&] { return networks.scanNetworkNames(); });
    ASSERT_TRUE(eventually([&] { return networkManager->scanRequests() == 1; }));
    // Asked for, not done: the list is not read yet.
    EXPECT_EQ(scan.wait_for(0s), std::future_status::timeout);
    networkManager->completeScan(wireless);
    ASSERT_EQ(scan.wait_for(10s), std::future_status::ready);
    // The hidden network stays in the list as an empty string.
    EXPECT_THAT(scan.get(), testing::Optional(ElementsAre("Office", kNotUTF8Repaired, "")));
}

TEST_F(NetworkManagerNetworkListTest, AScanThatIsRefusedOrNeverEndsGivesNone) {
    struct Case {
        const char* what;
        FakeNetworkManager::Scan scan;
    };
    const Case cases[] = {{"refused", FakeNetworkManager::Scan::refused},
                          {"never ends", FakeNetworkManager::Scan::completesWhenTold}};
    networkManager->setInRange(wireless, {office});
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        networkManager->setScan(c.scan);
        // A short deadline: the scan that never ends is given up on.
        NetworkManagerNetworkList networks(bus.connect(), 200ms);
        EXPECT_EQ(networks.scanNetworkNames(), std::nullopt);
        // The expected total goes to 1, then 2: the refused scan was really asked for, and neither
        // case retries.
        EXPECT_EQ(networkManager->scanRequests(), ++requests);
    }
}

}  // namespace
}  // namespace nookery::test
