/*
 * Registers global hot keys on Wayland through the desktop's GlobalShortcuts portal, using
 * asynchronous D-Bus calls. Registrations are only recorded at first; a deferred sync compares
 * them with what the session was asked to bind and, if they differ, opens a new session. The phase
 * runs from the probe to ready, then through creating a session and binding back to ready, and a
 * failure leads to unavailable. Each portal request is answered twice: a method reply gives the
 * request's path, and a later Response signal carries the outcome. Activations are matched by
 * trigger text and passed to the installed handler.
 */
#include "platform/linux/desktop/PortalHotKeys.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/XcbHotKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantMap>

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace nookery {

namespace {

// One shortcut as the portal's calls and answers carry it: its id and its properties, a (sa{sv}).
struct PortalShortcut {
    // The trigger text itself, such as CTRL+ALT+k, so activations and bound shortcuts can be
    // matched to registrations without a separate table.
    QString id;
    QVariantMap properties;
};

// The field order fixes the wire signature, and the reading operator below must keep the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

}  // namespace nookery

// The macro has to be used at global scope after the type is complete, which is why the namespaces
// are closed above and reopened below.
Q_DECLARE_METATYPE(nookery::PortalShortcut)

namespace nookery {

namespace {

// Takes value and text from one token, so they can't drift apart: Return gives {XK_Return,
// "Return"}.
#define NOOKERY_PORTAL_KEYSYM(name) {XK_##name, #name}
// The keysym names of the keys a virtual key code can name, other than letters, digits, F keys and keypad digits.
constexpr std::pair<std::uint32_t, const char*> kPortalKeysymNames[] = {
    NOOKERY_PORTAL_KEYSYM(equal),       NOOKERY_PORTAL_KEYSYM(minus),      NOOKERY_PORTAL_KEYSYM(bracketright),
    NOOKERY_PORTAL_KEYSYM(bracketleft), NOOKERY_PORTAL_KEYSYM(apostrophe), NOOKERY_PORTAL_KEYSYM(semicolon),
    NOOKERY_PORTAL_KEYSYM(backslash),   NOOKERY_PORTAL_KEYSYM(comma),      NOOKERY_PORTAL_KEYSYM(slash),
    NOOKERY_PORTAL_KEYSYM(period),      NOOKERY_PORTAL_KEYSYM(grave),      NOOKERY_PORTAL_KEYSYM(space),
    NOOKERY_PORTAL_KEYSYM(Return),      NOOKERY_PORTAL_KEYSYM(Tab),        NOOKERY_PORTAL_KEYSYM(BackSpace),
    NOOKERY_PORTAL_KEYSYM(Escape),      NOOKERY_PORTAL_KEYSYM(Insert),     NOOKERY_PORTAL_KEYSYM(Home),
    NOOKERY_PORTAL_KEYSYM(Prior),       NOOKERY_PORTAL_KEYSYM(Delete),     NOOKERY_PORTAL_KEYSYM(End),
    NOOKERY_PORTAL_KEYSYM(Next),        NOOKERY_PORTAL_KEYSYM(Left),       NOOKERY_PORTAL_KEYSYM(Right),
    NOOKERY_PORTAL_KEYSYM(Down),        NOOKERY_PORTAL_KEYSYM(Up),         NOOKERY_PORTAL_KEYSYM(KP_Decimal),
    NOOKERY_PORTAL_KEYSYM(KP_Multiply), NOOKERY_PORTAL_KEYSYM(KP_Add),     NOOKERY_PORTAL_KEYSYM(KP_Divide),
    NOOKERY_PORTAL_KEYSYM(KP_Enter),    NOOKERY_PORTAL_KEYSYM(KP_Subtract), NOOKERY_PORTAL_KEYSYM(KP_Equal),
};
#undef NOOKERY_PORTAL_KEYSYM

std::optional<QString> portalKeysymName(std::uint32_t keysym) {
    // The keysyms of digits and lower-case letters equal their ASCII codes, so XK_a (0x61)
    // converts straight to "a". Upper-case keysyms aren't accepted here.
    if ((keysym >= XK_0 && keysym <= XK_9) || (keysym >= XK_a && keysym <= XK_z))
        return QString(QChar(static_cast<char16_t>(keysym)));
    // Function and keypad digit keysyms are consecutive, so the distance gives the number: XK_F5 -
    // XK_F1 + 1 is 5, and XK_KP_7 - XK_KP_0 is 7.
    if (keysym >= XK_F1 && keysym <= XK_F35) return QStringLiteral("F%1").arg(keysym - XK_F1 + 1);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return QStringLiteral("KP_%1").arg(keysym - XK_KP_0);
    for (const auto& [value, name] : kPortalKeysymNames)
        if (value == keysym) return QString::fromLatin1(name);
    return std::nullopt;
}

// The modifiers in the order the trigger names them.
constexpr std::array<std::pair<std::uint32_t, const char*>, 4> kPortalModifiers = {{
    {hotkey_modifiers::kControlKey, "CTRL"},
    {hotkey_modifiers::kOptionKey, "ALT"},
    {hotkey_modifiers::kShiftKey, "SHIFT"},
    {hotkey_modifiers::kCmdKey, "LOGO"},
}};

// What the desktop shows beside a shortcut in its dialog and settings.
// The keys are named as the program's key caps read them, Super (⌘) first.
QString portalShortcutDescription(const QString& trigger) {
    // Splitting on plus signs is unambiguous because keys go by their names, the plus key of the
    // keypad being KP_Add. After takeLast() only modifiers remain in the list.
    QStringList keys = trigger.split(u'+');
    const QString key = keys.takeLast();
    QStringList named;
    // This order differs from the trigger's, so CTRL+LOGO+k reads as Super+Ctrl+k.
    for (const auto& [modifier, name] : {std::pair{"LOGO", "Super"}, {"CTRL", "Ctrl"}, {"ALT", "Alt"}, {"SHIFT", "Shift"}})
        if (keys.contains(QLatin1String(modifier))) named << QString::fromLatin1(name);
    named << key;
    return QStringLiteral("Switch to the Nookery context of ") + named.join(u'+');
}

// The session handle of a CreateSession answer: a string by the documented type, an object path by some portals.
QString portalSessionHandle(const QVariant& value) {
    // The exact type is compared as well, so that a plain string takes the other branch. A missing
    // handle ends as an empty string, which onResponse treats as a failure.
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QList<PortalShortcut> portalShortcutsIn(const QVariant& value) {
    QList<PortalShortcut> shortcuts;
    // A nested array of structures arrives still undecoded inside its variant and is unpacked by
    // the operator above. A value of another kind, or none, leaves the list empty.
    if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> shortcuts;
    return shortcuts;
}

QString portalSetText(const std::set<QString>& ids) {
    QStringList list(ids.begin(), ids.end());
    return list.join(QStringLiteral(", "));
}

}  // namespace

// Builds the text that also serves as the shortcut's id. Modifiers are added in a fixed order, so
// equal combinations give equal text: Control and Shift with the K key always give CTRL+SHIFT+k.
std::optional<QString> PortalHotKeys::triggerFor(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto keysym = keysymForVirtualKeyCode(keyCode);
    const auto name = keysym ? portalKeysymName(*keysym) : std::nullopt;
    if (!name) return std::nullopt;
    QStringList parts;
    for (const auto& [flag, modifier] : kPortalModifiers)
        if (modifiers & flag) {
            parts << QString::fromLatin1(modifier);
            // Clearing each named flag leaves only unknown ones. If any remain the combination is
            // refused, because leaving them out would bind a different shortcut from the one asked
            // for.
            modifiers &= ~flag;
        }
    if (modifiers != 0) return std::nullopt;
    parts << *name;
    return parts.join(u'+');
}

// Predicts the request's object path so its signal can be subscribed to before the call. The
// leading colon is dropped and dots become underscores, as neither is allowed in a path: ":1.42"
// with token "t1" ends in "/request/1_42/t1".
QString PortalHotKeys::requestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
}

PortalHotKeys::PortalHotKeys(QDBusConnection bus, const Logger& logger)
    : bus_(std::move(bus)), logger_(std::make_unique<Logger>(logger)) {
    // Both types must be registered before the first shortcut list is sent or read, or Qt has no
    // way to marshal them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    availability_.set({HotKeyAvailability::State::pending, wayland_hot_keys::kWaiting});
    // Connected once for the object's lifetime rather than per session; onActivated sorts out
    // signals from other sessions.
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    probe();
}

PortalHotKeys::~PortalHotKeys() {
    stopAwaiting();
    closeSession();
}

// Asks for the portal's version mainly to learn whether the portal exists. Until the answer comes,
// registrations are accepted and kept but nothing is bound.
void PortalHotKeys::probe() {
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(kInterface) << QStringLiteral("version");
    // The watcher is a child of this object and the callback has it as context, so a reply
    // arriving after destruction runs no code.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // Deleted later because the watcher is still emitting its signal at this point.
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            becomeUnavailable(wayland_hot_keys::kNotAvailable,
                              QStringLiteral("the session bus offers no GlobalShortcuts portal: ") + reply.errorMessage());
            return;
        }
        // Properties.Get wraps its answer in a variant, hence the double unwrapping. The version
        // is only logged, and no behaviour depends on it.
        const uint version = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
        logger_->info("Hot keys: the desktop's GlobalShortcuts portal (version %u)", version);
        phase_ = Phase::ready;
        // Picks up the hot keys registered while the probe was under way, whose own syncs did
        // nothing in that phase.
        sync();
    });
}

