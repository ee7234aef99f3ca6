#include "AppTestHost.h"
#include "support/PrivateBus.h"

#include "app/PopoverWindow.h"
#include "app/SingleInstance.h"
#include "app/StatusBarController.h"
#include "app/StatusNotifierItem.h"
#include "support/Eventually.h"
#include "support/XcbTestWindows.h"
#include "support/XvfbDisplay.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSvgRenderer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace nookery::test {

// A stand-in StatusNotifierWatcher: records the items that register with it (each once, as a watcher keeps them),
// and says whether a host (a panel that shows items) is registered, announcing one that comes or goes as a watcher
// does. It can refuse registrations as a watcher does whose object is not ready yet.
class StandInWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
public:
    QStringList items;
    bool hostRegistered = true;
    // How many of the next registrations are refused; every registration asked for, refused or not.
    int refusals = 0;
    int attempts = 0;
    bool isHostRegistered() const { return hostRegistered; }
    void setHostRegistered(bool registered) {
        hostRegistered = registered;
        if (registered) emit StatusNotifierHostRegistered();
        else emit StatusNotifierHostUnregistered();
    }
public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        ++attempts;
        if (refusals > 0) {
            --refusals;
            sendErrorReply(QDBusError::UnknownObject, QStringLiteral("No such object path '/StatusNotifierWatcher'"));
            return;
        }
        if (!items.contains(service)) items << service;
    }
signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

namespace {

class StatusItemTest : public AppTest {
protected:
    PrivateBus bus;

