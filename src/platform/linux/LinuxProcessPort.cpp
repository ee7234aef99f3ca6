#include "platform/linux/LinuxProcessPort.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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


constexpr size_t kCollectedOutputLimit = 4u << 20;

// argv[0] is the executable's path, as a process started from a path sees it.
struct ArgumentVector {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    ArgumentVector(const std::string& executable, const std::vector<std::string>& arguments)
        : ArgumentVector([&] {
              std::vector<std::string> strings;
              strings.reserve(arguments.size() + 1);
              strings.push_back(executable);
              strings.insert(strings.end(), arguments.begin(), arguments.end());
              return strings;
          }()) {}
    explicit ArgumentVector(std::vector<std::string> strings) : storage(std::move(strings)) {
        pointers.reserve(storage.size() + 1);
        for (auto& a : storage) pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
    // The pointers point into this object's own strings: a copy would point into another's.
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;
};

// The caller's environment with a UTF-8 locale for every category. What a command prints is read as UTF-8, and a
// session without a UTF-8 locale (no LANG at all, or "C") has GLib's tools print "?" for every character beyond
// ASCII: a picture's path with an "ü" would read back as another path. C.UTF-8 is built into the C library.
ArgumentVector utf8Environment() {
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "LC_ALL=", 7) != 0) variables.emplace_back(*entry);
    variables.emplace_back("LC_ALL=C.UTF-8");
    return ArgumentVector(std::move(variables));
}


// A pipe whose ends are closed on exec, so that no other command started meanwhile inherits them.
struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        closeWrite();
    }
};

// Reads both streams to their ends, keeping what fits under the limit.
void drain(Pipe& out, Pipe& err, std::string& outText, std::string& errText) {
    std::array<pollfd, 2> fds{pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
    std::array<std::string*, 2> texts{&outText, &errText};
    char buffer[8192];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fds[i].fd = -1;  // end of the stream (or an error, which ends it as well)
                continue;
            }
            const size_t room = kCollectedOutputLimit - std::min(kCollectedOutputLimit, texts[i]->size());
            texts[i]->append(buffer, std::min(room, static_cast<size_t>(n)));
        }
    }
}

// Waits for the child as `run` does: as long as it runs, or until the time-out, when it is ended and reaped.
ProcessOutcome awaitChild(pid_t pid, const std::string& executable, std::optional<double> timeoutSeconds) {
    // A time-out that is not a number waits as long as the command runs; a negative one ends it at once.
    if (!timeoutSeconds || std::isnan(*timeoutSeconds)) return reap(pid);
    const double limit = std::clamp(*timeoutSeconds, 0.0, 1e9);
    if (waitForExit(pid, after(limit))) return reap(pid);

    kill(pid, SIGTERM);
    if (!waitForExit(pid, after(LinuxProcessPort::kTerminationGraceSeconds))) kill(pid, SIGKILL);
    return timeoutError(executable, limit, reap(pid));
}

}  // namespace

ProcessOutcome LinuxProcessPort::run(const std::string& executable, const std::vector<std::string>& arguments,
                                     std::optional<double> timeoutSeconds) {
    if (auto outcome = router_.route(executable, arguments)) return *outcome;

    ArgumentVector argv(executable, arguments);
    pid_t pid = 0;
    // posix_spawn (not posix_spawnp): the executable is a path and no search along PATH takes place.
    int rc = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.pointers.data(), environ);
    if (rc != 0) return ProcessOutcome(spawnError(rc, executable));
    return awaitChild(pid, executable, timeoutSeconds);
}

ProcessOutput LinuxProcessPort::runCollectingOutput(const std::string& executable,
                                                    const std::vector<std::string>& arguments) {
    if (auto outcome = router_.route(executable, arguments)) return ProcessOutput{*outcome, {}, {}};

    Pipe out, err;
    if (!out.open() || !err.open()) return ProcessOutput{ProcessOutcome(spawnError(errno, executable)), {}, {}};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    ArgumentVector argv(executable, arguments);
    const ArgumentVector environment = utf8Environment();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.pointers.data(),
                               environment.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return ProcessOutput{ProcessOutcome(spawnError(rc, executable)), {}, {}};

    // Only the child keeps the writing ends, so the streams end when it does.
    out.closeWrite();
    err.closeWrite();
    std::string standardOutput, standardError;
    drain(out, err, standardOutput, standardError);
    return ProcessOutput{reap(pid), std::move(standardOutput), std::move(standardError)};
}

}  // namespace nookery
