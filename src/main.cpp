// The program: one running instance per user, reached from the desktop's panel.
//   nookery [--simulated] [editor | log | permissions]
//   nookery switch NAME-OR-ID
//   nookery --help | --version
// A later start hands its request (come forward, or open the named window) to the running instance and ends;
// "switch" asks the running instance to switch to a saved context and says whether it will.

#include "app/AppDelegate.h"
#include "app/AppHost.h"
#include "app/AppInfo.h"
#include "app/AppTheme.h"
#include "app/InstanceRequest.h"
#include "app/SingleInstance.h"
#include "app/SwitchCommand.h"
#include "design/Font.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Logger.h"
#include "foundation/Memory.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "foundation/VisibleText.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/XdgAutostart.h"
#include "platform/qt/PanelWindows.h"
#include "platform/qt/QtExecutor.h"
#include "platform/qt/WindowsOnScreen.h"
#include "platform/sim/SimLoginItemService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// What --help prints: every command and option the program takes.
constexpr const char* kUsage =
    "Usage: nookery [--simulated] [editor | log | permissions]\n"
    "       nookery switch NAME-OR-ID\n"
    "       nookery --help | --version\n"
    "\n"
    "Keeps named desktop set-ups (contexts) and switches the machine between them. Without a command it starts\n"
    "Nookery, or brings the running instance forward; a command goes to the running instance.\n"
    "\n"
    "Commands:\n"
    "  editor              open the context editor\n"
    "  log                 open the Switching Log\n"
    "  permissions         open the Permissions window\n"
    "  switch NAME-OR-ID   ask the running instance to switch to the saved context of that name or id, and wait\n"
    "                      until the switch has finished (status 0), could not happen (status 1), or may\n"
    "                      still happen because Nookery did not answer in time (status 3)\n"
    "\n"
    "Options:\n"
    "  --simulated         run against the simulated machine kept under $XDG_DATA_HOME/nookery-host/\n"
    "  --help              print this help and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0                   done: started, handed to the running instance, or (switch) switched\n"
    "  1                   it could not be done; the reason is printed\n"
    "  2                   a mistyped command line, or no display to start on\n"
    "  3                   the running instance did not answer within 10 seconds (it may be stopped or stuck),\n"
    "                      or (switch) did not say within 120 seconds how the switch ended; the request may\n"
    "                      still go ahead when it answers\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace nookery;
    returnLargeBlocksWhenFreed();
    if (argc >= 2 && std::string_view(argv[1]) == "switch") {
        if (argc != 3) {
            std::fprintf(stderr, "usage: %s switch NAME-OR-ID\n", argv[0]);
            return 2;
        }
        QCoreApplication command(argc, argv);
        QtRunLoop clock;
        return runSwitchCommand(argv[2], QDBusConnection::sessionBus(), clock, stdout, stderr);
    }
    // The arguments are read before anything starts: help, the version and a mistyped argument need neither a
    // display nor the running instance.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            const auto& info = AppInfo::infoDictionary();
            std::printf("%s %s (%s)\n", appDisplayName().c_str(),
                        AppInfo::textOrQuestionMark(info, "CFBundleShortVersionString").c_str(),
                        AppInfo::textOrQuestionMark(info, "CFBundleVersion").c_str());
            return 0;
        }
    }
    bool simulated = false;
    std::optional<QString> action;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--simulated") {
            simulated = true;
            continue;
        }
        const QString word = QString::fromLocal8Bit(argv[i]);
        if (!arg.starts_with('-') && !action && sceneForExternalEvent(word)) {
            action = word;
            continue;
        }
        // Echoed with its control characters as escapes, so that a mistyped argument cannot act on the terminal.
        std::fprintf(stderr, "nookery: %s \u201C%s\u201D; see nookery --help\n",
                     arg.starts_with('-') ? "unknown option" : action ? "a second command" : "unknown command",
                     visibleText(arg).c_str());
        return 2;
    }

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool headlessPlatform = platform && (QByteArray(platform).startsWith("offscreen") || QByteArray(platform).startsWith("minimal"));
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !headlessPlatform) {
        std::fprintf(stderr, "nookery: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run it inside a desktop "
                             "session, or under Xvfb: xvfb-run -a dbus-run-session -- %s\n", argv[0]);
        return 2;
    }

    // In a Wayland session the program's windows go through Xwayland where it answers, so that its floating panels
    // can stay out of the focus and the taskbar.
    panelwindows::chooseBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nookery"));
    QApplication::setDesktopFileName(QStringLiteral("com.nookery.Nookery"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Whatever place a window manager gives a window, it opens inside the screen's available area.
    WindowsOnScreen windowsOnScreen;
    app.installEventFilter(&windowsOnScreen);
    LogStore::shared().setEchoToStandardError(std::getenv("NOOKERY_LOG") != nullptr);

    // One instance: the lock is taken before anything reads or writes the program's data.
    const auto lockFile = InstanceLock::defaultFile();
    if (!lockFile) {
        std::fprintf(stderr, "nookery: no usable home folder (HOME is not set to an absolute path)\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    InstanceClaim claim = [&] {
        QtRunLoop clock;
        return claimInstance(*lockFile, bus, action, 5000, clock);
    }();
    switch (claim.outcome) {
        case InstanceClaim::Outcome::handedOver:
            return 0;
        case InstanceClaim::Outcome::unanswered:
            std::fprintf(stderr, "nookery: %s\n", claim.message.c_str());
            return kUnansweredStatus;
        case InstanceClaim::Outcome::refused:
            std::fprintf(stderr, "nookery: %s\n", claim.message.c_str());
            return 1;
        case InstanceClaim::Outcome::run:
            if (!claim.message.empty()) {
                std::fprintf(stderr, "nookery: %s\n", claim.message.c_str());
                Logger("AppDelegate").error("%{public}s", claim.message);
            }
            break;
    }

    Logger("FloatingPanel").info("%{public}s", panelwindows::description(panelwindows::kind()).toStdString());
    applyDarkTheme(app);
    Font::registerFonts();

    auto host = makeAppHost(simulated);
    if (!host) {
        std::fprintf(stderr, "nookery: no usable home folder for the program's data\n");
        return 1;
    }
    // Its lock file removed or replaced while it runs (by hand, or by a cleaner of old files), the instance holds
    // the lock at the path again on its next check, so that a later start finds it taken.
    const TimerHandle lockKeeper = claim.lock->keepOn(host->executor->main(), 2.0, [](const std::string& text) {
        std::fprintf(stderr, "nookery: %s\n", text.c_str());
        Logger("AppDelegate").error("%{public}s", text);
    });
    // The host of a real session ends the program the orderly way on a terminating signal; the simulated one
    // leaves that to the program.
    std::optional<TerminationSignals> sessionEnd;
    if (simulated)
        sessionEnd.emplace(host->executor->main(),
                           TerminationSignals::sendWillTerminateThenExit(*host->applicationEvents));

    std::shared_ptr<LoginItemService> loginItems;
    if (simulated) loginItems = std::make_shared<SimLoginItemService>(*paths::hostRoot());
    else loginItems = XdgAutostart::fromEnvironment(host->fileViewer);

    AppDelegate delegate(*host, loginItems, UserDefaults::standard(), bus);
    if (ApplicationService* service = claim.service.get()) {
        serveSwitchRequests(*service, *host, delegate.contextManager());
        QObject::connect(service, &ApplicationService::activated, &app, [&delegate] { delegate.comeForward(); });
        QObject::connect(service, &ApplicationService::sceneRequested, &app,
                         [&delegate](const QString& scene) { delegate.openScene(scene); });
    }

    delegate.applicationDidFinishLaunching();
    if (action) {
        if (auto scene = sceneForExternalEvent(*action)) delegate.openScene(*scene);
    }
    return app.exec();
}