    bool startWatcher(QDBusConnection connection, StandInWatcher& watcher) {
        return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                             QDBusConnection::ExportAllSignals) &&
               connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    // The watcher leaves the bus, as it does when its panel quits.
    static void stopWatcher(QDBusConnection connection) {
        connection.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    // A property of the item, read from another connection as a host would.
    QVariant property(QDBusConnection host, const QString& service, const char* name) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
        const QDBusMessage reply = host.call(get, QDBus::BlockWithGui, kHangLimitMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    // The Activate call (or another click's) a host makes on the item at a point.
    static QDBusMessage activateCall(const StatusBarController& controller, int x, int y,
                                     const char* method = "Activate") {
        QDBusMessage call = QDBusMessage::createMethodCall(controller.item()->serviceName(),
                                                           QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QString::fromLatin1(method));
        call << x << y;
        return call;
    }
    PopoverServices services() {
        PopoverServices s;
        s.manager = manager;
        return s;
    }
    // A controller whose item the stand-in watcher, started on `host`, has accepted; null when that failed.
    std::unique_ptr<StatusBarController> registeredController(QDBusConnection host, StandInWatcher& watcher) {
        if (!startWatcher(host, watcher)) return nullptr;
        auto controller = std::make_unique<StatusBarController>(services(), bus.connect());
        if (!eventually([&] { return !watcher.items.isEmpty(); })) return nullptr;
        return controller;
    }
};

TEST_F(StatusItemTest, RegistersWithTheWatcherAndItsLabelFollowsTheActiveContext) {
    ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
    QDBusConnection watcherConnection = bus.connect();
    StandInWatcher watcher;
    ASSERT_TRUE(startWatcher(watcherConnection, watcher));
    StatusBarController controller(services(), bus.connect());
    ASSERT_TRUE(eventually([&] { return !watcher.items.isEmpty(); }));
    const QString service = controller.item()->serviceName();
    EXPECT_EQ(watcher.items, QStringList{service});
    EXPECT_EQ(controller.presence(), StatusBarController::Presence::statusNotifierItem);
    EXPECT_EQ(property(watcherConnection, service, "XAyatanaLabel").toString(), QString());

    const UUID work = add("Work");
    add("Home");
    manager->switchToContext(work, ContextManager::SwitchTrigger::manual);
    run();
    EXPECT_EQ(property(watcherConnection, service, "XAyatanaLabel").toString(), QStringLiteral("Work"));

    ContextProfile renamed = *manager->context(work);
    renamed.name = "<b>x</b>";
    manager->updateContext(renamed, work);
    run();
    EXPECT_EQ(property(watcherConnection, service, "XAyatanaLabel").toString(), QStringLiteral("<b>x</b>"));
    const QDBusArgument tip = property(watcherConnection, service, "ToolTip").value<QDBusArgument>();
    SNIToolTip toolTip;
    tip >> toolTip;
    // Hosts may read the tool tip as markup: the name arrives escaped, so it shows as written.
    EXPECT_EQ(toolTip.text, QStringLiteral("&lt;b&gt;x&lt;/b&gt;"));

    manager->deleteContext(work);
    run();
    // Deleting the active context switches to the first remaining one.
    EXPECT_EQ(property(watcherConnection, service, "XAyatanaLabel").toString(), QStringLiteral("Home"));
}

TEST_F(StatusItemTest, ActivateTogglesThePopoverOnTheScreenWhateverThePoint) {
    ASSERT_TRUE(bus.ok());
    QDBusConnection host = bus.connect();
    StandInWatcher watcher;
    const auto registered = registeredController(host, watcher);
    ASSERT_NE(registered, nullptr);
    const StatusBarController& controller = *registered;
    auto activate = [&] {
        return host.call(activateCall(controller, 100, 20), QDBus::BlockWithGui, kHangLimitMs).type() ==
               QDBusMessage::ReplyMessage;
    };
    ASSERT_TRUE(activate());
    ASSERT_TRUE(eventually([&] { return controller.popoverWindow()->isVisible(); }));
    EXPECT_EQ(controller.popoverWindow()->width(), 340);
    ASSERT_TRUE(activate());
    EXPECT_TRUE(eventually([&] { return !controller.popoverWindow()->isVisible(); }));

    // Any process on the bus may call the item with any point: the popover still opens on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    for (const QPoint at : {QPoint(kMin, 0), QPoint(kMax, kMax), QPoint(kMin, kMin), QPoint(0, kMax), QPoint(kMax, kMin)}) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        ASSERT_EQ(host.call(activateCall(controller, at.x(), at.y()), QDBus::BlockWithGui, kHangLimitMs).type(),
                  QDBusMessage::ReplyMessage);
        ASSERT_TRUE(eventually([&] { return controller.popoverWindow()->isVisible(); }));
        EXPECT_TRUE(screen.contains(controller.popoverWindow()->geometry()))
            << controller.popoverWindow()->geometry().x() << "," << controller.popoverWindow()->geometry().y();
        controller.popoverWindow()->hide();
    }
}

TEST_F(StatusItemTest, AFloodOfActivationsTogglesThePopoverOncePerTurnAndPropertiesStayAnswered) {
    ASSERT_TRUE(bus.ok());
    QDBusConnection host = bus.connect();
    StatusBarController controller(services(), bus.connect());
    QSignalSpy toggles(controller.item(), &StatusNotifierItem::activateRequested);
    constexpr int kCalls = 400;
    std::vector<QDBusPendingCall> pending;
    for (int i = 0; i < kCalls; ++i) pending.push_back(host.asyncCall(activateCall(controller, 100, i)));
    EXPECT_EQ(property(host, controller.item()->serviceName(), "Title").toString(), QStringLiteral("Nookery"));
    ASSERT_TRUE(eventually([&] {
        return std::all_of(pending.begin(), pending.end(), [](const QDBusPendingCall& c) { return c.isFinished(); });
    }));
    QTest::qWait(0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(toggles.isEmpty());
    EXPECT_LT(toggles.size(), kCalls / 4);
    // The last request's point is the one acted on.
    EXPECT_EQ(toggles.last()[0].toPoint(), QPoint(100, kCalls - 1));
}

// A host reads all of the item's properties at once. A Menu path sends it to that object for a menu, which it then
// shows on a click in place of calling the item (and asks again without end when nothing answers there): the item
// advertises none, so a click reaches it as a call. The host draws the item from the icon theme, by name, in its
// panel's own foreground colour (a symbolic icon): the item names its symbolic icon and the theme folder that holds
// it, also when the program is not installed, and keeps its images for hosts that read only those. The test plays
// the host.
TEST_F(StatusItemTest, AHostFindsTheSymbolicIconNoMenuAndItsClicksReachTheItem) {
    ASSERT_TRUE(bus.ok());
    QDBusConnection host = bus.connect();
    StandInWatcher watcher;
    const auto controller = registeredController(host, watcher);
    ASSERT_NE(controller, nullptr);
    const QString service = controller->item()->serviceName();
    QDBusMessage getAll = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("GetAll"));
    getAll << QStringLiteral("org.kde.StatusNotifierItem");
    const QDBusMessage reply = host.call(getAll, QDBus::BlockWithGui, kHangLimitMs);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().first());
    ASSERT_TRUE(all.contains(QStringLiteral("Id")));
    EXPECT_FALSE(all.value(QStringLiteral("ItemIsMenu")).toBool());
    EXPECT_FALSE(all.contains(QStringLiteral("Menu"))) << all.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path().toStdString();

