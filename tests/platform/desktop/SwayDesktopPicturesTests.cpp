// sway's desktop pictures through its IPC, against a headless sway of the test's own, run as an unprivileged user
// (sway refuses to run as root), and judged by what the output shows (grim's screenshot).

#include "platform/linux/SwayDesktopPictures.h"
#include "platform/linux/desktop/SessionDesktopPictures.h"

#include "SwitchingManager.h"
#include "foundation/Logger.h"
#include "platform/linux/LinuxProcessPort.h"
#include "support/HangLimit.h"
#include "support/ScopedVariable.h"
#include "support/XvfbDisplay.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace nookery::test {
namespace {

using ::testing::HasSubstr;

// The user sway runs as when the test runs as root: nobody.
constexpr uid_t kSwayUser = 65534;
// Given both to chown for the folder and to setpriv for the process, so that the folder's owner is
// the one sway runs as.
constexpr gid_t kSwayGroup = 65534;

// A headless sway with one output, HEADLESS-1, in a runtime folder of its own (owned by the user it runs as), which
// also holds the pictures it is given. Ends sway, and the folder with all in it, when it goes.
class HeadlessSway {
public:
    // Ends in one of three states: skip_ set when a program is missing, socket_ empty when sway
    // could not be brought up, socket_ set when it can be used. Every early return leaves socket_
    // empty, so ok() is false after it.
    HeadlessSway() : folder_(QStringLiteral("/tmp/nookery-sway-XXXXXX")) {
        if (auto missing = XvfbDisplay::missingProgram({"sway", "swaymsg", "swaybg", "grim", "setpriv"})) {
            skip_ = missing->toStdString() + " is not installed (tools/deps installs it)";
            return;
        }
        const QString dir = folder_.path();
        QFile config(dir + QStringLiteral("/config"));
        if (!folder_.isValid() || !config.open(QIODevice::WriteOnly)) return;
        // Gives the output a known black start, which the tests check before a change or after a
        // refused one.
        config.write("output * bg #000000 solid_color\n");
        config.close();
        const bool root = geteuid() == 0;
        // Needed only as root: sway, running as another user, must be able to create its sockets
        // in the folder. The config file was written before and keeps its owner, as sway only
        // reads it.
        if (root && (chown(dir.toLocal8Bit().constData(), kSwayUser, kSwayGroup) != 0 ||
                     chmod(dir.toLocal8Bit().constData(), 0700) != 0))
            return;
        // Starts empty instead of from the system's environment, so no WAYLAND_DISPLAY, DISPLAY or
        // SWAYSOCK of an outer session reaches this sway.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), dir);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        // Together these three let sway run without hardware: an output in memory, drawing in
        // software, and no complaint that there are no input devices.
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        sway_.setProcessEnvironment(env);
        // A command sway might run by mistake runs in the folder, where the test looks for what it made.
        sway_.setWorkingDirectory(dir);
        sway_.setProcessChannelMode(QProcess::MergedChannels);
        // Holds the program as its first item so that the whole list can follow setpriv's options,
        // as in "setpriv --reuid=65534 --regid=65534 --clear-groups sway -c <config>"; without
        // root it is split into program and arguments. setpriv replaces itself with sway, so sway_
        // refers to sway either way.
        const QStringList swayArguments{QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()};
        if (root)
            sway_.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(kSwayUser),
                                                               QStringLiteral("--regid=%1").arg(kSwayGroup),
                                                               QStringLiteral("--clear-groups")} +
                                                       swayArguments);
        else
            sway_.start(swayArguments.front(), swayArguments.mid(1));
        if (!sway_.waitForStarted(kHangLimitMs)) return;
        // Ready once its IPC socket answers.
        pollUntil([&] {
            // QDir::System is what makes entryList() include sockets; a filter for plain files
            // would leave them out.
            const QStringList sockets = QDir(dir).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            // Returns true, which ends the polling, when sway has died, and false, which tries
            // again, while it runs but has no socket yet.
            if (sockets.isEmpty() || sway_.state() != QProcess::Running) return sway_.state() != QProcess::Running;
            // Set before the question is asked, because swaymsg() takes the address from this
            // member.
            socket_ = dir + QLatin1Char('/') + sockets.front();
            return swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}).has_value();
        });
        // A sway that died after its socket was found leaves a path behind; clearing it makes ok()
        // false.
        if (sway_.state() != QProcess::Running) socket_.clear();
    }
    // The body runs before the members are destroyed, so sway has ended by the time its folder is
    // removed. It gets five seconds to end by itself and is then killed.
    ~HeadlessSway() {
        if (sway_.state() == QProcess::NotRunning) return;
        sway_.terminate();
        if (!sway_.waitForFinished(5000)) {
            sway_.kill();
            sway_.waitForFinished(2000);
        }
    }

    // Why the test cannot run here; empty when it can.
    const std::string& skipReason() const { return skip_; }
    bool ok() const { return !socket_.isEmpty(); }
    // Takes the output out of the process's buffer, so a second call gives only what was written
    // since.
    std::string log() { return sway_.readAll().toStdString(); }
    const QString& socket() const { return socket_; }
    QString folder() const { return folder_.path(); }

    // A picture of one colour in the folder, readable by sway's user.
    QString picture(const QString& name, QColor colour) const {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder_.path() + QLatin1Char('/') + name;
        // Empty when the file could not be written, so a caller can tell before it builds a URL
        // from the path.
        return image.save(path, "PNG") ? path : QString();
    }
    // The colour the middle of the output shows now.
    std::optional<QColor> shownColour() const {
        QProcess grim;
        grim.setProcessEnvironment(clientEnvironment());
        const QString shot = folder_.path() + QStringLiteral("/shot.png");
        grim.start(QStringLiteral("grim"), {shot});
        // False also when grim could not be started, so each kind of failure gives no colour
        // instead of a wrong one.
        if (!grim.waitForFinished(kHangLimitMs) || grim.exitCode() != 0) return std::nullopt;
        QImage image(shot);
        QFile::remove(shot);
        if (image.isNull()) return std::nullopt;
        // For a shot of 1920 by 1080 this is the pixel (960, 540).
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // Whether the output comes to show `colour`; false only after kHangLimit.
    bool comesToShow(QColor colour) const {
        // Polls because the picture may be drawn only after sway has answered the command. A
        // failed screenshot counts as "not yet", not as an end.
        return pollUntil([&] {
            const auto shown = shownColour();
            // rgb() reduces both to eight bits a channel; comparing the QColor objects would also
            // compare how each one is stored.
            return shown && shown->rgb() == colour.rgb();
        });
    }
    // Passes the socket to this one child process, so it works without SWAYSOCK in the test's own
    // environment. No value means swaymsg failed, which the constructor reads as "not ready yet".
    std::optional<QString> swaymsg(const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SWAYSOCK"), socket_);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("swaymsg"), arguments);
        if (!process.waitForFinished(kHangLimitMs) || process.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    QProcessEnvironment clientEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
        // Relies on sway opening its display under this name; in a folder of its own, no other
        // compositor can have taken it.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
        return env;
    }

    // Declared first and so destroyed last, after the process that uses it.
    QTemporaryDir folder_;
    QProcess sway_;
    QString socket_;
    std::string skip_;
};

// Each test gets a sway of its own, so a picture set in one test cannot be what another one sees.
class SwayDesktopPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway.skipReason().empty()) GTEST_SKIP() << sway.skipReason();
        ASSERT_TRUE(sway.ok()) << "headless sway did not start: " << sway.log();
    }
    SwayDesktopPictures pictures() { return SwayDesktopPictures(processes, "/usr/bin/swaymsg"); }
    static std::string fileURL(const QString& path) { return "file://" + path.toStdString(); }

    HeadlessSway sway;
    std::shared_ptr<LinuxProcessPort> processes = std::make_shared<LinuxProcessPort>();
    // The id must be the name sway gives the output, since the picture is set for the output of
    // that name.
    const Display output{"HEADLESS-1", "headless", {0, 0, 1920, 1080}};
};

