#pragma once

#include <QDBusConnection>

#include <filesystem>
#include <memory>
#include <vector>

namespace nookery {

class Logger;
struct SystemEvents;

// Starts what reports the machine's events into `events` on the main thread: logind's wake on `systemBus`, the
// wall clock being set, and the zone files under `root` changing. Writes one line per event source to `logger`
// saying what reports it, or why nothing does, and answers the watchers, which report for as long as they are
// kept. Main thread.
// The log category of the machine's event sources ("SystemEvents").
const Logger& systemEventsLogger();

std::vector<std::shared_ptr<void>> watchSystemEvents(const std::shared_ptr<SystemEvents>& events,
                                                     const QDBusConnection& systemBus, const Logger& logger,
                                                     const std::filesystem::path& root = "/");

}  // namespace nookery
