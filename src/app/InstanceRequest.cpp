#include "app/InstanceRequest.h"

#include "app/SingleInstance.h"
#include "foundation/VisibleText.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QMetaObject>

#include <climits>
#include <cmath>
#include <mutex>
#include <utility>

namespace nookery {

namespace {

// No timeout of the bus library's own: the waiting below decides when an answer is overdue.
constexpr int kNoTimeout = INT_MAX;

// Hands the clock's ticks to the thread that waits, for as long as it waits: the clock's tasks may run on another
// thread (a test's virtual clock), and a tick that comes after the wait has ended reaches nothing.
class TickRelay {
public:
    explicit TickRelay(QObject* target) : target_(target) {}
    void post(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        if (target_) QMetaObject::invokeMethod(target_, std::move(call), Qt::QueuedConnection);
    }
    void end() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* target_;
};

bool isOneOf(const QString& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
        if (name == QLatin1String(candidate)) return true;
    return false;
}

std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

// The waiting of one request, from its making. Each tick of the clock finds the answer come, or the last small call
// answered (and sends the next one), or the wait over. The first small call goes out as the request is made, before
// the request itself: its answer says the instance was answering then.
struct InstanceRequest::Waiting {
    enum class Wait { waiting, notAnswered, notFinished };

    QDBusConnection bus;
    QString instance;
    // Receives the clock's ticks on this thread; the loop of `send` runs them.
    QObject ticksReceiver;
    std::shared_ptr<TickRelay> relay = std::make_shared<TickRelay>(&ticksReceiver);
    TimerHandle ticks;
    QDBusPendingCall probe;
    std::optional<QDBusPendingCall> requestProbe;
    std::optional<QDBusPendingCall> pending;
    double limitSeconds = 0;
    double waited = 0;
    Wait wait = Wait::waiting;
    QEventLoop* loop = nullptr;

    Waiting(QDBusConnection connection, const QString& owner, RunLoop& clock)
        : bus(std::move(connection)), instance(owner), probe(sendProbe()) {
        ticks = clock.scheduleRepeating(kInstanceAnswerSeconds, 0,
                                        [relay = relay, this] { relay->post([this] { tick(); }); });
    }
    ~Waiting() {
        ticks.cancel();
        relay->end();
    }

    QDBusPendingCall sendProbe() {
        return bus.asyncCall(QDBusMessage::createMethodCall(instance, QString::fromLatin1(ApplicationService::kObjectPath),
                                                            QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                            QStringLiteral("Introspect")),
                             kNoTimeout);
    }
    void stop() {
        if (loop) loop->quit();
    }
    void tick() {
        if (wait != Wait::waiting || (pending && pending->isFinished())) {
            // An answer that came with the tick is read by `send`.
            stop();
            return;
        }
        waited += kInstanceAnswerSeconds;
        if (!probe.isFinished() || (requestProbe && !requestProbe->isFinished())) {
            wait = Wait::notAnswered;
        } else if (pending && waited >= limitSeconds - 1e-9) {
            wait = Wait::notFinished;
        } else {
            probe = sendProbe();
            requestProbe.reset();
            return;
        }
        stop();
    }
};

InstanceRequest::InstanceRequest(QDBusConnection bus, const QString& instance, RunLoop& clock)
    : waiting_(std::make_unique<Waiting>(std::move(bus), instance, clock)) {}

InstanceRequest::~InstanceRequest() = default;

InstanceRequestResult InstanceRequest::send(const QDBusMessage& call, double limitSeconds) {
    using Fate = InstanceRequestResult::Fate;
    Waiting& w = *waiting_;
    const QDBusConnection& bus = w.bus;
    const QString& instance = w.instance;
    InstanceRequestResult result;
    result.instance = instance;
    if (QDBusConnectionInterface* daemon = bus.interface()) {
        const QDBusReply<uint> pid = daemon->servicePid(instance);
        if (pid.isValid()) result.pid = long(pid.value());
    }
    const QString name = call.service();
    // An instance that lets go of the name while the request waits is ending and will not answer it. Watched from
    // before the request is sent, so that no change of owner after it goes unseen.
    QDBusServiceWatcher ownerWatcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange);
    bool instanceLetGo = false;

    QEventLoop loop;
    w.loop = &loop;
    w.limitSeconds = limitSeconds;
    // The answer is awaited in an event loop rather than in a blocking call: a blocking call waits without end once
    // the bus itself goes away.
    w.pending = w.bus.asyncCall(call, kNoTimeout);
    // The first small call, answered before the request went out, says nothing of the request: one more follows the
    // request to the instance's main thread, so that an instance stuck on the request itself is found at the first
    // tick as well.
    w.requestProbe = w.sendProbe();
    const QDBusPendingCall& pending = *w.pending;
    if (!pending.isFinished() && w.wait == Waiting::Wait::waiting) {
        QDBusPendingCallWatcher watcher(pending);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QObject::connect(&ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop,
                         [&](const QString&, const QString&, const QString& newOwner) {
                             if (newOwner == instance) return;
                             instanceLetGo = true;
                             loop.quit();
                         });
        loop.exec();
    }
    w.loop = nullptr;
    w.ticks.cancel();
    w.relay->end();
    result.waited = w.waited;

