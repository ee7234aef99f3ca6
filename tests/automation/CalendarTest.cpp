#include "AutomationTestHost.h"

#include "foundation/Calendar.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace nookery {
namespace {

using test::local;
using test::utc;

TEST(Calendar, WeekdaysAreNumberedFromSunday) {
    Calendar calendar("UTC");
    // 2024-01-07 is a Sunday.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(calendar.weekday(utc(2024, 1, 7 + i, 12)), i + 1) << "day " << 7 + i;
}

TEST(Calendar, WeekdayAndDateFollowTheTimeZone) {
    // Saturday 23:30 UTC is already Sunday in Berlin.
    const Date instant = utc(2024, 1, 6, 23, 30);
    EXPECT_EQ(Calendar("UTC").weekday(instant), 7);
    EXPECT_EQ(Calendar("Europe/Berlin").weekday(instant), 1);
    EXPECT_EQ(Calendar("Europe/Berlin").localDate(instant), (LocalDate{2024, 1, 7}));
    EXPECT_EQ(Calendar("Europe/Berlin").formatHHmm(instant), "00:30");
}

TEST(Calendar, SkippedClockTimeMovesToTheNextValidTime) {
    Calendar berlin("Europe/Berlin");
    // On 2024-03-31 the clocks jump from 02:00 to 03:00 (01:00 UTC).
    const Date day = utc(2024, 3, 31, 12);
    EXPECT_EQ(*berlin.dateBySettingTime({2, 30}, day), utc(2024, 3, 31, 1, 0));
    EXPECT_EQ(*berlin.dateBySettingTime({2, 0}, day), utc(2024, 3, 31, 1, 0));
    EXPECT_EQ(*berlin.dateBySettingTime({3, 15}, day), utc(2024, 3, 31, 1, 15));
    EXPECT_EQ(*berlin.dateBySettingTime({1, 59}, day), utc(2024, 3, 31, 0, 59));
}

TEST(Calendar, RepeatedClockTimeTakesItsFirstOccurrence) {
    Calendar berlin("Europe/Berlin");
    // On 2024-10-27 the clocks go back from 03:00 to 02:00 (01:00 UTC): 02:30 happens at 00:30 and 01:30 UTC.
    EXPECT_EQ(*berlin.dateBySettingTime({2, 30}, utc(2024, 10, 27, 12)), utc(2024, 10, 27, 0, 30));
    EXPECT_EQ(*berlin.dateBySettingTime({3, 0}, utc(2024, 10, 27, 12)), utc(2024, 10, 27, 2, 0));
}

TEST(Calendar, AddingDaysKeepsTheClockTimeAcrossAChangeOfTheClocks) {
    Calendar berlin("Europe/Berlin");
    const Date saturdayNine = local("Europe/Berlin", 2024, 3, 30, 9, 0);
    const Date sundayNine = *berlin.addingDays(1, saturdayNine);
    EXPECT_EQ(berlin.formatHHmm(sundayNine), "09:00");
    EXPECT_EQ(sundayNine.timeIntervalSince(saturdayNine), 23 * 3600);
    EXPECT_EQ(*berlin.addingDays(-1, sundayNine), saturdayNine);
    // Across a month and a year end.
    EXPECT_EQ(berlin.localDate(*berlin.addingDays(7, local("Europe/Berlin", 2023, 12, 28, 9, 0))), (LocalDate{2024, 1, 4}));
}

TEST(Calendar, ParsesOnlyStrictTwentyFourHourTimes) {
    struct Case {
        const char* text;
        std::optional<TimeOfDay> expected;
    };
    const Case cases[] = {
        {"09:00", TimeOfDay{9, 0}}, {"00:00", TimeOfDay{0, 0}}, {"23:59", TimeOfDay{23, 59}},
        {"10:15", TimeOfDay{10, 15}}, {"24:00", std::nullopt}, {"12:60", std::nullopt},
        {"", std::nullopt}, {"nine", std::nullopt}, {"09:00 ", std::nullopt}, {"09:00:00", std::nullopt},
        {"9 AM", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseTimeOfDay(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Calendar, WritesClockTimesAndInstants) {
    EXPECT_EQ(formatTimeOfDay24({9, 5}), "09:05");
    EXPECT_EQ(formatTimeOfDay12({10, 15}), "10:15 AM");
    EXPECT_EQ(formatTimeOfDay12({0, 5}), "12:05 AM");
    EXPECT_EQ(formatTimeOfDay12({12, 0}), "12:00 PM");
    EXPECT_EQ(formatTimeOfDay12({21, 30}), "9:30 PM");
    EXPECT_EQ(describeInstant(utc(2024, 3, 31, 1, 0, 5.75)), "2024-03-31 01:00:05 +0000");
    EXPECT_EQ(describeInstant(Date::fromReferenceDate(0)), "2001-01-01 00:00:00 +0000");
}

// Makes `id` the user's locale for the life of the object.
class UserLocale {
public:
    explicit UserLocale(const char* id) : saved_(icu::Locale::getDefault()) { set(icu::Locale(id)); }
    ~UserLocale() { set(saved_); }

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    icu::Locale saved_;
};

TEST(Calendar, TwelveHourClockTimesUseTheUserLocalesDayPeriods) {
    struct Case {
        const char* locale;
        TimeOfDay time;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", {10, 15}, "10:15 AM"},
        {"en_US", {0, 5}, "12:05 AM"},
        {"en_US", {12, 0}, "12:00 PM"},
        {"en_US", {21, 30}, "9:30 PM"},
        {"ko_KR", {10, 15}, "10:15 \uC624\uC804"},       // 오전
        {"ko_KR", {21, 30}, "9:30 \uC624\uD6C4"},        // 오후
        {"es_ES", {10, 15}, "10:15 a.\u00A0m."},
        {"zh_CN", {12, 0}, "12:00 \u4E0B\u5348"},        // 下午
    };
    for (const auto& c : cases) {
        UserLocale locale(c.locale);
        EXPECT_EQ(formatTimeOfDay12(c.time), c.expected) << c.locale << " " << c.time.hour << ":" << c.time.minute;
    }
}

TEST(Calendar, UnknownZoneFallsBackToGMT) {
    Calendar calendar("Nowhere/Atlantis");
    EXPECT_EQ(calendar.formatHHmm(utc(2024, 1, 1, 8, 30)), "08:30");
}

}  // namespace
}  // namespace nookery