// Goes the whole way: the backend runs swaymsg, which finds sway through the SWAYSOCK set here,
// and the screenshot shows whether it worked.
TEST_F(SwayDesktopPicturesTest, APictureSetThroughSwaymsgIsWhatTheOutputShows) {
    ScopedVariable socket("SWAYSOCK", sway.socket().toStdString());
    ASSERT_TRUE(sway.comesToShow(Qt::black)) << "the fixture holds: the output starts black";
    auto backend = pictures();
    const QString red = sway.picture(QStringLiteral("red.png"), Qt::red);
    auto set = backend.setDesktopImageURL(fileURL(red), output);
    ASSERT_TRUE(set.ok()) << set.error().fullDescription();
    EXPECT_TRUE(sway.comesToShow(Qt::red));
    // A digit, a hyphen and an underscore in the name must pass, the counterpart of the names
    // refused in the next test. Setting a second picture also shows that an earlier one is
    // replaced.
    const QString blue = sway.picture(QStringLiteral("blue-picture_2.png"), Qt::blue);
    ASSERT_TRUE(backend.setDesktopImageURL(fileURL(blue), output).ok());
    EXPECT_TRUE(sway.comesToShow(Qt::blue));
    EXPECT_EQ(backend.desktopImageURL(output), std::nullopt) << "sway does not tell which picture an output shows";
}

