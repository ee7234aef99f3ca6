// The host the program assembles: what it hears from Qt about the application itself.
#include "app/AppHost.h"
#include "platform/ApplicationEvents.h"
#include "support/HangLimit.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace nookery::test {
namespace {

// Coming to the front sends didBecomeActive (the drift check listens for it); another window of the program taking
// the focus while it is in front does not. Both hosts go through the same assembly; the simulated one keeps the
// session's services out of the test process.
TEST(AppHostTest, BecomingTheActiveApplicationIsSentOnce) {
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive) << "no window has been shown yet";
    auto host = makeAppHost(true);
    ASSERT_TRUE(host);
    int sent = 0;
    const auto subscription = host->applicationEvents->didBecomeActive.subscribe([&] { ++sent; });
    QWidget first, second;
    for (QWidget* window : {&first, &second}) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kHangLimitMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
        EXPECT_EQ(sent, 1);
    }
}

}  // namespace
}  // namespace nookery::test
