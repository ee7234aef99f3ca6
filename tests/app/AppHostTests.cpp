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
    // Qt's offscreen platform never takes the application out of the front again: the coming to the front can be
    // seen only in a process of its own (as ctest runs every test), not after earlier tests have shown windows.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        GTEST_SKIP() << "an earlier test of this process brought the application to the front";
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
