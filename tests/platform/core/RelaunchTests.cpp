#include "platform/Relaunch.h"
#include "platform/sim/SimProcessPort.h"

#include "support/HangLimit.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace nookery {
namespace {

TEST(RelaunchCommandTest, TheScriptIsFixedAndTheProcessPathAndArgumentsFollowAsArgumentsOfTheirOwn) {
    const std::string path = "/t/a b'c\"$(touch P);d";
    const auto a = relaunch::command(path, 7, {"--simulated", "$(touch Q)"});
    const auto b = relaunch::command("/other", 99, {});
    EXPECT_EQ(a.executable, "/usr/bin/setsid");
    ASSERT_EQ(a.arguments.size(), b.arguments.size() + 2);
    // Everything before the process is the same whatever the path, the process and the arguments.
    for (size_t i = 0; i + 2 < b.arguments.size(); ++i) EXPECT_EQ(a.arguments[i], b.arguments[i]) << i;
    const std::vector<std::string> tail(a.arguments.end() - 4, a.arguments.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"7", path, "--simulated", "$(touch Q)"}));
}

TEST(RelaunchCommandTest, AHelperThatCannotStartIsAnError) {
    SimProcessPort port;
    auto started = relaunch::startChild(port, "/opt/app", 1, {});
    ASSERT_FALSE(started.ok());
    EXPECT_FALSE(started.error().message.empty());
    port.router().add([](const std::string&, const std::vector<std::string>&) { return ProcessOutcome(1); });
    EXPECT_FALSE(relaunch::startChild(port, "/opt/app", 1, {}).ok());  // it started but failed at once
}

std::optional<std::string> readNote(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The real thing: a probe program at a path a shell would mangle asks for its own relaunch and quits slowly; the
// fresh instance must start from exactly that path with the same arguments, only after the old one has ended, and
// two seconds later (the probe lingers longer than that, so a relaunch that does not wait for its end is caught
// however slow the machine).
TEST(RelaunchProcessTest, AProbeAtAPathWithSpacesAndQuotesIsStartedAgainWithItsArgumentsAfterItHasEnded) {
    test::TempHome home;
    const auto work = home.root() / "work";
    const auto folder = work / "a b'c\"$(touch P);d";
    const auto notes = home.root() / "notes";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(notes);
    const auto probe = folder / "probe 'one\"";
    std::filesystem::copy_file(NOOKERY_RELAUNCH_PROBE, probe);
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(91);
        setenv("NOOKERY_RELAUNCH_PROBE_DIR", notes.c_str(), 1);
        execl(probe.c_str(), probe.c_str(), "start", "--simulated", "a b'c $(touch Q)", static_cast<char*>(nullptr));
        _exit(92);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << readNote(notes / "failed").value_or("");

    // The fresh instance comes about two seconds after the old one ended; its note appears whole.
    ASSERT_TRUE(test::pollUntil([&] { return std::filesystem::exists(notes / "relaunched"); }))
        << "the probe was not started again";

    const auto ended = readNote(notes / "ended");
    const auto relaunched = readNote(notes / "relaunched");
    ASSERT_TRUE(ended.has_value());
    ASSERT_TRUE(relaunched.has_value()) << "the probe was not started again";
    std::istringstream lines(*relaunched);
    long long startedAt = 0;
    std::string from;
    lines >> startedAt;
    lines.ignore();
    std::getline(lines, from);
    EXPECT_EQ(from, probe.string());
    std::vector<std::string> arguments;
    for (std::string line; std::getline(lines, line);) arguments.push_back(line);
    EXPECT_EQ(arguments, (std::vector<std::string>{"--simulated", "a b'c $(touch Q)"}));
    const double gap = (startedAt - std::stoll(*ended)) / 1e9;
    EXPECT_GE(gap, 2.0) << "started before the old instance had ended and two seconds had passed";
    // Started once the old instance had ended, not when the wait for it ran out.
    EXPECT_LT(gap, relaunch::kRelaunchDelaySeconds + relaunch::kRelaunchWaitLimitSeconds);
    // Nothing in the path was ever run.
    EXPECT_FALSE(std::filesystem::exists(work / "P"));
    EXPECT_FALSE(std::filesystem::exists(home.root() / "P"));
    EXPECT_FALSE(std::filesystem::exists(work / "Q"));
}

}  // namespace
}  // namespace nookery
