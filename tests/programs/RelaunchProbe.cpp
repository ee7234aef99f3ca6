// A stand-in for the program in the relaunch test. Started with "start" and more arguments, it asks for its own
// relaunch with those other arguments through the real process port, lingers three seconds as the program may
// while it saves at quit (longer than the relaunch waits after the end, so a relaunch that did not wait for the end
// starts the new instance before the old one's end, however slow the machine), notes when it ends and exits.
// Started otherwise (as the relaunch starts it), it notes when and from where it started, then its arguments, one
// a line.
// Notes go to the folder named by NOOKERY_RELAUNCH_PROBE_DIR, each time in nanoseconds of the monotonic clock; each
// note appears whole (it is written aside and renamed).
#include "platform/Relaunch.h"
#include "platform/linux/LinuxProcessPort.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

long long monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void note(const std::string& name, const std::string& text) {
    const char* dir = std::getenv("NOOKERY_RELAUNCH_PROBE_DIR");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name;
    std::ofstream(path + ".part") << text;
    std::rename((path + ".part").c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nookery;
    const auto self = relaunch::currentExecutable();
    if (argc > 1 && std::string(argv[1]) == "start") {
        LinuxProcessPort port;
        if (!self) return 2;
        auto arguments = relaunch::currentArguments();
        if (arguments.empty() || arguments.front() != "start") return 4;
        arguments.erase(arguments.begin());
        if (auto started = relaunch::startChild(port, *self, relaunch::currentProcessID(), arguments); !started) {
            note("failed", started.error().message);
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        note("ended", std::to_string(monotonicNanoseconds()));
        return 0;
    }
    std::string text = std::to_string(monotonicNanoseconds()) + "\n" + (self ? self->string() : std::string());
    for (int i = 1; i < argc; ++i) text += std::string("\n") + argv[i];
    note("relaunched", text);
    return 0;
}