    result.reply = pending.isFinished() ? pending.reply() : QDBusMessage();
    const QDBusMessage& reply = result.reply;
    const bool error = reply.type() == QDBusMessage::ErrorMessage;
    const auto decided = [&](Fate fate) {
        result.fate = fate;
        return result;
    };
    if (reply.type() == QDBusMessage::ReplyMessage) return decided(Fate::answered);
    // The instance's own refusals: a cancelled switch, or one that could not happen.
    if (error && reply.service() == instance &&
        isOneOf(reply.errorName(), {"com.nookery.Nookery.Error.Cancelled", "org.freedesktop.DBus.Error.Failed"}))
        return decided(Fate::ownError);
    // Any other outcome says how the request fared on the way, not what the instance made of it: the bus tells
    // whether it is still there and whether the instance still owns the name.
    if (!bus.isConnected() || !bus.interface()) return decided(Fate::busGone);
    // A bus that cannot say who owns the name (the error is not that nobody does) is going away.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(name);
    const bool nobodyOwnsIt =
        !owner.isValid() && owner.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    if (!bus.isConnected() || (!owner.isValid() && !nobodyOwnsIt)) return decided(Fate::busGone);
    if (instanceLetGo || !owner.isValid() || owner.value() != instance) return decided(Fate::ended);
    if (!error)
        return decided(w.wait == Waiting::Wait::notFinished ? Fate::notFinished : Fate::notAnswered);
    const QString errorName = reply.errorName();
    if (isOneOf(errorName, {"org.freedesktop.DBus.Error.AccessDenied"})) return decided(Fate::notAllowed);
    if (isOneOf(errorName, {"org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownObject",
                            "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.InvalidArgs",
                            "org.freedesktop.DBus.Error.InvalidSignature"}))
        return decided(Fate::notServed);
    if (isOneOf(errorName, {"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                            "org.freedesktop.DBus.Error.TimedOut"}))
        return decided(Fate::busGaveUp);
    if (isOneOf(errorName, {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner"}))
        return decided(Fate::ended);
    if (isOneOf(errorName, {"org.freedesktop.DBus.Error.Disconnected"})) return decided(Fate::busGone);
    return decided(Fate::otherError);
}

InstanceRequestResult requestFromInstance(QDBusConnection bus, const QDBusMessage& call, const QString& instance,
                                          RunLoop& clock, double limitSeconds) {
    return InstanceRequest(std::move(bus), instance, clock).send(call, limitSeconds);
}

std::string describeInstanceRequest(const InstanceRequestResult& result, const std::string& request) {
    using Fate = InstanceRequestResult::Fate;
    const std::string who = result.pid ? "Nookery (process " + std::to_string(*result.pid) + ")" : "Nookery";
    const auto seconds = [](double value) { return std::to_string(std::lround(value)) + " seconds"; };
    // The instance's unique name tells whether an error came from it or from the bus.
    const bool fromInstance = result.reply.service() == result.instance;
    const std::string errorName = visibleText(result.reply.errorName().toStdString());
    switch (result.fate) {
    case Fate::answered: return {};
    case Fate::ownError: {
        // Any control character as an escape: whatever owns the name wrote it.
        const std::string text = visibleLines(result.reply.errorMessage().toStdString());
        return text.empty() ? capitalized(request) + " did not happen; " + who + " did not say why." : text;
    }
    case Fate::notAnswered:
        return who + " has not answered for " + seconds(kInstanceAnswerSeconds) + ": it may be stopped or stuck. " +
               capitalized(request) + " may still go ahead when it answers.";
    case Fate::notFinished:
        return who + " answers, but has not said within " + seconds(result.waited) + " how " + request +
               " ended. It may still go ahead.";
    case Fate::busGaveUp:
        return "The session bus stopped waiting for " + who + " to answer. " + capitalized(request) +
               " may still go ahead when it answers.";
    case Fate::ended: return "Nookery ended before it said how " + request + " ended.";
    case Fate::busGone: return "The session bus went away before Nookery said how " + request + " ended.";
    case Fate::notAllowed:
        if (fromInstance) return who + " does not let this command ask for " + request + ".";
        return "The session bus's rules do not let this command reach " + who + ", so " + request +
               " was not asked for.";
    case Fate::notServed:
        return who + " cannot take " + request +
               " (it may be another version of Nookery, or another program under its name); nothing was done.";
    case Fate::otherError:
        if (fromInstance) return who + " answered " + request + " with the error " + errorName + ".";
        return "The session bus could not pass " + request + " to " + who + " (" + errorName + ").";
    }
    return {};
}

int instanceRequestStatus(const InstanceRequestResult& result) {
    using Fate = InstanceRequestResult::Fate;
    switch (result.fate) {
    case Fate::answered: return 0;
    case Fate::notAnswered:
    case Fate::notFinished:
    case Fate::busGaveUp: return kUnansweredStatus;
    default: return 1;
    }
}

}  // namespace nookery
