#pragma once

#include <chrono>
#include <compare>

namespace nookery {

// A point in time, held as seconds (with fraction) since 2001-01-01 00:00:00 UTC, the reference instant of
// the data file's time values, so that a value read from a file is written back bit for bit.
class Date {
public:
    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double kReferenceOffset1970 = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromReferenceDate(double seconds) { return Date(seconds); }
    static constexpr Date from1970(double seconds) { return Date(seconds - kReferenceOffset1970); }
    static Date fromSystem(std::chrono::system_clock::time_point t) {
        using namespace std::chrono;
        return from1970(duration<double>(t.time_since_epoch()).count());
    }

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double timeIntervalSince1970() const { return seconds_ + kReferenceOffset1970; }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;

private:
    constexpr explicit Date(double s) : seconds_(s) {}
    double seconds_ = 0;
};

}  // namespace nookery
