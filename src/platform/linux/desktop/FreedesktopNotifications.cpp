/*
 * Posts notifications in two D-Bus steps: it asks the service whether it reads markup, then sends
 * a Notify call with the body written to suit. requestAuthorization() and add() queue their work
 * onto the thread of `calls_`, and whenAnswered() continues it there as each reply arrives.
 * isAvailable() and addBeforeExit() instead block the calling thread and need no event loop turn.
 * Both ways of posting share notifyCall(), so they send the same notification.
 */
#include "platform/linux/desktop/FreedesktopNotifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace nookery {

namespace {

// These calls go to the bus daemon itself, so they are answered even while no notification service
// is running.
QDBusMessage busDaemonCall(const char* method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
}

// Asking for the owner doesn't start the service, unlike a call addressed to the service itself.
QDBusMessage nameHasOwnerCall() {
    QDBusMessage call = busDaemonCall("NameHasOwner");
    call << QString::fromLatin1(FreedesktopNotifications::kService);
    return call;
}

// Counts an invalid message as a failure too, not just an error reply.
bool failed(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

// The bus's error: its message for people (the error's name when it has none), under the error's name.
Error busError(const QDBusMessage& reply) {
    const QDBusError error(reply);
    QString text = error.message().isEmpty() ? error.name() : error.message();
    // Last resort, so that the error's text is never empty.
    if (text.isEmpty()) text = QStringLiteral("The notification service did not answer.");
    return Error{0, text.toStdString(), error.name().toStdString(), {}};
}

// A reply without arguments reads as false, since value(0) then yields an invalid QVariant.
bool firstArgumentTrue(const QDBusMessage& reply) { return !failed(reply) && reply.arguments().value(0).toBool(); }

bool listsService(const QDBusMessage& reply) {
    return !failed(reply) &&
           reply.arguments().value(0).toStringList().contains(QString::fromLatin1(FreedesktopNotifications::kService));
}

// Hands the reply to `then` on the thread of `owner`, on a turn of its event loop after the call was made.
template <class Then>
void whenAnswered(QObject* owner, const QDBusPendingCall& call, Then then) {
    // As a child of `owner`, the watcher is deleted with it and `then` is never called. Callbacks
    // that capture `this` depend on that. Parenting also requires this to run on the owner's
    // thread.
    auto* watcher = new QDBusPendingCallWatcher(call, owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) mutable {
                         // Deletion waits for the event loop, so the watcher can still be read on
                         // the next line.
                         finished->deleteLater();
                         then(finished->reply());
                     });
}

}  // namespace

QString notificationBodyMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Each source character is looked at once, so the ampersand of an inserted entity isn't
    // escaped again: "R&D" grows from three characters to seven.
    for (const QChar c : text) {
        if (c == u'&') out += QStringLiteral("&amp;");
        else if (c == u'<') out += QStringLiteral("&lt;");
        else if (c == u'>') out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus)
    : bus_(std::move(bus)), calls_(std::make_unique<QObject>()) {}

// `calls_` is declared after `bus_` and so goes first, taking its queued work and watchers with it
// while the connection still exists.
FreedesktopNotifications::~FreedesktopNotifications() = default;

// Blocks for up to 5 seconds per call, so up to 10 when the name has no owner and the second
// question is needed.
bool FreedesktopNotifications::isAvailable(QDBusConnection bus) {
    if (!bus.isConnected()) return false;
    if (firstArgumentTrue(bus.call(nameHasOwnerCall(), QDBus::Block, 5000))) return true;
    return listsService(bus.call(busDaemonCall("ListActivatableNames"), QDBus::Block, 5000));
}

