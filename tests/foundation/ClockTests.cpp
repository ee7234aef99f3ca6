/*
 * Tests the system clock against the real environment and the virtual clock against exact values.
 * Apart from its time zone, the system clock is checked loosely, by tolerance and order. The
 * virtual one has a wall time and a monotonic time that move together on an advance and come apart
 * when the wall time is set.
 */
#include "foundation/Clock.h"
#include "platform/sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace nookery {
namespace {

// Sets TZ for the life of the object and restores it afterwards.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* value) {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        if (value) setenv("TZ", value, 1);
        else unsetenv("TZ");
    }
    ~ScopedTZ() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
    }

private:
    // Empty means TZ was not set at all, which the destructor restores by unsetting it; that is
    // not the same as an empty TZ.
    std::optional<std::string> saved_;
};

TEST(SystemClock, TimeZoneFromTheEnvironment) {
    struct Case {
        const char* tz;
        const char* expected;
    };
    // A leading colon, the zoneinfo folder and a posix/ part are stripped to leave the bare zone
    // name.
    const Case cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":America/New_York", "America/New_York"},
        {":/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"/usr/share/zoneinfo/posix/Europe/Paris", "Europe/Paris"},
        {"", "UTC"},
    };
    SystemClock clock;
    for (const auto& c : cases) {
        ScopedTZ tz(c.tz);
        EXPECT_EQ(clock.timeZoneID(), c.expected) << "TZ=" << c.tz;
    }
    ScopedTZ unset(nullptr);
    EXPECT_FALSE(clock.timeZoneID().empty());
}

TEST(SystemClock, WallAndMonotonicTime) {
    SystemClock clock;
    const double system = Date::fromSystem(std::chrono::system_clock::now()).timeIntervalSinceReferenceDate();
    EXPECT_NEAR(clock.now().timeIntervalSinceReferenceDate(), system, 5.0);
    const double a = clock.monotonicSeconds();
    const double b = clock.monotonicSeconds();
    EXPECT_LE(a, b);
}

TEST(VirtualClock, MovesOnlyWhenTold) {
    VirtualClock clock(Date::fromReferenceDate(1000), "Europe/Berlin");
    EXPECT_EQ(clock.now(), Date::fromReferenceDate(1000));
    EXPECT_EQ(clock.monotonicSeconds(), 0.0);
    EXPECT_EQ(clock.timeZoneID(), "Europe/Berlin");

    clock.advance(1.5);
    EXPECT_EQ(clock.now(), Date::fromReferenceDate(1001.5));
    EXPECT_EQ(clock.monotonicSeconds(), 1.5);

    // Durations that do not move time forward change nothing.
    clock.advance(-3);
    clock.advance(std::nan(""));
    clock.advanceTo(1.0);
    EXPECT_EQ(clock.monotonicSeconds(), 1.5);

    // From 1.5 to 4.0 is 2.5 seconds, and the wall clock gains the same: 1001.5 + 2.5 = 1004.
    clock.advanceTo(4.0);
    EXPECT_EQ(clock.monotonicSeconds(), 4.0);
    EXPECT_EQ(clock.now(), Date::fromReferenceDate(1004));

    // A clock change (or a wake from sleep) moves the wall clock alone.
    clock.setNow(Date::fromReferenceDate(50));
    EXPECT_EQ(clock.now(), Date::fromReferenceDate(50));
    EXPECT_EQ(clock.monotonicSeconds(), 4.0);

    clock.setTimeZoneID("Asia/Tokyo");
    EXPECT_EQ(clock.timeZoneID(), "Asia/Tokyo");
}

}  // namespace
}  // namespace nookery
