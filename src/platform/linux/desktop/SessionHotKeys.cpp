/*
 * Picks the hot-key backend for the session in three steps: current() reads Qt and the
 * environment, hotKeySessionOf() weighs those facts, and sessionHotKeys() builds the matching
 * platform and logs it. The weighing depends on nothing but its argument. The simulated platform
 * is handed back only when neither X11 nor Wayland is chosen.
 */
#include "platform/linux/desktop/SessionHotKeys.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/PortalHotKeys.h"
#include "platform/linux/desktop/WaylandHotKeys.h"
#include "platform/linux/desktop/XcbHotKeys.h"

#include <QGuiApplication>

namespace nookery {

HotKeySessionFacts HotKeySessionFacts::current() {
    HotKeySessionFacts facts;
    facts.platformName = QGuiApplication::platformName();
    facts.x11Connection = XcbHotKeys::applicationConnection();
    // A variable that is set but empty counts as not set, here and for DISPLAY.
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    facts.waylandSessionType = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    return facts;
}

HotKeySession hotKeySessionOf(const HotKeySessionFacts& facts) {
    const bool waylandSession = facts.waylandDisplay || facts.waylandSessionType;
    if (facts.x11Connection) return waylandSession ? HotKeySession::wayland : HotKeySession::x11;
    if (facts.platformName.startsWith(QLatin1String("wayland"))) return HotKeySession::wayland;
    // Reached with no X connection and a Qt platform that is not Wayland's. On "offscreen",
    // WAYLAND_DISPLAY alone gives wayland, but with DISPLAY also set the answer is none;
    // XDG_SESSION_TYPE by itself is not enough either.
    if (facts.waylandDisplay && !facts.x11Display) return HotKeySession::wayland;
    return HotKeySession::none;
}

std::shared_ptr<HotKeyPlatform> sessionHotKeys(std::shared_ptr<HotKeyPlatform> simulated, const Logger& logger,
                                               QDBusConnection bus, const HotKeySessionFacts& facts) {
    switch (hotKeySessionOf(facts)) {
    case HotKeySession::x11:
        logger.info("Hot keys: X11 key grabs on the root windows");
        // Not null here: hotKeySessionOf() answers x11 only when there is a connection.
        return std::make_shared<XcbHotKeys>(facts.x11Connection);
    case HotKeySession::wayland:
        if (!bus.isConnected()) {
            logger.info("Hot keys: none (%{public}s)", WaylandHotKeys::kReason);
            return std::make_shared<WaylandHotKeys>();
        }
        // X grabs through XWayland would fire only while an X11 window has the focus: they are not made.
        logger.info("Hot keys: asking the desktop's GlobalShortcuts portal (a Wayland session)");
        return std::make_shared<PortalHotKeys>(bus, logger);
    case HotKeySession::none:
        break;
    }
    logger.info("Hot keys: simulated (no X11 display: Qt runs on the \"%{public}s\" platform)",
                facts.platformName.toStdString());
    return simulated;
}

}  // namespace nookery
