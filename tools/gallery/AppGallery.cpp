// The application shell's views in their states: the popover with 0, 1, 3 and 8 contexts and with a hovered row,
// the Switching Log window and the restore sheet. Drawn against a simulated host in a temporary home.

#include "app/BackupRestoreSheet.h"
#include "app/LaunchAtLoginManager.h"
#include "app/LogView.h"
#include "app/MenuBarPopover.h"
#include "platform/sim/SimHotKeys.h"
#include "app/PermissionStatus.h"
#include "app/StatusBarController.h"
#include "editor/ContextStrip.h"
#include "engine/ContextManager.h"
#include "model/RuleRecords.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/PersistenceManager.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimDesktopPictures.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimLoginItemService.h"
#include "platform/sim/SimPlatformIdentity.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/VirtualExecutor.h"

#include "platform/sim/SimulatedHost.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace nookery {

namespace {

// Saves the application shell's views as PNG pictures, one page function for each group of states.
// Pages that need a manager build a fresh simulated host in its own temporary home, bring the
// manager into the wanted state, and hand a view to grab, which shows, saves and hides it. Work
// waits on a virtual executor, so a change has to be followed by run() before a view is drawn. The
// home is chosen through process-wide environment variables, so these hosts must live one after
// another and not side by side. Pages return false for a failed save, and appPages still draws the
// pages that follow.
struct AppGalleryHost {
    QTemporaryDir home;
    std::shared_ptr<VirtualExecutor> executor = std::make_shared<VirtualExecutor>();
    std::shared_ptr<Host> host;
    std::shared_ptr<ContextManager> manager;

