#include "AutomationTestHost.h"

#include "automation/LocationPermissionCoordinator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nookery {
namespace {

using namespace test;
using ::testing::ElementsAre;

class LocationCoordinatorTest : public ::testing::Test {
protected:
    std::vector<std::string> lines() const { return messagesOf(log, "Location"); }

    AutomationTestHost env;
    LocationPermissionCoordinator coordinator{*env.host};
    LogCapture log;
};

TEST_F(LocationCoordinatorTest, UndeterminedAccessIsAskedForEachTimeUntilAnswered) {
    EXPECT_FALSE(coordinator.didRequest());
    coordinator.requestAuthorizationIfNeeded();
    EXPECT_TRUE(coordinator.didRequest());
    EXPECT_EQ(env.location->authorizationRequestCount(), 1);
    EXPECT_EQ(env.location->updatingManagerCount(), 1);
    coordinator.requestAuthorizationIfNeeded();
    EXPECT_EQ(env.location->authorizationRequestCount(), 2);
    EXPECT_EQ(env.location->updateStartCount(), 2);
    EXPECT_THAT(lines(), ElementsAre("Location auth status = 0", "Location auth status = 0"));
}

TEST_F(LocationCoordinatorTest, AGrantStopsTheUpdates) {
    coordinator.requestAuthorizationIfNeeded();
    env.location->grant();
    EXPECT_EQ(env.location->updatingManagerCount(), 1);  // the callback comes on a later turn
    env.run();
    EXPECT_EQ(env.location->updatingManagerCount(), 0);
    EXPECT_EQ(lines().back(), "Location auth changed -> 3");
    // Afterwards nothing more is asked.
    coordinator.requestAuthorizationIfNeeded();
    EXPECT_EQ(env.location->authorizationRequestCount(), 1);
}

TEST_F(LocationCoordinatorTest, WhenInUseIsLoggedAndUpdatesKeepRunning) {
    coordinator.requestAuthorizationIfNeeded();
    env.location->setAuthorizationStatus(location_status::kAuthorizedWhenInUse);
    env.run();
    EXPECT_EQ(lines().back(), "Location auth changed -> 4");
    EXPECT_EQ(env.location->updatingManagerCount(), 1);
}

TEST_F(LocationCoordinatorTest, DeniedOrRestrictedOnlyLogs) {
    for (int status : {location_status::kDenied, location_status::kRestricted}) {
        env.location->setAuthorizationStatus(status);
        env.run();
        LogCapture capture;
        coordinator.requestAuthorizationIfNeeded();
        EXPECT_THAT(messagesOf(capture, "Location"),
                    ElementsAre("Location auth status = " + std::to_string(status),
                                "Location denied; user must enable in System Settings"));
    }
    EXPECT_EQ(env.location->authorizationRequestCount(), 0);
    EXPECT_FALSE(coordinator.didRequest());
}

TEST_F(LocationCoordinatorTest, ErrorsAreOnlyLogged) {
    coordinator.requestAuthorizationIfNeeded();
    env.location->failUpdates(Error{0, "The operation couldn’t be completed.", "kCLErrorDomain", {}});
    env.run();
    EXPECT_EQ(lines().back(), "Location error: The operation couldn’t be completed.");
    EXPECT_EQ(env.location->updatingManagerCount(), 1);
}

TEST_F(LocationCoordinatorTest, APromptAnsweredByTheSimulationGivesAuthorized) {
    env.location->setPromptAnswer("grant");
    coordinator.requestAuthorizationIfNeeded();
    env.run();
    EXPECT_EQ(env.location->authorizationStatus(), location_status::kAuthorized);
    EXPECT_EQ(env.location->updatingManagerCount(), 0);
}

}  // namespace
}  // namespace nookery
