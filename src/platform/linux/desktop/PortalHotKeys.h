#pragma once

#include "platform/HotKeys.h"
#include "platform/linux/desktop/WaylandHotKeyTexts.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QDBusMessage;

namespace nookery {

// Not included: moc cannot read the logger's header.
class Logger;

// Global hot keys through the desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts on
// org.freedesktop.portal.Desktop), the one way a Wayland client has to be told of a key pressed in any window.
//
// Each registered combination is one shortcut of the portal, named by its trigger in the shortcuts notation
// ("CTRL+LOGO+1"), which is also its preferred trigger. The portal binds shortcuts once per session: the
// registrations made in one turn of the event loop are bound together on the next, in a new session when they
// differ from those bound already (the old session is closed), and not at all when they are the same, so the
// engine's rebuild of every hot key after an edit asks the desktop nothing. Every request is subscribed to before
// it is made, at the Request path the portal documents (the sender's unique name and the handle token).
//
// Availability is pending until the portal has bound the shortcuts (the desktop may ask the user first); it is
// unavailable for the rest of the run when the session bus has no portal with the interface, or when the desktop
// refuses (the user cancels, or the request ends otherwise) or binds none of them, and registrations are then
// refused with kEventHotKeyInvalidErr. Presses arrive as the portal's Activated signal, on the main thread.
class PortalHotKeys final : public QObject, public HotKeyPlatform {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
    static constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

    // Starts by asking the bus for the portal's interface; `logger` receives the lines that say what came of it.
    PortalHotKeys(QDBusConnection bus, const Logger& logger);
    // Closes the portal session, which releases its shortcuts.
    ~PortalHotKeys() override;

    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                 EventHotKeyRef& outRef) override;
    OSStatus unregisterEventHotKey(EventHotKeyRef ref) override;
    OSStatus installEventHandler(EventHandler handler) override;
    OSStatus getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) override;
    OSStatus callNextEventHandler(const HotKeyEvent& event) override;

    // The trigger of a combination in the shortcuts notation: the modifiers CTRL, ALT, SHIFT and LOGO (⌘) in that
    // order, then the key's keysym name, joined by "+". None for a key without a name or another modifier flag.
    static std::optional<QString> triggerFor(std::uint32_t keyCode, std::uint32_t modifiers);
    // The Request object path of a call made by `uniqueName` with `token` as its handle token.
    static QString requestPath(const QString& uniqueName, const QString& token);

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);

private:
    enum class Phase { probing, ready, creatingSession, binding, unavailable };
    struct Registration {
        QString shortcutID;
        EventHotKeyID id;
    };

    void probe();
    void scheduleSync();
    void sync();
    void createSession();
    void bindShortcuts();
    void closeSession();
    // Subscribes to the Response of the request with this token, before the call is made.
    void awaitResponse(const QString& path);
    void stopAwaiting();
    void becomeUnavailable(const char* reason, const QString& why);
    std::set<QString> wantedShortcuts() const;
    QString nextToken();

    QDBusConnection bus_;
    std::unique_ptr<Logger> logger_;
    Phase phase_ = Phase::probing;
    std::map<EventHotKeyRef, Registration> registrations_;
    EventHotKeyRef nextRef_ = 1;
    EventHandler handler_;
    bool syncScheduled_ = false;
    QString awaitedRequest_;
    QString sessionHandle_;
    std::set<QString> requested_;  // what the bind in flight asked for
    std::set<QString> bound_;      // what the portal bound in the open session
    std::uint32_t tokenCount_ = 0;
};

}  // namespace nookery