    const QString name = all.value(QStringLiteral("IconName")).toString();
    const QString folder = all.value(QStringLiteral("IconThemePath")).toString();
    EXPECT_TRUE(name.endsWith(QStringLiteral("-symbolic"))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isAbsolute()) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/hicolor/scalable/apps/") + name + QStringLiteral(".svg")))
        << folder.toStdString();
    SNIPixmapList pixmaps;
    all.value(QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
    ASSERT_EQ(pixmaps.size(), 2);
    EXPECT_EQ(pixmaps[0].width, 22);
    EXPECT_EQ(pixmaps[1].width, 44);

    // The host's click comes as ContextMenu (a tray that takes its menu from the item) and opens the popover.
    ASSERT_EQ(host.call(activateCall(*controller, 100, 20, "ContextMenu"), QDBus::BlockWithGui, kHangLimitMs).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(eventually([&] { return controller->popoverWindow()->isVisible(); }));
}

TEST_F(StatusItemTest, AWatcherThatStartsLaterStillGetsTheItem) {
    ASSERT_TRUE(bus.ok());
    StatusBarController controller(services(), bus.connect());
    EXPECT_FALSE(controller.item()->isRegistered());
    EXPECT_NE(controller.presence(), StatusBarController::Presence::statusNotifierItem);
    QDBusConnection later = bus.connect();
    StandInWatcher watcher;
    ASSERT_TRUE(startWatcher(later, watcher));
    ASSERT_TRUE(eventually([&] { return !watcher.items.isEmpty(); }));
    EXPECT_EQ(watcher.items, QStringList{controller.item()->serviceName()});
    EXPECT_TRUE(eventually([&] { return controller.item()->isRegistered(); }));
}

// A watcher may refuse the item, as one does that took its bus name before its object was ready: the item is
// registered again, a moment later on the main run loop's clock (each wait longer than the last) and at once when a
// host comes; until the watcher has accepted it, the program's own window stands in.
TEST_F(StatusItemTest, ARefusedRegistrationIsTriedAgainUntilTheWatcherAcceptsIt) {
    ASSERT_TRUE(bus.ok());
    const struct {
        const char* name;
        int refusals;
        bool hostAtStart;
        bool hostComesLater;
    } cases[] = {
        {"refused three times, retried on the clock", 3, true, false},
        {"refused once, registered again when a host comes", 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDBusConnection panel = bus.connect();
        StandInWatcher watcher;
        watcher.refusals = c.refusals;
        watcher.hostRegistered = c.hostAtStart;
        ASSERT_TRUE(startWatcher(panel, watcher));
        const auto stop = qScopeGuard([&] { stopWatcher(panel); });
        StatusBarController controller(services(), bus.connect());
        ASSERT_TRUE(eventually([&] {
            return watcher.attempts == 1 && controller.presence() == StatusBarController::Presence::window;
        }));
        EXPECT_FALSE(controller.item()->isRegistered());
        if (c.hostComesLater) {
            watcher.setHostRegistered(true);
        } else {
            // No retry comes before the clock moves; each wait is at most the longest one.
            QCoreApplication::processEvents();
            EXPECT_EQ(watcher.attempts, 1);
            for (int attempt = 2; attempt <= c.refusals + 1; ++attempt)
                ASSERT_TRUE(eventually([&] {
                    sim.executor->advance(StatusNotifierItem::kLongestRetrySeconds);
                    return watcher.attempts >= attempt;
                })) << watcher.attempts;
        }
        ASSERT_TRUE(eventually([&] {
            return controller.presence() == StatusBarController::Presence::statusNotifierItem;
        })) << "the item is shown once the watcher accepted it";
        EXPECT_EQ(watcher.items, QStringList{controller.item()->serviceName()});
        EXPECT_TRUE(controller.item()->isRegistered());
        EXPECT_FALSE(controller.fallbackWindow() && controller.fallbackWindow()->isVisible());
    }
}

// The program is reached through its own small window while no panel shows the item: with no watcher, and with a
// watcher that has no host yet. Once a host shows the item the window goes and a click on the item opens the
// popover; when the panel goes away the window comes back, and a panel that starts later takes over again.
TEST_F(StatusItemTest, ItsOwnWindowStandsInWhileNoHostShowsTheItem) {
    ASSERT_TRUE(bus.ok());
    QDBusConnection panel = bus.connect();
    StandInWatcher watcher;
    watcher.hostRegistered = false;
    ASSERT_TRUE(startWatcher(panel, watcher));
    StatusBarController controller(services(), bus.connect());
    const auto reachedThroughWindow = [&] {
        return controller.presence() == StatusBarController::Presence::window && controller.fallbackWindow() &&
               controller.fallbackWindow()->isVisible();
    };
    const auto reachedThroughItem = [&] {
        return controller.presence() == StatusBarController::Presence::statusNotifierItem &&
               !(controller.fallbackWindow() && controller.fallbackWindow()->isVisible());
    };
    const auto click = [&] {
        return panel.call(activateCall(controller, 100, 20), QDBus::BlockWithGui, kHangLimitMs).type() ==
               QDBusMessage::ReplyMessage;
    };
    ASSERT_TRUE(eventually([&] { return !watcher.items.isEmpty(); }));
    ASSERT_TRUE(eventually(reachedThroughWindow)) << "a watcher without a host shows nothing";

    watcher.setHostRegistered(true);
    ASSERT_TRUE(eventually(reachedThroughItem)) << "the host that registered shows the item";
    ASSERT_TRUE(click());
    ASSERT_TRUE(eventually([&] { return controller.popoverWindow()->isVisible(); }));
    EXPECT_EQ(controller.popoverWindow()->content()->window(), controller.popoverWindow());
    EXPECT_TRUE(controller.popoverWindow()->content()->isVisible());
    controller.popoverWindow()->hide();

    stopWatcher(panel);
    ASSERT_TRUE(eventually(reachedThroughWindow)) << "the panel went away";
    EXPECT_TRUE(controller.popoverWindow()->content()->isVisible()) << "the window holds the popover's content";

    // A panel that starts after the program: the window goes again.
    watcher.items.clear();
    ASSERT_TRUE(startWatcher(panel, watcher));
    ASSERT_TRUE(eventually([&] { return watcher.items == QStringList{controller.item()->serviceName()}; }));
    ASSERT_TRUE(eventually(reachedThroughItem));
    ASSERT_TRUE(click());
    EXPECT_TRUE(eventually([&] { return controller.popoverWindow()->isVisible(); }));

    // The host leaves while the watcher stays.
    watcher.setHostRegistered(false);
    EXPECT_TRUE(eventually(reachedThroughWindow));
    EXPECT_FALSE(controller.popoverWindow()->isVisible());
}

// Laid over a panel of `panel`'s colour, as the panel shows it.
QImage overPanel(const QImage& icon, const QColor& panel) {
    QImage over(icon.size(), QImage::Format_ARGB32);
    over.fill(panel);
    QPainter painter(&over);
    painter.drawImage(0, 0, icon);
    return over;
}

// The contrast ratio of two colours, from 1:1 to 21:1, by their relative luminance (the measure of legibility
// guidelines, where 3:1 is the least for graphics that must be seen).
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](int channel) {
            const double v = channel / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Whether a pixel seen on a panel stands at 3:1 or more from the panel's colour.
bool standsAtThreeToOne(const QColor& seen, const QColor& panel) { return contrastRatio(seen, panel) >= 3.0; }

// Of what the panel shows, the share that stands at 3:1 from the panel's colour.
double shareSeen(const QImage& seen, const QColor& panel) {
    int count = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) count += standsAtThreeToOne(seen.pixelColor(x, y), panel);
    return double(count) / (seen.width() * seen.height());
}

// Of the icon's square, the share that stands at 3:1 from the panel: a glyph in two colours stands out by one where
// the other blends in.
double shareOfSquareSeen(const QImage& icon, const QColor& panel) { return shareSeen(overPanel(icon, panel), panel); }

// Of the pixels the glyph covers whole, the share that stands at 3:1 from the panel: a glyph of one colour stands
// out by its colour, its smoothed edges blend in.
double shareOfGlyphSeen(const QImage& icon, const QColor& panel) {
    const QImage seen = overPanel(icon, panel);
    int glyph = 0, count = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            if (icon.pixelColor(x, y).alpha() == 255) {
                ++glyph;
                count += standsAtThreeToOne(seen.pixelColor(x, y), panel);
            }
    return glyph ? double(count) / glyph : 0.0;
}

constexpr int kTrayIconSize = 22;

// The image trays and pixmap-reading hosts draw, at a tray's size as a tray scales it, and the symbolic icon as a
// host that does not recolour it (lxqt-panel) draws its file: each stands out from the light and dark panels of the
// hosts tried.
TEST(StatusItemIconTest, BothImagesStandAtThreeToOneFromLightAndDarkPanelsWhereDrawnAsTheyAre) {
    const QImage image = StatusBarController::iconImage(44).scaled(kTrayIconSize, kTrayIconSize, Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation);
    ASSERT_FALSE(image.isNull());
    const QString folder = StatusBarController::iconThemePath();
    ASSERT_FALSE(folder.isEmpty()) << "the icon theme folder beside the program";
    QSvgRenderer symbolic(folder + QStringLiteral("/hicolor/scalable/apps/") +
                          QString::fromLatin1(StatusBarController::kSymbolicIconName) + QStringLiteral(".svg"));
    ASSERT_TRUE(symbolic.isValid());
    QImage symbolicImage(kTrayIconSize, kTrayIconSize, QImage::Format_ARGB32_Premultiplied);
    symbolicImage.fill(Qt::transparent);
    {
        QPainter painter(&symbolicImage);
        symbolic.render(&painter);
    }
    const struct {
        const char* name;
        QImage icon;
        double (*share)(const QImage&, const QColor&);
        double least;
    } icons[] = {{"the image", image, shareOfSquareSeen, 0.25},
                 {"the symbolic icon's file", symbolicImage, shareOfGlyphSeen, 0.95}};
    const std::pair<const char*, QColor> panels[] = {{"white", QColor(255, 255, 255)},
                                                     {"light (fluxbox, lxqt-panel)", QColor(237, 236, 235)},
                                                     {"icewm's grey", QColor(215, 215, 215)},
                                                     {"lxqt-panel's light theme at its darkest", QColor(208, 208, 208)},
                                                     {"dark", QColor(40, 40, 40)},
                                                     {"black", QColor(0, 0, 0)}};
    for (const auto& icon : icons)
        for (const auto& [panelName, panel] : panels) {
            SCOPED_TRACE(std::string(icon.name) + " on " + panelName);
            EXPECT_GE(icon.share(icon.icon, panel), icon.least);
        }
}

// An SVG drawn by librsvg (which GTK panels draw icons with) at `size` pixels, through its own command; empty when
// that failed. With a foreground colour, the file is drawn as GTK draws a symbolic icon: inside a wrapper whose style
// sheet fills every shape with the panel's foreground colour.
QImage statusItemDrawnByLibrsvg(const QByteArray& svg, int size, const std::optional<QColor>& foreground = std::nullopt) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("icon.svg")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) return {};
    if (foreground)
        file.write(QStringLiteral("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" "
                                  "xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"16\" height=\"16\">"
                                  "<style type=\"text/css\">rect,circle,path { fill: %1 !important; }</style>"
                                  "<xi:include href=\"data:text/xml;base64,%2\"/></svg>")
                       .arg(foreground->name(), QString::fromLatin1(svg.toBase64()))
                       .toUtf8());
    else
        file.write(svg);
    file.close();
    const QString png = dir.filePath(QStringLiteral("icon.png"));
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"), {QStringLiteral("-w"), QString::number(size), QStringLiteral("-h"),
                                                QString::number(size), file.fileName(), QStringLiteral("-o"), png});
    if (!rsvg.waitForFinished(kHangLimitMs) || rsvg.exitStatus() != QProcess::NormalExit || rsvg.exitCode() != 0) return {};
    return QImage(png).convertToFormat(QImage::Format_ARGB32);
}