    // The environment is pointed into the temporary home before the host root is asked for and the
    // manager is made, so that neither starts on the real user's folders. The last argument of
    // setenv overwrites what the previous page's host left there.
    AppGalleryHost() {
        const QByteArray h = home.path().toLocal8Bit();
        setenv("HOME", h.constData(), 1);
        setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
        host = makeSimulatedHost(*paths::hostRoot(), executor);
        manager = ContextManager::create(*host);
        run();
    }
    // The manager is let go first and the executor drained afterwards, while the host and the
    // folder still exist. Members are destroyed after this body in reverse order of declaration,
    // which makes the temporary home the last to go.
    ~AppGalleryHost() {
        manager.reset();
        run();
    }
    // Executor work can post Qt events, and handling those can queue more executor work, so the
    // executor is drained on both sides of the event loop's turn.
    void run() {
        executor->runUntilIdle();
        QCoreApplication::processEvents();
        executor->runUntilIdle();
    }
    // Relies on createContext appending: the last context is taken as the new one, copied, given
    // its rules and stored again under its own id. The rules have fresh ids and no conditions,
    // since they are there to be counted. With 0 rules the copy is stored unchanged.
    void add(const std::string& name, const std::string& icon, int rules) {
        manager->createContext(name, icon);
        run();
        ContextProfile c = manager->contexts->back();
        for (int i = 0; i < rules; ++i) c.automationRules.push_back(AutomationRule{UUID::random(), {}});
        manager->updateContext(c, c.id);
        run();
    }
};

// The widget has to be shown and the events processed before it is drawn, so that its layout has
// taken effect. It is hidden again so that it does not stay open behind the next picture. A failed
// save is printed and returned, and does not end the run.
bool grab(QWidget& w, const QDir& out, const QString& name) {
    w.adjustSize();
    w.show();
    QCoreApplication::processEvents();
    const QString path = out.filePath(name + ".png");
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    w.hide();
    return ok;
}

// The popover of the host's manager, drawn after `prepare`.
bool grabPopover(AppGalleryHost& g, const QDir& out, const QString& name,
                 const std::function<void(MenuBarPopover&)>& prepare = {}) {
    // The services hold plain pointers to these locals, so they are declared before the popover
    // and outlive it.
    PermissionStatus permissions;
    UserDefaults defaults("gallery", std::filesystem::path(g.home.path().toStdString()) / "defaults.plist");
    LaunchAtLoginManager launch(std::make_shared<SimLoginItemService>(g.home.path().toStdString()), defaults);
    launch.refresh();
    PopoverServices s;
    s.manager = g.manager;
    s.launchAtLogin = &launch;
    s.permissions = &permissions;
    // Held as the program holds it: a window whose layout gives it its width and the height that width needs.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The layout makes the popover a child of the frame although both are on the stack. Declared
    // after the frame, the popover is destroyed first and takes itself out of its parent. In the
    // other order the frame would delete an object it did not allocate.
    MenuBarPopover popover(s);
    layout->addWidget(&popover);
    g.run();
    // Refreshed once the pending work is done, so that the rows match the manager. The preparation
    // comes after it because it looks up rows, which must exist by then.
    popover.refresh();
    if (prepare) prepare(popover);
    return grab(frame, out, name);
}

// The count must lie between 0 and 8, the length of the two tables. Rule counts go round 0, 1, 2:
// with 3 contexts, Work has none, Home one and Deep Focus two.
bool popoverPage(const QDir& out, int count, bool hover) {
    AppGalleryHost g;
    const char* names[] = {"Work", "Home", "Deep Focus", "Travel", "Gaming", "Studio", "Weekend", "<b>x</b>"};
    const char* icons[] = {"briefcase", "home", "bolt", "cloud", "monitor", "settings", "sparkle", "person"};
    for (int i = 0; i < count; ++i) g.add(names[i], icons[i], i % 3);
    // An empty list has no front, so the page with 0 contexts stays without an active one.
    if (count > 0) {
        g.manager->switchToContext(g.manager->contexts->front().id, ContextManager::SwitchTrigger::manual);
        g.run();
    }
    QString name = QStringLiteral("app_popover_%1").arg(count);
    if (hover) name += QStringLiteral("_hover");
    return grabPopover(g, out, name, [hover](MenuBarPopover& popover) {
        // The hover goes to the second row because the first is the active context. With fewer
        // than two rows nothing is hovered.
        if (hover && popover.rows().size() > 1) popover.setHovered(true, popover.rows()[1]->context().id);
    });
}

// The popover of a session where global hot keys cannot work: no key chips.
bool popoverWithoutHotKeysPage(const QDir& out) {
    AppGalleryHost g;
    // Set before the contexts and the popover are made, so that the popover finds the hot keys
    // unavailable from the start. The cast depends on the host being the simulated one.
    std::dynamic_pointer_cast<SimHotKeyPlatform>(g.manager->host().hotKeys)
        ->setAvailability({HotKeyAvailability::State::unavailable, "not available"});
    for (const char* name : {"Work", "Home", "Deep Focus"}) g.add(name, "briefcase", 1);
    g.manager->switchToContext(g.manager->contexts->front().id, ContextManager::SwitchTrigger::manual);
    g.run();
    return grabPopover(g, out, QStringLiteral("app_popover_3_no_hotkeys"));
}

// The popover and the editor's strip while saves fail. The reason names the data folder's path, which is
// outside text: the data home is pointed at a plain file of a short, a 300-character or a hostile name.
bool saveFailurePages(const QDir& out) {
    bool ok = true;
    // The long name has 250 characters, which stays below the usual limit of 255 bytes for one
    // file name. The hostile one uses a backslash in its closing tag because a slash would split
    // it into two path parts.
    const std::pair<const char*, std::string> cases[] = {
        {"short", "disk"},
        {"long", std::string(250, 'n')},
        {"hostile", "<b>bold<\\b> &amp; \u202Eevil\u202C %1 \\n"},
    };
    for (const auto& [label, name] : cases) {
        AppGalleryHost g;
        g.add("Work", "briefcase", 0);
        // The clock moves on while the data home is still a folder, so that work due for the first
        // context is done before saving is made to fail.
        g.executor->advance(1);
        g.run();
        const std::filesystem::path blocker = std::filesystem::path(g.home.path().toStdString()) / name;
        std::FILE* file = std::fopen(blocker.c_str(), "w");
        if (file) std::fclose(file);
        // No folder can be created below a plain file, so the save caused by the next context
        // fails. The value does not leak into the next case, because the next host's constructor
        // sets the variable anew.
        setenv("XDG_DATA_HOME", blocker.c_str(), 1);
        g.add("Home", "home", 0);
        g.executor->advance(1);
        g.run();
        ok &= grabPopover(g, out, QStringLiteral("app_popover_save_failed_%1").arg(QLatin1String(label)));
        ContextStrip strip([](const UUID&) {}, [] {});
        const auto& failure = g.manager->saveFailure.get();
        // The card provider captures this shared pointer by value, so the manager stays alive for
        // as long as the strip keeps the function.
        auto manager = g.manager;
        strip.setCards(
            int(manager->contexts->size()),
            [manager](int index) -> std::optional<GalleryCard::Inputs> {
                const auto& all = manager->contexts.get();
                // An index outside the list gives no card instead of reading past its end.
                if (index < 0 || index >= int(all.size())) return std::nullopt;
                return GalleryCard::Inputs{all[size_t(index)], false, false, std::nullopt, std::nullopt, {}};
            },
            int(manager->contexts->size()), 0,
            failure ? QString::fromStdString(ContextManager::saveFailureText(*failure)) : QString());
        strip.resize(720, strip.sizeHint().height());
        ok &= grab(strip, out, QStringLiteral("editor_strip_save_failed_%1").arg(QLatin1String(label)));
    }
    return ok;
}

// The log is cleared first so that the picture holds just the lines added here. The full window
// and the empty one are two separate views, the second made after another clear.
bool logPage(const QDir& out) {
    AppGalleryHost g;
    g.manager->clearLog();
    for (const char* line : {"Switched to Work (Manual)", "Captured wallpaper for Built-in Display: beach.jpg",
                             "Switch to Home queued — another switch is in progress.",
                             "Couldn't restart the Dock: the command could not be started",
                             "3 Desktop items skipped: a file of the same name is already there. This is a long line "
                             "that wraps onto a second line in the window.",
                             "Renamed context to <b>x</b>"}) {
        g.manager->addLog(line);
        g.run();
    }
    // A 300-character line with a word too long for any line, and hostile text: markup, bidi overrides, a line
    // break and a tab.
    g.manager->addLog("Couldn't move " + std::string(286, 'W'));
    // The break and the tab here are real control characters, unlike the backslash and n in the
    // save failure's folder name. The line added before it is 14 characters of text and 286
    // letters, 300 in all.
    g.manager->addLog("Switched to <i>\u202Eevil\u202C</i> &amp; more\nsecond line\ttab");
    g.run();
    LogView view(g.manager, [] {});
    g.run();
    view.resize(640, 400);
    const bool a = grab(view, out, QStringLiteral("app_log_window"));
    g.manager->clearLog();
    g.run();
    LogView empty(g.manager, [] {});
    g.run();
    empty.resize(560, 360);
    // Here && is used and not &=, so the empty window is drawn only if the first picture was
    // saved.
    return a && grab(empty, out, QStringLiteral("app_log_window_empty"));
}

// The loader given to the sheet does not answer; it just stores the completion function. The sheet
// therefore stays in its loading state until this page calls that function, which lets the page
// choose when each state begins.
bool restorePage(const QDir& out) {
    AppGalleryHost g;
    // Declared before the sheet because the sheet's loader writes to it by reference.
    std::function<void(std::vector<BackupInfo>)> complete;
    BackupRestoreSheet sheet(g.manager, [&complete](auto c) { complete = std::move(c); },
                             [](const std::filesystem::path&) { return true; });
    bool ok = grab(sheet, out, QStringLiteral("app_restore_sheet_loading"));
    // The three backups differ in what is known of them: the first two have a machine name, a date
    // and a count, the last has none of these. The second is 100000 seconds, almost 28 hours,
    // older than the first.
    BackupInfo mine{"/c/NookeryBackup-1.json", "Studio iMac", Date::from1970(1714555800), 3, true, false, true};
    BackupInfo other{"/c/NookeryBackup-2.json", "<b>Laptop</b>", Date::from1970(1714455800), 1, false, false, true};
    BackupInfo legacy{"/c/Legacy.json", std::nullopt, std::nullopt, std::nullopt, false, true, false};
    complete({mine, other, legacy});
    // The request comes before the confirmation, which takes no argument and so acts on the backup
    // requested last.
    sheet.requestRestore(other);
    sheet.confirmRestore();
    ok &= grab(sheet, out, QStringLiteral("app_restore_sheet"));
    // Loading again hands the loader a new completion function, which replaces the stored one. The
    // empty list must go to that new one.
    sheet.loadBackups();
    complete({});
    ok &= grab(sheet, out, QStringLiteral("app_restore_sheet_empty"));
    return ok;
}

// The popover with names of 200 characters, with spaces (the active one) and without, down to its backup card; and
// the restore sheet listing backups of machines with names that long.
bool longNamePages(const QDir& out) {
    // The phrase has 15 characters: 13 copies make 195, still too short, and the 14th makes 210,
    // which is then cut to 200. The solid name has no space, so it offers no place to wrap.
    std::string spaced;
    while (spaced.size() < 200) spaced += "Evening studio ";
    spaced.resize(200);
    const std::string solid(200, 'W');
    AppGalleryHost g;
    g.add(spaced, "moon", 2);
    g.add(solid, "briefcase", 0);
    g.manager->switchToContext(g.manager->contexts->front().id, ContextManager::SwitchTrigger::manual);
    g.run();
    bool ok = grabPopover(g, out, QStringLiteral("app_popover_long_names"));
    std::function<void(std::vector<BackupInfo>)> complete;
    BackupRestoreSheet sheet(g.manager, [&complete](auto c) { complete = std::move(c); },
                             [](const std::filesystem::path&) { return true; });
    BackupInfo mine{"/c/NookeryBackup-1.json", spaced, Date::from1970(1714555800), 2, true, false, true};
    BackupInfo other{"/c/NookeryBackup-2.json", solid, Date::from1970(1714455800), 12, false, false, false};
    complete({mine, other});
    ok &= grab(sheet, out, QStringLiteral("app_restore_sheet_long_names"));
    return ok;
}

// The popover's backup card in each state it can be in with three contexts: backing up, iCloud unavailable, and
// stopped because this machine's backup in the cloud folder cannot be read or is a link.
bool backupCardPages(const QDir& out) {
    // Each case gets its own host, because the account and the files in the cloud folder would
    // otherwise carry over into the next.
    enum class Folder { backingUp, noAccount, unreadable, link };
    const std::pair<Folder, const char*> cases[] = {{Folder::backingUp, "backing_up"},
                                                    {Folder::noAccount, "unavailable"},
                                                    {Folder::unreadable, "stopped_unreadable"},
                                                    {Folder::link, "stopped_link"}};
    bool ok = true;
    for (const auto& [folder, label] : cases) {
        AppGalleryHost g;
        auto cloud = std::dynamic_pointer_cast<SimCloudContainer>(g.host->cloudContainer);
        if (!cloud) return false;
        if (folder != Folder::noAccount) cloud->signIn();
        // The file name is asked of the manager, so the file planted below is the very one that
        // this machine's backup uses.
        const std::string own = "Documents/" + g.manager->persistenceManager().backupFilename;
        if (folder == Folder::unreadable) cloud->putFile(own, "not a record");
        if (folder == Folder::link) {
            // A link needs its parent folder to exist. Its target lies outside the container and
            // need not exist for the link to be made.
            std::filesystem::create_directories(cloud->documentsFolder());
            std::filesystem::create_symlink("/etc/hostname", cloud->containerFolder() / own);
        }
        for (const char* name : {"Work", "Home", "Deep Focus"}) g.add(name, "briefcase", 0);
        // The gather is delivered after the file or link is in place and the contexts exist, so
        // that its result reflects both before the popover is drawn.
        cloud->deliverGather();
        g.run();
        ok &= grabPopover(g, out, QStringLiteral("app_popover_backup_%1").arg(QLatin1String(label)));
    }
    return ok;
}

}  // namespace

