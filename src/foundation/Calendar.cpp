/*
 * Converts between instants and local calendar fields through ICU, and reads and writes times of
 * day as text. A Calendar keeps one ICU calendar for its zone, and its methods load the instant
 * they are given before reading fields, so no result depends on an earlier call. That loading
 * changes the ICU object even in const methods, so two threads must not use one Calendar at once.
 * The free functions at the end hold their ICU objects per thread instead, and work in GMT because
 * a bare time of day belongs to no zone.
 */
#include "foundation/Calendar.h"

#include "foundation/Clock.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>

namespace nookery {

namespace {

// ICU counts milliseconds since 1970 where Date counts seconds, so 1.5 becomes 1500.
UDate toUDate(Date d) { return d.timeIntervalSince1970() * 1000.0; }
Date fromUDate(UDate ms) { return Date::from1970(ms / 1000.0); }

// ICU answers an unknown zone name with a zone that behaves as GMT rather than with null, so a bad
// name does not fail here.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* tz = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone));
    // The calendar takes ownership of the zone.
    auto cal = std::make_unique<icu::GregorianCalendar>(tz, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        // The shared GMT zone belongs to ICU, and a calendar deletes the zone it is given, hence
        // the clone.
        cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    }
    // The choice for skipped times works only in a lenient calendar. Where clocks jump from 02:00
    // to 03:00, a request for 02:30 gives 03:00; where an hour repeats, the earlier of the two
    // instants is taken.
    cal->setLenient(true);
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return cal;
}

}  // namespace

struct Calendar::Impl {
    std::unique_ptr<icu::GregorianCalendar> cal;
};

Calendar::Calendar(const std::string& timeZoneID)
    : timeZoneID_(timeZoneID), impl_(std::make_unique<Impl>(Impl{makeCalendar(timeZoneID)})) {}

Calendar Calendar::current(const Clock& clock) { return Calendar(clock.timeZoneID()); }

// Defaulted here, where Impl is complete, as destroying it needs its full definition. A moved-from
// Calendar has no Impl left and may only be destroyed or assigned to.
Calendar::~Calendar() = default;
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;

// Days are numbered as in ICU, from 1 for Sunday to 7 for Saturday.
int Calendar::weekday(Date instant) const {
    UErrorCode status = U_ZERO_ERROR;
    impl_->cal->setTime(toUDate(instant), status);
    return impl_->cal->get(UCAL_DAY_OF_WEEK, status);
}

LocalDate Calendar::localDate(Date instant) const {
    UErrorCode status = U_ZERO_ERROR;
    auto& cal = *impl_->cal;
    cal.setTime(toUDate(instant), status);
    LocalDate d;
    d.year = cal.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, so January is read as 0 and returned as 1.
    d.month = cal.get(UCAL_MONTH, status) + 1;
    d.day = cal.get(UCAL_DATE, status);
    return d;
}

// Seconds are dropped, not rounded: 08:59:59 gives 8 and 59.
TimeOfDay Calendar::timeOfDay(Date instant) const {
    UErrorCode status = U_ZERO_ERROR;
    auto& cal = *impl_->cal;
    cal.setTime(toUDate(instant), status);
    return TimeOfDay{cal.get(UCAL_HOUR_OF_DAY, status), cal.get(UCAL_MINUTE, status)};
}

std::optional<Date> Calendar::addingDays(int days, Date instant) const {
    UErrorCode status = U_ZERO_ERROR;
    auto& cal = *impl_->cal;
    cal.setTime(toUDate(instant), status);
    // Adds calendar days, not spans of 24 hours, so the clock time is kept: noon to noon over a
    // night that loses an hour is 23 hours. A negative count goes back.
    cal.add(UCAL_DATE, days, status);
    UDate result = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(result);
}

