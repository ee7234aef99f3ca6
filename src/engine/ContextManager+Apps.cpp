// The two app phases of a switch: quitting the running apps a context lists (silently, or through the quit
// prompt for those that ask first) and opening the apps it lists. Neither makes the switch wait: the prompt is
// answered whenever the user answers, and each launch runs on the global queue and reports later. Everything is
// told in the switching log; nothing becomes an issue of the switch.

#include "engine/ContextManager.h"

#include "engine/DisabledAppsPromptController.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/ProcessPort.h"
#include "platform/Workspace.h"

#include <cerrno>
#include <map>
#include <set>

namespace nookery {

namespace {

constexpr const char* kOpenCommand = "/usr/bin/open";

// The running applications by bundle identifier; apps without one are left out, and of several with the same
// identifier the first in the workspace's list wins.
std::map<std::string, RunningApplication> runningByBundleIdentifier(const Workspace& workspace) {
    std::map<std::string, RunningApplication> map;
    for (auto& app : workspace.runningApplications())
        if (app.bundleIdentifier) map.emplace(*app.bundleIdentifier, std::move(app));
    return map;
}

}  // namespace

void ContextManager::quitDisabledApps(const ContextProfile& context) {
    if (context.disabledApps.empty()) return;
    std::shared_ptr<Workspace> workspace = host_.workspace;

    const pid_t ownPid = workspace->currentProcessIdentifier();
    const auto running = runningByBundleIdentifier(*workspace);

    std::vector<QuitCandidate> silent;
    std::vector<QuitCandidate> ask;
    for (const auto& app : context.disabledApps) {
        auto found = running.find(app.bundleID);
        if (found == running.end()) continue;
        if (found->second.processIdentifier == ownPid) continue;
        (app.askBeforeQuit ? ask : silent).push_back(QuitCandidate{app, found->second});
    }

    for (const auto& candidate : silent) {
        // The ordinary quit request; whether the app obeys is its own affair.
        workspace->terminate(candidate.running);
        addLog("Quit " + candidate.app.name + " (silent) on switch to " + context.name + ".");
    }

    if (ask.empty()) return;
    std::weak_ptr<ContextManager> weak = weak_from_this();
    host_.disabledAppsPrompt->show(
        context.name, std::move(ask),
        [weak, workspace, contextName = context.name](std::vector<QuitCandidate> chosen) {
            for (const auto& candidate : chosen) {
                // The answer may come long after the prompt opened: a process that has ended since, its
                // identifier perhaps given to another process, is not running any more and is left alone.
                if (!isStillRunning(*workspace, candidate.running)) continue;
                workspace->terminate(candidate.running);
                if (auto self = weak.lock()) self->addLog("Quit " + candidate.app.name + " on switch to " + contextName + ".");
            }
        });
}

void ContextManager::launchContextApps(const ContextProfile& context) {
    if (context.launchApps.empty()) return;
    std::shared_ptr<Workspace> workspace = host_.workspace;

    std::set<std::string> runningIdentifiers;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier) runningIdentifiers.insert(*app.bundleIdentifier);

    for (const auto& app : context.launchApps) {
        if (runningIdentifiers.count(app.bundleID)) {
            addLog("Skipped launching " + app.name + " — already running.");
            continue;
        }

        // The recorded path comes from the data file or a backup: it reaches the open command only when it
        // names an application bundle by its absolute path, and then as one argument of its own.
        std::optional<std::string> path;
        if (isApplicationBundlePath(app.bundlePath)) path = app.bundlePath;
        else if (auto installed = workspace->urlForApplication(app.bundleID);
                 installed && isApplicationBundlePath(*installed))
            path = *installed;
        if (!path) {
            addLog("Skipped launching " + app.name + " — not installed on this Mac.");
            continue;
        }

        std::weak_ptr<ContextManager> weak = weak_from_this();
        host_.executor->global().post([weak, executor = host_.executor, port = host_.processPort, path = *path,
                                       appName = app.name, contextName = context.name] {
            const ProcessOutcome outcome = port->run(kOpenCommand, {"-gj", path});
            executor->main().post([weak, outcome, appName, contextName] {
                auto self = weak.lock();
                if (!self) return;
                if (!outcome.ok())
                    self->addLog("Failed to launch " + appName + ": " + outcome.error().message);
                else if (outcome.value() != 0)
                    self->addLog("Failed to launch " + appName + " (exit " + std::to_string(outcome.value()) + ").");
                else
                    self->addLog("Launched " + appName + " on switch to " + contextName + ".");
            });
        });
    }
}

}  // namespace nookery
