// The views that carry a context's name, drawn with names of 200 characters with spaces and without: the editor
// window at its minimum size on each of its tabs (the window as it shows, and the tab's whole body), the four
// floating panels at their widths, and the onboarding's permission rows turning "Granted" while they show.
#include "GallerySupport.h"

#include "editor/ContextEditorWindow.h"
#include "editor/EditorTab.h"
#include "editor/TabHost.h"
#include "engine/DockPersistentApps.h"
#include "foundation/PreferencesValues.h"
#include "onboarding/OnboardingWindow.h"
#include "onboarding/PermissionChecker.h"
#include "panels/DisabledAppsPromptView.h"
#include "panels/DriftPromptView.h"
#include "panels/SwitchConfirmationView.h"
#include "panels/SwitchHUDView.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimFileViewer.h"
#include "platform/sim/SimLocation.h"
#include "tabs/DesktopSettingsTab.h"

#include <QDialog>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>

using namespace nookery;
using namespace nookery::gallery;

namespace {

namespace stdfs = std::filesystem;

// A panel's view at `width` and the height it asks for, on a desktop-like ground.
bool longNamesSavePanel(QWidget* view, int width, const QDir& out, const QString& name) {
    QWidget desk;
    desk.setAutoFillBackground(true);
    QPalette palette = desk.palette();
    palette.setColor(QPalette::Window, QColor(58, 62, 74));
    desk.setPalette(palette);
    auto* layout = new QVBoxLayout(&desk);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view becomes a child of `desk` and is deleted with it on return, so callers hand over a
    // newly created view and must not use it afterwards.
    view->setParent(&desk);
    layout->addWidget(view);
    // The view has to support height-for-width, since a plain QWidget without such a layout
    // answers -1. Desk and view then get the same fixed size with no margins, so the ground shows
    // only where the view leaves pixels unpainted.
    const int height = view->heightForWidth(width);
    view->setFixedSize(width, height);
    desk.setFixedSize(width, height);
    desk.show();
    // There is no simulated host here to settle; one round of events lets the shown widget be laid
    // out before it is drawn.
    QCoreApplication::processEvents();
    const bool ok = saveWidget(desk, out, name);
    desk.hide();
    return ok;
}

// GNOME's dock settings as a drift shows them: long keys, and values without spaces that fill their two lines.
std::map<std::string, std::string> longNamesGnomeSettings(int count, bool live) {
    static const char* const keys[] = {"dash-max-icon-size", "dock-position", "autohide", "intellihide",
                                       "show-trash", "show-mounts", "click-action", "scroll-action",
                                       "running-indicator-style", "dock-fixed", "extend-height",
                                       "custom-theme-shrink"};
    std::map<std::string, std::string> settings;
    // A count above the twelve keys is cut to twelve, and 0 gives an empty map. The same count
    // gives the same keys whether `live` is set or not; only the value differs, with three apps
    // when live and two when stored.
    for (int i = 0; i < count && i < int(std::size(keys)); ++i)
        settings[std::string("org.gnome.shell.extensions.dash-to-dock ") + keys[i]] =
            live ? "['org.gnome.Nautilus.desktop','firefox-esr.desktop','org.gnome.Terminal.desktop']"
                 : "['org.gnome.Nautilus.desktop','org.gnome.Settings.desktop']";
    return settings;
}

// Pairs the stored and the live settings into one modified row for each key. Both maps come from
// the same count, so after.at(key) finds every key and does not throw. Rows come out in the map's
// key order, not in the order of the array.
DriftReport longNamesGnomeDrift(int count) {
    DriftReport report;
    const auto before = longNamesGnomeSettings(count, false);
    const auto after = longNamesGnomeSettings(count, true);
    for (const auto& [key, value] : before)
        report.dock.push_back({UUID::random(), key, value, after.at(key), DriftKind::modified});
    return report;
}

// Builds the panels from plain values with empty callbacks, so neither a manager nor a host is
// needed. `suffix` ends each file name and must differ between calls, or a later call would
// overwrite the earlier pictures.
bool longNamesPanels(const QDir& out, const std::string& name, const QString& suffix) {
    bool ok = true;
    // The context being left keeps a short name, so in the HUD only the target carries the long
    // one.
    ContextProfile home = ContextProfile::make("Home", "house");
    ContextProfile target = ContextProfile::make(name, "briefcase.fill");
    ok &= longNamesSavePanel(new SwitchHUDView({home, target, SwitchPhase::dock, {}}), 460, out,
                             "long-names-hud-" + suffix);
    ok &= longNamesSavePanel(new SwitchConfirmationView(target, ContextManager::SwitchTrigger::time, {}, {}), 420, out,
                             "long-names-heads-up-" + suffix);
    DriftReport drift;
    drift.dock.push_back({UUID::random(), "Icon size", "48 px", "64 px", DriftKind::modified});
    ok &= longNamesSavePanel(new DriftPromptView(name, drift, {}, {}, {}), 460, out, "long-names-drift-" + suffix);
    ok &= longNamesSavePanel(new DriftPromptView(name, longNamesGnomeDrift(12), {}, {}, {}), 460, out,
                             "long-names-drift-many-long-rows-" + suffix);
    // An app named as long as the context: its row keeps it on one line, shortened.
    std::vector<DisabledApp> apps = {{"com.example.Slack", "/Applications/Slack.app", "Slack", true},
                                     {"com.example.Long", "/Applications/Long.app", name, true}};
    ok &= longNamesSavePanel(new DisabledAppsPromptView(name, apps, {}, {}, {"com.example.Slack"}), 460, out,
                             "long-names-quit-" + suffix);
    return ok;
}

// The editor at its minimum size on each tab: the window as it shows and the tab's whole body.
bool longNamesEditor(const QDir& out) {
    QTemporaryDir home;
    // XDG_DESKTOP_DIR is cleared as well, because this page fills a Desktop folder under the
    // temporary home and a value from the real session could point elsewhere.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"}) qunsetenv(name);
    qputenv("HOME", home.path().toUtf8());
    const stdfs::path desktop = home.path().toStdString() + "/Desktop";
    // Creates Desktop along with Projects. It has to come before the loop, since fopen makes the
    // empty files but not the folder they are in.
    stdfs::create_directories(desktop / "Projects");
    for (const char* file : {"Notes.txt", "Photo.jpg", "clip.mov"})
        std::fclose(std::fopen((desktop / file).c_str(), "w"));

    bool ok = true;
    GalleryHost sim;
    sim.displays->setScreens({{"eDP-1", "Built-in Retina Display", {0, 0, 1512, 982}}});
    // Uses the ids n to n + 3: a rule and its time condition, then a rule and its Wi-Fi condition.
    // rules(10) takes 10 to 13 and rules(20) takes 20 to 23, so they clash neither with each other
    // nor with contexts 1 to 4.
    auto rules = [](int n) {
        return ruleJSON(n, timeJSON(n + 1, "09:00", "[2,3,4,5,6]")) + "," +
               ruleJSON(n + 2, wifiJSON(n + 3, "Studio 5G"));
    };
    // Two contexts with a time rule and a Wi-Fi rule, two without rules; none of them active.
    const std::string json = R"({"contexts":[)" + contextJSON(1, galleryLongName(true), rules(10)) + "," +
                             contextJSON(2, galleryLongName(false), rules(20)) + "," +
                             contextJSON(3, galleryLongName(true), "") + "," + contextJSON(4, galleryLongName(false), "") +
                             "]}";
    auto manager = loadManager(sim, json);
    ContextEditorWindow window(manager, galleryOptions());
    window.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
    window.show();
    settle(sim);
    for (int n : {1, 2, 3, 4}) {
        window.select(*UUID::fromString(galleryID(n)));
        // Odd numbers have the name with spaces and even ones the single word; 3 and 4 repeat the
        // two names without rules. Context 4 thus gives "one-word-no-rules".
        const QString which = QString(n % 2 ? "spaces" : "one-word") + (n > 2 ? "-no-rules" : "");
        for (EditorTab tab : kAllEditorTabs) {
            // Contexts 3 and 4 differ from 1 and 2 only in having no rules, so the Automations tab
            // is the one drawn for them.
            if (n > 2 && tab != EditorTab::automations) continue;
            window.setTab(tab);
            settle(sim, 150);
            const QString name = "long-names-editor-" + which + "-" + rawValue(tab);
            ok &= saveWidget(window, out, name);
            // Rendering the body itself also draws the parts scrolled out of view. The second
            // picture is made only when the body is taller than the viewport, as it would
            // otherwise show nothing more than the first.
            QWidget* body = window.bodyScrollArea()->widget();
            if (body->height() > window.bodyScrollArea()->viewport()->height())
                ok &= saveWidget(*body, out, name + "-whole");
            // The Desktop tab's "Reveal Storage" when nothing could show the folder.
            auto* desktopTab = window.tabHost() ? dynamic_cast<DesktopSettingsTab*>(window.tabHost()->body()) : nullptr;
            auto viewer = std::dynamic_pointer_cast<SimFileViewer>(sim.host.fileViewer);
            if (desktopTab && viewer) {
                // The viewer belongs to the host that serves the whole loop, so it is made
                // unavailable just for this one picture and switched back before the next tab.
                viewer->setAvailable(false);
                desktopTab->revealStorage();
                settle(sim, 100);
                ok &= saveWidget(window, out, name + "-reveal-failed");
                viewer->setAvailable(true);
                // Moves the virtual clock on by 2.1 seconds, so that anything the failed reveal
                // scheduled within that time is done before the next tab is drawn.
                sim.executor->advance(2.1);
                settle(sim, 100);
            }
        }
    }
    window.close();
    manager.reset();
    settle(sim, 20);
    return ok;
}

// The editor at its minimum size answering a drift in its sheet, for each long name: two Dock properties changed by
// hand, then many of GNOME's dock settings with long values. The window and the sheet as they show.
bool longNamesDriftSheet(const QDir& out) {
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"}) qunsetenv(name);
    qputenv("HOME", home.path().toUtf8());
    bool ok = true;
    // Four passes, two names by two row counts. Each builds a new host, but they share one
    // temporary home, so files written by one pass are still there for the next.
    for (const bool spaces : {true, false}) {
        for (const int gnomeRows : {0, 10}) {
            GalleryHost sim;
            sim.displays->setScreens({{"eDP-1", "Built-in Retina Display", {0, 0, 1512, 982}}});
            // Removes the Dock preferences the previous pass may have left, so that its tile size,
            // orientation and desktop settings do not carry over. On the first pass there may be
            // no such file; remove then just returns false.
            stdfs::remove(*paths::hostRoot() / "Preferences" / "com.apple.dock.plist");
            const std::string json = R"({"contexts":[)" + contextJSON(1, galleryLongName(spaces), "") + "," +
                                     contextJSON(2, "Other", "") + R"(],"activeContextID":")" + galleryID(1) +
                                     "\"}";
            auto manager = loadManager(sim, json);
            // This is a copy, so the edits below reach the manager only through updateContext.
            auto active = *manager->context(*UUID::fromString(galleryID(1)));
            DockPersistentApps::TileList tiles{DockPersistentApps::tile(URL::fileURL("/Applications/Safari.app"))};
            active.dockConfig.pinnedApps = *DockPersistentApps::encode(tiles);
            active.dockConfig.desktopSettings = longNamesGnomeSettings(gnomeRows, false);
            manager->updateContext(active, active.id);
            {
                // The live values are written after the context has been stored, so that the Dock
                // departs from what the context holds: the size and orientation here, and with 10
                // rows also the desktop settings, which share their keys with the stored ones but
                // have longer values.
                auto dock = std::dynamic_pointer_cast<SimDock>(sim.host.dockPreferences)->openDefaults();
                dock->setFloat(64, "tilesize");
                dock->setString("left", "orientation");
                plist::Dictionary live;
                for (const auto& [key, value] : longNamesGnomeSettings(gnomeRows, true)) live[key] = plist::Value(value);
                // In the two-row case the key is left out altogether and not set to an empty
                // dictionary; the context's own desktopSettings map is empty then too.
                if (gnomeRows > 0) dock->set(plist::Value(live), std::string(kDesktopSettingsKey));
            }
            ContextEditorWindow::Options options = galleryOptions();
            // Supplies the card the window puts in its drift sheet. The callbacks arrive by value
            // and are moved into the view, so the card's buttons carry out the window's own
            // actions.
            options.driftCard = [](const QString& name, const DriftReport& report, DriftCardActions actions) {
                return new DriftPromptView(name.toStdString(), report, std::move(actions.onRestore),
                                           std::move(actions.onUpdate), std::move(actions.onDismiss));
            };
            ContextEditorWindow window(manager, std::move(options));
            window.resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
            window.show();
            settle(sim);
            // Stands in for the user coming back to the application. The window is already shown
            // and settled by now, and the sheet is looked for only after another settle has let
            // the work set off by this event finish.
            sim.events->didBecomeActive.send();
            settle(sim);
            const QString name = QStringLiteral("long-names-drift-sheet-") + (spaces ? "spaces" : "one-word") +
                                 (gnomeRows ? "-many-long-rows" : "-two-rows");
            ok &= saveWidget(window, out, name + "-window");
            // A missing sheet counts as a failure even if the window's picture was written, since
            // the sheet is what this page is there to show.
            if (QDialog* sheet = window.driftSheet()) ok &= saveWidget(*sheet, out, name);
            else {
                std::fprintf(stderr, "no drift sheet for %s\n", qPrintable(name));
                ok = false;
            }
            window.close();
            manager.reset();
            settle(sim, 20);
        }
    }
    return ok;
}