std::optional<Date> Calendar::dateBySettingTime(TimeOfDay time, Date day) const {
    // The lenient calendar would turn 24:00 into 00:00 of the next day instead of failing, so the
    // range is tested first.
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    auto& cal = *impl_->cal;
    cal.setTime(toUDate(day), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Read the local day first so that setting the time cannot drift to a neighbouring day.
    int year = cal.get(UCAL_EXTENDED_YEAR, status);
    int month = cal.get(UCAL_MONTH, status);
    int date = cal.get(UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Fields left from the loaded instant, such as the weekday, could compete with the new ones;
    // after clearing, only those set below decide the result. The month goes back counted from 0,
    // as it was read.
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, year);
    cal.set(UCAL_MONTH, month);
    cal.set(UCAL_DATE, date);
    cal.set(UCAL_HOUR_OF_DAY, time.hour);
    cal.set(UCAL_MINUTE, time.minute);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    UDate result = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(result);
}

std::string Calendar::formatHHmm(Date instant) const { return formatTimeOfDay24(timeOfDay(instant)); }

std::optional<TimeOfDay> parseTimeOfDay(std::string_view text) {
    // One strict formatter per thread, built on first use, in GMT so that every clock time exists.
    thread_local std::unique_ptr<icu::SimpleDateFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("HH:mm"), icu::Locale("en_US_POSIX"),
                                                          status);
        if (U_FAILURE(status)) return std::unique_ptr<icu::SimpleDateFormat>();
        f->setTimeZone(*icu::TimeZone::getGMT());
        f->setLenient(false);
        return f;
    }();
    thread_local std::unique_ptr<icu::GregorianCalendar> gmt = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto c = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
        return U_FAILURE(status) ? std::unique_ptr<icu::GregorianCalendar>() : std::move(c);
    }();
    // A failed build is not tried again on this thread, so later calls here return no value
    // either.
    if (!formatter || !gmt) return std::nullopt;

    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::ParsePosition position(0);
    UDate parsed = formatter->parse(source, position);
    // The parser stops quietly at trailing text, so "08:30x" ends at index 5 of 6 and is refused.
    // For empty text both index and length are 0, and only the error index shows the failure.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The parsed instant lies on 1 January 1970 in GMT, so a GMT calendar gives back the same hour
    // and minute.
    gmt->setTime(parsed, status);
    TimeOfDay t{gmt->get(UCAL_HOUR_OF_DAY, status), gmt->get(UCAL_MINUTE, status)};
    if (U_FAILURE(status)) return std::nullopt;
    return t;
}

// Pads but does not test the range: 8 and 5 give "08:05".
std::string formatTimeOfDay24(TimeOfDay time) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", time.hour, time.minute);
    return buffer;
}

std::string formatTimeOfDay12(TimeOfDay time) {
    // One formatter per thread, made again only when the user's locale has changed; in GMT, where every
    // clock time of the reference day exists.
    struct Formatter {
        std::string localeName;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    thread_local Formatter formatter;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!formatter.format || formatter.localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("h:mm a"), locale, status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("h:mm a"), icu::Locale::getRoot(),
                                                             status);
            if (U_FAILURE(status)) return formatTimeOfDay24(time);
        }
        format->setTimeZone(*icu::TimeZone::getGMT());
        // The user's locale name is kept even when the root locale's formatter stands in, so the
        // failed build is not repeated on each call.
        formatter = Formatter{locale.getName(), std::move(format)};
    }
    icu::UnicodeString text;
    // The time becomes an instant on 1 January 1970: 14:05 is 50,700 seconds, or 50,700,000
    // milliseconds, and reads "2:05 PM" in English.
    formatter.format->format(UDate((time.hour * 3600.0 + time.minute * 60.0) * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The fixed "+0000" holds because the fields are read in GMT, whatever the user's zone. Instant 0
// gives "1970-01-01 00:00:00 +0000", and fractions of a second are dropped.
std::string describeInstant(Date instant) {
    thread_local std::unique_ptr<icu::GregorianCalendar> gmt = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    }();
    UErrorCode status = U_ZERO_ERROR;
    gmt->setTime(toUDate(instant), status);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", gmt->get(UCAL_EXTENDED_YEAR, status),
                  gmt->get(UCAL_MONTH, status) + 1, gmt->get(UCAL_DATE, status), gmt->get(UCAL_HOUR_OF_DAY, status),
                  gmt->get(UCAL_MINUTE, status), gmt->get(UCAL_SECOND, status));
    return buffer;
}

}  // namespace nookery