// Success means the registration was recorded, not that the desktop bound it; that is known only
// later and shows in the availability. outRef is written only on success.
OSStatus PortalHotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                            EventHotKeyRef& outRef) {
    if (phase_ == Phase::unavailable) {
        logger_->error("Cannot register hot key (keyCode: %u, modifiers: 0x%x): %{public}s", keyCode, modifiers,
                      availability_->reason);
        return hotkey_status::kEventHotKeyInvalidErr;
    }
    const auto trigger = triggerFor(keyCode, modifiers);
    if (!trigger) {
        logger_->error("No shortcut trigger for keyCode %u with modifiers 0x%x", keyCode, modifiers);
        return hotkey_status::kEventHotKeyInvalidErr;
    }
    // Duplicates are found by trigger text rather than by key code, because the text is the portal
    // id and must be unique within a session.
    for (const auto& [ref, registration] : registrations_)
        if (registration.shortcutID == *trigger) return hotkey_status::kEventHotKeyExistsErr;
    // References count up and are not reused after unregistering, so a stale one can't remove a
    // newer hot key.
    const EventHotKeyRef ref = nextRef_++;
    registrations_[ref] = Registration{*trigger, id};
    outRef = ref;
    scheduleSync();
    return hotkey_status::kNoErr;
}

OSStatus PortalHotKeys::unregisterEventHotKey(EventHotKeyRef ref) {
    // An unknown reference changes nothing and schedules no sync.
    if (registrations_.erase(ref) == 0) return hotkey_status::kEventHotKeyInvalidErr;
    scheduleSync();
    return hotkey_status::kNoErr;
}