void FreedesktopNotifications::requestAuthorization(NotificationAuthorizationOptions,
                                                     AuthorizationCompletion completion) {
    // Calling an empty std::function throws, so a completion that does nothing stands in and the
    // callbacks below need no check.
    if (!completion) completion = [](Result<bool>) {};
    // Queued even when the caller is already on that thread, so the completion never runs before
    // this method returns.
    QMetaObject::invokeMethod(
        calls_.get(),
        [this, completion = std::move(completion)] {
            whenAnswered(calls_.get(), bus_.asyncCall(nameHasOwnerCall()), [this, completion](const QDBusMessage& owner) {
                if (failed(owner)) return completion(busError(owner));
                if (firstArgumentTrue(owner)) return completion(true);
                // No one owns the name now; the bus may still start the service on the first call.
                whenAnswered(calls_.get(), bus_.asyncCall(busDaemonCall("ListActivatableNames")),
                             [completion](const QDBusMessage& names) {
                                 // A bus failure is told as an error; a service that is neither
                                 // running nor startable is a plain false.
                                 if (failed(names)) return completion(busError(names));
                                 completion(listsService(names));
                             });
            });
        },
        Qt::QueuedConnection);
}

void FreedesktopNotifications::add(NotificationRequest request, AddCompletion completion) {
    QMetaObject::invokeMethod(
        calls_.get(),
        [this, request = std::move(request), completion = std::move(completion)] {
            // Servers that read the body as markup get it escaped, so outside text (a context's name) shows as
            // written; the others show the body as it is. A server that cannot tell gets the escaped form.
            const QDBusMessage capabilities = QDBusMessage::createMethodCall(
                QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                QStringLiteral("GetCapabilities"));
            // The capabilities are asked for with each notification, so a service replaced between
            // two posts is treated by its own answer.
            whenAnswered(calls_.get(), bus_.asyncCall(capabilities),
                         [this, request, completion](const QDBusMessage& reply) {
                             const bool markup =
                                 failed(reply) ||
                                 reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
                             notify(request, markup, completion);
                         });
        },
        Qt::QueuedConnection);
}

QDBusMessage FreedesktopNotifications::notifyCall(const NotificationRequest& request, bool bodyIsMarkup) const {
    const QString body = QString::fromStdString(request.content.body);
    QVariantMap hints;
    // One of the two hints is set in either case, so the choice of sound is stated explicitly.
    if (request.content.defaultSound) hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kSoundName));
    else hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // Arguments are matched by position and type, so uint(0) and int(-1) must keep their exact
    // types or the call's signature changes.
    call << QString::fromLatin1(kApplicationName)  // app_name
         << uint(0)                                 // replaces_id: a new notification
         << QString()                               // app_icon
         << QString::fromStdString(request.content.title) << (bodyIsMarkup ? notificationBodyMarkup(body) : body)
         << QStringList()  // actions
         << hints
         << int(-1);  // expire_timeout: the server's own
    return call;
}

void FreedesktopNotifications::notify(NotificationRequest request, bool bodyIsMarkup, AddCompletion completion) {
    whenAnswered(calls_.get(), bus_.asyncCall(notifyCall(request, bodyIsMarkup)),
                 [completion = std::move(completion)](const QDBusMessage& reply) {
                     // add() passes an empty completion through unchanged, so it is checked here
                     // before use.
                     if (!completion) return;
                     if (failed(reply)) completion(busError(reply));
                     else completion(Result<void>::success());
                 });
}

Result<void> FreedesktopNotifications::addBeforeExit(NotificationRequest request, double timeoutSeconds) {
    // The time is split evenly between the two calls below: 3 seconds gives each 1500 ms. The
    // minimum of 1 matters because QtDBus takes -1 as its long default timeout, not as no wait.
    const int timeout = std::max(1, int(timeoutSeconds * 1000.0 / 2.0));
    const QDBusMessage capabilities = bus_.call(
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities")),
        QDBus::Block, timeout);
    const bool markup =
        failed(capabilities) || capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
    // Sent even if the capabilities call failed or timed out, with the body escaped and its own
    // half of the time.
    const QDBusMessage reply = bus_.call(notifyCall(request, markup), QDBus::Block, timeout);
    if (failed(reply)) return busError(reply);
    return Result<void>::success();
}

}  // namespace nookery
