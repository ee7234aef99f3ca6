// Test entry for view and Qt-platform tests: a headless QApplication lives for the whole run.
#include <QApplication>
#include <cstdlib>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