OSStatus PortalHotKeys::installEventHandler(EventHandler handler) {
    // Replaces the earlier handler; there is no chain of them.
    handler_ = std::move(handler);
    return hotkey_status::kNoErr;
}

OSStatus PortalHotKeys::getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) { return readHotKeyID(event, out); }

OSStatus PortalHotKeys::callNextEventHandler(const HotKeyEvent&) { return hotkey_status::kEventNotHandledErr; }

std::set<QString> PortalHotKeys::wantedShortcuts() const {
    std::set<QString> wanted;
    for (const auto& [ref, registration] : registrations_) wanted.insert(registration.shortcutID);
    return wanted;
}

void PortalHotKeys::scheduleSync() {
    // The engine unregisters and registers every hot key in one go: one look at the result, on the next turn.
    if (syncScheduled_) return;
    syncScheduled_ = true;
    // The zero timer runs once control returns to the event loop. With this object as its context,
    // it is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before syncing, so a registration made during the sync can schedule another.
        syncScheduled_ = false;
        sync();
    });
}

// Brings the portal session in line with the registrations. It can be called at any time: it does
// nothing outside the ready phase or when the set is already the one requested.
void PortalHotKeys::sync() {
    // A request in flight looks again when it ends; before the probe there is nothing to ask.
    if (phase_ != Phase::ready) return;
    const std::set<QString> wanted = wantedShortcuts();
    // With nothing registered no session is needed, so the desktop isn't asked, and hot keys count
    // as available because registering one is still possible.
    if (wanted.empty()) {
        closeSession();
        availability_.set({HotKeyAvailability::State::available, {}});
        return;
    }
    // Compares with what was requested, not with what was bound. Registering the same keys again
    // therefore opens no new session, and shortcuts the desktop left out aren't asked for again
    // and again.
    if (!sessionHandle_.isEmpty() && wanted == requested_) return;
    // The portal binds a session's shortcuts once: another set needs a session of its own.
    closeSession();
    availability_.set({HotKeyAvailability::State::pending, wayland_hot_keys::kWaiting});
    createSession();
}