// Recoloured by the panel, the glyph keeps its shape (a stroke, or a shape left unfilled, would not: it stays in the
// file's colour, or becomes a solid blob) and stands out from a light panel and from a dark one.
TEST(StatusItemIconTest, TheSymbolicIconKeepsItsShapeInThePanelsForegroundColour) {
    if (auto missing = XvfbDisplay::missingProgram({"rsvg-convert"}))
        GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
    const QString folder = StatusBarController::iconThemePath();
    ASSERT_FALSE(folder.isEmpty()) << "the icon theme folder beside the program";
    QFile file(folder + QStringLiteral("/hicolor/scalable/apps/") +
               QString::fromLatin1(StatusBarController::kSymbolicIconName) + QStringLiteral(".svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    constexpr int kSize = 48;
    const QImage asDrawn = statusItemDrawnByLibrsvg(svg, kSize);
    ASSERT_EQ(asDrawn.size(), QSize(kSize, kSize));
    const struct {
        const char* name;
        QColor panel;
        QColor foreground;
    } panels[] = {{"light panel", QColor(0xF6, 0xF5, 0xF4), QColor(0x2E, 0x34, 0x36)},
                  {"dark panel", QColor(0x2B, 0x2B, 0x2B), QColor(0xEE, 0xEE, 0xEC)}};
    for (const auto& p : panels) {
        SCOPED_TRACE(p.name);
        const QImage recoloured = statusItemDrawnByLibrsvg(svg, kSize, p.foreground);
        ASSERT_EQ(recoloured.size(), asDrawn.size());
        int differing = 0, offColour = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const QColor seen = recoloured.pixelColor(x, y);
                if (std::abs(seen.alpha() - asDrawn.pixelColor(x, y).alpha()) > 8) ++differing;
                if (seen.alpha() > 128 && (std::abs(seen.red() - p.foreground.red()) > 8 ||
                                           std::abs(seen.blue() - p.foreground.blue()) > 8))
                    ++offColour;
            }
        EXPECT_EQ(differing, 0) << "the recoloured glyph has the shape of the file's";
        EXPECT_EQ(offColour, 0) << "every part of the glyph takes the panel's colour";
        EXPECT_GT(shareOfSquareSeen(recoloured, p.panel), 0.08);
    }
}

TEST(PopoverPlacementTest, BelowThePointOrAboveItInTheLowerHalfAndInsideTheScreen) {
    const QRect screen(0, 0, 1000, 800), available(0, 30, 1000, 770);
    const QSize size(340, 400);
    EXPECT_EQ(PopoverWindow::placement({500, 30}, size, available, screen), QRect(330, 30, 340, 400));
    EXPECT_EQ(PopoverWindow::placement({500, 790}, size, available, screen), QRect(330, 390, 340, 400));
    EXPECT_EQ(PopoverWindow::placement({990, 30}, size, available, screen), QRect(660, 30, 340, 400));
    EXPECT_EQ(PopoverWindow::placement({5, 0}, size, available, screen), QRect(0, 30, 340, 400));
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    EXPECT_EQ(PopoverWindow::placement({kMin, kMin}, size, available, screen), QRect(0, 30, 340, 400));
    EXPECT_EQ(PopoverWindow::placement({kMax, kMax}, size, available, screen), QRect(660, 399, 340, 400));
    EXPECT_EQ(PopoverWindow::placement({kMax, kMin}, size, available, screen), QRect(660, 30, 340, 400));
}

// The item sits in a panel, which the point alone does not show: the pop-up opens beside the whole panel, on the
// screen's side of it, never over it, also where the panel reserves no room (the available area is the screen).
TEST(PopoverPlacementTest, BesideThePanelThatHoldsTheItemNeverOverIt) {
    const QRect screen(0, 0, 1280, 800);
    const QSize size(340, 400);
    const struct {
        const char* name;
        QRect panel;
        QPoint at;
        QRect available;
        QRect expected;
    } cases[] = {
        {"bottom", QRect(0, 769, 1280, 31), QPoint(1268, 785), screen, QRect(940, 369, 340, 400)},
        {"bottom, room reserved", QRect(0, 769, 1280, 31), QPoint(600, 785), QRect(0, 0, 1280, 769),
         QRect(430, 369, 340, 400)},
        {"top", QRect(0, 0, 1280, 28), QPoint(600, 3), screen, QRect(430, 28, 340, 400)},
        {"left", QRect(0, 0, 48, 800), QPoint(20, 700), screen, QRect(48, 400, 340, 400)},
        {"right, room reserved", QRect(1232, 100, 48, 600), QPoint(1250, 120), QRect(0, 0, 1232, 800),
         QRect(892, 0, 340, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect r = PopoverWindow::placement(c.at, size, c.available, screen, c.panel);
        EXPECT_EQ(r, c.expected);
        EXPECT_FALSE(r.intersects(c.panel));
        EXPECT_TRUE(screen.contains(r));
    }
}

// ---- The program on a real X server -------------------------------------------------------------------------

// Where the server shows the menu-bar popover: a viewable pop-up window (one the window manager does not manage)
// 340 wide; empty when there is none.
QRect statusItemPopoverOnScreen(xcb_connection_t* connection, xcb_window_t root) {
    QRect found;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found.isEmpty(); ++i) {
        auto* attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]),
                                                           nullptr);
        const bool popup = attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!popup) continue;
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
        if (geometry && geometry->width == 340) found = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
    }
    std::free(tree);
    return found;
}

