#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace nookery {

struct SystemEvents;

// Sends `didWake` when logind reports that the machine has resumed: its PrepareForSleep signal with `start`
// false. Lives on the main thread, which is where the event is sent.
class LogindSleepWatcher final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

    // Whether logind is on the bus: its name has an owner or can be started on demand.
    static bool isAvailable(const QDBusConnection& bus);

    // Listens on `bus` (the program passes the system bus).
    LogindSleepWatcher(QDBusConnection bus, std::shared_ptr<SystemEvents> events, QObject* parent = nullptr);
    ~LogindSleepWatcher() override;

    // Whether the bus took the subscription.
    bool isListening() const { return listening_; }

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection bus_;
    std::shared_ptr<SystemEvents> events_;
    bool listening_ = false;
};

}  // namespace nookery
