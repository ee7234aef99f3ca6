#pragma once

#include "app/MenuBarPopover.h"
#include "foundation/Published.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;

namespace nookery {

class ContextManager;
class PopoverWindow;
class StatusNotifierItem;

// The program's way in: the item in the desktop's panel (a StatusNotifierItem on the session bus), showing the
// icon and the active context's name, and the popover it opens. Where no watcher exists it falls back to Qt's
// tray icon, and where there is no tray at all it shows the popover's content in a small ordinary window, so the
// program is never out of reach.
class StatusBarController : public QObject {
public:
    enum class Presence { statusNotifierItem, trayIcon, window };

    StatusBarController(PopoverServices services, QDBusConnection bus, QObject* parent = nullptr);
    ~StatusBarController() override;

    // The item's label: the active context's name; empty when none is active or the id names no context.
    static QString statusLabel(const ContextManager& manager);
    // The monochrome icon of the item.
    static QImage iconImage(int size);

    // Redraws the item from the engine's state now.
    void updateStatusItem();
    // Opens the popover at the point, or closes it when it is open.
    void togglePopover(QPoint at);
    // A second start asked for the program: the popover opens (or the fallback window comes forward).
    void comeForward();

    Presence presence() const { return presence_; }
    StatusNotifierItem* item() const { return item_; }
    PopoverWindow* popoverWindow() const { return popover_; }
    QWidget* fallbackWindow() const { return fallbackWindow_; }

private:
    void chooseFallback();

    PopoverServices services_;
    StatusNotifierItem* item_ = nullptr;
    PopoverWindow* popover_ = nullptr;
    QPointer<QWidget> fallbackWindow_;
    QSystemTrayIcon* tray_ = nullptr;
    Presence presence_ = Presence::statusNotifierItem;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nookery
