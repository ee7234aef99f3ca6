#include "platform/linux/LinuxProcessPort.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nookery {

namespace {

constexpr size_t kCollectedOutputLimit = 4u << 20;

// argv[0] is the executable's path, as a process started from a path sees it.
struct ArgumentVector {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    ArgumentVector(const std::string& executable, const std::vector<std::string>& arguments) {
        storage.reserve(arguments.size() + 1);
        storage.push_back(executable);
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        pointers.reserve(storage.size() + 1);
        for (auto& a : storage) pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
};

ProcessOutcome waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ProcessOutcome(-1);
    }
    if (WIFEXITED(status)) return ProcessOutcome(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return ProcessOutcome(128 + WTERMSIG(status));
    return ProcessOutcome(-1);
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

}  // namespace

ProcessOutcome LinuxProcessPort::run(const std::string& executable, const std::vector<std::string>& arguments) {
    if (auto outcome = router_.route(executable, arguments)) return *outcome;

    ArgumentVector argv(executable, arguments);
    pid_t pid = 0;
    // posix_spawn (not posix_spawnp): the executable is a path and no search along PATH takes place.
    int rc = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.pointers.data(), environ);
    if (rc != 0) return ProcessOutcome(spawnError(rc, executable));
    return waitForExit(pid);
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
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return ProcessOutput{ProcessOutcome(spawnError(rc, executable)), {}, {}};

    // Only the child keeps the writing ends, so the streams end when it does.
    out.closeWrite();
    err.closeWrite();
    std::string standardOutput, standardError;
    drain(out, err, standardOutput, standardError);
    return ProcessOutput{waitForExit(pid), std::move(standardOutput), std::move(standardError)};
}

}  // namespace nookery
