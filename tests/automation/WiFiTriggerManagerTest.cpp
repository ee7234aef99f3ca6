/*
 * Checks how the Wi-Fi trigger follows the network name and when it evaluates rules for it, with a
 * simulated client, location service and clock. The name is read at start, five seconds after the
 * last of a burst of change events, by a 60-second poll that finds changes without an event, and
 * when location access is granted. A reading updates the facts that the evaluator works from, and
 * matched context ids land in a list. The name is hidden without location access, so the fixture
 * grants it first, and a derived fixture takes it back to test the permission paths.
 */
#include "AutomationTestHost.h"

#include "automation/RuleEvaluator.h"
#include "automation/WiFiTriggerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace nookery {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WiFiTriggerTest : public ::testing::Test {
protected:
    WiFiTriggerTest()
        : evaluator(std::make_shared<RuleEvaluator>(*env.host, [this](const UUID& id) { matches.push_back(id); })),
          manager(std::make_unique<WiFiTriggerManager>(*env.host)) {
        // Without access the name reads as absent. The manager already exists and logs the
        // authorization change, so the queue is run and the capture restarted to give each test an
        // empty log.
        env.location->grant();
        env.run();
        resetLog();
    }

    // Starts capturing afresh, leaving out what the set-up logged.
    void resetLog() { capture.emplace(); }

    void start() {
        manager->start(contexts, evaluator);
        env.run();
    }
    std::vector<std::string> lines() const { return messagesOf(*capture, "WiFiTriggerManager"); }
    // Counts lines equal to the text as a whole, not lines that contain it.
    std::size_t count(const std::string& line) const {
        auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }

    AutomationTestHost env;
    // The rule is in lower case while the tests join "Office", so a match also shows that rules
    // compare names without regard to case.
    ContextProfile office = context("Office", {rule({onWiFi("office")})});
    // Initialised from office, so it has to be declared after it.
    std::vector<ContextProfile> contexts = {office};
    std::vector<UUID> matches;
    std::shared_ptr<RuleEvaluator> evaluator;
    std::unique_ptr<WiFiTriggerManager> manager;
    // Optional so that it can be destroyed and built anew within a test.
    std::optional<LogCapture> capture;
};

TEST_F(WiFiTriggerTest, StartReadsTheNetworkAndEvaluatesOnALaterTurn) {
    env.wifi->setNetworkName("Office");
    manager->start(contexts, evaluator);
    // The permission check runs inside start itself. Registering, reading and evaluating wait for
    // the next turn.
    EXPECT_THAT(lines(), ElementsAre("Location permission already granted"));
    EXPECT_THAT(matches, IsEmpty());
    env.run();
    EXPECT_THAT(lines(), ElementsAre("Location permission already granted",
                                     "Registered for CWWiFiClient SSID change events",
                                     "Wi-Fi monitoring started. Current SSID: Office"));
    EXPECT_THAT(matches, ElementsAre(office.id));
    EXPECT_EQ(evaluator->facts.currentSSID, "Office");
    EXPECT_TRUE(env.wifi->isMonitoring());
}

TEST_F(WiFiTriggerTest, StartWithoutANetworkStillEvaluates) {
    // A time rule of the present minute holds without a network.
    contexts.push_back(context("Now", {rule({timeAt("08:00")})}));
    // A name left from before must be overwritten even when there is none to put in its place, or
    // a rule for that network could still hold.
    evaluator->facts.currentSSID = "Stale";
    start();
    EXPECT_EQ(lines().back(), "Wi-Fi monitoring started. No SSID detected (location permission may be required)");
    EXPECT_EQ(evaluator->facts.currentSSID, std::nullopt);
    EXPECT_THAT(matches, ElementsAre(contexts[1].id));
}

TEST_F(WiFiTriggerTest, BurstOfEventsGivesOneCheckFiveSecondsAfterTheLast) {
    env.wifi->setNetworkName("Home");
    start();
    // Setting the name sends a change event by default, so this is the first of three events. Each
    // of them restarts the five-second wait.
    env.wifi->setNetworkName("Office");  // t = 0
    env.advance(1);
    env.wifi->sendNetworkEvent();  // t = 1
    env.advance(1);
    env.wifi->sendNetworkEvent();  // t = 2
    env.run();
    EXPECT_EQ(count("CWEventDelegate: SSID changed on interface en0"), 3u);
    // The clock is now at t = 6.9, past t = 5 and t = 6, where a wait counted from the first or
    // second event would have ended.
    env.advance(4.9);
    EXPECT_EQ(count("Wi-Fi SSID changed: Home -> Office"), 0u);
    EXPECT_THAT(matches, IsEmpty());
    env.advance(0.1);  // t = 7
    EXPECT_EQ(count("Wi-Fi SSID changed: Home -> Office"), 1u);
    EXPECT_THAT(matches, ElementsAre(office.id));
    // Up to t = 37 no second check turns up from the earlier events, and the first poll at 60
    // seconds is not reached.
    env.advance(30);
    EXPECT_EQ(matches.size(), 1u);
}

