#pragma once

#include "model/ContextProfile.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nookery {

// An app that a context quits on a switch, with the running application found for it.
struct QuitCandidate {
    DisabledApp app;
    RunningApplication running;

    friend bool operator==(const QuitCandidate&, const QuitCandidate&) = default;
};

// The prompt that offers to quit the running apps a context marks to ask first. At most one prompt shows at a
// time. Main thread only.
class DisabledAppsPromptController {
public:
    // Receives the candidates to quit, in list order; none for "Keep All".
    using OnQuit = std::function<void(std::vector<QuitCandidate>)>;

    virtual ~DisabledAppsPromptController() = default;

    // With an empty list shows nothing and never calls `onQuit`. Otherwise lists the apps in the given order,
    // all selected at first, with the buttons "Keep All" and "Quit Selected", and returns at once. "Quit
    // Selected" calls `onQuit` once with the candidates still selected, "Keep All" once with none; the call comes
    // on the main thread, possibly after the switch that showed the prompt has finished, and the prompt closes.
    // A prompt already showing has its content replaced, and its callback is never called.
    virtual void show(const std::string& contextName, std::vector<QuitCandidate> running, OnQuit onQuit) = 0;

    // The presenter of a process without a display, which shows nothing and so quits nothing: the apps that ask
    // first keep running (a notice line says so). The host's presenter until the views put their panel in.
    static std::shared_ptr<DisabledAppsPromptController> makeHeadless();
};

}  // namespace nookery
