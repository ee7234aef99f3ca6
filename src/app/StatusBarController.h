#pragma once

#include "app/MenuBarPopover.h"
#include "foundation/Published.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace nookery {

class ContextManager;
class PopoverWindow;
class StatusNotifierItem;

// The program's way in: the item in the desktop's panel (a StatusNotifierItem on the session bus), showing the
// icon and the active context's name, and the popover it opens. While no host shows the item it falls back, so the
// program is never out of reach: at start to Qt's tray icon where there is a tray, else to a small ordinary window
// that holds the popover's content; after a host went away, to that window. Once a host shows the item, whenever
// that is, the fallback goes and the item opens the popover.
class StatusBarController : public QObject {
public:
    enum class Presence { statusNotifierItem, trayIcon, window };

    StatusBarController(PopoverServices services, QDBusConnection bus, QObject* parent = nullptr);
    ~StatusBarController() override;

    // The item's label: the active context's name; empty when none is active or the id names no context.
    static QString statusLabel(const ContextManager& manager);
    // The icon of the item as an image: a dark glyph in a white rim, for hosts and trays that draw only images.
    static QImage iconImage(int size);
    // The item's symbolic icon, which hosts draw from the icon theme in the panel's own foreground colour.
    static constexpr const char* kSymbolicIconName = "com.nookery.Nookery-symbolic";
    // The icon theme folder that holds the symbolic icon beside the program (<prefix>/share/icons once installed,
    // the same place in the build); empty when it is not there.
    static QString iconThemePath();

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
    // Follows whether a host shows the item: the item, or a fallback.
    void followHost(bool shown);
    // The tray icon where a tray is there and `trayIcon` allows it, else the small window.
    void chooseFallback(bool trayIcon);
    // Logs how the program is reached, when that changed.
    void announcePresence();

    PopoverServices services_;
    StatusNotifierItem* item_ = nullptr;
    PopoverWindow* popover_ = nullptr;
    QPointer<QWidget> fallbackWindow_;
    QSystemTrayIcon* tray_ = nullptr;
    Presence presence_ = Presence::statusNotifierItem;
    std::optional<Presence> announced_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nookery
