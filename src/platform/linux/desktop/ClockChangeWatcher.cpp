/*
 * Reports changes of the wall clock by watching a timerfd that the kernel cancels when the clock
 * is set. makeRealtimeTimer() creates and arms the timer, the watcher attaches a Qt socket
 * notifier to its descriptor, and each activation leads to one read() whose result decides what
 * follows. After a clock change or an expiry the timer is armed again; a failed read or a failed
 * re-arming ends the watching for good. The source is an interface, so the watcher itself knows
 * nothing of timers.
 */
#include "platform/linux/desktop/ClockChangeWatcher.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/SystemEventWatchers.h"
#include "platform/SystemEvents.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

namespace nookery {

namespace {

// The timerfd the program watches. Its deadline is never meant to come: it exists to be cancelled.
class RealtimeTimerSource final : public ClockChangeWatcher::Source {
public:
    // Takes over the descriptor: from here on only the destructor closes it.
    explicit RealtimeTimerSource(int fd) : fd_(fd) {}
    ~RealtimeTimerSource() override { ::close(fd_); }

    int fd() const override { return fd_; }

    Event read() override {
        std::uint64_t expirations = 0;
        const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
        if (n == static_cast<ssize_t>(sizeof expirations)) return Event::expired;
        // This is the wanted outcome: a timer armed with TFD_TIMER_CANCEL_ON_SET fails its read
        // this way once the clock has been set.
        if (n < 0 && errno == ECANCELED) return Event::clockSet;
        // Nothing was consumed, so the timer stays armed and the next activation reads again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Event::nothing;
        return Event::failed;
    }

    bool arm() override { return armTimer(fd_, nullptr); }

    // Arms `fd` at the last second time_t can name; a kernel that cannot hold it gets ten years from now.
    static bool armTimer(int fd, std::string* error) {
        // The interval stays zero, so the timer would fire once and not repeat.
        itimerspec spec{};
        spec.it_value.tv_sec = std::numeric_limits<time_t>::max();
        // The kernel cancels on a clock change only for an absolute timer on the realtime clock,
        // so both flags are needed together.
        constexpr int flags = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
        if (::timerfd_settime(fd, flags, &spec, nullptr) == 0) return true;
        if (errno == EINVAL || errno == EOVERFLOW) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            // The deadline is absolute, so the ten years, 315,360,000 seconds, are added to the
            // present time.
            spec.it_value.tv_sec = now.tv_sec + time_t{10} * 365 * 24 * 3600;
            if (::timerfd_settime(fd, flags, &spec, nullptr) == 0) return true;
        }
        if (error) *error = std::strerror(errno);
        return false;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ClockChangeWatcher::Source> ClockChangeWatcher::makeRealtimeTimer(std::string* error) {
    // Non-blocking, so a read with nothing to fetch returns EAGAIN instead of holding up the event
    // loop.
    const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    // No source owns the descriptor yet, so a failure here has to close it by hand.
    if (!RealtimeTimerSource::armTimer(fd, error)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<RealtimeTimerSource>(fd);
}

ClockChangeWatcher::ClockChangeWatcher(std::shared_ptr<SystemEvents> events, std::unique_ptr<Source> source,
                                       QObject* parent)
    : QObject(parent), events_(std::move(events)), source_(std::move(source)) {
    // Without a source the watcher can still be used, but isWatching() stays false and no event is
    // sent.
    if (!source_) return;
    notifier_ = new QSocketNotifier(source_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ClockChangeWatcher::readSource);
}

ClockChangeWatcher::~ClockChangeWatcher() {
    // The notifier must let go of the descriptor before the source closes it.
    delete notifier_;
}

bool ClockChangeWatcher::isWatching() const { return notifier_ && notifier_->isEnabled(); }

void ClockChangeWatcher::readSource() {
    switch (source_->read()) {
    case Source::Event::nothing:
        return;
    case Source::Event::clockSet:
        // Armed again first: a clock set while the subscribers run is then reported too.
        if (!source_->arm()) stopWatching("the timer could not be armed again");
        systemEventsLogger().info("The wall clock was set");
        // Sent even when arming failed, since this change did happen; only later ones go
        // unreported.
        events_->clockDidChange.send();
        return;
    case Source::Event::expired:
        // The deadline came without the clock being set, so subscribers are told nothing.
        if (!source_->arm()) stopWatching("the timer could not be armed again");
        return;
    case Source::Event::failed:
        stopWatching("the timer could not be read");
        return;
    }
}

void ClockChangeWatcher::stopWatching(const char* why) {
    // A descriptor that stays readable would activate the notifier over and over. It is only
    // disabled here, which makes isWatching() false; the destructor deletes it.
    notifier_->setEnabled(false);
    systemEventsLogger().error("Clock changes are no longer reported: %{public}s", why);
}

}  // namespace nookery
