#include "platform/linux/LinuxProcessPort.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace nookery {

ProcessOutcome LinuxProcessPort::run(const std::string& executable, const std::vector<std::string>& arguments) {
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

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ProcessOutcome(-1);
    }
    if (WIFEXITED(status)) return ProcessOutcome(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return ProcessOutcome(128 + WTERMSIG(status));
    return ProcessOutcome(-1);
}

}  // namespace nookery
