#pragma once

#include <functional>
#include <thread>

namespace nookery {

class RunLoop;
struct ApplicationEvents;

// Turns the signals that end a session (SIGTERM, SIGINT, SIGHUP) into an orderly end: the signal handler
// only writes the signal number into a pipe; a watcher thread reads it and posts `onSignal` to the main
// queue, where the will-terminate handlers (the synchronous save) can run safely. Only the first signal is
// acted on. One instance at a time; the destructor puts the previous handlers back.
class TerminationSignals {
public:
    using Handler = std::function<void(int signalNumber)>;

    TerminationSignals(RunLoop& main, Handler onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The usual handler: sends `willTerminate` on the calling (main) thread, then ends the process by the
    // same signal with its default action, so the parent sees how the process ended.
    static Handler sendWillTerminateThenExit(ApplicationEvents& events);

private:
    void watch(RunLoop& main, Handler onSignal);

    int readFD_ = -1;
    std::thread watcher_;
};

}  // namespace nookery
