#pragma once

#include "engine/ContextStore.h"
#include "model/ContextProfile.h"

#include <string>
#include <vector>

namespace nookery {

struct Host;

// The two app phases of a switch: quitting the running apps a context lists (silently, or through the quit
// prompt for those that ask first) and opening the apps it lists. Neither makes the switch wait: the prompt is
// answered whenever the user answers, and each launch runs on the global queue and reports later. Everything is
// told in the switching log; only an app left open because nothing can ask it to quit (the session has no such
// request, or the app no window that takes one) becomes an issue of the switch. Main thread.
class AppsPhase {
public:
    AppsPhase(Host& host, ContextStore& store);
    AppsPhase(const AppsPhase&) = delete;
    AppsPhase& operator=(const AppsPhase&) = delete;

    // The issues of the switch: one per running app left open because nothing can ask it to quit here, with the
    // reason why.
    std::vector<std::string> quitDisabledApps(const ContextProfile& context);
    void launchContextApps(const ContextProfile& context);

private:
    Host& host_;
    ContextStore& store_;
};

}  // namespace nookery