QString PortalHotKeys::nextToken() {
    // The counter makes tokens differ within this object and the random part, eight hex digits
    // padded with zeros, sets them apart from those of others. A token looks like
    // nookery3_0000beef, using only characters allowed in an object path.
    return QStringLiteral("nookery%1_%2").arg(++tokenCount_).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

void PortalHotKeys::awaitResponse(const QString& path) {
    // One request is awaited at a time, so the earlier subscription is dropped before the new path
    // is stored.
    stopAwaiting();
    awaitedRequest_ = path;
    bus_.connect(QString::fromLatin1(kService), path, QString::fromLatin1(kRequestInterface), QStringLiteral("Response"),
                 this, SLOT(onResponse(QDBusMessage)));
}

void PortalHotKeys::stopAwaiting() {
    // An empty path means nothing is awaited, so this may be called freely.
    if (awaitedRequest_.isEmpty()) return;
    bus_.disconnect(QString::fromLatin1(kService), awaitedRequest_, QString::fromLatin1(kRequestInterface),
                    QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    awaitedRequest_.clear();
}

// Makes the call of `method` after subscribing to its Response at the path the token gives; when the portal
// answers with another path (portals older than the documented form), the subscription follows it.
static void portalRequest(QDBusConnection& bus, QObject* owner, QDBusMessage call, const QString& predicted,
                          std::function<void(const QString&)> answeredAt, std::function<void(const QString&)> failed) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
    // The method reply only names the request; success here says nothing yet about the user's
    // decision, which comes with the Response signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [predicted, answeredAt = std::move(answeredAt), failed = std::move(failed)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusMessage reply = w->reply();
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                             failed(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
                             return;
                         }
                         const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
                         // When the path is as predicted, the subscription made before the call
                         // already covers it.
                         if (path != predicted) answeredAt(path);
                     });
}

void PortalHotKeys::createSession() {
    // Leaving the ready phase holds back further syncs until this exchange ends, so two sessions
    // aren't set up at once.
    phase_ = Phase::creatingSession;
    const QString token = nextToken();
    const QString predicted = requestPath(bus_.baseService(), token);
    // Subscribed before the call is sent, so even an immediate Response is caught.
    awaitResponse(predicted);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("CreateSession"));
    // One token can serve both purposes, as requests and sessions have separate object paths.
    call << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
    portalRequest(
        bus_, this, call, predicted, [this](const QString& path) { awaitResponse(path); },
        [this](const QString& error) {
            becomeUnavailable(wayland_hot_keys::kNotAvailable, QStringLiteral("CreateSession failed: ") + error);
        });
}

void PortalHotKeys::bindShortcuts() {
    phase_ = Phase::binding;
    // Taken now rather than when the session was requested, so hot keys registered in the meantime
    // are included. Later changes are compared against this snapshot.
    requested_ = wantedShortcuts();
    bound_.clear();
    QList<PortalShortcut> shortcuts;
    // The trigger is sent both as the id and as the preferred trigger. The latter is only a
    // preference: if the desktop assigns other keys, the activation still arrives under this id.
    for (const QString& trigger : requested_)
        shortcuts.push_back({trigger,
                             {{QStringLiteral("description"), portalShortcutDescription(trigger)},
                              {QStringLiteral("preferred_trigger"), trigger}}});
    const QString token = nextToken();
    const QString predicted = requestPath(bus_.baseService(), token);
    awaitResponse(predicted);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("BindShortcuts"));
    // fromValue keeps the exact types, so the handle travels as an object path and the list
    // through the structure operators above.
    call << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    portalRequest(
        bus_, this, call, predicted, [this](const QString& path) { awaitResponse(path); },
        [this](const QString& error) {
            becomeUnavailable(wayland_hot_keys::kNotAvailable, QStringLiteral("BindShortcuts failed: ") + error);
        });
}

