#include "app/AppDelegate.h"

#include "app/AppInfo.h"
#include "app/LaunchAtLoginManager.h"
#include "app/LogView.h"
#include "app/StatusBarController.h"
#include "app/UpdateManager.h"
#include "editor/ContextEditorWindow.h"
#include "engine/ContextManager.h"
#include "onboarding/OnboardingWindow.h"
#include "onboarding/PermissionChecker.h"
#include "onboarding/PermissionViews.h"
#include "panels/DriftPromptView.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QScreen>

#include <cstdlib>

namespace nookery {

AppDelegate::AppDelegate(Host& host, std::shared_ptr<LoginItemService> loginItems, UserDefaults& defaults,
                         QDBusConnection bus)
    : host_(host), defaults_(defaults), bus_(std::move(bus)) {
    permissions_ = std::make_unique<PermissionChecker>(host_, [this] { quit(); });
    permissionStatus_ = std::make_unique<PermissionStatus>();
    permissionStatus_->follow(*permissions_, host_.executor->main());
    const auto& info = AppInfo::infoDictionary();
    std::optional<QUrl> feed;
    if (auto url = AppInfo::updateFeedURL(info, std::getenv(AppInfo::kUpdateFeedVariable))) feed = QUrl(QString::fromStdString(*url));
    updates_ = std::make_unique<UpdateManager>(host_.executor->main(), feed,
                                               QString::fromStdString(AppInfo::textOrQuestionMark(info, "CFBundleShortVersionString")));
    manager_ = ContextManager::create(host_);
    launchAtLogin_ = std::make_unique<LaunchAtLoginManager>(std::move(loginItems), defaults_);
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    statusBar_.reset();
}

void AppDelegate::applicationDidFinishLaunching(bool insideTestHost) {
    if (insideTestHost) return;
    // The dark look and the menu-bar-only life (no window of its own at launch, closing the last window does not
    // quit) are set up by main before the delegate is built.
    PopoverServices services;
    services.manager = manager_;
    services.updateManager = updates_.get();
    services.launchAtLogin = launchAtLogin_.get();
    services.permissions = permissionStatus_.get();
    services.openOrFocusWindow = [this](const std::string& title, const std::string& sceneID) {
        windows_.openOrFocusWindow(QString::fromStdString(title), QString::fromStdString(sceneID));
    };
    services.quit = [this] { quit(); };
    statusBar_ = std::make_unique<StatusBarController>(services, bus_);

    // The switch progress panel and the drift prompt follow the engine by themselves; the heads-up and the quit
    // prompt become the engine's presenters. While the editor is on screen, drift goes to its sheet instead.
    const QString editorTitle = QString::fromStdString(editorWindowTitle());
    panels_ = nookery::installPanels(host_, manager_,
                                     [editorTitle] { return ContextEditorWindow::isEditorVisible(editorTitle); });

    registerScenes();
    launchAtLogin_->refresh();

    if (defaults_.boolForKey("onboarding.completed")) return;
    host_.executor->main().post([this, alive = std::weak_ptr<bool>(alive_)] {
        closeStrayWindows();
        if (alive.lock()) showOnboarding();
    });
}

void AppDelegate::registerScenes() {
    auto manager = manager_;
    windows_.registerScene(QString::fromLatin1(kLogSceneID), [manager]() -> QWidget* {
        // Clearing the log is the manager's to do; the view only asks for it.
        auto* view = new LogView(manager, [manager] { manager->clearLog(); });
        view->resize(640, 440);
        return view;
    });
    windows_.registerScene(QString::fromLatin1(kEditorSceneID), [manager]() -> QWidget* {
        ContextEditorWindow::Options options;
        options.title = QString::fromStdString(editorWindowTitle());
        options.welcomeTitle = QString::fromStdString(welcomeWindowTitle());
        options.driftCard = [](const QString& contextName, const DriftReport& report, DriftCardActions actions) {
            return new DriftPromptView(contextName.toStdString(), report, std::move(actions.onRestore),
                                       std::move(actions.onUpdate), std::move(actions.onDismiss));
        };
        return new ContextEditorWindow(manager, std::move(options));
    });
    PermissionChecker* checker = permissions_.get();
    windows_.registerScene(QString::fromLatin1(kPermissionsSceneID), [checker]() -> QWidget* {
        return new PermissionsView(*checker, QString::fromStdString(appDisplayName()));
    });
}

void AppDelegate::closeStrayWindows() {
    const QString name = QString::fromStdString(appDisplayName());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || !w->isVisible() || w->windowType() == Qt::Popup) continue;
        // The window that stands in for a missing panel is the way in, not a stray window.
        if (statusBar_ && w == statusBar_->fallbackWindow()) continue;
        const QString title = w->windowTitle();
        if ((!name.isEmpty() && title.contains(name, Qt::CaseSensitive)) || title == QLatin1String(kSwitchingLogTitle))
            w->close();
    }
}

void AppDelegate::showOnboarding() {
    OnboardingWindow::Actions actions;
    actions.openEditor = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) openScene(QString::fromLatin1(kEditorSceneID));
    };
    actions.enableLaunchAtLoginByDefaultOnce = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) launchAtLogin_->enableByDefaultOnce();
    };
    auto* window = new OnboardingWindow(manager_, *permissions_, std::move(actions),
                                        QString::fromStdString(appDisplayName()));
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* screen = QApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::comeForward() {
    if (statusBar_) statusBar_->comeForward();
}

void AppDelegate::openScene(const QString& sceneID) {
    QString title;
    if (sceneID == QLatin1String(kEditorSceneID)) title = QString::fromStdString(editorWindowTitle());
    else if (sceneID == QLatin1String(kLogSceneID)) title = QString::fromLatin1(kSwitchingLogTitle);
    else if (sceneID == QLatin1String(kPermissionsSceneID)) title = QString::fromLatin1(kPermissionsTitle);
    else return;
    windows_.openOrFocusWindow(title, sceneID);
}

void AppDelegate::quit() {
    if (host_.applicationEvents) host_.applicationEvents->willTerminate.send();
    QCoreApplication::quit();
}

}  // namespace nookery