// The status item's icon as panels show it: at 22 and 44 pixels on a light panel, a mid-grey one and a dark one.
bool statusIconPage(const QDir& out) {
    const QColor panels[] = {QColor(0xF6, 0xF6, 0xF6), QColor(0xC8, 0xC8, 0xC8), QColor(0x80, 0x80, 0x80),
                             QColor(0x24, 0x24, 0x24), Qt::black};
    // One column of 96 pixels for each of the five panel colours, and one row of 64 for each icon
    // size.
    QImage page(5 * 96, 2 * 64, QImage::Format_ARGB32);
    page.fill(Qt::transparent);
    QPainter painter(&page);
    for (int i = 0; i < 5; ++i) {
        painter.fillRect(QRect(i * 96, 0, 96, 128), panels[i]);
        // The offsets centre the icons in their cells: (96 - 22) / 2 = 37 and (64 - 22) / 2 = 21
        // for the small one, (96 - 44) / 2 = 26 and 64 + (64 - 44) / 2 = 74 for the large one.
        painter.drawImage(QPoint(i * 96 + 37, 21), StatusBarController::iconImage(22));
        painter.drawImage(QPoint(i * 96 + 26, 74), StatusBarController::iconImage(44));
    }
    painter.end();
    const QString path = out.filePath("app-status-icon.png");
    const bool ok = page.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The operator &= evaluates its right side even when ok is already false, so a failed page does
// not keep the later ones from being drawn.
bool appPages(const QDir& out) {
    bool ok = statusIconPage(out);
    for (int n : {0, 1, 3, 8}) ok &= popoverPage(out, n, false);
    ok &= popoverPage(out, 3, true);
    ok &= popoverWithoutHotKeysPage(out);
    ok &= logPage(out);
    ok &= saveFailurePages(out);
    ok &= restorePage(out);
    ok &= backupCardPages(out);
    ok &= longNamePages(out);
    return ok;
}

}  // namespace nookery