// Handles the outcome of both kinds of request; the phase tells which one was awaited.
void PortalHotKeys::onResponse(const QDBusMessage& message) {
    // Signals for a request no longer awaited are ignored, as are those lacking the response code
    // or the results.
    if (message.path() != awaitedRequest_ || message.arguments().size() < 2) return;
    // A request gives its outcome once, and the awaited path must be free before bindShortcuts
    // waits for the next.
    stopAwaiting();
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (response != 0) {
        // 1: the user cancelled; 2: the interaction ended some other way.
        becomeUnavailable(wayland_hot_keys::kDeclined,
                          QStringLiteral("the desktop declined the shortcuts (response %1)").arg(response));
        return;
    }
    if (phase_ == Phase::creatingSession) {
        sessionHandle_ = portalSessionHandle(results.value(QStringLiteral("session_handle")));
        if (sessionHandle_.isEmpty()) {
            becomeUnavailable(wayland_hot_keys::kNotAvailable, QStringLiteral("the portal gave no session handle"));
            return;
        }
        // Listening starts before binding, so a session closed while the user is still being asked
        // is noticed too.
        bus_.connect(QString::fromLatin1(kService), sessionHandle_, QString::fromLatin1(kSessionInterface),
                     QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
        bindShortcuts();
        return;
    }
    if (phase_ != Phase::binding) return;
    // Ids that weren't requested are ignored, which keeps the bound set a subset of the requested
    // one.
    for (const PortalShortcut& shortcut : portalShortcutsIn(results.value(QStringLiteral("shortcuts"))))
        if (requested_.count(shortcut.id)) bound_.insert(shortcut.id);
    if (bound_.empty()) {
        becomeUnavailable(wayland_hot_keys::kDeclined, QStringLiteral("the desktop bound none of the shortcuts"));
        return;
    }
    // A partial result still counts as available. With three requested and two bound, those two
    // work and the third is only logged as missing.
    std::set<QString> missing;
    for (const QString& id : requested_)
        if (!bound_.count(id)) missing.insert(id);
    if (missing.empty())
        logger_->info("Hot keys: the desktop bound %ld shortcuts through its GlobalShortcuts portal (%{public}s)",
                     static_cast<long>(bound_.size()), portalSetText(bound_).toStdString());
    else
        logger_->error("Hot keys: the desktop bound %ld of %ld shortcuts (%{public}s); not bound: %{public}s",
                      static_cast<long>(bound_.size()), static_cast<long>(requested_.size()),
                      portalSetText(bound_).toStdString(), portalSetText(missing).toStdString());
    // Must be set before the sync below, which returns at once in any other phase.
    phase_ = Phase::ready;
    availability_.set({HotKeyAvailability::State::available, {}});
    // Registrations that changed while the desktop was asked are bound in a session of their own.
    sync();
}

// The signal carries the session first and the shortcut id second. It is received for the portal
// as a whole, so both are checked before anything fires.
void PortalHotKeys::onActivated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || sessionHandle_.isEmpty()) return;
    if (arguments.at(0).value<QDBusObjectPath>().path() != sessionHandle_) return;
    const QString shortcutID = arguments.at(1).toString();
    if (!bound_.count(shortcutID)) return;
    // A hot key unregistered since the binding may still be activated by the desktop; it finds no
    // registration here and nothing fires. Triggers are unique, so the first match is the only
    // one.
    for (const auto& [ref, registration] : registrations_)
        if (registration.shortcutID == shortcutID) {
            // The handler may change the registrations; it runs on a copy.
            if (EventHandler handler = handler_) (void)handler(HotKeyEvent{registration.id});
            return;
        }
}

// Covers a close from the desktop's side only, since closeSession unsubscribes before closing the
// session itself.
void PortalHotKeys::onSessionClosed(const QDBusMessage& message) {
    if (message.path() != sessionHandle_) return;
    bus_.disconnect(QString::fromLatin1(kService), sessionHandle_, QString::fromLatin1(kSessionInterface),
                    QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
    // Emptied before becomeUnavailable, whose closeSession then finds no session and sends no
    // Close to one already gone.
    sessionHandle_.clear();
    bound_.clear();
    becomeUnavailable(wayland_hot_keys::kDeclined, QStringLiteral("the desktop closed the shortcuts session"));
}

void PortalHotKeys::closeSession() {
    if (sessionHandle_.isEmpty()) return;
    // Unsubscribed first, or the program's own Close could come back as a closed session and be
    // taken for a refusal.
    bus_.disconnect(QString::fromLatin1(kService), sessionHandle_, QString::fromLatin1(kSessionInterface),
                    QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
    // The reply isn't awaited, so this can run from the destructor without blocking.
    bus_.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(kService), sessionHandle_,
                                                  QString::fromLatin1(kSessionInterface), QStringLiteral("Close")));
    sessionHandle_.clear();
    bound_.clear();
    requested_.clear();
}

// The common end of every failure. The short reason goes to the availability and later
// registration errors, while the detailed cause goes only to the log.
void PortalHotKeys::becomeUnavailable(const char* reason, const QString& why) {
    stopAwaiting();
    closeSession();
    // No code leaves this phase again: the probe runs once, and sync acts only when ready.
    // Existing registrations stay listed and can still be unregistered, but new ones are refused.
    phase_ = Phase::unavailable;
    if (registrations_.empty())
        logger_->info("Hot keys: none (%{public}s; %{public}s)", why.toStdString(), std::string(reason));
    else
        logger_->info("Hot keys: none (%{public}s; %{public}s); the %ld hot keys registered so far will not fire",
                      why.toStdString(), std::string(reason), static_cast<long>(registrations_.size()));
    // Set last, when the session is closed and the phase final, so code reacting to the change
    // finds a settled state.
    availability_.set({HotKeyAvailability::State::unavailable, reason});
}

}  // namespace nookery
