#include "platform/linux/LinuxProcessPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nookery {

namespace {

using SteadyClock = std::chrono::steady_clock;

int statusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reaps the child, however long that takes; its status code, or -1 when it cannot be waited for.
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return statusCode(status);
}

// Waits until the child has exited (true: it can be reaped at once) or `deadline` has passed (false). A pidfd
// tells of the exit without polling; where the kernel has none, the child is polled every few milliseconds.
bool waitForExit(pid_t pid, SteadyClock::time_point deadline) {
#ifdef SYS_pidfd_open
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        bool exited = false;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            pollfd watched{pidfd, POLLIN, 0};
            const int ready = poll(&watched, 1, static_cast<int>(std::clamp<long long>(left, 0, 60'000)));
            if (ready > 0) {
                exited = true;
                break;
            }
            if (ready < 0 && errno != EINTR) break;  // cannot watch: treated as a time-out, which still reaps
            if (ready == 0 && left <= 0) break;
        }
        close(pidfd);
        return exited;
    }
#endif
    for (;;) {
        // WNOWAIT: the child stays a zombie until `reap` collects its status.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (SteadyClock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SteadyClock::time_point after(double seconds) {
    const auto span = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    return SteadyClock::now() + span;
}

}  // namespace

ProcessOutcome LinuxProcessPort::run(const std::string& executable, const std::vector<std::string>& arguments,
                                     std::optional<double> timeoutSeconds) {
    if (auto outcome = router_.route(executable, arguments)) return *outcome;

    // argv[0] is the executable's path, as a process started from a path sees it.
    std::vector<std::string> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    argvStorage.push_back(executable);
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argvStorage.size() + 1);
    for (auto& a : argvStorage) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn (not posix_spawnp): the executable is a path and no search along PATH takes place.
    int rc = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return ProcessOutcome(spawnError(rc, executable));

    // A time-out that is not a number waits as long as the command runs; a negative one ends it at once.
    if (!timeoutSeconds || std::isnan(*timeoutSeconds)) return reap(pid);
    const double limit = std::clamp(*timeoutSeconds, 0.0, 1e9);
    if (waitForExit(pid, after(limit))) return reap(pid);

    kill(pid, SIGTERM);
    if (!waitForExit(pid, after(kTerminationGraceSeconds))) kill(pid, SIGKILL);
    return timeoutError(executable, limit, reap(pid));
}

}  // namespace nookery
