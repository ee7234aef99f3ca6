// Where the window system fades no window (a Wayland session, the offscreen platform of these tests), a floating
// panel fades by drawing its view at the fade's opacity over its clear ground, and never asks Qt for a window
// opacity the platform lacks (which would only print a warning, once for every step of every fade).

#include "panels/FloatingPanel.h"
#include "platform/qt/PanelWindows.h"
#include "platform/sim/VirtualExecutor.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace nookery::test {
namespace {

QStringList panelFadeMessages;

void panelFadeMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
    panelFadeMessages << message;
}

// The alpha the panel's middle is drawn with now.
int panelFadeMiddleAlpha(FloatingPanel& panel) {
    // The panel lays its view out when the events of its showing are handled.
    QCoreApplication::sendPostedEvents();
    const QImage image = panel.grab().toImage();
    return qAlpha(image.pixel(image.width() / 2, image.height() / 2));
}

TEST(PanelFade, ThePanelFadesItsOwnDrawingWhereWindowsHaveNoOpacity) {
    ASSERT_FALSE(panelwindows::fadesByWindowOpacity());
    panelFadeMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(panelFadeMessageHandler);
    {
        VirtualExecutor executor;
        FloatingPanel panel(executor.main(), executor.clock(), /*movableByBackground=*/false);
        auto* view = new QLabel(QStringLiteral("Switch to \"Work\"?"));
        view->setAutoFillBackground(true);
        QPalette white = view->palette();
        white.setColor(QPalette::Window, Qt::white);
        view->setPalette(white);
        panel.setContent(view);
        panel.fitContent(100, 0, 80);

        panel.fadeIn();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panelFadeMiddleAlpha(panel), 0) << "shown";
        executor.advance(FloatingPanel::kFadeSeconds / 2);
        EXPECT_NEAR(panelFadeMiddleAlpha(panel), 0.5 * 255, 12) << "half way in";
        executor.advance(FloatingPanel::kFadeSeconds);
        EXPECT_EQ(panelFadeMiddleAlpha(panel), 255) << "in";
        EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);
        bool faded = false;
        panel.fadeOut([&] { faded = true; });
        executor.advance(FloatingPanel::kFadeSeconds / 2);
        EXPECT_NEAR(panelFadeMiddleAlpha(panel), 0.5 * 255, 12) << "half way out";
        executor.advance(FloatingPanel::kFadeSeconds);
        EXPECT_TRUE(faded);
        EXPECT_FALSE(panel.isVisible());
        // A view shown in the same panel again is drawn whole once the next fade-in ends.
        panel.fadeIn();
        executor.advance(FloatingPanel::kFadeSeconds * 2);
        EXPECT_EQ(panelFadeMiddleAlpha(panel), 255);
    }
    qInstallMessageHandler(previous);
    EXPECT_FALSE(panelFadeMessages.join('\n').contains(QLatin1String("opacity"))) << panelFadeMessages.join('\n').toStdString();
}

}  // namespace
}  // namespace nookery::test
