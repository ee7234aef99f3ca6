#include "platform/qt/PanelWindows.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace nookery::panelwindows {

namespace {

bool setInEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Whether the X display of $DISPLAY accepts a connection (under sway it starts Xwayland on the first one).
bool xDisplayAnswers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = connection && !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return answers;
}

Kind kindOfRunningPlatform() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen->name().startsWith(QLatin1String("XWAYLAND"))) return Kind::unmanagedXwayland;
        return Kind::managedX11;
    }
    if (platform.startsWith(QLatin1String("wayland"))) return Kind::ordinaryWayland;
    return Kind::offscreen;
}

}  // namespace

void chooseBeforeApplication() {
    // A platform asked for by name (QT_QPA_PLATFORM=wayland) is the user's choice and stays.
    if (setInEnvironment("QT_QPA_PLATFORM") || !setInEnvironment("WAYLAND_DISPLAY") || !setInEnvironment("DISPLAY"))
        return;
    if (xDisplayAnswers()) qputenv("QT_QPA_PLATFORM", "xcb");
}

Kind kind() {
    // The screens are Xwayland's from the start and stay so; the answer is kept once the application exists.
    static std::optional<Kind> known;
    if (known) return *known;
    if (!qGuiApp) return Kind::offscreen;
    known = kindOfRunningPlatform();
    return *known;
}

bool fadesByWindowOpacity() { return kind() == Kind::managedX11; }

QString description(Kind kind) {
    switch (kind) {
        case Kind::managedX11:
            return QStringLiteral("Floating panels: X11 windows that ask the window manager for every workspace and no "
                                  "taskbar entry");
        case Kind::unmanagedXwayland:
            return QStringLiteral("Floating panels: unmanaged windows through Xwayland, placed by Nookery, never "
                                  "focused and in no taskbar");
        case Kind::ordinaryWayland:
            return QStringLiteral("Floating panels: ordinary Wayland windows (no Xwayland, or QT_QPA_PLATFORM=wayland "
                                  "asked for): the compositor places them, may give them the keyboard focus and lists "
                                  "them in a taskbar");
        case Kind::offscreen: return QStringLiteral("Floating panels: offscreen windows (no window system)");
    }
    return {};
}

}  // namespace nookery::panelwindows