TEST_F(SwayDesktopPicturesTest, WhatSwayWouldReadAsItsOwnSyntaxIsRefusedWithTheReason) {
    ScopedVariable socket("SWAYSOCK", sway.socket().toStdString());
    auto backend = pictures();
    // Where a command that did run would leave its mark: "touch ran" names a relative path, and
    // sway's working directory is this folder.
    const QString ran = sway.folder() + QStringLiteral("/ran");
    struct Case {
        const char* what;
        QString name;
        Display display;
        const char* reason;
    };
    const Case cases[] = {
        {"a command in the name", QStringLiteral("$(touch ran).png"), output, "holds a character sway would read"},
        {"a second command", QStringLiteral("red.png;exec touch ran"), output, "holds a character sway would read"},
        {"a space", QStringLiteral("two words.png"), output, "holds a character sway would read"},
        {"an output name with syntax", QStringLiteral("plain.png"), Display{"HEADLESS-1,exec", "x", {0, 0, 10, 10}},
         "output's name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file really exists under the odd name, so the refusal cannot come from a missing
        // picture. It is green, so it would show at the end if it had been set.
        const QString path = sway.picture(c.name, Qt::green);
        ASSERT_FALSE(path.isEmpty());
        auto set = backend.setDesktopImageURL(fileURL(path), c.display);
        ASSERT_FALSE(set.ok());
        EXPECT_THAT(set.error().message, HasSubstr("The desktop picture couldn\u2019t be changed: "));
        EXPECT_THAT(set.error().message, HasSubstr(c.reason));
    }
    EXPECT_FALSE(QFile::exists(ran)) << "nothing was run";
    EXPECT_TRUE(sway.comesToShow(Qt::black)) << "the output kept its picture";
}

TEST_F(SwayDesktopPicturesTest, ASwaySessionTakesSwaysPicturesAndASwitchSetsThem) {
    LogCapture logs;
    ScopedVariable current("XDG_CURRENT_DESKTOP", nullptr), wayland("WAYLAND_DISPLAY", "wayland-1");
    {
        // Nothing makes this socket, so sway is still recognised by the variable but swaymsg
        // cannot reach it: the service must be unavailable with a reason, not left simulated.
        ScopedVariable gone("SWAYSOCK", (sway.folder() + QStringLiteral("/gone.sock")).toStdString());
        SimulatedHost sim;
        // The host gets the real process port, because the choice has to run the real swaymsg.
        sim.host.processPort = processes;
        useSessionDesktopPictures(sim.host, QDBusConnection(QStringLiteral("no-bus")), Logger("LinuxHost"));
        // ASSERT, since the next check dereferences the optional.
        ASSERT_TRUE(sim.host.desktopPictures->unavailability());
        EXPECT_THAT(*sim.host.desktopPictures->unavailability(),
                    HasSubstr("sway's desktop pictures are out of reach (swaymsg"));
    }
    ScopedVariable socket("SWAYSOCK", sway.socket().toStdString());
    SwitchingManager switching;
    switching.sim.host.processPort = processes;
    useSessionDesktopPictures(switching.sim.host, QDBusConnection(QStringLiteral("no-bus")), Logger("LinuxHost"));
    ASSERT_TRUE(std::dynamic_pointer_cast<SwayDesktopPictures>(switching.sim.host.desktopPictures));
    EXPECT_TRUE(logs.contains("Desktop pictures: sway's, through swaymsg"));

    // Gives the simulated displays the real output, so that the wallpaper's screen and the output
    // in sway have the same id.
    switching.sim.displays->setScreens({output});
    ASSERT_TRUE(switching.load());
    const URL red = URL::fileURL(sway.picture(QStringLiteral("red.png"), Qt::red).toStdString());
    // The picture is stored for `home`, and the switch then sets it through the backend chosen
    // above; the issues, the steps not taken and the output itself are checked in turn.
    switching.manager->setWallpaper(switching.home, screenID(output), red);
    switching.switchHome();
    EXPECT_TRUE(switching.manager->lastSwitchIssues->empty());
    EXPECT_TRUE(switching.manager->stepsNotTaken->empty());
    EXPECT_TRUE(sway.comesToShow(Qt::red));
}

}  // namespace
}  // namespace nookery::test
