#include "intents/AppIntents.h"

#include "automation/FocusModeTriggerManager.h"
#include "engine/ContextManager.h"
#include "model/PersistenceManager.h"
#include "foundation/Executor.h"
#include "foundation/Memory.h"
#include "foundation/SharedReadings.h"
#include "platform/Host.h"
#include "platform/NotificationCenter.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

namespace nookery {

namespace {

// What tells one stored file from another: whether it is there, its identity, its size and when it was written.
// A save replaces the data file (a new file), so an unchanged one is one already read.
using StoredFileStamps = std::vector<std::array<std::int64_t, 5>>;

StoredFileStamps storedFileStamps(const std::vector<PersistenceManager::StoredFile>& files) {
    StoredFileStamps stamps;
    for (const auto& file : files) {
        struct stat info {};
        // A file of the cloud folder is read only when it is no link, so the link itself is what counts there.
        const int looked = file.inCloudFolder ? ::lstat(file.path.c_str(), &info) : ::stat(file.path.c_str(), &info);
        if (looked != 0) stamps.push_back({-1, 0, 0, 0, 0});
        else
            stamps.push_back({static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
                              static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                              static_cast<std::int64_t>(info.st_mtim.tv_nsec)});
    }
    return stamps;
}

std::vector<ContextEntity> readEntities(const std::vector<PersistenceManager::StoredFile>& files) {
    auto entities = PersistenceManager::readStoredContexts(
        files, [](ContextProfile&& context) { return ContextEntity::from(context); });
    // The decoding was freed into this worker thread's malloc arena, which would keep its pages for the life of
    // the process: hand them back.
    releaseFreedMemory();
    return entities;
}

using EntityReadings = SharedReadings<StoredFileStamps, std::vector<ContextEntity>>;

// The readings of one set of stored files. Ten `nookery switch` commands at once share one reading instead of
// each decoding the whole data file at the same time, and a file unchanged since the last reading is not read
// again.
EntityReadings& entityReadingsOf(const std::vector<PersistenceManager::StoredFile>& files) {
    static std::mutex mutex;
    static std::map<std::vector<PersistenceManager::StoredFile>, std::unique_ptr<EntityReadings>> readings;
    std::lock_guard lock(mutex);
    auto& found = readings[files];
    if (!found)
        found = std::make_unique<EntityReadings>([files] { return storedFileStamps(files); },
                                                 [files] { return readEntities(files); });
    return *found;
}

// Reads the saved contexts on a task of its own and hands them, as entities, to the completion on a worker thread.
void loadEntities(Host& host, std::function<void(std::vector<ContextEntity>)> completion) {
    Host* h = &host;
    host.executor->global().post([h, completion = std::move(completion)]() mutable {
        entityReadingsOf(PersistenceManager::storedAppDataFiles(*h)).request(std::move(completion));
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
