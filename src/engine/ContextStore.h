#pragma once

#include "model/ContextProfile.h"
#include "foundation/UUID.h"

#include <memory>
#include <optional>
#include <string>

namespace nookery {

// The system-log category of every part of the engine: one category for the whole engine.
inline constexpr const char* kEngineLogCategory = "ContextManager";

// The narrow view of the context store that the parts of the engine (the switch, its phases, drift, rule
// editing) work through: look a context up, write one back, ask for a save, add a log line.
//
// The store owns those parts. A part's closure that must outlive the call holds the store through
// `weakStore()`; while it holds the store locked, the part it came from exists too.
class ContextStore {
public:
    virtual ~ContextStore() = default;

    // A copy of the context with that id; none without an id or without such a context.
    virtual std::optional<ContextProfile> context(const std::optional<UUID>& withID) const = 0;
    // The id of the context that owns the machine now, if any.
    virtual std::optional<UUID> activeID() const = 0;
    // Replaces the context with that id by `profile`, whole. Saves nothing. Main thread.
    virtual void updateContext(const std::optional<ContextProfile>& profile, const std::optional<UUID>& withID) = 0;
    // Asks for the contexts and the active id to be written soon. Main thread.
    virtual void saveContexts() = 0;
    // Any thread: adds a line to the switching log on a later turn of the main queue, and to the system log.
    virtual void addLog(std::string message) = 0;
    // The store, held weakly: lock it to keep the store and its parts alive while off the main queue.
    virtual std::weak_ptr<ContextStore> weakStore() = 0;
};

}  // namespace nookery
