#pragma once

#include "foundation/Executor.h"
#include "foundation/UUID.h"
#include "intents/AppIntents.h"

#include <QDBusConnection>
#include <QString>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace nookery {

class ApplicationService;
class ContextManager;
struct Host;

// `nookery switch NAME` (or a context id): the desktop's way to run the switch action of a running instance,
// from a keyboard shortcut of the desktop's own settings, for instance.

// The saved context the command's argument names: the one with that id, else the one with exactly that name.
// Fails with the sentence to print when none has it, or when several share the name (then only the id tells
// them apart).
std::variant<ContextEntity, std::string> switchTarget(const std::vector<ContextEntity>& saved,
                                                      const std::string& argument);

// Runs the command: finds the context among the saved ones, hands its id to the running instance over the
// application's D-Bus action ("switch-context") and waits until the instance says how the request ended. Prints
// "Switched to " and the name (or that it is already the active context) to `out` and answers 0 once the switch
// has finished, with the first of the problems the switch met and how many more the Switching Log names; prints why
// not to `err` and answers 1 when it was cancelled in the heads-up or could not happen (no such context, an ambiguous
// name, no running instance, automations off, ...). A switch that was running when the request came is said first.
// An instance that does not answer in time (see InstanceRequest, whose time `clock` measures from the command's
// start) is said not to, with its process, and the answer is kUnansweredStatus: the switch may still happen when it
// answers. Needs a QCoreApplication.
int runSwitchCommand(const std::string& argument, QDBusConnection bus, RunLoop& clock, std::FILE* out,
                     std::FILE* err);

// The running instance's side: performs each switch request as the Shortcuts action does, for the saved
// context with that id, and answers the caller once the engine has decided the request's fate: the switch
// finished, was cancelled in the heads-up, or could not happen.
void serveSwitchRequests(ApplicationService& service, Host& host, std::weak_ptr<ContextManager> engine);

}  // namespace nookery
