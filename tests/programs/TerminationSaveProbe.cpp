// Builds the context manager on the host of a real session (makeLinuxHost) and the application's executor, and
// runs until a signal ends it. Its log goes
// to standard error. What it does once the data is loaded depends on its one argument:
//   (none)          changes the loaded first context without asking for a save and prints "ready": only the
//                   save made when the session ends can put the change into the data file, which is what the
//                   test that starts this program looks for;
//   --stop-in-save  changes the first context and saves at once; the save stops once its temporary file holds
//                   the whole new content and is flushed, before the rename, prints "writing <temporary file>"
//                   and waits there to be killed, which is how a save cut short by a crash is made on purpose;
//   --load-only     changes nothing and prints "ready".

#include "engine/ContextManager.h"
#include "foundation/FileSystem.h"
#include "foundation/Logger.h"
#include "foundation/Paths.h"
#include "platform/Host.h"
#include "platform/linux/LinuxHost.h"
#include "platform/qt/QtExecutor.h"

#include <QCoreApplication>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

namespace {

std::atomic<bool> gStopInSave{false};

}  // namespace

// The atomic writer flushes its temporary file with fsync just before renaming it. This definition takes the
// place of the C library's for the whole program; with --stop-in-save it holds the writer of the data file's
// temporary file there for good.
extern "C" int fsync(int fd) {
    if (gStopInSave.load()) {
        char target[PATH_MAX];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0) {
            const std::filesystem::path file(std::string(target, static_cast<size_t>(n)));
            const auto folder = nookery::paths::applicationSupport();
            std::error_code ec;
            if (folder && nookery::fs::isAtomicWriteTemporaryName(file.filename().string()) &&
                file.parent_path() == std::filesystem::weakly_canonical(*folder, ec)) {
                const std::string line = "writing " + file.string() + "\n";
                (void)!::write(STDOUT_FILENO, line.data(), line.size());
                for (;;) ::pause();
            }
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int main(int argc, char** argv) {
    using namespace nookery;
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!mode.empty() && mode != "--stop-in-save" && mode != "--load-only") {
        std::cerr << "usage: " << argv[0] << " [--stop-in-save | --load-only]\n";
        return 2;
    }
    gStopInSave = mode == "--stop-in-save";
    LogStore::shared().setEchoToStandardError(true);

    auto executor = std::make_shared<QtExecutor>();
    // The host of a real session: a terminating signal sends willTerminate on the main queue, then ends the
    // process.
    auto host = makeLinuxHost(executor);
    auto manager = ContextManager::create(*host);

    Subscription ready = manager->isLoaded.subscribeOn(executor->main(), [&manager, &mode](const bool& loaded) {
        if (!loaded) return;
        if (mode != "--load-only" && !manager->contexts->empty()) {
            ContextProfile first = manager->contexts->front();
            first.name = "Saved at termination";
            manager->updateContext(first, first.id);
            if (mode == "--stop-in-save") manager->performSave(false);
        }
        if (mode != "--stop-in-save") std::cout << "ready" << std::endl;
    });
    return app.exec();
}