TEST_F(WiFiTriggerTest, PollNoticesASilentChangeOnceAndThenStaysQuiet) {
    start();
    env.wifi->setNetworkName("Office", /*sendEvent=*/false);
    // Without an event only the poll can find the change, so nothing happens at 59 seconds and the
    // match comes at 60.
    env.advance(59);
    EXPECT_THAT(matches, IsEmpty());
    env.advance(1);
    EXPECT_THAT(matches, ElementsAre(office.id));
    EXPECT_EQ(lines().back(), "Wi-Fi SSID changed: nil -> Office");
    // An unchanged name must neither log nor evaluate, or each poll would report the same context
    // again.
    const auto before = lines().size();
    env.advance(600);  // ten more polls on the same network
    EXPECT_EQ(matches.size(), 1u);
    EXPECT_EQ(lines().size(), before);
}

TEST_F(WiFiTriggerTest, LeavingAndRejoiningANetworkIsLoggedWithNil) {
    env.wifi->setNetworkName("Office");
    start();
    // Having no network is a value of its own. It clears the fact, so coming back counts as a
    // change and the rule is evaluated anew; the two matches below stem from the start and the
    // return.
    env.wifi->setNetworkName(std::nullopt);
    env.advance(5);
    EXPECT_EQ(lines().back(), "Wi-Fi SSID changed: Office -> nil");
    EXPECT_EQ(evaluator->facts.currentSSID, std::nullopt);
    env.wifi->setNetworkName("Office");
    env.advance(5);
    EXPECT_EQ(lines().back(), "Wi-Fi SSID changed: nil -> Office");
    EXPECT_THAT(matches, ElementsAre(office.id, office.id));
}

TEST_F(WiFiTriggerTest, ALetterCaseChangeCountsAsAChange) {
    env.wifi->setNetworkName("Office");
    start();
    env.wifi->setNetworkName("OFFICE");
    env.advance(5);
    EXPECT_EQ(lines().back(), "Wi-Fi SSID changed: Office -> OFFICE");
    // Rules ignore letter case but the test for a change does not, so the same context is reported
    // a second time.
    EXPECT_THAT(matches, ElementsAre(office.id, office.id));
}

TEST_F(WiFiTriggerTest, ReplacedContextsAreUsedFromTheNextEvaluationWithoutEvaluatingNow) {
    env.wifi->setNetworkName("Home");
    start();
    auto home = context("Home", {rule({onWiFi("Home")})});
    manager->setContexts({home});
    // "Home" is already joined and the new rule would hold, so the empty list shows that no
    // evaluation took place.
    env.run();
    EXPECT_THAT(matches, IsEmpty());
    env.wifi->setNetworkName("HOME");
    env.advance(5);
    EXPECT_THAT(matches, ElementsAre(home.id));
}

// The simulated client, counting how often the application asks for the interface (every reading of the
// network name does).
class CountingWiFiClient final : public WiFiClient {
public:
    explicit CountingWiFiClient(std::shared_ptr<WiFiClient> inner) : inner_(std::move(inner)) {}
    std::shared_ptr<WiFiInterface> interface() override {
        // Counted before the call is passed on, so a request that finds no interface counts as
        // well.
        ++reads;
        return inner_->interface();
    }
    // Handed to the wrapped client, so events sent through env.wifi still reach the handler that
    // was set here.
    void setEventHandler(EventHandler handler) override { inner_->setEventHandler(std::move(handler)); }
    Result<void> startMonitoringSSIDChanges() override { return inner_->startMonitoringSSIDChanges(); }
    Result<void> stopMonitoringSSIDChanges() override { return inner_->stopMonitoringSSIDChanges(); }

    int reads = 0;

private:
    std::shared_ptr<WiFiClient> inner_;
};

class WiFiPermissionTest : public WiFiTriggerTest {
protected:
    // Runs after the base constructor, which granted access. The log is cleared again to drop the
    // lines of this second change.
    WiFiPermissionTest() {
        env.location->setAuthorizationStatus(location_status::kNotDetermined);
        env.run();
        resetLog();
    }
};

