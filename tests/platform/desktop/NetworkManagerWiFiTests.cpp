#include "NetworkManagerMachine.h"

#include "automation/AutomationTestHost.h"
#include "automation/RuleEvaluator.h"
#include "automation/WiFiTriggerManager.h"
#include "foundation/Logger.h"
#include "platform/Location.h"
#include "platform/WiFiNetworkList.h"
#include "platform/linux/LinuxLocation.h"
#include "platform/linux/desktop/NetworkManagerNetworkList.h"
#include "platform/linux/desktop/NetworkManagerWiFi.h"
#include "support/Eventually.h"

#include <QDBusMessage>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gmock/gmock.h>

#include <mutex>
#include <thread>
#include <vector>

namespace nookery::test {

// Hears the access points' PropertiesChanged on a connection of the test's own, to know that a signal has gone
// round the bus.
class SignalProbe : public QObject {
    Q_OBJECT
public:
    // Needs no lock, unlike EventLog: Qt delivers the signal on the thread the probe lives in,
    // which is the test's, while its event loop runs.
    int heard = 0;
public slots:
    void propertiesChanged(const QString&, const QVariantMap&, const QStringList&) { ++heard; }
};

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The events a client delivers, with the thread each came on.
struct EventLog {
    // Guards both vectors, which the client's thread fills while the test thread reads them.
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;

    WiFiClient::EventHandler handler() {
        return [this](const std::string& name) {
            std::lock_guard lock(mutex);
            names.push_back(name);
            // Pushed under the same lock as the name, so equal indexes in the two vectors belong
            // to the same event.
            threads.push_back(std::this_thread::get_id());
        };
    }
    // Takes the lock itself, so it must not be called by a thread that already holds the mutex,
    // which is not recursive.
    size_t count() {
        std::lock_guard lock(mutex);
        return names.size();
    }
};

class NetworkManagerWiFiTest : public NetworkManagerMachine {
protected:
    std::shared_ptr<NetworkManagerWiFi> client() { return std::make_shared<NetworkManagerWiFi>(bus.connect()); }
};

TEST_F(NetworkManagerWiFiTest, TheInterfaceIsTheFirstWirelessDeviceAndItsNameIsTheActiveAccessPointsSsid) {
    struct Case {
        const char* what;
        QString accessPoint;
        std::optional<std::string> ssid;
    };
    const Case cases[] = {
        {"on a network", home, "Home"},
        {"the name is not UTF-8", notUTF8, kNotUTF8Repaired},
        {"not connected", QStringLiteral("/"), std::nullopt},
        {"a network whose name is withheld", hidden, std::nullopt},
    };
    // One client serves the whole table, so a name remembered from an earlier case would show up
    // as a wrong answer in the next.
    auto wifi = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        networkManager->setActiveAccessPoint(wireless, c.accessPoint);
        auto interface = wifi->interface();
        ASSERT_NE(interface, nullptr);
        // The wired enp3s0 was added first, so taking simply the first device would give the wrong
        // name here.
        EXPECT_EQ(interface->interfaceName(), "wlp2s0");
        // An empty SSID is reported as no name, just like being disconnected, whereas a scan keeps
        // it as an empty string.
        EXPECT_EQ(interface->ssid(), c.ssid);
    }
}

TEST_F(NetworkManagerWiFiTest, AnInterfaceFollowsItsDeviceAfterItWasHandedOut) {
    // The test lets go of the client at the end of this statement, so the interface has to go on
    // answering without the caller holding the client.
    auto interface = client()->interface();
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->ssid(), std::nullopt);
    networkManager->setActiveAccessPoint(wireless, office);
    EXPECT_EQ(interface->ssid(), "Office");
    // The active access point stays the same here and its own name changes, so remembering the
    // name per access point would fail.
    networkManager->setSsid(office, "Office 5G");
    EXPECT_EQ(interface->ssid(), "Office 5G");
}