// Starts the built program on the display and bus given, with `home` for its home and XDG folders; false when the
// runtime folder could not be made.
bool startProgram(QProcess& program, const XvfbDisplay& xvfb, const QTemporaryDir& home, const PrivateBus& bus) {
    QProcessEnvironment environment = xvfb.environment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    // A runtime folder of its own, which Qt would otherwise make under /tmp.
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(NOOKERY_PROGRAM), {QStringLiteral("--simulated")});
    return true;
}

// Ends the processes still running, politely first.
void endProcesses(std::initializer_list<QProcess*> processes) {
    for (QProcess* p : processes) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(kHangLimitMs)) p->kill();
        p->waitForFinished(kHangLimitMs);
    }
}

// A host that gives a point of its own making wherever the item is (mate-panel calls Activate(0, 25) with its
// panel at the top or the bottom): the popover opens by the panel under the pointer, where the item was clicked. A
// point on that panel is the item's place and is kept. The built program runs on a private Xvfb under openbox with a
// bottom panel, its item taken by a stand-in watcher; the pointer is moved with xdotool.
TEST(StatusItemOnX11Test, ThePopoverOpensByThePanelUnderThePointerWhenTheHostsPointIsOffIt) {
    if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "openbox", "xprop", "xmessage", "xdotool"}))
        GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
    XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
    // Made before the guard that ends the program, so that it is removed only after the program's last save.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess windowManager;
    QProcess program;
    xcb_connection_t* connection = nullptr;
    const auto end = qScopeGuard([&] {
        if (connection) xcb_disconnect(connection);
        endProcesses({&program, &windowManager});
    });
    ASSERT_TRUE(xvfb.startWindowManager(windowManager)) << "openbox came up and manages windows";
    connection = xcb_connect(xvfb.name().toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QRect panel(0, screen->height_in_pixels - 30, screen->width_in_pixels, 30);
    const xcb_window_t panelWindow = showXcbTestWindow(connection, screen, panel, "_NET_WM_WINDOW_TYPE_DOCK", true);
    ASSERT_TRUE(eventually([&] { return xcbTestWindowListed(connection, screen->root, panelWindow); }));

    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    QDBusConnection host = bus.connect();
    StandInWatcher watcher;
    ASSERT_TRUE(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
                host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    ASSERT_TRUE(startProgram(program, xvfb, home, bus));
    ASSERT_TRUE(eventually([&] { return !watcher.items.isEmpty() || program.state() == QProcess::NotRunning; }));
    ASSERT_EQ(watcher.items.size(), 1) << "the program's item registered";

    const int top = panel.top();
    const struct {
        const char* name;
        QPoint given;
        QPoint pointer;
        QRect expected;
    } cases[] = {
        {"a point of the host's making", QPoint(0, 25), QPoint(800, top + 15), QRect(630, top - 400, 340, 400)},
        {"a point on the panel under the pointer", QPoint(300, top + 12), QPoint(310, top + 8),
         QRect(130, top - 400, 340, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xvfb.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(c.pointer.x()),
                                                         QString::number(c.pointer.y())}));
        QDBusMessage activate = QDBusMessage::createMethodCall(watcher.items.first(), QStringLiteral("/StatusNotifierItem"),
                                                               QStringLiteral("org.kde.StatusNotifierItem"),
                                                               QStringLiteral("Activate"));
        activate << c.given.x() << c.given.y();
        ASSERT_EQ(host.call(activate, QDBus::BlockWithGui, kHangLimitMs).type(), QDBusMessage::ReplyMessage);
        QRect shown;
        // Above the panel and centred on the item; its height is the content's, so only its bottom edge is fixed.
        const bool placed = eventually([&] {
            shown = statusItemPopoverOnScreen(connection, screen->root);
            return shown.left() == c.expected.left() && shown.bottom() == c.expected.bottom();
        });
        EXPECT_TRUE(placed) << "the popover is at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                            << shown.height();
        EXPECT_FALSE(shown.intersects(panel));
        // A second click closes it.
        ASSERT_EQ(host.call(activate, QDBus::BlockWithGui, kHangLimitMs).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(eventually([&] { return statusItemPopoverOnScreen(connection, screen->root).isEmpty(); }));
    }
}

// Where the screen shows the program's icon in an XEmbed tray (icewm's, fluxbox's): a viewable window of the program's
// class no larger than a tray's slot, anywhere in the window tree (the tray holds it); empty when there is none.
QRect trayIconOnScreen(xcb_connection_t* connection, xcb_window_t root, xcb_window_t parent) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr), &std::free);
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> windowClass(
            xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr),
            &std::free);
        const bool programs = windowClass && QByteArray(static_cast<const char*>(xcb_get_property_value(windowClass.get())),
                                                        xcb_get_property_value_length(windowClass.get()))
                                                 .split('\0')
                                                 .contains("Nookery");
        if (geometry && programs && geometry->width >= 8 && geometry->width <= 48 && geometry->height <= 48) {
            std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
                xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr),
                &std::free);
            if (origin) return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        }
        if (const QRect inside = trayIconOnScreen(connection, root, window); !inside.isEmpty()) return inside;
    }
    return {};
}

