// The editor tabs' pages of the gallery: the Desktop tab with twelve items (and filtered), the Apps tab with five
// apps (and its warning), the Dock tab with a captured Dock (whole, and its pinned apps), without a capture, and
// over a layout that cannot be read. Drawn from a loaded context manager on the simulated host.
#include "GallerySupport.h"

#include "editor/ContextEditorWindow.h"
#include "editor/TabHost.h"
#include "engine/DockPersistentApps.h"
#include "tabs/AppsSettingsTab.h"
#include "tabs/DesktopSettingsTab.h"
#include "tabs/DockSettingsTab.h"
#include "platform/DesktopPictures.h"
#include "platform/PreferencesDomain.h"
#include "platform/sim/SimFileViewer.h"

#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>

#include <chrono>

using namespace nookery;
using namespace nookery::gallery;

namespace {

namespace stdfs = std::filesystem;

// Makes a folder, or a file holding one byte, and dates it the given number of minutes before now.
// Missing parents are made for a folder but not for a file, so a file's directory must exist
// already.
void touch(const stdfs::path& path, bool folder, int minutesAgo) {
    if (folder) stdfs::create_directories(path);
    else {
        QFile file(QString::fromStdString(path.string()));
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    // The date is set last, because writing would set it to now. The QFile has gone out of scope
    // by here, so its buffered byte is already written.
    stdfs::last_write_time(path, stdfs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

// A Dock domain with the settings GNOME's dock and its extension have, and no others.
class GalleryDesktopDock final : public PreferencesDomain {
public:
    // Shares ownership of the wrapped domain. That lets a caller wrap the host's present domain
    // and store the wrapper in the same place, as tabPages does.
    explicit GalleryDesktopDock(std::shared_ptr<PreferencesDomain> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<PreferencesValues> open() const override { return inner_->open(); }
    // True for the six listed names and false for any other key. open() still hands out the inner
    // domain's values unfiltered, so this answer alone makes the dock look smaller than the one it
    // wraps.
    bool holdsKey(std::string_view key) const override {
        for (const char* held : {"persistent-apps", "orientation", "tilesize", "autohide", "autohide-delay",
                                 "show-process-indicators"})
            if (key == held) return true;
        return false;
    }
    // Reports an edge that the ordinary position setting does not express. The stored value
    // carries its own single quotes, so 'TOP' with them gives "top", while a bare TOP, another
    // value or a missing key gives nothing.
    std::optional<std::string> edgeBeyondPositions(const std::map<std::string, std::string>& settings) const override {
        auto it = settings.find("dock-position");
        if (it == settings.end() || it->second != "'TOP'") return std::nullopt;
        return "top";
    }

private:
    std::shared_ptr<PreferencesDomain> inner_;
};

// Saves the body of the shown tab whole, as it is laid out at the window's width.
bool saveBody(ContextEditorWindow& window, GalleryHost& sim, const QDir& out, const QString& name) {
    // Without a tab host or a body nothing is written and the result is false, which the caller
    // counts as a failed page.
    QWidget* body = window.tabHost() ? window.tabHost()->body() : nullptr;
    if (!body) return false;
    settle(sim, 100);
    return saveWidget(*body, out, name);
}

}  // namespace

// Lays out a Desktop folder, writes five contexts as JSON and loads them into one manager, which
// three editor windows then use in turn. Between the windows the host's dock and picture services
// are replaced, so the order of the blocks matters: each replacement stays in force for the blocks
// after it.
bool tabPages(const QDir& out) {
    QTemporaryDir home;
    // The environment belongs to the whole process. The onboarding pages, which main runs earlier,
    // point XDG_DESKTOP_DIR into a temporary home that is gone by now, so it has to be cleared
    // along with the others.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"}) qunsetenv(name);
    qputenv("HOME", home.path().toUtf8());
    const stdfs::path desktop = home.path().toStdString() + "/Desktop";
    stdfs::create_directories(desktop);

    // A Desktop of twelve items: one of them is hidden in storage.
    const std::vector<std::tuple<std::string, bool, int>> items = {
        {"Projects", true, 50},          {"Pictures.png", true, 40},        {"Q3 Planning", true, 5},
        {"Screenshot 2024-05-02 at 09.41.17.png", false, 30},               {"Photo.jpg", false, 20},
        {"Header <draft>.heic", false, 10}, {"clip.mov", false, 15},        {"png notes.txt", false, 25},
        {"Budget & Forecast.xlsx", false, 45}, {"README", false, 35},       {"Invoice 0042.pdf", false, 60}};
    // These are eleven items; the twelfth is the folder put into storage below. The text "png"
    // occurs in a folder's name, as a picture's extension and at the start of a text file's name,
    // which gives the later search different kinds to show.
    for (const auto& [name, folder, age] : items) touch(desktop / name, folder, age);
    // The storage folder is named after context 1, "Deep Work" in the JSON below, so the two uses
    // of galleryID(1) must stay the same.
    stdfs::create_directories(desktop / ".nookery_storage" / galleryID(1));
    touch(desktop / ".nookery_storage" / galleryID(1) / "Old Mockups", true, 90);

    bool ok = true;
    GalleryHost sim;
    sim.displays->setScreens({{"eDP-1", "Built-in Retina Display", {0, 0, 1512, 982}}});
    auto workspace = std::static_pointer_cast<SimWorkspace>(sim.host.workspace);
    const std::vector<std::pair<std::string, std::string>> apps = {{"com.tinyspeck.slackmacgap", "Slack"},
                                                                   {"com.microsoft.teams2", "Microsoft Teams"},
                                                                   {"com.apple.Safari", "Safari"},
                                                                   {"com.spotify.client", "Spotify"},
                                                                   {"com.apple.mail", "Mail"}};
    std::vector<std::string> paths;
    // The paths are kept in the order of apps, because appJSON reads both lists with one index.
    for (const auto& [id, name] : apps) paths.push_back(workspace->installApplication(id, name));

    DockPersistentApps::TileList tiles;
    for (const auto& path : paths) tiles.push_back(DockPersistentApps::tile(URL::fileURL(path)));
    DockPersistentApps::Tile spacer;
    spacer["tile-type"] = "spacer-tile";
    spacer["tile-data"] = plist::Dictionary{};
    // Index 3 puts the spacer after Safari: Slack, Teams, Safari, spacer, Spotify, Mail.
    tiles.insert(tiles.begin() + 3, spacer);
    const auto archive = *DockPersistentApps::encode(tiles);
    // The archive is binary, so it is written as Base64 to fit inside a JSON string.
    const std::string archive64 =
        QByteArray(reinterpret_cast<const char*>(archive.data()), qsizetype(archive.size())).toBase64().toStdString();
    // Returns a fragment, not a whole object: it starts with a comma and ends with the brace that
    // closes dockConfig. The caller must have written a member before it and must close the
    // context afterwards. The size goes through std::to_string, so 47.9 becomes 47.900000.
    auto dockJSON = [](const std::string& pinned, const char* position, double size) {
        return R"(,"dockConfig":{"pinnedApps":")" + pinned + R"(","position":")" + position + R"(","size":)" +
               std::to_string(size) +
               R"(,"magnificationEnabled":true,"autohide":false,"autohideDelay":0,"autohideTimeModifier":0,)"
               R"("largeSize":64,"pinning":"middle","exposeAnimationDuration":0.2,"launchAnim":true,)"
               R"("showProcessIndicators":true,"singleAppMode":false,"scrollToOpen":false})";
    };
    auto appJSON = [&](int i, bool disabled, bool ask) {
        std::string json = R"({"bundleID":")" + apps[size_t(i)].first + R"(","bundlePath":")" + paths[size_t(i)] +
                           R"(","name":")" + apps[size_t(i)].second + "\"";
        // The askBeforeQuit member is written for disabled apps alone; for launch apps the value
        // of ask is ignored.
        if (disabled) json += std::string(R"(,"askBeforeQuit":)") + (ask ? "true" : "false");
        return json + "}";
    };
    // The numbers index apps: Safari, Mail and Spotify are launched, Slack is disabled with the
    // question before quitting and Microsoft Teams without it. The rules also name Gone.txt, which
    // is not among the items made above.
    const std::string deepWork =
        R"({"id":")" + galleryID(1) + R"(","name":"Deep Work","icon":"laptopcomputer")" +
        R"(,"desktopFileRules":{"fileNames":["Projects","Q3 Planning","Invoice 0042.pdf","Gone.txt"]})" +
        R"(,"launchApps":[)" + appJSON(2, false, false) + "," + appJSON(4, false, false) + "," +
        appJSON(3, false, false) + R"(],"disabledApps":[)" + appJSON(0, true, true) + "," + appJSON(1, true, false) +
        "]" + dockJSON(archive64, "bottom", 47.9) + "}";
    const std::string studio = R"({"id":")" + galleryID(2) + R"(","name":"Studio","icon":"paintpalette.fill"})";
    const std::string broken = R"({"id":")" + galleryID(3) + R"(","name":"Travel","icon":"airplane")" +
                               dockJSON("bm90IGFuIGFyY2hpdmU=", "left", 36) + "}";
    // Docks captured at the top of GNOME's desktop, under names of 200 characters.
    auto atTop = [&](int n, bool spaces) {
        std::string dock = dockJSON(archive64, "bottom", 48);
        // The last character is the brace closing dockConfig, so inserting just before it makes
        // desktopSettings a member of dockConfig. The position stays "bottom" while the desktop's
        // own setting says 'TOP', the value that edgeBeyondPositions looks for.
        dock.insert(dock.size() - 1, R"(,"desktopSettings":{"dock-position":"'TOP'"})");
        return R"({"id":")" + galleryID(n) + R"(","name":")" + galleryLongName(spaces) + R"(","icon":"briefcase")" +
               dock + "}";
    };
    const std::string json = R"({"contexts":[)" + deepWork + "," + studio + "," + broken + "," + atTop(4, true) + "," +
                             atTop(5, false) + R"(],"activeContextID":")" + galleryID(2) + "\"}";

    auto manager = loadManager(sim, json);
    // The JSON makes "Studio" the active context, and this selects "Deep Work", so the first pages
    // show a context that is selected without being active.
    manager->setSelectedContextID(*UUID::fromString(galleryID(1)));
    {
        ContextEditorWindow window(manager, galleryOptions());
        window.resize(1000, 860);
        window.show();
        settle(sim);
        window.setTab(EditorTab::desktop);
        settle(sim);
        ok &= saveWidget(window, out, "tabs-01-desktop");
        if (auto* tab = dynamic_cast<DesktopSettingsTab*>(window.tabHost()->body())) {
            tab->setSearchText(QStringLiteral("png"));
            tab->setSort(DesktopSettingsTab::SortKey::kind);
            settle(sim, 100);
            ok &= saveWidget(window, out, "tabs-02-desktop-search");
            // Nothing could show the storage folder: the button says so.
            auto viewer = std::dynamic_pointer_cast<SimFileViewer>(sim.host.fileViewer);
            // The viewer is unavailable just for this one picture and is restored right after it,
            // since later pages use the same host.
            if (viewer) viewer->setAvailable(false);
            tab->revealStorage();
            settle(sim, 100);
            ok &= viewer && saveWidget(window, out, "tabs-02-desktop-reveal-failed");
            if (viewer) viewer->setAvailable(true);
            // Moves the simulated clock on by 2.1 seconds without a real wait, before the next tab
            // is drawn.
            sim.executor->advance(2.1);
            settle(sim, 100);
        }

        window.setTab(EditorTab::apps);
        settle(sim);
        ok &= saveWidget(window, out, "tabs-03-apps");
        if (auto* tab = dynamic_cast<AppsSettingsTab*>(window.tabHost()->body())) {
            // Both names are among the launch apps of "Deep Work", so the warning fits the list
            // shown with it.
            tab->showConflict({"Mail", "Spotify"}, QStringLiteral("Close on Switch"));
            settle(sim, 100);
            ok &= saveWidget(window, out, "tabs-04-apps-warning");
        }

        window.setTab(EditorTab::dock);
        settle(sim);
        ok &= saveWidget(window, out, "tabs-05-dock");
        ok &= saveBody(window, sim, out, "tabs-06-dock-whole");

        // "Studio" has no dockConfig, which gives the Dock tab without a capture.
        window.select(*UUID::fromString(galleryID(2)));
        settle(sim);
        ok &= saveWidget(window, out, "tabs-07-dock-empty");
        window.select(*UUID::fromString(galleryID(3)));
        settle(sim);
        ok &= saveBody(window, sim, out, "tabs-08-dock-unreadable");
        window.close();
    }
    // A new editor window, shown with the Dock tab of "Deep Work".
    const auto showDeepWorksDock = [&](ContextEditorWindow& window) {
        window.resize(1000, 860);
        window.show();
        settle(sim);
        // The context and the tab are both asked for, so the picture does not depend on what a new
        // window opens with.
        window.select(*UUID::fromString(galleryID(1)));
        window.setTab(EditorTab::dock);
        settle(sim);
    };
    {
        // On a desktop whose own dock has a few of the Dock's settings (GNOME's with its dock extension).
        sim.host.dockPreferences = std::make_shared<GalleryDesktopDock>(sim.host.dockPreferences);
        // The window is built after the replacement above, so it works with the wrapped domain
        // from the start.
        ContextEditorWindow window(manager, galleryOptions());
        showDeepWorksDock(window);
        ok &= saveBody(window, sim, out, "tabs-09-dock-desktop-settings");
        // The smallest window leaves the least room for the two long names, one with spaces to
        // break at and one without.
        window.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
        for (const auto& [n, which] : {std::pair{4, "spaces"}, std::pair{5, "one-word"}}) {
            window.select(*UUID::fromString(galleryID(n)));
            // The previous round ended on the overview tab, so the second context needs the Dock
            // tab chosen again.
            window.setTab(EditorTab::dock);
            settle(sim);
            ok &= saveBody(window, sim, out, QStringLiteral("tabs-10-dock-at-top-%1").arg(which));
            window.setTab(EditorTab::overview);
            settle(sim, 100);
            ok &= saveWidget(window, out, QStringLiteral("tabs-11-overview-dock-at-top-%1").arg(which));
        }
        window.close();
    }
    {
        // On a desktop with neither pictures nor a dock this program can reach (a window manager alone).
        sim.host.dockPreferences = std::make_shared<UnavailablePreferencesDomain>(
            "Openbox (XDG_CURRENT_DESKTOP is unset) has no dock this program can change");
        sim.host.desktopPictures = std::make_shared<UnavailableDesktopPictures>(
            "Openbox (XDG_CURRENT_DESKTOP is unset) has no desktop picture this program can set");
        ContextEditorWindow window(manager, galleryOptions());
        showDeepWorksDock(window);
        ok &= saveWidget(window, out, "tabs-12-dock-unavailable");
        window.select(*UUID::fromString(galleryID(2)));
        settle(sim);
        ok &= saveWidget(window, out, "tabs-13-dock-empty-unavailable");
        window.setTab(EditorTab::general);
        settle(sim);
        ok &= saveBody(window, sim, out, "tabs-14-wallpapers-unavailable");
        window.close();
    }
    // The manager is let go while the simulated host still exists, and settling then runs what its
    // release may have queued.
    manager.reset();
    settle(sim, 20);
    return ok;
}
