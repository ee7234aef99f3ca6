#pragma once

#include <QObject>

#include <memory>
#include <string>

class QSocketNotifier;

namespace nookery {

struct SystemEvents;

// Sends `clockDidChange` when the wall clock is set (by hand, by time synchronisation, or by the kernel as the
// machine resumes). Lives on the main thread, which is where the event is sent.
class ClockChangeWatcher final : public QObject {
    Q_OBJECT
public:
    // What the watcher reads: a descriptor that turns readable when the wall clock is set, and the reading of it.
    class Source {
    public:
        enum class Event {
            nothing,   // a spurious wake-up: nothing to read
            clockSet,  // the clock was set; the source must be armed again
            expired,   // the far deadline passed; armed again, no change to report
            failed,    // the descriptor can no longer be read
        };
        virtual ~Source() = default;
        virtual int fd() const = 0;
        virtual Event read() = 0;
        // Arms the source again; false when that failed.
        virtual bool arm() = 0;
    };

    // The real source: a timerfd on CLOCK_REALTIME armed at an absolute instant far ahead with
    // TFD_TIMER_CANCEL_ON_SET, which the kernel cancels (the read fails with ECANCELED) whenever the clock is
    // set. None when the kernel refuses it; `error` then says why.
    static std::unique_ptr<Source> makeRealtimeTimer(std::string* error = nullptr);

    // Watches `source` (the program passes makeRealtimeTimer()).
    ClockChangeWatcher(std::shared_ptr<SystemEvents> events, std::unique_ptr<Source> source,
                       QObject* parent = nullptr);
    ~ClockChangeWatcher() override;

    // Whether the source is still watched (it stops after a failed read or arming).
    bool isWatching() const;

private:
    void readSource();
    void stopWatching(const char* why);

    std::shared_ptr<SystemEvents> events_;
    std::unique_ptr<Source> source_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace nookery