// What the screen shows in `area`, read from the root window as a screenshot is.
QImage screenArea(xcb_connection_t* connection, xcb_window_t root, const QRect& area) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
                                          uint16_t(area.width()), uint16_t(area.height()), ~0u),
                            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4) return {};
    // The screen of Xvfb's depth 24 keeps 32 bits a pixel, in the order of xRGB words.
    return QImage(xcb_get_image_data(image.get()), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32)
        .copy();
}

// The colour most of an image's pixels have: a tray's own background around the icon.
QColor mostCommonColour(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                  })->first);
}

// icewm's tray (XEmbed) shows the program's own image as it is, on its light taskbar and on a dark one: the screen
// shows a good share of the tray icon's slot at 3:1 or more from the taskbar around it. The built program runs on a
// private Xvfb under icewm, with no status-notifier watcher on its private bus, so the tray takes its icon.
TEST(StatusItemOnX11Test, TheTrayIconStandsOutFromIcewmsLightAndDarkTaskbars) {
    if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "icewm", "xprop", "xmessage"}))
        GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
    const struct {
        const char* theme;
        bool darkTaskbar;
    } themes[] = {{"default/default.theme", false}, {"NanoBlue/default.theme", true}};
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.theme);
        XvfbDisplay xvfb;
        if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
        QTemporaryDir home, windowManagerHome;
        ASSERT_TRUE(home.isValid() && windowManagerHome.isValid());
        QProcess windowManager, program;
        xcb_connection_t* connection = nullptr;
        const auto end = qScopeGuard([&] {
            if (connection) xcb_disconnect(connection);
            endProcesses({&program, &windowManager});
        });
        // icewm's settings and its theme in a folder of its own, which is its home too.
        QFile themeFile(windowManagerHome.filePath(QStringLiteral("theme")));
        ASSERT_TRUE(themeFile.open(QIODevice::WriteOnly));
        themeFile.write(QStringLiteral("Theme=\"%1\"\n").arg(QString::fromLatin1(theme.theme)).toUtf8());
        themeFile.close();
        QProcessEnvironment environment = xvfb.environment();
        environment.insert(QStringLiteral("HOME"), windowManagerHome.path());
        environment.insert(QStringLiteral("ICEWM_PRIVCFG"), windowManagerHome.path());
        ASSERT_TRUE(xvfb.startWindowManager(windowManager, QStringLiteral("icewm"), {}, environment))
            << "icewm came up and manages windows";
        PrivateBus bus;
        ASSERT_TRUE(bus.ok());
        ASSERT_TRUE(startProgram(program, xvfb, home, bus));
        connection = xcb_connect(xvfb.name().toLatin1().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

        QRect slot;
        QImage seen;
        QColor taskbar;
        double share = 0;
        // The icon is drawn once the tray has taken its window; until then the slot shows the taskbar alone.
        const bool standsOut = eventually([&] {
            slot = trayIconOnScreen(connection, root, root);
            if (slot.isEmpty() || program.state() == QProcess::NotRunning) return false;
            seen = screenArea(connection, root, slot);
            if (seen.isNull()) return false;
            taskbar = mostCommonColour(seen);
            share = shareSeen(seen, taskbar);
            return share >= 0.2;
        });
        ASSERT_FALSE(slot.isEmpty()) << "the tray shows the program's icon";
        EXPECT_EQ(qGray(taskbar.rgb()) < 128, theme.darkTaskbar)
            << "the taskbar around the icon is " << taskbar.name().toStdString();
        EXPECT_TRUE(standsOut) << "a share of " << share << " of the icon's " << slot.width() << "x" << slot.height()
                               << " slot stands at 3:1 from the taskbar " << taskbar.name().toStdString();
    }
}

}  // namespace
}  // namespace nookery::test

#include "StatusItemTests.moc"
