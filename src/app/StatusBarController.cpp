#include "app/StatusBarController.h"

#include "app/AppInfo.h"
#include "app/LaunchAtLoginManager.h"
#include "app/PopoverWindow.h"
#include "app/StatusNotifierItem.h"
#include "design/ChangeNotice.h"
#include "design/DisplayName.h"
#include "engine/ContextManager.h"
#include "platform/Host.h"
#include "foundation/Logger.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace nookery {

namespace {
// Keeps the popover's content in the small window within its screen: each time the window is shown or moved (its
// frame is known only once the window manager has framed it), the content's height limit is the screen's height
// that panels leave, less the frame.
class FallbackWindowFit : public QObject {
public:
    FallbackWindowFit(QWidget* window, MenuBarPopover* content) : QObject(window), window_(window), content_(content) {}

    void fit() {
        QScreen* screen = window_->screen();
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const int frame = std::max(0, window_->frameGeometry().height() - window_->geometry().height());
        const int limit = screen->availableGeometry().height() - frame;
        if (limit == limit_) return;
        limit_ = limit;
        content_->setHeightLimit(limit);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::Move)) fit();
        return false;
    }

private:
    QWidget* window_;
    MenuBarPopover* content_;
    int limit_ = -1;
};
}  // namespace

StatusBarController::StatusBarController(PopoverServices services, QDBusConnection bus, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    popover_ = new PopoverWindow(new MenuBarPopover(services_));
    item_ = new StatusNotifierItem(bus, QString::fromLatin1("com.nookery.Nookery"), QString::fromStdString(appDisplayName()),
                                   services_.manager->host().executor->main(), this);
    item_->setIcon(iconImage(44));
    item_->setIconName(QString::fromLatin1(kSymbolicIconName), iconThemePath());
    connect(item_, &StatusNotifierItem::activateRequested, this, [this](const QPoint& at) { togglePopover(at); });
    // Until the watcher has answered, nothing stands in for the item: a host that shows it would see a window
    // flash up and go.
    connect(item_, &StatusNotifierItem::shownChanged, this, [this](bool shown) { followHost(shown); });
    if (!item_->start()) followHost(false);

    // The item follows the active context and the contexts (a rename), on a later turn of the main queue.
    auto& mainQueue = services_.manager->host().executor->main();
    auto redraw = [this, alive = std::weak_ptr<bool>(alive_)](const auto&) {
        if (alive.lock()) updateStatusItem();
    };
    subscriptions_.push_back(services_.manager->activeContextID.subscribeOn(mainQueue, redraw));
    subscriptions_.push_back(subscribeChangesOn(services_.manager->contexts, mainQueue, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) updateStatusItem();
    }));
    updateStatusItem();
}

StatusBarController::~StatusBarController() {
    *alive_ = false;
    delete popover_;
    if (fallbackWindow_) delete fallbackWindow_.data();
}

QString StatusBarController::statusLabel(const ContextManager& manager) {
    auto active = manager.context(manager.activeContextID.get());
    return active ? displayName(active->name) : QString();
}

QImage StatusBarController::iconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/StatusBarIconTemplate.svg"));
    if (!renderer.isValid()) return {};
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QString StatusBarController::iconThemePath() {
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
    const QString icon = folder + QStringLiteral("/hicolor/scalable/apps/") + QString::fromLatin1(kSymbolicIconName) +
                         QStringLiteral(".svg");
    return QFileInfo::exists(icon) ? folder : QString();
}

void StatusBarController::updateStatusItem() {
    const QString label = statusLabel(*services_.manager);
    item_->setLabel(label);
    if (tray_) {
        // Qt shows a tool tip as rich text when it looks like markup: escaped inside a paragraph, it stays plain.
        const QString name = QString::fromStdString(appDisplayName());
        tray_->setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>")
                              .arg((label.isEmpty() ? name : name + QStringLiteral(" — ") + label).toHtmlEscaped()));
    }
    if (fallbackWindow_) fallbackWindow_->setWindowTitle(QString::fromStdString(appDisplayName()));
}

void StatusBarController::togglePopover(QPoint at) {
    if (presence_ == Presence::window) {
        comeForward();
        return;
    }
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    if (services_.launchAtLogin) services_.launchAtLogin->refresh();
    popover_->content()->refresh();
    popover_->openAt(at);
}

void StatusBarController::comeForward() {
    if (presence_ == Presence::window && fallbackWindow_) {
        if (services_.launchAtLogin) services_.launchAtLogin->refresh();
        fallbackWindow_->show();
        fallbackWindow_->raise();
        fallbackWindow_->activateWindow();
        return;
    }
    if (!popover_->isVisible()) togglePopover(QPoint());
}

void StatusBarController::followHost(bool shown) {
    if (shown) {
        if (tray_) {
            tray_->hide();
            tray_->deleteLater();
            tray_ = nullptr;
        }
        if (fallbackWindow_) {
            popover_->takeBackContent();
            delete fallbackWindow_.data();
        }
        presence_ = Presence::statusNotifierItem;
    } else {
        popover_->hide();
        // A panel that quits takes its tray with it, but Qt may still count that tray as there when the host's
        // going is heard first: a tray icon then would show nowhere. After a host has gone the window comes back.
        chooseFallback(announced_ != Presence::statusNotifierItem);
    }
    announcePresence();
}

void StatusBarController::chooseFallback(bool trayIcon) {
    if (trayIcon && QSystemTrayIcon::isSystemTrayAvailable()) {
        presence_ = Presence::trayIcon;
        if (tray_) return;
        tray_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(iconImage(44))), this);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
            const QRect g = tray_->geometry();
            togglePopover(g.isValid() ? QPoint(g.center().x(), g.bottom()) : QPoint());
        });
        updateStatusItem();
        tray_->show();
        return;
    }
    // No panel at all: the popover's content lives in an ordinary small window (the one closed earlier comes back).
    presence_ = Presence::window;
    if (!fallbackWindow_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(QString::fromStdString(appDisplayName()));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(popover_->content());
        popover_->content()->show();
        auto* fit = new FallbackWindowFit(window, popover_->content());
        window->installEventFilter(fit);
        fit->fit();
        fallbackWindow_ = window;
        window->adjustSize();
    }
    fallbackWindow_->show();
}

void StatusBarController::announcePresence() {
    if (announced_ == presence_) return;
    announced_ = presence_;
    Logger("StatusBarController").info("Reached through %{public}s",
                                       std::string(presence_ == Presence::statusNotifierItem ? "the panel's status item"
                                                   : presence_ == Presence::trayIcon           ? "the tray icon"
                                                                                                : "a window of its own"));
}

}  // namespace nookery