TEST_F(NetworkManagerWiFiTest, WithoutAWirelessDeviceOrWithoutNetworkManagerThereIsNoWiFi) {
    // The fixture's bus already has a wireless device, so both situations need buses of their own.
    PrivateBus otherBus;
    ASSERT_TRUE(otherBus.ok());
    FakeNetworkManager wiredOnly(otherBus.connect());
    ASSERT_TRUE(wiredOnly.ok());
    wiredOnly.addDevice(QStringLiteral("enp3s0"), FakeNetworkManager::kEthernet);
    // A Wi-Fi profile is stored here, yet the saved names are expected to be empty: without a
    // wireless device they are not offered.
    wiredOnly.addConnection(QStringLiteral("Home"), QByteArray("Home"));
    PrivateBus emptyBus;
    ASSERT_TRUE(emptyBus.ok());

    struct Case {
        const char* what;
        QDBusConnection connection;
    };
    const Case cases[] = {{"a wired device only", otherBus.connect()}, {"no NetworkManager", emptyBus.connect()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkManagerWiFi wifi(c.connection);
        EXPECT_EQ(wifi.interface(), nullptr);
        NetworkManagerNetworkList networks(c.connection);
        EXPECT_THAT(networks.savedNetworkNames(), IsEmpty());
        EXPECT_EQ(networks.scanNetworkNames(), std::nullopt);
    }
}

TEST_F(NetworkManagerWiFiTest, TheHostGetsNetworkManagersWiFiOnlyWhenNetworkManagerRuns) {
    PrivateBus emptyBus;
    ASSERT_TRUE(emptyBus.ok());
    struct Case {
        const char* what;
        QDBusConnection connection;
        bool installed;
        const char* line;
    };
    const Case cases[] = {
        {"NetworkManager runs", bus.connect(), true, "Wi-Fi: NetworkManager on the system bus"},
        {"no NetworkManager", emptyBus.connect(), false, "Wi-Fi: simulated (no NetworkManager on the system bus)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh host for each case, because a successful install replaces its Wi-Fi client and
        // network list.
        AutomationTestHost env;
        // Kept so that the failing case can be checked by identity: the host must still hold these
        // very objects, not equal replacements.
        const auto simulatedClient = env.host->wifiClient;
        const auto simulatedNetworks = env.host->wifiNetworks;
        LogCapture capture;
        EXPECT_EQ(installNetworkManagerWiFi(*env.host, c.connection, Logger("LinuxHost")), c.installed);
        // ElementsAre demands exactly this one line, so an extra message from the installation
        // fails the test too.
        EXPECT_THAT(messagesOf(capture, "LinuxHost"), ElementsAre(c.line));
        if (c.installed) {
            EXPECT_NE(std::dynamic_pointer_cast<NetworkManagerWiFi>(env.host->wifiClient), nullptr);
            EXPECT_NE(std::dynamic_pointer_cast<NetworkManagerNetworkList>(env.host->wifiNetworks), nullptr);
        } else {
            EXPECT_EQ(env.host->wifiClient, simulatedClient);
            EXPECT_EQ(env.host->wifiNetworks, simulatedNetworks);
        }
    }
}

TEST_F(NetworkManagerWiFiTest, ChangesOfTheNetworkReachTheHandlerOnTheClientsOwnThread) {
    // Set before monitoring starts, so that joining Home is not among the changes counted below.
    networkManager->setActiveAccessPoint(wireless, home);
    auto wifi = client();
    EventLog events;
    wifi->setEventHandler(events.handler());
    ASSERT_TRUE(wifi->startMonitoringSSIDChanges().ok());

    // Joining another network.
    networkManager->setActiveAccessPoint(wireless, office);
    // Waiting after each change gives it an event of its own, so three changes can be matched to
    // three events.
    ASSERT_TRUE(eventually([&] { return events.count() == 1; }));
    // Changes that leave the name alone come first, each on the same watch as the change after them, which is
    // the only one heard: another access point's name, the strength of the active one.
    networkManager->setSsid(home, "Home 2");
    networkManager->setStrength(office, 40);
    networkManager->setSsid(office, "Office 5G");
    ASSERT_TRUE(eventually([&] { return events.count() == 2; }));
    // Leaving the network.
    networkManager->setActiveAccessPoint(wireless, QStringLiteral("/"));
    ASSERT_TRUE(eventually([&] { return events.count() == 3; }));

    // Taken after the last call to count(), which would deadlock on a mutex this thread already
    // held.
    std::lock_guard lock(events.mutex);
    // An event carries the interface's name, not the SSID, even on leaving a network. A handler
    // has to read the new name itself.
    EXPECT_THAT(events.names, ElementsAre("wlp2s0", "wlp2s0", "wlp2s0"));
    for (const auto& thread : events.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(NetworkManagerWiFiTest, NoEventsBeforeStartOrAfterStop) {
    networkManager->setActiveAccessPoint(wireless, office);
    // Copies of a QDBusConnection share one underlying connection, which is what lets the probe
    // and the client listen side by side.
    auto connection = bus.connect();
    NetworkManagerWiFi wifi(connection);
    EventLog events;
    wifi.setEventHandler(events.handler());
    // A probe on the client's own connection hears what the client would hear, in the same turn.
    SignalProbe probe;
    // The empty path matches signals from whatever object sends them, so the probe need not know
    // the access point's path.
    ASSERT_TRUE(connection.connect(FakeNetworkManager::kService, QString(), FakeNetworkManager::kProperties,
                                   QStringLiteral("PropertiesChanged"), &probe,
                                   SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    auto changeAndWait = [&](const QByteArray& name) {
        // Remembering the count first means that a signal heard earlier cannot satisfy the wait.
        const int before = probe.heard;
        networkManager->setSsid(office, name);
        return eventually([&] { return probe.heard > before; });
    };

    ASSERT_TRUE(changeAndWait("Before"));
    ASSERT_TRUE(wifi.startMonitoringSSIDChanges().ok());
    ASSERT_TRUE(changeAndWait("During"));
    ASSERT_TRUE(eventually([&] { return events.count() == 1; }));
    ASSERT_TRUE(wifi.stopMonitoringSSIDChanges().ok());
    ASSERT_TRUE(changeAndWait("After"));
    ASSERT_TRUE(wifi.startMonitoringSSIDChanges().ok());
    ASSERT_TRUE(changeAndWait("Again"));
    // "During" and "Again" make 2. Had "Before" or "After" leaked through, the total would pass
    // that.
    ASSERT_TRUE(eventually([&] { return events.count() == 2; }));
    EXPECT_EQ(events.count(), 2u);
}

// The Wi-Fi trigger on a host whose client is NetworkManager's: Location is authorized on Linux, so the name is
// read at once, and a change of network reaches the rules through the event and the debounce.
TEST_F(NetworkManagerWiFiTest, TheWiFiTriggerSeesTheNetworkChangeAfterItsDebounce) {
    networkManager->setActiveAccessPoint(wireless, home);
    AutomationTestHost env;
    env.host->locationService = std::make_shared<LinuxLocationService>();
    EXPECT_EQ(env.host->locationService->authorizationStatus(), location_status::kAuthorized);
    ASSERT_TRUE(installNetworkManagerWiFi(*env.host, bus.connect(), Logger("LinuxHost")));

    // The rule says "office" while the network is called "Office", so the match expected below
    // also shows that case is ignored.
    const ContextProfile work = context("Work", {rule({onWiFi("office")})});
    std::vector<UUID> matches;
    auto evaluator = std::make_shared<RuleEvaluator>(*env.host, [&](const UUID& id) { matches.push_back(id); });
    LogCapture capture;
    WiFiTriggerManager trigger(*env.host);
    trigger.start({work}, evaluator);
    env.run();
    EXPECT_THAT(messagesOf(capture, "WiFiTriggerManager"),
                ElementsAre("Location permission already granted", "Registered for CWWiFiClient SSID change events",
                            "Wi-Fi monitoring started. Current SSID: Home"));
    EXPECT_EQ(evaluator->facts.currentSSID, "Home");
    EXPECT_THAT(matches, IsEmpty());

    networkManager->setActiveAccessPoint(wireless, office);
    // The event arrives on the client's thread and is handed to the main queue.
    ASSERT_TRUE(eventually([&] { return env.executor->pendingTaskCount() > 0; }));
    env.run();
    // Half a second short of the debounce the old network must still stand. The next 0.5 completes
    // the interval exactly, and only then do the fact and the match change.
    env.advance(WiFiTriggerManager::kDebounceInterval - 0.5);
    EXPECT_EQ(evaluator->facts.currentSSID, "Home");
    env.advance(0.5);
    EXPECT_EQ(evaluator->facts.currentSSID, "Office");
    EXPECT_THAT(matches, ElementsAre(work.id));
    trigger.stop();
}

}  // namespace
}  // namespace nookery::test

#include "NetworkManagerWiFiTests.moc"
