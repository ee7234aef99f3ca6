#include "AppTestHost.h"
#include "support/PrivateBus.h"

#include "app/PopoverWindow.h"
#include "app/SingleInstance.h"
#include "app/StatusBarController.h"
#include "app/StatusNotifierItem.h"
#include "support/Eventually.h"

#include <QDBusAbstractAdaptor>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace nookery::test {

// A stand-in StatusNotifierWatcher: records the items that register with it.
class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList items;
public slots:
    void RegisterStatusNotifierItem(const QString& service) { items << service; }
};

namespace {

class StatusItemTest : public AppTest {
protected:
    PrivateBus bus;

    bool startWatcher(QDBusConnection connection, StandInWatcher& watcher) {
        return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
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
// advertises none, so a click reaches it as a call. The test plays the host.
TEST_F(StatusItemTest, AHostFindsNoMenuToAskForAndItsClicksReachTheItem) {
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

// How much of the icon stands out from a panel of the given colour: the share of its pixels whose colour, once
// laid over the panel, differs from the panel's by more than a third of the full range.
double standingOut(const QImage& icon, const QColor& panel) {
    QImage over(icon.size(), QImage::Format_ARGB32);
    over.fill(panel);
    {
        QPainter painter(&over);
        painter.drawImage(0, 0, icon);
    }
    int visible = 0;
    for (int y = 0; y < over.height(); ++y)
        for (int x = 0; x < over.width(); ++x) {
            const QColor c = over.pixelColor(x, y);
            const int difference = std::abs(c.red() - panel.red()) + std::abs(c.green() - panel.green()) +
                                   std::abs(c.blue() - panel.blue());
            if (difference > 255) ++visible;
        }
    return double(visible) / (over.width() * over.height());
}

TEST(StatusItemIconTest, ReadsOnALightPanelAndOnADarkOne) {
    const QImage icon = StatusBarController::iconImage(44);
    ASSERT_FALSE(icon.isNull());
    const std::pair<const char*, QColor> panels[] = {
        {"white", Qt::white}, {"light grey", QColor(0xEE, 0xEE, 0xEE)}, {"black", Qt::black},
        {"dark grey", QColor(0x30, 0x30, 0x30)}};
    for (const auto& [name, panel] : panels) EXPECT_GT(standingOut(icon, panel), 0.08) << name;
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

}  // namespace
}  // namespace nookery::test

#include "StatusItemTests.moc"
