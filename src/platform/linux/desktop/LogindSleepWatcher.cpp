/*
 * Turns logind's sleep signal into the program's wake event. The constructor subscribes
 * prepareForSleep() on the bus, the slot passes on only the resume half of the signal, and the
 * destructor ends the subscription. A failed subscription leaves the object alive but silent.
 */
#include "platform/linux/desktop/LogindSleepWatcher.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/SystemEventWatchers.h"
#include "platform/SystemEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace nookery {

namespace {

// Subscribing and unsubscribing must name the same signal for the second to undo the first.
const QString kSignal = QStringLiteral("PrepareForSleep");

}  // namespace

// A service that isn't running but can be activated counts as available; a query that fails counts
// as no.
bool LogindSleepWatcher::isAvailable(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString service = QString::fromLatin1(kService);
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    if (registered.isValid() && registered.value()) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus, std::shared_ptr<SystemEvents> events, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), events_(std::move(events)) {
    // Naming the service makes the bus deliver the signal only from whoever owns logind's name.
    listening_ = bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                              kSignal, this, SLOT(prepareForSleep(bool)));
    if (!listening_)
        systemEventsLogger().error("Could not listen for logind's sleep signal: %{public}s",
                                   bus_.lastError().message().toStdString());
}

LogindSleepWatcher::~LogindSleepWatcher() {
    if (listening_)
        bus_.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                        kSignal, this, SLOT(prepareForSleep(bool)));
}

// logind sends the signal twice per sleep, with true before and false after. `events_` is used
// unchecked, so it must not be null.
void LogindSleepWatcher::prepareForSleep(bool start) {
    if (start) {
        systemEventsLogger().info("The machine is going to sleep");
        return;
    }
    systemEventsLogger().info("The machine woke from sleep");
    events_->didWake.send();
}

}  // namespace nookery
