#include "platform/qt/QtDisplays.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace nookery {

TEST(QtDisplaysTest, DescribesEachScreenByModelOrConnectorNameAndItsGeometryInPoints) {
    QtDisplays displays;
    const auto screens = QGuiApplication::screens();
    const auto described = displays.screens();
    ASSERT_EQ(described.size(), static_cast<size_t>(screens.size()));
    ASSERT_FALSE(described.empty()) << "the offscreen platform has one screen";
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen& screen = *screens[i];
        const Display& d = described[static_cast<size_t>(i)];
        const QString expectedName = screen.model().trimmed().isEmpty() ? screen.name() : screen.model().trimmed();
        EXPECT_EQ(d.localizedName, expectedName.toStdString());
        EXPECT_EQ(d.identifier, screen.name().toStdString());
        EXPECT_EQ(d.frame.width, screen.geometry().width());
        EXPECT_EQ(d.frame.height, screen.geometry().height());
        EXPECT_EQ(screenID(d), d.localizedName + "-" + screenKeyNumber(d.frame.width) + "x" +
                                   screenKeyNumber(d.frame.height));
    }
    EXPECT_EQ(described.front().identifier, QGuiApplication::primaryScreen()->name().toStdString());
}

}  // namespace nookery