TEST_F(WiFiPermissionTest, UndeterminedAccessIsRequestedAndAGrantRereadsTheName) {
    env.wifi->setNetworkName("Office");
    start();
    EXPECT_EQ(env.location->authorizationRequestCount(), 1);
    EXPECT_EQ(count("Requesting location permission for Wi-Fi SSID access"), 1u);
    EXPECT_EQ(lines().back(), "Wi-Fi monitoring started. No SSID detected (location permission may be required)");
    EXPECT_THAT(matches, IsEmpty());

    // The network was joined all along but its name was hidden. The grant itself has to cause a
    // new reading, as neither an event nor the poll comes to help here.
    env.location->grant();
    env.run();
    // The status is masked in the log, so this line does not tell which status was set.
    EXPECT_EQ(count("Location authorization changed: <private>"), 1u);
    EXPECT_EQ(lines().back(), "SSID now available after permission: Office");
    EXPECT_EQ(manager->lastKnownSSID(), "Office");
    EXPECT_THAT(matches, ElementsAre(office.id));
    // The next poll reads the same name: nothing more.
    env.advance(60);
    EXPECT_EQ(matches.size(), 1u);
}

TEST_F(WiFiPermissionTest, StatusTableAtStartAndOnChange) {
    struct Case {
        int status;
        std::vector<std::string> startLines;  // before the deferred half
    };
    const Case cases[] = {
        {location_status::kRestricted, {"Location permission denied - Wi-Fi SSID detection will not work"}},
        {location_status::kDenied, {"Location permission denied - Wi-Fi SSID detection will not work"}},
        {location_status::kAuthorizedWhenInUse, {}},
    };
    auto client = std::make_shared<CountingWiFiClient>(env.wifi);
    // Swapped in after the manager was built. The reading counted at the end of the test shows
    // that the manager takes the client from the host when it needs it.
    env.host->wifiClient = client;
    env.wifi->setNetworkName("Office");
    for (const auto& c : cases) {
        // Taken before the status change and compared before start, because start makes a reading
        // of its own.
        const int readsBefore = client->reads;
        env.location->setAuthorizationStatus(c.status);
        env.run();
        // A change to any of these is logged, and the name is not read again.
        EXPECT_EQ(client->reads, readsBefore) << c.status;
        // Hides the fixture's capture inside the loop, so that just the lines logged by start
        // before the queue runs are compared.
        LogCapture capture;
        manager->start(contexts, evaluator);
        EXPECT_EQ(messagesOf(capture, "WiFiTriggerManager"), c.startLines) << c.status;
        env.run();
        // Ends this case so that the next one starts afresh. Status changes are logged all the
        // same, since the manager follows them while it is not started.
        manager->stop();
    }
    EXPECT_EQ(count("Location authorization changed: <private>"), 3u);
    // Access is requested only while it is undetermined, and none of the three statuses is.
    EXPECT_EQ(env.location->authorizationRequestCount(), 0);
    EXPECT_THAT(matches, IsEmpty());
    EXPECT_EQ(count("SSID now available after permission: Office"), 0u);

    // The counter sees the reading that a grant makes.
    const int readsBefore = client->reads;
    env.location->grant();
    env.run();
    EXPECT_EQ(client->reads, readsBefore + 1);
    EXPECT_EQ(count("SSID now available after permission: Office"), 1u);
}

// Rules are evaluated only while the trigger is started.

TEST_F(WiFiPermissionTest, AGrantWhileStoppedRemembersTheNameButEvaluatesNothing) {
    env.wifi->setNetworkName("Office");
    start();
    manager->stop();
    // The grant comes after the stop. The name is still read and kept, but evaluation is held
    // back.
    env.location->grant();
    env.run();
    EXPECT_EQ(lines().back(), "SSID now available after permission: Office");
    EXPECT_EQ(manager->lastKnownSSID(), "Office");
    EXPECT_THAT(matches, IsEmpty());
}

TEST_F(WiFiTriggerTest, AnEventHandedOnBeforeStopDoesNothing) {
    env.wifi->setNetworkName("Home");
    start();
    env.wifi->setNetworkName("Office", false);
    manager->ssidDidChangeForWiFiInterfaceWithName("en0");  // its hand-off to the main queue is pending
    // The hand-off is already queued and runs after this. It has to find the manager stopped and
    // must not set a debounce timer.
    manager->stop();
    // Long enough for the five-second wait and for two polls.
    env.advance(120);
    EXPECT_THAT(matches, IsEmpty());
    EXPECT_EQ(count("Wi-Fi SSID changed: Home -> Office"), 0u);
    EXPECT_EQ(env.executor->pendingTimerCount(), 0u);
}

