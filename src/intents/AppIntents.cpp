#include "intents/AppIntents.h"

#include "automation/FocusModeTriggerManager.h"
#include "engine/ContextManager.h"
#include "model/PersistenceManager.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace nookery {

namespace {

// Reads the saved contexts on a task of its own and hands them, as entities, to the completion there.
void loadEntities(Host& host, std::function<void(std::vector<ContextEntity>)> completion) {
    Host* h = &host;
    host.executor->global().post([h, completion = std::move(completion)] {
        const AppData data = PersistenceManager::readStoredAppData(*h);
        std::vector<ContextEntity> entities;
        entities.reserve(data.contexts.size());
        for (const auto& context : data.contexts) entities.push_back(ContextEntity::from(context));
        completion(std::move(entities));
    });
}

// Why no switch can follow a request for this context, or none when one can. Main thread.
std::optional<std::string> reasonNoSwitchCanFollow(const AppIntentsRuntime& runtime, const ContextEntity& entity) {
    auto engine = runtime.engine.lock();
    if (!engine) return "Can't switch to " + entity.name + ": Nookery isn't running.";
    if (!engine->isLoaded.get())
        return "Can't switch to " + entity.name + ": Nookery is still loading its contexts. Try again in a moment.";
    if (!engine->automationsEnabled.get())
        return "Can't switch to " + entity.name + ": automations are turned off in Nookery.";
    if (!engine->context(entity.id)) return "Can't switch to " + entity.name + ": this context no longer exists.";
    return std::nullopt;
}

}  // namespace

ContextEntity ContextEntity::from(const ContextProfile& context) { return ContextEntity{context.id, context.name, context.icon}; }

DisplayRepresentation ContextEntity::displayRepresentation() const { return DisplayRepresentation{name, std::nullopt, icon}; }

void ContextEntityQuery::allEntities(Host& host, Completion completion) const { loadEntities(host, std::move(completion)); }

void ContextEntityQuery::suggestedEntities(Host& host, Completion completion) const {
    loadEntities(host, std::move(completion));
}

void ContextEntityQuery::entities(Host& host, std::vector<UUID> identifiers, Completion completion) const {
    loadEntities(host, [identifiers = std::move(identifiers), completion = std::move(completion)](
                           std::vector<ContextEntity> all) {
        std::vector<ContextEntity> found;
        for (auto& entity : all)
            if (std::find(identifiers.begin(), identifiers.end(), entity.id) != identifiers.end())
                found.push_back(std::move(entity));
        completion(std::move(found));
    });
}

void postContextSwitchRequest(Host& host, const UUID& contextID) {
    host.notificationCenter->post(focus_notification::kName,
                                  UserInfo{{focus_notification::kContextIDKey, contextID.uuidString()}});
}

void SwitchContextIntent::perform(const AppIntentsRuntime& runtime, std::function<void(IntentResult)> completion) const {
    Host* host = &runtime.host;
    host->executor->main().post([runtime, entity = context, host, completion = std::move(completion)]() mutable {
        IntentResult result;
        if (!entity) {
            result.errorMessage = "Choose a context to switch to.";
        } else if (auto reason = reasonNoSwitchCanFollow(runtime, *entity)) {
            result.errorMessage = std::move(reason);
        } else {
            postContextSwitchRequest(*host, entity->id);
            result.dialog = "Switched to " + entity->name;
        }
        // The answer is built and handed back off the main thread.
        host->executor->global().post([result = std::move(result), completion = std::move(completion)] {
            if (completion) completion(result);
        });
    });
}

DisplayRepresentation NookeryFocusFilter::displayRepresentation() const {
    if (!context) return DisplayRepresentation{kTitle, std::nullopt, std::nullopt};
    return DisplayRepresentation{"Switch to " + context->name, std::nullopt, context->icon};
}

void NookeryFocusFilter::perform(const AppIntentsRuntime& runtime, std::function<void(IntentResult)> completion) const {
    if (!context) {
        if (completion) completion(IntentResult{});
        return;
    }
    Host* host = &runtime.host;
    host->executor->main().post([host, id = context->id, completion = std::move(completion)] {
        postContextSwitchRequest(*host, id);
        if (completion) completion(IntentResult{});
    });
}

std::vector<NookeryShortcuts::AppShortcut> NookeryShortcuts::appShortcuts() {
    return {AppShortcut{
        "SwitchContextIntent",
        {std::string("Switch context in ") + kApplicationNameToken,
         std::string("Change context to ") + kContextToken + " in " + kApplicationNameToken},
        "Switch Context",
        "arrow.left.arrow.right",
    }};
}

}  // namespace nookery
