// Shows plain framed windows on the real window system (the X display of $DISPLAY) with the program's
// WindowsOnScreen filter installed, as the program has it. Each argument is one window, "WIDTHxHEIGHT:#RRGGBB",
// filled with that colour; they are shown in order, each a moment after the one before is on screen, so each later
// one is above the earlier ones. Once a window is on screen it prints "window <X id>". It runs until its standard
// input closes. The test that starts it looks at the windows from outside.

#include "platform/qt/WindowsOnScreen.h"
#include "support/ProbeInput.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <iostream>
#include <memory>
#include <vector>

namespace {

// Shows the windows one after the other: the next once the one before is exposed.
class WindowsOnScreenProbe : public QObject {
public:
    explicit WindowsOnScreenProbe(QStringList specs) : specs_(std::move(specs)) {}
    void showNext() {
        if (specs_.isEmpty()) return;
        const QString spec = specs_.takeFirst();
        const QStringList sizes = spec.section(QLatin1Char(':'), 0, 0).split(QLatin1Char('x'));
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Probe window %1").arg(windows_.size() + 1));
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(spec.section(QLatin1Char(':'), 1)));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->resize(sizes.value(0).toInt(), sizes.value(1).toInt());
        window->show();
        window->windowHandle()->installEventFilter(this);
        windows_.push_back(std::move(window));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && handle && handle->isExposed()) {
            handle->removeEventFilter(this);
            std::cout << "window " << handle->winId() << std::endl;
            QTimer::singleShot(100, this, [this] { showNext(); });
        }
        return false;
    }

private:
    QStringList specs_;
    std::vector<std::unique_ptr<QWidget>> windows_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    nookery::WindowsOnScreen windowsOnScreen;
    app.installEventFilter(&windowsOnScreen);
    WindowsOnScreenProbe probe(QApplication::arguments().mid(1));
    probe.showNext();
    const auto input = nookery::test::quitWhenInputCloses();
    return app.exec();
}
