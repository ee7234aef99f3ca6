#include "platform/linux/desktop/SessionHotKeys.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/WaylandHotKeys.h"
#include "platform/linux/desktop/XcbHotKeys.h"

#include <QGuiApplication>

namespace nookery {

HotKeySessionFacts HotKeySessionFacts::current() {
    HotKeySessionFacts facts;
    facts.platformName = QGuiApplication::platformName();
    facts.x11Connection = XcbHotKeys::applicationConnection();
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    return facts;
}

HotKeySession hotKeySessionOf(const HotKeySessionFacts& facts) {
    if (facts.x11Connection) return HotKeySession::x11;
    if (facts.platformName.startsWith(QLatin1String("wayland"))) return HotKeySession::wayland;
    if (facts.waylandDisplay && !facts.x11Display) return HotKeySession::wayland;
    return HotKeySession::none;
}

std::shared_ptr<HotKeyPlatform> sessionHotKeys(std::shared_ptr<HotKeyPlatform> simulated, const Logger& logger,
                                               const HotKeySessionFacts& facts) {
    switch (hotKeySessionOf(facts)) {
    case HotKeySession::x11:
        if (facts.waylandDisplay)
            logger.info("Hot keys: X11 key grabs through XWayland (presses arrive only while an X11 window has "
                        "the focus)");
        else
            logger.info("Hot keys: X11 key grabs on the root windows");
        return std::make_shared<XcbHotKeys>(facts.x11Connection);
    case HotKeySession::wayland:
        logger.info("Hot keys: none (%{public}s)", WaylandHotKeys::kReason);
        return std::make_shared<WaylandHotKeys>();
    case HotKeySession::none:
        break;
    }
    logger.info("Hot keys: simulated (no X11 display: Qt runs on the \"%{public}s\" platform)",
                facts.platformName.toStdString());
    return simulated;
}

}  // namespace nookery
