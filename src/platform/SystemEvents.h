#pragma once

#include "foundation/Published.h"

namespace nookery {

// Events of the machine that time-based work reacts to. Each is sent on the main thread by whoever observes
// the event (the application shell's watchers; tests send them by hand after moving the virtual clock).
// Subscribers that want a later turn of the main queue use subscribeOn.
struct SystemEvents {
    // The names the platform gives the clock and time-zone notifications; observers report them as the reason.
    static constexpr const char* kClockDidChangeName = "NSSystemClockDidChangeNotification";
    static constexpr const char* kTimeZoneDidChangeName = "NSSystemTimeZoneDidChangeNotification";

    // The machine woke from sleep.
    Signal<> didWake;
    // The wall clock was set (by hand or by time synchronisation).
    Signal<> clockDidChange;
    // The local time zone changed.
    Signal<> timeZoneDidChange;
};

}  // namespace nookery
