// The context editor's pages of the gallery: the window on its Overview and General tabs and empty, the strip
// with one and ten contexts, the icon picker and the wallpaper section, drawn from a loaded context manager on
// the simulated host (in a temporary home).
#include "GallerySupport.h"
#include "design/Color.h"
#include "design/DHSection.h"
#include "editor/ContextEditorWindow.h"
#include "editor/ContextStrip.h"
#include "editor/GeneralSettingsTab.h"
#include "platform/sim/SimHotKeys.h"
#include "editor/IconPicker.h"
#include "editor/WallpaperSection.h"
#include "engine/ContextManager.h"
#include "engine/DockPersistentApps.h"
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

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace nookery;
using namespace nookery::gallery;

namespace {

// Draws fixed scenes of the context editor and writes them as PNG files into the folder it is
// given. The small functions at the top make the input: wallpaper images on disk and pieces of
// JSON that are joined as plain text into a data file. The page function points HOME at a
// temporary folder, builds one simulated host and goes scene by scene: load a manager from the
// JSON, show a window, settle the queues, save, close. The host is shared between scenes, so a
// scene that changes it has to put it back before the next one.
QString picture(const QString& folder, const QString& name, QColor from, QColor to) {
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1000);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 40));
    painter.drawEllipse(QPoint(1100, 350), 260, 260);
    // Painting has to be finished before the image is saved, so that save reads the completed
    // pixels.
    painter.end();
    const QString path = folder + "/" + name;
    image.save(path);
    // The data file holds wallpapers as file URLs, so the caller gets the URL's text and not the
    // plain path.
    return QString::fromStdString(URL::fileURL(path.toStdString()).absoluteString());
}

// Makes tiles for App0, App1 and so on, and returns the encoded list as text that can stand inside
// a JSON string. With 0 the loop is skipped and an empty list is encoded, which is how a context
// without pinned apps is made.
std::string dockArchive(int apps) {
    DockPersistentApps::TileList tiles;
    for (int i = 0; i < apps; ++i)
        tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/App" + std::to_string(i) + ".app")));
    const auto bytes = *DockPersistentApps::encode(tiles);
    // The data file keeps the archive as base64.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toBase64().toStdString();
}

// The same n gives the same id, so a context written into the JSON can be selected later through
// the same call. For n = 1 the first group is 7919, hex 1EEF, which gives
// 00001EEF-0000-4000-8000-000000000001. That is 36 characters, and the buffer's 37th holds the
// terminating null.
std::string editorUUID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n * 7919, n);
    return text;
}

// Pastes its arguments in without escaping, so a name with quotes or control characters must
// already be written as JSON escapes. `extra` follows the icon's closing quote directly and
// therefore has to be empty or start with a comma.
std::string editorContextJSON(int n, const std::string& name, const std::string& icon, const std::string& extra) {
    return R"({"id":")" + editorUUID(n) + R"(","name":")" + name + R"(","icon":")" + icon + "\"" + extra + "}";
}

// Returns a member for the `extra` argument above, hence the leading comma. Its final brace closes
// only dockConfig; the context's own brace is added by editorContextJSON.
std::string dockJSON(int apps, const char* position) {
    return R"(,"dockConfig":{"pinnedApps":")" + dockArchive(apps) + R"(","position":")" + position +
           R"(","size":48,"magnificationEnabled":false,"autohide":false,"autohideDelay":0,"autohideTimeModifier":0,)"
           R"("largeSize":64,"pinning":"end","exposeAnimationDuration":0.2,"launchAnim":true,)"
           R"("showProcessIndicators":true,"singleAppMode":false,"scrollToOpen":false})";
}

}  // namespace

