// The desktop pictures and the Dock of a session whose desktop this program has no way to reach: unavailable with
// the reason, naming the desktop found, never the simulated ones.

#include "platform/linux/desktop/FoundDesktop.h"
#include "platform/linux/desktop/SessionDesktopPictures.h"
#include "platform/linux/desktop/SessionDock.h"

#include "foundation/Logger.h"
#include "platform/DesktopPictures.h"
#include "platform/PreferencesDomain.h"
#include "support/ScopedVariable.h"
#include "support/SimulatedHost.h"
#include "support/HangLimit.h"
#include "support/XvfbDesktop.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nookery::test {
namespace {

// The session's variables for one case: every one the choice reads, set or unset.
struct SessionServicesEnvironment {
    // A null value leaves a variable unset. XDG_SESSION_TYPE has no parameter and is unset in
    // every case, so the session has to be recognised from the other variables, whatever desktop
    // the tests themselves run on.
    ScopedVariable runtime, current, wayland, sessionType, sway, sessionDesktop, display;
    // A runtime folder with no compositor's socket in it, unless the test sets one.
    SessionServicesEnvironment(const char* currentDesktop, const char* waylandDisplay, const char* swaySocket,
                               const char* xdgSessionDesktop, const char* x11Display,
                               const char* runtimeFolder = "/nonexistent/nookery-runtime")
        : runtime("XDG_RUNTIME_DIR", runtimeFolder),
          current("XDG_CURRENT_DESKTOP", currentDesktop),
          wayland("WAYLAND_DISPLAY", waylandDisplay),
          sessionType("XDG_SESSION_TYPE", nullptr),
          sway("SWAYSOCK", swaySocket),
          sessionDesktop("XDG_SESSION_DESKTOP", xdgSessionDesktop),
          display("DISPLAY", x11Display) {}
};

// Chooses both services on a fresh simulated host; what each became, with the reasons.
struct SessionServicesChoice {
    // The reason the service gives for being unavailable; empty when it gives none.
    std::optional<std::string> pictures;
    std::optional<std::string> dock;
    // True when either service is still the simulated one, so a single false covers both.
    bool simulatedKept = false;
};
// Reads the environment as it is at the call, so a SessionServicesEnvironment must be alive around
// it. The result holds its own strings and outlives the host made here.
SessionServicesChoice chooseSessionServices() {
    SimulatedHost sim;
    // Taken before the choice, to compare by pointer afterwards. Holding the old objects also
    // keeps their addresses from being used again for the new ones, which would make a replaced
    // service look kept.
    const auto simulatedPictures = sim.host.desktopPictures;
    const auto simulatedDock = sim.host.dockPreferences;
    const Logger logger("LinuxHost");
    // No connection is registered under this name, so the choice gets a disconnected bus; the
    // Plasma case below depends on that for its reason.
    useSessionDesktopPictures(sim.host, QDBusConnection(QStringLiteral("no-bus")), logger);
    useSessionDock(sim.host, logger);
    return {sim.host.desktopPictures->unavailability(), sim.host.dockPreferences->unavailability(),
            sim.host.desktopPictures == simulatedPictures || sim.host.dockPreferences == simulatedDock};
}

TEST(SessionServicesTest, ADesktopWithoutBackendsGetsUnavailableServicesNamingIt) {
    struct Case {
        const char* what;
        const char* current;
        const char* wayland;
        const char* sway;
        const char* sessionDesktop;
        // The full name foundDesktopName() should give, with the variable in brackets; null in the
        // Plasma row, which has a picture backend and so fails for another reason.
        const char* found;
        // Used where `found` is null: the bare name with which the Dock's reason begins.
        const char* dockDesktop;
    };
    const Case cases[] = {
        {"weston", nullptr, "wayland-1", nullptr, "weston", "weston (XDG_CURRENT_DESKTOP is unset)", nullptr},
        {"an unknown Wayland compositor", nullptr, "wayland-1", nullptr, nullptr,
         "a Wayland compositor (XDG_CURRENT_DESKTOP is unset)", nullptr},
        {"a desktop this program does not know", "Unity:Unity7", nullptr, nullptr, nullptr,
         "a session without a display (XDG_CURRENT_DESKTOP=Unity:Unity7)", nullptr},
        {"Plasma without its shell", "KDE", nullptr, nullptr, nullptr, nullptr, "Plasma"},
    };
    // Collects over the whole loop and is not emptied between cases; the desktop's name in each
    // expected line is what ties the line to its case.
    LogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to live to the end of the loop body, since foundDesktopName() is called again below.
        // DISPLAY is unset and the runtime folder does not exist, so only the variables can name
        // the desktop.
        SessionServicesEnvironment session(c.current, c.wayland, c.sway, c.sessionDesktop, nullptr);
        const auto chosen = chooseSessionServices();
        EXPECT_FALSE(chosen.simulatedKept);
        const std::string desktop = c.found ? c.found : c.dockDesktop;
        // For the weston row `desktop` is "weston (XDG_CURRENT_DESKTOP is unset)", and both
        // reasons start with it. Plasma's pictures are known to the program but need a bus, so
        // there the reason names the bus instead.
        if (c.found) {
            EXPECT_EQ(foundDesktopName(), c.found);
            EXPECT_EQ(chosen.pictures, desktop + " has no desktop picture this program can set");
            EXPECT_TRUE(logs.contains("Desktop pictures: none \u2014 " + desktop + " has no desktop picture"));
        } else {
            EXPECT_EQ(chosen.pictures, "Plasma's desktop pictures are out of reach (no session bus)");
        }
        EXPECT_EQ(chosen.dock, desktop + " has no dock this program can change");
        EXPECT_TRUE(logs.contains("Dock: none \u2014 " + desktop + " has no dock this program can change"));
    }
    // sway is named by its socket; its pictures are its own (SwayDesktopPicturesTests), its dock is none.
    SessionServicesEnvironment sway(nullptr, "wayland-1", "/run/user/0/sway-ipc.0.1.sock", nullptr, nullptr);
    // The test makes no such socket: SWAYSOCK being set is enough for the name, and it goes before
    // the general "a Wayland compositor" that WAYLAND_DISPLAY would give.
    EXPECT_EQ(foundDesktopName(), "sway (XDG_CURRENT_DESKTOP is unset)");
    EXPECT_EQ(chooseSessionServices().dock, "sway (XDG_CURRENT_DESKTOP is unset) has no dock this program can change");
}