TEST_F(WiFiTriggerTest, StartAndStopInOneTurnNeverMonitors) {
    env.wifi->setNetworkName("Office");
    manager->start(contexts, evaluator);
    // The deferred half of start is still queued here. It must notice the stop, or monitoring and
    // polling would begin after the manager was told to end.
    manager->stop();
    env.advance(120);
    EXPECT_THAT(matches, IsEmpty());
    EXPECT_FALSE(env.wifi->isMonitoring());
    EXPECT_EQ(count("Registered for CWWiFiClient SSID change events"), 0u);
    EXPECT_EQ(env.executor->pendingTimerCount(), 0u);
}

TEST_F(WiFiTriggerTest, StopEndsPollDebounceAndEventsButKeepsTheName) {
    env.wifi->setNetworkName("Office");
    start();
    env.wifi->setNetworkName("Home");
    env.run();  // a debounced check is pending
    // This stop takes effect at once: the checks below hold without running the queue, unlike with
    // the time trigger.
    manager->stop();
    EXPECT_EQ(lines().back(), "Wi-Fi monitoring stopped");
    EXPECT_FALSE(env.wifi->isMonitoring());
    EXPECT_EQ(env.executor->pendingTimerCount(), 0u);
    // The network is "Home" by now, but the pending check never ran, so the last name read
    // remains.
    EXPECT_EQ(manager->lastKnownSSID(), "Office");
    EXPECT_EQ(evaluator->facts.currentSSID, "Office");
    EXPECT_EQ(matches.size(), 1u);
    // Starting again reads afresh and evaluates at once.
    start();
    // "Home" matches no rule, so the count of matches stays at 1 after the restart.
    EXPECT_EQ(manager->lastKnownSSID(), "Home");
    EXPECT_EQ(matches.size(), 1u);
    env.wifi->setNetworkName("Office");
    env.advance(5);
    EXPECT_EQ(matches.size(), 2u);
}

TEST_F(WiFiTriggerTest, EventRegistrationFailuresAreLoggedAndPollingGoesOn) {
    // The error applies to starting and to stopping the monitoring, which gives the two failure
    // messages below.
    env.wifi->setMonitoringError("The operation couldn’t be completed.");
    start();
    EXPECT_EQ(count("Failed to register for Wi-Fi events: The operation couldn’t be completed."), 1u);
    env.wifi->setNetworkName("Office");
    // The full poll interval, since the trigger must work here without its event registration.
    env.advance(60);
    EXPECT_THAT(matches, ElementsAre(office.id));
    manager->stop();
    auto all = lines();
    // Guards the index below. With fewer than two lines the unsigned subtraction would wrap
    // around.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "Failed to stop Wi-Fi monitoring: The operation couldn’t be completed.");
    EXPECT_EQ(all.back(), "Wi-Fi monitoring stopped");
}

TEST_F(WiFiTriggerTest, WithoutTheEvaluatorNamesAreStillTracked) {
    start();
    // With the evaluator gone the manager still debounces, reads and stores the name; just the
    // evaluation falls away.
    evaluator.reset();
    env.wifi->setNetworkName("Office");
    env.advance(5);
    EXPECT_EQ(manager->lastKnownSSID(), "Office");
    EXPECT_THAT(matches, IsEmpty());
}

TEST_F(WiFiTriggerTest, EventsArriveOnTheClientsOwnQueue) {
    start();
    bool onEventQueue = false;
    // Takes the place of the manager's handler, so the flag is set by this one alone.
    env.wifi->setEventHandler([&](const std::string&) { onEventQueue = env.wifiEvents->isCurrent(); });
    // While background queues are paused the event must stay undelivered, which shows that it does
    // not arrive on the main queue.
    env.executor->setBackgroundPaused(true);
    env.wifi->setNetworkName("Office");
    env.run();
    EXPECT_FALSE(onEventQueue);
    env.executor->setBackgroundPaused(false);
    env.run();
    EXPECT_TRUE(onEventQueue);
}

TEST_F(WiFiTriggerTest, TheNameIsRevealedOnlyWithLocationAccess) {
    env.wifi->setNetworkName("Office");
    for (int status : {0, 1, 2, 4}) {
        env.location->setAuthorizationStatus(status);
        // The client is asked directly here. The interface is present; just its name is withheld.
        EXPECT_EQ(env.wifi->interface()->ssid(), std::nullopt) << status;
    }
    env.location->grant();
    EXPECT_EQ(env.wifi->interface()->ssid(), "Office");
    env.wifi->setInterfaceName(std::nullopt);
    // A missing interface is a null pointer, which is a different case from an interface without a
    // name.
    EXPECT_EQ(env.wifi->interface(), nullptr);
}

}  // namespace
}  // namespace nookery
