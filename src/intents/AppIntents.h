#pragma once

#include "foundation/UUID.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class ContextManager;
struct ContextProfile;
struct Host;

// The application's entry points for the system's intents: a Shortcuts action that switches to a chosen
// context, a Focus filter that names the context to switch to when a Focus turns on, and the shortcuts
// provider that publishes the action. Contexts are offered as entities found by a query over the saved data
// file. Neither intent switches anything itself: each posts the focus notification, which the running engine
// turns into a switch of kind focusMode while automations are enabled.

// How the system shows a value: a title, an optional subtitle and an optional symbol.
struct DisplayRepresentation {
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> systemImage;
    friend bool operator==(const DisplayRepresentation&, const DisplayRepresentation&) = default;
};

// A context as the system sees it.
struct ContextEntity {
    static constexpr const char* kTypeDisplayName = "Context";

    UUID id;
    std::string name;
    std::string icon;

    static ContextEntity from(const ContextProfile& context);
    // Title: the name alone; no subtitle; the symbol named by the icon text.
    DisplayRepresentation displayRepresentation() const;
    friend bool operator==(const ContextEntity&, const ContextEntity&) = default;
};

// Finds context entities. Every list comes from the saved data, on a task of its own (the global user-initiated
// queue): the stored files are read again whenever one of them changed since the last reading (a save replaces
// the data file), never from the running engine: a context not yet saved is not offered. The
// completion runs on that task.
struct ContextEntityQuery {
    using Completion = std::function<void(std::vector<ContextEntity>)>;

    // Every saved context, in stored order.
    void allEntities(Host& host, Completion completion) const;
    // The same list.
    void suggestedEntities(Host& host, Completion completion) const;
    // The saved contexts whose id is among the identifiers, in stored order, each once.
    void entities(Host& host, std::vector<UUID> identifiers, Completion completion) const;
};

// What the intents reach of the running application: its host, and the engine, while it exists.
struct AppIntentsRuntime {
    Host& host;
    std::weak_ptr<ContextManager> engine;
};

// The outcome of performing an intent: a dialog for the user, or, when the intent failed, the message that
// says why.
struct IntentResult {
    std::optional<std::string> dialog;
    std::optional<std::string> errorMessage;
    bool succeeded() const { return !errorMessage; }
};

// Posts the focus notification for a context id. Main thread.
void postContextSwitchRequest(Host& host, const UUID& contextID);

// The Shortcuts action "Switch Context".
struct SwitchContextIntent {
    static constexpr const char* kTitle = "Switch Context";
    static constexpr const char* kContextParameterTitle = "Context";
    // The parameter summary: this text followed by the chosen context.
    static constexpr const char* kParameterSummaryPrefix = "Switch to ";

    // Required; the system asks for it before performing.
    std::optional<ContextEntity> context;

    // On the main thread: posts the focus notification and answers "Switched to " and the context's name.
    // When no switch can follow (automations off, the stored contexts not loaded yet, the context gone from
    // the engine, no engine at all, or no context chosen) nothing is posted and the action fails with a
    // message that says why. The completion runs after the main thread has been left.
    void perform(const AppIntentsRuntime& runtime, std::function<void(IntentResult)> completion) const;
};

// The Focus filter: the context to switch to when the Focus turns on.
struct NookeryFocusFilter {
    static constexpr const char* kTitle = "Switch Context";
    static constexpr const char* kContextParameterTitle = "Context";
    static constexpr const char* kContextParameterDescription = "The context to switch to";

    std::optional<ContextEntity> context;

    // Without a context: "Switch Context"; with one: "Switch to " and its name, with its symbol.
    DisplayRepresentation displayRepresentation() const;
    // With a context, posts the focus notification on the main thread; an empty result either way. The
    // listener decides whether a switch follows.
    void perform(const AppIntentsRuntime& runtime, std::function<void(IntentResult)> completion) const;
};

// The shortcuts provider: one App Shortcut for the switch action.
struct NookeryShortcuts {
    // Phrase tokens, replaced by the system.
    static constexpr const char* kApplicationNameToken = "${applicationName}";
    static constexpr const char* kContextToken = "${context}";

    struct AppShortcut {
        std::string intent;  // the intent's type name
        std::vector<std::string> phrases;
        std::string shortTitle;
        std::string systemImage;
    };
    static std::vector<AppShortcut> appShortcuts();
};

}  // namespace nookery
