#pragma once

// What the gallery's pages of whole views share: a simulated host in the temporary home, a loaded context
// manager, the editor's options with silent dialogs, settling the queues, and saving a widget to PNG at 2x.

#include "design/Color.h"
#include "editor/ContextEditorWindow.h"
#include "engine/ContextManager.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimDesktopPictures.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimPlatformIdentity.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/VirtualExecutor.h"

#include "platform/sim/SimulatedHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nookery::gallery {

struct GalleryHost {
    std::shared_ptr<VirtualExecutor> executor = std::make_shared<VirtualExecutor>();
    std::shared_ptr<Host> owned = makeSimulatedHost(*paths::hostRoot(), executor);
    Host& host = *owned;
    std::shared_ptr<SimDisplays> displays = std::dynamic_pointer_cast<SimDisplays>(host.displays);
    std::shared_ptr<SimDesktopPictures> pictures = std::dynamic_pointer_cast<SimDesktopPictures>(host.desktopPictures);
    std::shared_ptr<ApplicationEvents> events = host.applicationEvents;
};

// Lets the thumbnails decode and the main queue settle.
inline void settle(GalleryHost& sim, int milliseconds = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        sim.executor->runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Writes the picture as `name`.png in `out` and prints its path; a file that cannot be written is reported.
inline bool saveImage(const QImage& image, const QDir& out, const QString& name) {
    const QString file = out.filePath(name + ".png");
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

inline bool saveWidget(QWidget& widget, const QDir& out, const QString& name) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Color::bg0());
    widget.render(&image);
    return saveImage(image, out, name);
}

inline std::shared_ptr<ContextManager> loadManager(GalleryHost& sim, const std::string& json) {
    const auto dataFile = *paths::applicationSupport() / "NookeryData.json";
    std::filesystem::create_directories(dataFile.parent_path());
    QFile file(QString::fromStdString(dataFile.string()));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(json));
    file.close();
    auto manager = ContextManager::create(sim.host);
    settle(sim, 50);
    return manager;
}

// The n-th fixed id of the gallery's data files.
inline std::string galleryID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n * 104729, n);
    return text;
}

// The JSON of a time condition, a Wi-Fi condition, a rule of conditions and a context with rules (and `extra`
// members, with a leading comma), each under the n-th id.
inline std::string timeJSON(int n, const char* at, const char* days) {
    return R"({"time":{"_0":{"id":")" + galleryID(n) + R"(","time":")" + at + "\"" +
           (days ? std::string(R"(,"days":)") + days : "") + "}}}";
}
inline std::string wifiJSON(int n, const char* ssid) {
    return R"({"wifi":{"_0":{"id":")" + galleryID(n) + R"(","ssid":")" + ssid + "\"}}}";
}
inline std::string ruleJSON(int n, const std::string& conditions) {
    return R"({"id":")" + galleryID(n) + R"(","predicates":[)" + conditions + "]}";
}
inline std::string contextJSON(int n, const std::string& name, const std::string& rules, const char* extra = "") {
    return R"({"id":")" + galleryID(n) + R"(","name":")" + name + R"(","icon":"briefcase","automationRules":[)" +
           rules + "]" + extra + "}";
}

// A name of exactly 200 characters: words with spaces, or one word without any.
inline std::string galleryLongName(bool spaces) {
    const std::string piece = spaces ? "Quarterly planning offsite " : "Quarterly_planning_offsite_";
    std::string name;
    while (name.size() < 200) name += piece;
    name.resize(200);
    name.back() = 'Z';  // the name's last letter, to tell whether its end is shown
    return name;
}

inline ContextEditorWindow::Options galleryOptions() {
    ContextEditorWindow::Options o;
    o.title = QStringLiteral("Nookery Editor");
    o.welcomeTitle = QStringLiteral("Welcome to Nookery");
    o.services.runAlert = [](QWidget*, const AlertSpec&) { return -1; };
    o.services.chooseImage = [](QWidget*) { return std::optional<std::filesystem::path>(); };
    return o;
}


}  // namespace nookery::gallery
