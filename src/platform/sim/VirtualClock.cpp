/*
 * Keeps a wall time, a monotonic time and a time zone behind one mutex, and changes them only
 * through its setters and the two advance methods.
 */
#include "platform/sim/VirtualClock.h"

namespace nookery {

VirtualClock::VirtualClock(Date start, std::string timeZone) : now_(start), timeZone_(std::move(timeZone)) {}

Date VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

double VirtualClock::monotonicSeconds() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

std::string VirtualClock::timeZoneID() const {
    std::lock_guard lock(mutex_);
    return timeZone_;
}

void VirtualClock::advance(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, is turned away too.
    if (!(seconds > 0)) return;
    std::lock_guard lock(mutex_);
    now_ = now_.addingTimeInterval(seconds);
    monotonic_ += seconds;
}

void VirtualClock::advanceTo(double monotonicSeconds) {
    std::lock_guard lock(mutex_);
    if (!(monotonicSeconds > monotonic_)) return;
    now_ = now_.addingTimeInterval(monotonicSeconds - monotonic_);
    // Assigned, not added up, so that rounding cannot leave the clock just short of a timer's due
    // time.
    monotonic_ = monotonicSeconds;
}

void VirtualClock::setNow(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

void VirtualClock::setTimeZoneID(std::string id) {
    std::lock_guard lock(mutex_);
    timeZone_ = std::move(id);
}

}  // namespace nookery
