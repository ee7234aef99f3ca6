// Ends a running program that holds the context manager with a signal and checks that the data file was
// written before the process ended.

#include "model/AppData.h"
#include "foundation/Paths.h"
#include "support/SimulatedHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

extern char** environ;

namespace nookery::test {
namespace {

#ifdef NOOKERY_TERMINATION_PROBE

// Reads the child's output until `until` is seen or the output ends; gives up after `timeoutMs`.
bool readUntil(int fd, std::string& output, const std::string& until, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (until.empty() || output.find(until) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return until.empty();
        if (n < 0) return false;
        output.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

class TerminationSave : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSave, ASessionEndingSignalWritesTheDataFileBeforeTheProcessEnds) {
    const int signalNumber = GetParam();
    SimulatedHost sim;
    SimulatedHost::write(sim.dataFile(),
                         R"({"contexts":[{"id":"AAAAAAAA-1111-1111-1111-111111111111","name":"Before","icon":"person"}],)"
                         R"("activeContextID":"AAAAAAAA-1111-1111-1111-111111111111"})");

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* const argv[] = {const_cast<char*>(NOOKERY_TERMINATION_PROBE), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, NOOKERY_TERMINATION_PROBE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(spawned, 0);

    std::string output;
    const bool ready = readUntil(out[0], output, "ready\n", 30000);
    if (!ready) kill(pid, SIGKILL);
    else kill(pid, signalNumber);
    // The output ends when the process does.
    const bool ended = readUntil(out[0], output, "", 30000);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);

    ASSERT_TRUE(ready) << "the program never said ready: " << output;
    ASSERT_TRUE(ended) << "the program did not end after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
    auto text = SimulatedHost::read(sim.dataFile());
    ASSERT_TRUE(text);
    auto decoded = readAppData(*text);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->data.contexts.size(), 1u);
    EXPECT_EQ(decoded->data.contexts[0].name, "Saved at termination");
    EXPECT_TRUE(decoded->data.savedAt);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSave, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

#endif

}  // namespace
}  // namespace nookery::test