// Makes the unavailable services directly, so the result depends on neither the environment nor a
// running desktop.
TEST(SessionServicesTest, APictureSetOnAnUnavailableDesktopFailsWithTheReason) {
    UnavailableDesktopPictures pictures("Openbox (XDG_CURRENT_DESKTOP is unset) has no desktop picture this program can set");
    const Display display{"display-1", "Display 1", {0, 0, 1024, 768}};
    EXPECT_EQ(pictures.desktopImageURL(display), std::nullopt);
    auto set = pictures.setDesktopImageURL("file:///tmp/red.png", display);
    ASSERT_FALSE(set.ok());
    // The reason is placed between a fixed beginning and a closing full stop, so reasons are
    // written without a full stop of their own.
    EXPECT_EQ(set.error().message, "The desktop picture couldn\u2019t be changed: Openbox (XDG_CURRENT_DESKTOP is unset) "
                                   "has no desktop picture this program can set.");
    UnavailablePreferencesDomain dock("Openbox (XDG_CURRENT_DESKTOP is unset) has no dock this program can change");
    EXPECT_EQ(dock.open(), nullptr);
}

TEST(SessionServicesTest, AWaylandCompositorIsNamedByTheProcessBehindItsSocket) {
    if (XvfbDisplay::missingProgram({"weston"})) GTEST_SKIP() << "weston is not installed (tools/deps installs it)";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(chmod(runtime.path().toLocal8Bit().constData(), 0700), 0);
    QProcess weston;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.path());
    // Both are removed so that weston finds no outer display of the desktop the tests may be
    // running on.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    weston.setProcessEnvironment(env);
    weston.setProcessChannelMode(QProcess::MergedChannels);
    weston.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"),
                                            QStringLiteral("--socket=nookery-test")});
    ASSERT_TRUE(weston.waitForStarted(kHangLimitMs));
    const std::string runtimeFolder = runtime.path().toStdString();
    // WAYLAND_DISPLAY is the name given to --socket, looked up in XDG_RUNTIME_DIR; the two must
    // agree with weston's own settings above. It is set for this process only now, as weston
    // already has its environment.
    SessionServicesEnvironment session(nullptr, "nookery-test", nullptr, nullptr, nullptr, runtimeFolder.c_str());
    // waitForStarted() tells only that the process runs; its socket comes a little later, so the
    // name is polled for. On failure the merged output shows why.
    ASSERT_TRUE(pollUntil([] { return waylandCompositorName().has_value(); })) << weston.readAll().toStdString();
    EXPECT_EQ(waylandCompositorName(), "weston");
    EXPECT_EQ(foundDesktopName(), "weston (XDG_CURRENT_DESKTOP is unset)");
    EXPECT_EQ(chooseSessionServices().pictures,
              "weston (XDG_CURRENT_DESKTOP is unset) has no desktop picture this program can set");

    weston.terminate();
    ASSERT_TRUE(weston.waitForFinished(kHangLimitMs));
    // WAYLAND_DISPLAY is still set here, but no process answers behind the socket any more, so the
    // name falls back to the general one.
    EXPECT_EQ(waylandCompositorName(), std::nullopt);
    EXPECT_EQ(foundDesktopName(), "a Wayland compositor (XDG_CURRENT_DESKTOP is unset)");
}

