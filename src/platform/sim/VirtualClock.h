#pragma once

#include "foundation/Clock.h"

#include <mutex>
#include <string>

namespace nookery {

// A clock that moves only when told. Thread-safe.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Date start = Date::fromReferenceDate(800000000.0), std::string timeZone = "UTC");

    Date now() const override;
    double monotonicSeconds() const override;
    std::string timeZoneID() const override;

    // Moves wall and monotonic time forward together. Zero, negative and NaN durations change nothing.
    void advance(double seconds);
    // Moves monotonic time forward to exactly `monotonicSeconds` (and the wall clock by the same amount); a
    // value at or before the current one changes nothing. Run loops use it to land on a timer's due time.
    void advanceTo(double monotonicSeconds);
    // Moves the wall clock alone (a clock change); monotonic time stays.
    void setNow(Date date);
    void setTimeZoneID(std::string id);

private:
    mutable std::mutex mutex_;
    Date now_;
    double monotonic_ = 0;
    std::string timeZone_;
};

}  // namespace nookery
