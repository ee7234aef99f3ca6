#pragma once

#include "engine/ContextStore.h"
#include "model/ContextProfile.h"

namespace nookery {

struct Host;

// The two app phases of a switch: quitting the running apps a context lists (silently, or through the quit
// prompt for those that ask first) and opening the apps it lists. Neither makes the switch wait: the prompt is
// answered whenever the user answers, and each launch runs on the global queue and reports later. Everything is
// told in the switching log; nothing becomes an issue of the switch. Main thread.
class AppsPhase {
public:
    AppsPhase(Host& host, ContextStore& store);
    AppsPhase(const AppsPhase&) = delete;
    AppsPhase& operator=(const AppsPhase&) = delete;

    void quitDisabledApps(const ContextProfile& context);
    void launchContextApps(const ContextProfile& context);

private:
    Host& host_;
    ContextStore& store_;
};

}  // namespace nookery
