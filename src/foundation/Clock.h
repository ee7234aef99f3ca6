#pragma once

#include "foundation/Date.h"

#include <string>

namespace nookery {

// Wall time, monotonic time and the local time zone. The application uses the system clock; tests use a
// virtual clock of the simulated host that they move by hand (sleep, clock steps, time-zone changes).
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time.
    virtual Date now() const = 0;
    // Seconds on a clock that never jumps; only differences carry meaning.
    virtual double monotonicSeconds() const = 0;
    // The IANA identifier of the local time zone, for example "Europe/Berlin".
    virtual std::string timeZoneID() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double monotonicSeconds() const override;
    std::string timeZoneID() const override;
};

}  // namespace nookery
