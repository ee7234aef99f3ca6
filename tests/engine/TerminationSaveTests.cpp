// Starts a program that holds the context manager, ends it with a signal, and looks at what it left on disk:
// the data file written before the process ended, and nothing left over after a save cut short by a kill.

#include "model/AppData.h"
#include "foundation/FileSystem.h"
#include "foundation/Paths.h"
#include "support/SimulatedHost.h"
#include "support/HangLimit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace nookery::test {
namespace {

#ifdef NOOKERY_TERMINATION_PROBE

namespace stdfs = std::filesystem;

// One run of the probe program, its standard output and error read through pipes.
class ProbeRun {
public:
    explicit ProbeRun(const char* mode = nullptr) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        char* const argv[] = {const_cast<char*>(NOOKERY_TERMINATION_PROBE), const_cast<char*>(mode), nullptr};
        if (posix_spawn(&pid_, NOOKERY_TERMINATION_PROBE, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~ProbeRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads the output until it holds `until` (or, for an empty `until`, until it ends); false after `timeoutMs`,
    // which only bounds a hang.
    // The standard error is read meanwhile, so a full pipe never holds the program up.
    bool readUntil(const std::string& until, int timeoutMs = test::kHangLimitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (until.empty() ? outOpen_ : output.find(until) == std::string::npos) {
            if (!outOpen_) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // A pipe at its end is left out of the poll (a negative descriptor), so it does not wake it again.
            pollfd fds[2] = {{out_, POLLIN, 0}, {errOpen_ ? err_ : -1, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
            if (fds[1].revents != 0) errOpen_ = drain(err_, errors);
            if (fds[0].revents != 0) outOpen_ = drain(out_, output);
        }
        return true;
    }
    // Sends the signal and waits for the process to end; its wait status.
    int endWith(int signalNumber) {
        kill(pid_, signalNumber);
        if (signalNumber != SIGKILL && !readUntil("")) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // What it wrote last on its standard error may still be in the pipe.
        while (errOpen_) errOpen_ = drain(err_, errors);
        return status;
    }

    std::string output;
    std::string errors;

private:
    // Appends what can be read now; false once the pipe is at its end.
    static bool drain(int fd, std::string& into) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool outOpen_ = true;
    bool errOpen_ = true;
};

class TerminationSave : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSave, ASessionEndingSignalWritesTheDataFileBeforeTheProcessEnds) {
    const int signalNumber = GetParam();
    SimulatedHost sim;
    SimulatedHost::write(sim.dataFile(),
                         R"({"contexts":[{"id":"AAAAAAAA-1111-1111-1111-111111111111","name":"Before","icon":"person"}],)"
                         R"("activeContextID":"AAAAAAAA-1111-1111-1111-111111111111"})");

    ProbeRun probe;
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(probe.readUntil("ready\n")) << "the program never said ready: " << probe.output << probe.errors;
    const int status = probe.endWith(signalNumber);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
    // Whoever ended it from a terminal reads that the data was kept.
    EXPECT_NE(probe.errors.find("nookery: the data was saved in " + sim.dataFile().string() + "\n"), std::string::npos)
        << probe.errors;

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

// A data file of a few megabytes: a save of it takes long enough to be caught in the middle by a crash.
std::string largeDataFile() {
    AppData data;
    for (int i = 0; i < 300; ++i) {
        ContextProfile context = ContextProfile::make("Context " + std::to_string(i), "person");
        for (int j = 0; j < 200; ++j)
            context.desktopFileRules.fileNames.push_back("Quarterly report, draft " + std::to_string(j) + ".pages");
        data.contexts.push_back(std::move(context));
    }
    data.activeContextID = data.contexts.front().id;
    return encodeAppData(data);
}

TEST(TerminationSaveKilled, TheNextStartRemovesWhatASaveKilledMidWriteLeftAndKeepsTheOldDataFile) {
    SimulatedHost sim;
    const std::string before = largeDataFile();
    ASSERT_GT(before.size(), size_t{2} << 20);
    SimulatedHost::write(sim.dataFile(), before);

    // The save stops after writing its temporary file whole, before the rename, and is killed there.
    stdfs::path temporary;
    size_t temporarySize = 0;
    {
        ProbeRun writer("--stop-in-save");
        ASSERT_TRUE(writer.started());
        ASSERT_TRUE(writer.readUntil("\n")) << writer.output << writer.errors;
        ASSERT_EQ(writer.output.rfind("writing ", 0), 0u) << writer.output;
        const stdfs::path reported = writer.output.substr(8, writer.output.size() - 9);
        ASSERT_EQ(reported.parent_path(), stdfs::canonical(sim.applicationSupport()));
        temporary = sim.applicationSupport() / reported.filename();
        auto inFlight = SimulatedHost::read(temporary);
        ASSERT_TRUE(inFlight) << "no temporary file at " << temporary;
        temporarySize = inFlight->size();
        auto decoded = readAppData(*inFlight);
        ASSERT_TRUE(decoded) << "the temporary file holds the whole new content";
        EXPECT_EQ(decoded->data.contexts.front().name, "Saved at termination");
        const int status = writer.endWith(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), before) << "the data file is the old content";
    EXPECT_EQ(fs::listDirectory(sim.applicationSupport()).value(),
              (std::vector<std::string>{temporary.filename().string(), "NookeryData.json"}));

    // The next start, once loaded and before any save: exactly the data file, as it was, and a log line.
    ProbeRun next("--load-only");
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(next.readUntil("ready\n")) << next.output << next.errors;
    EXPECT_EQ(fs::listDirectory(sim.applicationSupport()).value(), std::vector<std::string>{"NookeryData.json"});
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), before);
    EXPECT_NE(next.errors.find("Removed " + temporary.string() + " (" + std::to_string(temporarySize) + " bytes)"),
              std::string::npos)
        << next.errors;
    next.endWith(SIGTERM);
    EXPECT_EQ(fs::listDirectory(sim.applicationSupport()).value(), std::vector<std::string>{"NookeryData.json"});
}

#endif

}  // namespace
}  // namespace nookery::test