bool editorPages(const QDir& out) {
    QTemporaryDir home;
    // With the XDG variables gone, the standard locations fall back to folders under HOME. This
    // comes before GalleryHost is built, because its member initialisers already ask for
    // paths::hostRoot().
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) qunsetenv(name);
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath("Desktop");
    QDir(home.path()).mkpath("Pictures");
    const QString pictures = home.path() + "/Pictures";
    const QString beach = picture(pictures, "beach.png", QColor(40, 120, 170), QColor(230, 190, 120));
    const QString forest = picture(pictures, "forest.png", QColor(20, 70, 40), QColor(120, 160, 90));

    // Results are gathered with &=, which does not short-circuit, so one picture that cannot be
    // written does not stop the later ones from being drawn.
    bool ok = true;
    GalleryHost sim;
    // The second screen starts at x = 1512, the width of the first, so the two stand side by side
    // without overlapping.
    sim.displays->setScreens({{"eDP-1", "Built-in Retina Display", {0, 0, 1512, 982}},
                              {"HDMI-1", "Studio Display", {1512, 0, 2560, 1440}}});
    // The first key carries the name and size of a screen set above, while the second matches
    // neither screen. Studio Display gets no entry, so the section has a connected screen with a
    // wallpaper, one without, and a stored wallpaper whose screen is absent.
    const std::string workWallpapers = R"(,"wallpaperPaths":{"Built-in Retina Display-1512.0x982.0":")" +
                                       beach.toStdString() + R"(","Old TV-640.0x480.0":")" + forest.toStdString() +
                                       R"("},"hotkeySlot":0,"desktopFileRules":{"fileNames":["a","b","c","d","e"]})";
    std::string json = R"({"contexts":[)" + editorContextJSON(1, "Deep Work", "laptopcomputer", workWallpapers + dockJSON(6, "bottom")) +
                       "," + editorContextJSON(2, "Home & Family", "house.fill", R"(,"hotkeySlot":1)" + dockJSON(3, "left")) +
                       "," + editorContextJSON(3, "Studio", "paintpalette.fill", dockJSON(0, "right")) +
                       R"(],"activeContextID":")" + editorUUID(2) + "\"}";
    {
        auto manager = loadManager(sim, json);
        // Context 2 is the active one in the JSON, so selecting context 1 first shows a context
        // that is not active; the active one gets its own picture further down.
        manager->setSelectedContextID(*UUID::fromString(editorUUID(1)));
        ContextEditorWindow window(manager, galleryOptions());
        window.resize(1000, 860);
        window.show();
        settle(sim);
        ok &= saveWidget(window, out, "editor-01-overview");
        window.setTab(EditorTab::general);
        settle(sim);
        ok &= saveWidget(window, out, "editor-02-general");
        window.setTab(EditorTab::automations);
        settle(sim, 50);
        ok &= saveWidget(window, out, "editor-03-tab-not-provided");
        window.select(*UUID::fromString(editorUUID(2)));
        window.setTab(EditorTab::overview);
        settle(sim);
        ok &= saveWidget(window, out, "editor-04-overview-active");

        // The wallpaper section alone, with one tile hovered.
        window.setTab(EditorTab::general);
        window.select(*UUID::fromString(editorUUID(1)));
        settle(sim);
        // The body is fetched only after the tab and the selection have settled. The cast gives
        // null for any other kind of body, so the hover steps run only on the General tab.
        auto* general = dynamic_cast<GeneralSettingsTab*>(window.tabHost()->body());
        if (general) {
            general->wallpapers()->tiles().front()->previewArea()->setHovering(true);
            sim.executor->advance(0.2);  // past the hover buttons' fade
            settle(sim, 100);
            window.bodyScrollArea()->ensureWidgetVisible(general->wallpapers(), 0, 0);
            settle(sim, 100);
            ok &= saveWidget(window, out, "editor-05-wallpaper-section");
        }

        // A session where global hot keys cannot work: the General tab's row dims the keys and says why, and the
        // sub-header and the cards leave them out.
        window.bodyScrollArea()->ensureVisible(0, 0);
        std::dynamic_pointer_cast<SimHotKeyPlatform>(sim.host.hotKeys)
            ->setAvailability({HotKeyAvailability::State::unavailable,
                               "Global hot keys are not available in this Wayland session. Bind \"nookery switch "
                               "NAME\" in your desktop's keyboard shortcuts instead."});
        settle(sim);
        ok &= saveWidget(window, out, "editor-06-general-no-hotkeys");
        // The later scenes use the same host, so the default availability is restored here;
        // otherwise they would also be drawn without hot keys.
        std::dynamic_pointer_cast<SimHotKeyPlatform>(sim.host.hotKeys)->setAvailability({});
        settle(sim, 50);
        window.close();
        // This drops only the local reference; the window object lives until the block ends.
        // Settling afterwards lets work queued by the closing run while the host still exists.
        manager.reset();
        settle(sim, 20);
    }

    // The strip with one and with ten contexts.
    for (int count : {1, 10}) {
        std::string many = R"({"contexts":[)";
        // The contexts vary by index: odd ones get the briefcase, only the second has a hot key
        // slot, the third, sixth and ninth have the Dock on the left, and the fourth and eighth
        // have no pinned apps because i % 4 is 0.
        for (int i = 1; i <= count; ++i)
            many += std::string(i > 1 ? "," : "") +
                    editorContextJSON(i, "Context " + std::to_string(i), i % 2 ? "briefcase.fill" : "cup.and.saucer.fill",
                                (i == 2 ? R"(,"hotkeySlot":1)" : "") + dockJSON(i % 4, i % 3 == 0 ? "left" : "bottom"));
        // With one context the active id is that of number 99, which is not in the list, so the
        // single card belongs to no active context. With ten, the second is active.
        many += R"(],"activeContextID":")" + editorUUID(count == 1 ? 99 : 2) + "\"}";
        auto manager = loadManager(sim, many);
        ContextEditorWindow window(manager, galleryOptions());
        window.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
        window.show();
        settle(sim);
        ok &= saveWidget(*window.strip(), out, QString("editor-06-strip-%1").arg(count));
        window.close();
        manager.reset();
        settle(sim, 20);
    }

    // The window at its minimum size with a short, a 300-character and a hostile name: the name gives way, the
    // tabs and the Overview's actions stay whole.
    {
        std::string longName;
        while (longName.size() < 300) longName += "Quarterly planning offsite ";
        longName.resize(300);
        const std::pair<const char*, std::string> names[] = {
            {"short", "Work"},
            {"long", longName},
            {"hostile", "<b>Bold</b> &amp; <a href=\\\"x\\\">link</a> \\u202Edesrever\\n%s%n"},
        };
        for (const auto& [label, name] : names) {
            auto manager = loadManager(sim, R"({"contexts":[)" + editorContextJSON(1, name, "briefcase.fill", R"(,"hotkeySlot":0)") +
                                                "," + editorContextJSON(2, "Home", "house.fill", "") + "]}");
            manager->setSelectedContextID(*UUID::fromString(editorUUID(1)));
            ContextEditorWindow window(manager, galleryOptions());
            window.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
            window.show();
            settle(sim, 100);
            ok &= saveWidget(window, out, QString("editor-09-minimum-size-%1").arg(label));
            window.close();
            manager.reset();
            settle(sim, 20);
        }
    }

    // No contexts.
    {
        auto manager = loadManager(sim, R"({"contexts":[]})");
        ContextEditorWindow window(manager, galleryOptions());
        window.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
        window.show();
        settle(sim, 100);
        ok &= saveWidget(window, out, "editor-07-empty");
        window.close();
        manager.reset();
        settle(sim, 20);
    }

    // The icon picker: the button and its grid with the house marked and one tile under the pointer.
    {
        QWidget page;
        // Makes the page paint the palette's Window colour set below, which covers the bg0 that
        // saveWidget fills the image with first.
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, Color::bg1());
        page.setPalette(palette);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(12);
        // Adding a widget to the layout makes it a child of `page`, which deletes it when the
        // block ends.
        column->addWidget(new IconPickerButton(QStringLiteral("house.fill"), nullptr), 0, Qt::AlignLeft);
        auto* grid = new IconPickerGrid(QStringLiteral("house.fill"), nullptr);
        grid->tiles()[2]->setHovering(true);
        column->addWidget(grid, 0, Qt::AlignLeft);
        // saveWidget takes the picture's size from the widget, so the page is first fitted to what
        // its layout asks for.
        page.adjustSize();
        page.show();
        settle(sim, 50);
        ok &= saveWidget(page, out, "editor-08-icon-picker");
    }
    return ok;
}
