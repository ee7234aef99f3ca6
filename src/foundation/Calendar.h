#pragma once

#include "foundation/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nookery {

class Clock;

// A time of day on the 24-hour clock.
struct TimeOfDay {
    int hour = 0;    // 0...23
    int minute = 0;  // 0...59
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// The local date of an instant in a calendar.
struct LocalDate {
    int year = 0;
    int month = 0;  // 1...12
    int day = 0;    // 1...31
    friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

// The Gregorian calendar in one time zone, as the user's current calendar. Clock times that a change of the
// clocks skips move to the next valid time; clock times that occur twice take their first occurrence.
// An instance belongs to one thread at a time.
class Calendar {
public:
    // An unknown zone identifier gives GMT, as the platform's calendars do.
    explicit Calendar(const std::string& timeZoneID);
    // The calendar in the clock's current time zone (read when this is called).
    static Calendar current(const Clock& clock);

    ~Calendar();
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    Calendar(const Calendar&) = delete;
    Calendar& operator=(const Calendar&) = delete;

    const std::string& timeZoneID() const { return timeZoneID_; }

    // The weekday of the instant: 1 = Sunday, 2 = Monday, ... 7 = Saturday.
    int weekday(Date instant) const;
    LocalDate localDate(Date instant) const;
    // The local time of day of the instant (seconds dropped).
    TimeOfDay timeOfDay(Date instant) const;
    // `days` whole days later (earlier when negative) at the same clock time; larger units carry over, nothing
    // wraps. None when the calendar cannot give such a date.
    std::optional<Date> addingDays(int days, Date instant) const;
    // The instant at `time` with second 0 on the local day of `day`. A clock time that does not exist that
    // day (the clocks jump forward over it) becomes the next time that exists; a clock time that occurs twice
    // (the clocks go back) takes its first occurrence.
    std::optional<Date> dateBySettingTime(TimeOfDay time, Date day) const;
    // The instant's local time as "HH:mm" (two-digit hour 00-23, two-digit minute), in the POSIX locale.
    std::string formatHHmm(Date instant) const;

private:
    std::string timeZoneID_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads "HH:mm" text as a date formatter with the POSIX locale and that format does: strict (an hour of 24
// or a minute of 60 does not read), the whole text must be used. None when it does not read.
std::optional<TimeOfDay> parseTimeOfDay(std::string_view text);
// "HH:mm" with leading zeros, as the POSIX "HH:mm" formatter writes a time of day.
std::string formatTimeOfDay24(TimeOfDay time);
// "h:mm a" in the user's locale (ICU's default locale), with that locale's day-period symbols: "10:15 AM",
// "9:05 PM", "12:00 PM" in English, "10:15 오전" in Korean.
std::string formatTimeOfDay12(TimeOfDay time);
// The standard description of an instant: "yyyy-MM-dd HH:mm:ss +0000" in UTC.
std::string describeInstant(Date instant);

}  // namespace nookery