// Under each X11 window manager, alone (no XDG_CURRENT_DESKTOP), the reasons name it as it names itself.
class SessionServicesOnXvfb : public XvfbDesktopTest {};

TEST_P(SessionServicesOnXvfb, TheWindowManagerIsNamedAndNeitherServiceIsSimulated) {
    startDesktop({"xprop", "xmessage"});
    // A skip or a failed ASSERT inside startDesktop() returns only from that helper, so the test
    // has to stop itself before it uses a desktop that is not there.
    if (IsSkipped() || HasFailure()) return;
    const std::string display = xvfb.name().toStdString();
    const auto name = x11WindowManagerName(display);
    ASSERT_TRUE(name) << "the window manager names itself";
    // Only the reported name is put in lower case, so "Openbox" matches the parameter "openbox".
    EXPECT_NE(QString::fromStdString(*name).toLower().indexOf(QString::fromLatin1(GetParam().windowManager)), -1)
        << *name;

    SessionServicesEnvironment session(nullptr, nullptr, nullptr, nullptr, display.c_str());
    const std::string found = *name + " (XDG_CURRENT_DESKTOP is unset)";
    EXPECT_EQ(foundDesktopName(), found);
    const auto chosen = chooseSessionServices();
    EXPECT_FALSE(chosen.simulatedKept);
    EXPECT_EQ(chosen.pictures, found + " has no desktop picture this program can set");
    EXPECT_EQ(chosen.dock, found + " has no dock this program can change");

    // Once the window manager is gone, its name goes with it.
    windowManager.terminate();
    // Only the window manager ends; the X server stays up, so the session is still recognised as
    // X11, just without a name.
    ASSERT_TRUE(windowManager.waitForFinished(5000));
    EXPECT_EQ(x11WindowManagerName(display), std::nullopt);
    EXPECT_EQ(foundDesktopName(), "an X11 session (XDG_CURRENT_DESKTOP is unset)");
}

// Each entry gives a test of its own. The window manager's name is also the text looked for in the
// lower-cased reported name, so a new entry has to be written in lower case.
INSTANTIATE_TEST_SUITE_P(WindowManagers, SessionServicesOnXvfb,
                         ::testing::Values(XvfbDesktop{"openbox", {"--sm-disable"}, false},
                                           XvfbDesktop{"icewm", {}, false},
                                           XvfbDesktop{"xfwm4", {"--compositor=off"}, true}),
                         xvfbDesktopName);

}  // namespace
}  // namespace nookery::test
