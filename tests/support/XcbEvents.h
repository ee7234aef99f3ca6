#pragma once

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace nookery::test {

struct XcbEventFree {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using XcbEvent = std::unique_ptr<xcb_generic_event_t, XcbEventFree>;

// The next event `connection` receives, waiting for it as the server sends it; none when the connection has failed
// or `deadline` passes first.
inline XcbEvent nextXcbEvent(xcb_connection_t* connection, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection)) return XcbEvent(event);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection)) return nullptr;
        pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()));
    }
}

}  // namespace nookery::test
