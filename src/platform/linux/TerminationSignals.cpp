#include "platform/linux/TerminationSignals.h"

#include "platform/ApplicationEvents.h"
#include "foundation/Executor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace nookery {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStop = 0;

std::atomic<int> gWriteFD{-1};
struct sigaction gPrevious[3];

extern "C" void forwardSignal(int signalNumber) {
    const int saved = errno;
    const int fd = gWriteFD.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(RunLoop& main, Handler onSignal) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create the signal pipe");
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    readFD_ = fds[0];
    int expected = -1;
    if (!gWriteFD.compare_exchange_strong(expected, fds[1])) {
        close(fds[0]);
        close(fds[1]);
        throw std::logic_error("termination signals are already installed");
    }
    watcher_ = std::thread([this, &main, onSignal = std::move(onSignal)] { watch(main, onSignal); });

    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

TerminationSignals::~TerminationSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    const int writeFD = gWriteFD.load();
    [[maybe_unused]] ssize_t n = write(writeFD, &kStop, 1);
    if (watcher_.joinable()) watcher_.join();
    gWriteFD.store(-1);
    close(writeFD);
    close(readFD_);
}

void TerminationSignals::watch(RunLoop& main, Handler onSignal) {
    bool delivered = false;
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(readFD_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kStop) return;
        if (delivered) continue;
        delivered = true;
        const int signalNumber = byte;
        main.post([onSignal, signalNumber] { onSignal(signalNumber); });
    }
}

TerminationSignals::Handler TerminationSignals::sendWillTerminateThenExit(ApplicationEvents& events) {
    return [&events](int signalNumber) {
        events.terminatingSignal = signalNumber;
        events.willTerminate.send();
        std::fflush(nullptr);
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    };
}

}  // namespace nookery
