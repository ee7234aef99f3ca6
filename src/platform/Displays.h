#pragma once

#include "foundation/Published.h"

#include <string>
#include <vector>

namespace nookery {

// One connected display as the window system describes it.
struct Display {
    // The frame of the whole display (not only its visible part), in points.
    struct Frame {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    // Tells connected displays apart for the host's own calls (set a picture on *this* display); two displays
    // that look the same still have different identifiers. Not shown and not stored.
    std::string identifier;
    // The name the system gives the display, as it gives it (spaces and all).
    std::string localizedName;
    Frame frame;

    friend bool operator==(const Display&, const Display&) = default;
};

// The connected displays. Read on the main thread.
class Displays {
public:
    virtual ~Displays() = default;
    // In the system's order; empty when no display is connected.
    virtual std::vector<Display> screens() const = 0;
    // Sent on the main thread after the set of displays or one display's size or arrangement changed.
    virtual Signal<>& displaysChanged() = 0;
};

// The identity of a display everywhere in the program: "<localized name>-<width>x<height>", the frame's size in
// points, each written as the shortest decimal text that reads back to the same double and always with a
// fractional part ("800.0", "640.5"). Position, scale and serial number play no part: a display that changes
// its size in points gets a new key, and two displays of the same name and size share one.
std::string screenID(const Display& display);
// The size part of the key: shortest round-trip text of a double with at least one fractional digit.
std::string screenKeyNumber(double value);

}  // namespace nookery
