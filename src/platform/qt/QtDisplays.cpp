#include "platform/qt/QtDisplays.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace nookery {

QtDisplays::QtDisplays() : context_(std::make_unique<QObject>()) {
    auto* app = qGuiApp;
    if (!app) return;
    QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* screen) {
        watch(screen);
        changed_.send();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(), [this](QScreen*) { changed_.send(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, context_.get(), [this](QScreen*) { changed_.send(); });
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

QtDisplays::~QtDisplays() = default;

void QtDisplays::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this](const QRect&) { changed_.send(); });
}

Display QtDisplays::describe(const QScreen& screen) {
    Display display;
    display.identifier = screen.name().toStdString();
    const QString model = screen.model().trimmed();
    display.localizedName = (model.isEmpty() ? screen.name() : model).toStdString();
    const QRect geometry = screen.geometry();
    display.frame = {static_cast<double>(geometry.x()), static_cast<double>(geometry.y()),
                     static_cast<double>(geometry.width()), static_cast<double>(geometry.height())};
    return display;
}

std::vector<Display> QtDisplays::screens() const {
    std::vector<Display> displays;
    // Qt lists the primary screen first, as the system lists the main display first.
    for (QScreen* screen : QGuiApplication::screens()) displays.push_back(describe(*screen));
    return displays;
}

}  // namespace nookery
