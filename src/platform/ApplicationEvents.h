#pragma once

#include "foundation/Published.h"

namespace nookery {

// The application object's notifications. Each is sent on the main thread by whoever observes the event
// (the screen watcher, the window system, the termination path); subscribers that want a later turn of the
// main queue use subscribeOn.
struct ApplicationEvents {
    // The display configuration changed (a display added, removed, resized or rearranged).
    Signal<> didChangeScreenParameters;
    // The application became the active one.
    Signal<> didBecomeActive;
    // The process is about to end. Handlers run synchronously and may block (the synchronous save);
    // the process ends after the last of them has returned.
    Signal<> willTerminate;
    // The signal (SIGINT for Ctrl-C, SIGTERM, SIGHUP) that ends the process, set before willTerminate is sent
    // for it, so that handlers may say on the terminal what became of the data; 0 for an ordinary quit.
    int terminatingSignal = 0;
};

}  // namespace nookery
