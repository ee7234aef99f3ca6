#include "platform/qt/QtLinuxHost.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/SessionDesktopPictures.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/LinuxSystemSettings.h"
#include "platform/linux/desktop/DBusFileViewer.h"
#include "platform/linux/desktop/NetworkManagerWiFi.h"
#include "platform/linux/desktop/SessionDock.h"
#include "platform/linux/desktop/SessionHotKeys.h"
#include "platform/linux/desktop/SystemEventWatchers.h"
#include "platform/linux/desktop/SessionNotifications.h"
#include "platform/linux/desktop/XcbSessionWindows.h"
#include "platform/qt/QtDisplays.h"

#include <QProcess>
#include <QStringList>

#include <string>
#include <vector>

namespace nookery {

namespace {

// The host with what keeps its Qt backends alive (bus watchers, event filters) for as long as the host lives.
struct QtLinuxHostAssembly final : Host {
    std::shared_ptr<Host> linuxHost;
    std::vector<std::shared_ptr<void>> backends;
};

// The windows the workspace asks to close: X11's, on an X11 session or, on a Wayland session, those XWayland
// shows. A Wayland window has no close request another program may send: an app that shows only such windows is
// left open, and the switch says so.
std::shared_ptr<SessionWindows> sessionWindows(const Logger& logger) {
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (auto windows = XcbSessionWindows::connect()) {
            logger.info(wayland ? "Applications: desktop entries; quitting asks each XWayland window to close (apps "
                                  "with only Wayland windows are left open)"
                                : "Applications: desktop entries; quitting asks each window to close (X11)");
            return windows;
        }
    }
    logger.info("Applications: desktop entries; nothing can be asked to quit (no X11 display)");
    return std::make_shared<NoSessionWindows>();
}

}  // namespace

std::shared_ptr<Host> makeQtLinuxHost(std::shared_ptr<Executor> mainExecutor) {
    Logger logger("LinuxHost");
    auto linuxHost = makeLinuxHost(mainExecutor, std::make_shared<QtDisplays>(), sessionWindows(logger));
    auto host = std::make_shared<QtLinuxHostAssembly>();
    static_cast<Host&>(*host) = *linuxHost;
    host->linuxHost = linuxHost;
    // Each service below is the session's own where the session has it; otherwise the desktop pictures and the
    // Dock are unavailable with the reason (nothing claims to have set them), and the other services simulated. The
    // log says which was chosen, so a report from a user's machine tells what acted on it.
    host->hotKeys = sessionHotKeys(host->hotKeys, logger, QDBusConnection::sessionBus());
    // Wake, clock and time-zone changes, which make the time rules compute their schedule again.
    for (auto& watcher : watchSystemEvents(host->systemEvents, QDBusConnection::systemBus(), logger))
        host->backends.push_back(std::move(watcher));
    // Wi-Fi: NetworkManager's wireless device and networks.
    installNetworkManagerWiFi(*host, QDBusConnection::systemBus(), logger);
    useSessionNotifications(*host, QDBusConnection::sessionBus(), logger);
    useSessionDesktopPictures(*host, QDBusConnection::sessionBus(), logger);
    useSessionDock(*host, logger);
    // Folders are shown by the session's file manager over the bus, whose answer is checked, else opened with the
    // desktop's default handler; the settings the program sends the user to are started from here.
    host->fileViewer = std::make_shared<DBusFileViewer>(QDBusConnection::sessionBus());
    host->systemSettings = std::make_shared<LinuxSystemSettings>(
        host->fileViewer, [](const std::string& executable, const std::vector<std::string>& arguments) {
            QStringList list;
            for (const auto& argument : arguments) list << QString::fromStdString(argument);
            return QProcess::startDetached(QString::fromStdString(executable), list);
        });
    return host;
}

}  // namespace nookery