// The onboarding's permissions step, every permission needed, then granted while the step shows.
bool longNamesPermissions(const QDir& out) {
    QTemporaryDir home;
    const QByteArray root = home.path().toLocal8Bit();
    // All four variables are set outright to places under the temporary home, replacing any values
    // from the session. setenv copies its strings, so the temporary byte arrays may go away after
    // each call.
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DESKTOP_DIR", (root + "/Desktop").constData(), 1);
    GalleryHost sim;
    auto accessibility = std::dynamic_pointer_cast<SimAccessibility>(sim.host.accessibility);
    auto location = std::dynamic_pointer_cast<SimLocationService>(sim.host.locationService);
    // The folder is taken away after the host is built, so it is missing whether or not building
    // the host made it. remove_all accepts a path that does not exist.
    stdfs::remove_all(*paths::home() / "Desktop");
    // The refused state is in place before the checker and the window are created, so the first
    // picture starts from permissions that are still needed.
    accessibility->setTrusted(false);
    location->setAuthorizationStatus(location_status::kNotDetermined);
    PermissionChecker checker(sim.host, [] {}, PermissionChecker::RelaunchTarget{"/usr/bin/nookery", 1, {}, nullptr});
    // Created directly and not through loadManager, so no data file is written into the new home
    // first.
    auto manager = ContextManager::create(sim.host);
    OnboardingWindow window(manager, checker, OnboardingWindow::Actions{[] {}, [] {}}, QStringLiteral("Nookery"));
    window.show();
    window.setStep(5);
    settle(sim, 100);
    bool ok = saveWidget(window, out, "long-names-onboarding-permissions-needed");
    // The simulated system is changed first and the checker asked afterwards; the other way round
    // its checks would still see the old state. The window stays open throughout, so the second
    // picture shows whether the rows follow the checker without being rebuilt.
    stdfs::create_directories(*paths::home() / "Desktop");
    accessibility->setTrusted(true);
    location->setAuthorizationStatus(location_status::kAuthorized);
    checker.checkDesktopAccess();
    // Assigned directly, whereas the desktop and Wi-Fi permissions are looked up again through the
    // checker's own methods.
    checker.systemAutomationGranted = true;
    checker.checkWiFiAccess();
    settle(sim, 100);
    ok &= saveWidget(window, out, "long-names-onboarding-permissions-granted-while-shown");
    window.close();
    manager.reset();
    settle(sim, 20);
    return ok;
}

}  // namespace

// Returns false if any part failed, but still runs them all. The panels come first and need no
// home; each of the three pages after them sets its own environment at the start, so none relies
// on variables left by the one before.
bool longNamesPages(const QDir& out) {
    bool ok = true;
    ok &= longNamesPanels(out, galleryLongName(true), "spaces");
    ok &= longNamesPanels(out, galleryLongName(false), "one-word");
    // Wide letters without a break fill every line to the edge.
    ok &= longNamesPanels(out, std::string(200, 'W'), "wide-letters");
    ok &= longNamesEditor(out);
    ok &= longNamesDriftSheet(out);
    ok &= longNamesPermissions(out);
    return ok;
}
