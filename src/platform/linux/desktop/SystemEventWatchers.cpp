/*
 * Sets up three independent event sources, for wake from sleep, clock changes and time-zone
 * changes, each given the same SystemEvents. A source that cannot start is logged and left out
 * while the others are still tried. The answer therefore holds between zero and three watchers,
 * and an empty one is not an error.
 */
#include "platform/linux/desktop/SystemEventWatchers.h"

#include "foundation/Logger.h"
#include "platform/linux/desktop/ClockChangeWatcher.h"
#include "platform/linux/desktop/LogindSleepWatcher.h"
#include "platform/linux/desktop/TimeZoneWatcher.h"

#include <string>

namespace nookery {

const Logger& systemEventsLogger() {
    // Built on the first call and shared by later ones; TimeZoneWatcher logs through it too.
    static const Logger instance("SystemEvents");
    return instance;
}

std::vector<std::shared_ptr<void>> watchSystemEvents(const std::shared_ptr<SystemEvents>& events,
                                                     const QDBusConnection& systemBus, const Logger& logger,
                                                     const std::filesystem::path& root) {
    std::vector<std::shared_ptr<void>> watchers;

    if (LogindSleepWatcher::isAvailable(systemBus)) {
        auto sleep = std::make_shared<LogindSleepWatcher>(systemBus, events);
        if (sleep->isListening()) {
            logger.info("Wake from sleep: logind on the system bus");
            // Held as a pointer to void, the watcher is still destroyed as its own type, because
            // the shared pointer's control block remembers how.
            watchers.push_back(std::move(sleep));
        } else {
            logger.info("Wake from sleep: not reported (logind's signal could not be subscribed to)");
        }
    } else {
        logger.info("Wake from sleep: not reported (no logind on the system bus)");
    }

    std::string error;
    if (auto source = ClockChangeWatcher::makeRealtimeTimer(&error)) {
        watchers.push_back(std::make_shared<ClockChangeWatcher>(events, std::move(source)));
        logger.info("Clock changes: a real-time timerfd cancelled when the clock is set");
    } else {
        logger.info("Clock changes: not reported (no real-time timerfd: %{public}s)", error);
    }

    auto zone = std::make_shared<TimeZoneWatcher>(events, root);
    if (zone->isWatching()) {
        // The path is read before the move below, which leaves zone null. With root "/" the line
        // names /etc/localtime.
        logger.info("Time-zone changes: watching %{public}s", (zone->folder() / "localtime").string());
        watchers.push_back(std::move(zone));
    } else {
        logger.info("Time-zone changes: not reported (%{public}s cannot be watched)", zone->folder().string());
    }
    return watchers;
}

}  // namespace nookery
