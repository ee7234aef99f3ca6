#include "engine/AppsPhase.h"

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

// The line for an app left open, with the true reason why nothing asked it: `obstacle` as the workspace tells it
// once a request could not be sent (none when the app could be asked, but the request did not reach it).
std::string leftOpenText(const std::string& appName, QuitObstacle obstacle) {
    const char* reason = "no request to close reached it.";
    switch (obstacle) {
    case QuitObstacle::sessionHasNoRequest:
        reason = "this session has no way to ask an application to quit.";
        break;
    case QuitObstacle::noWindow:
        reason = "it has no window that could be asked to close.";
        break;
    case QuitObstacle::noWindowTakesRequest:
        reason = "none of its windows accepts a request to close.";
        break;
    case QuitObstacle::none:
        break;
    }
    return "Left " + appName + " open — " + reason;
}

}  // namespace

AppsPhase::AppsPhase(Host& host, ContextStore& store) : host_(host), store_(store) {}

std::vector<std::string> AppsPhase::quitDisabledApps(const ContextProfile& context) {
    if (context.disabledApps.empty()) return {};
    std::shared_ptr<Workspace> workspace = host_.workspace;

    const pid_t ownPid = workspace->currentProcessIdentifier();
    const auto running = runningByBundleIdentifier(*workspace);

    // Where nothing can ask an application to quit, nothing is forced either: it stays open with its documents,
    // and the switch says so.
    std::vector<std::string> issues;
    auto leaveOpen = [&](const DisabledApp& app, QuitObstacle obstacle) {
        std::string text = leftOpenText(app.name, obstacle);
        store_.addLog(text);
        issues.push_back(std::move(text));
    };

    std::vector<QuitCandidate> silent;
    std::vector<QuitCandidate> ask;
    for (const auto& app : context.disabledApps) {
        auto found = running.find(app.bundleID);
        if (found == running.end()) continue;
        if (found->second.processIdentifier == ownPid) continue;
        if (const QuitObstacle obstacle = workspace->quitObstacle(found->second); obstacle != QuitObstacle::none) {
            leaveOpen(app, obstacle);
            continue;
        }
        (app.askBeforeQuit ? ask : silent).push_back(QuitCandidate{app, found->second});
    }

    for (const auto& candidate : silent) {
        // The ordinary quit request; whether the app obeys is its own affair. One that no request reached (its
        // windows went meanwhile) is not said to be quit.
        if (workspace->terminate(candidate.running))
            store_.addLog("Quit " + candidate.app.name + " (silent) on switch to " + context.name + ".");
        else
            leaveOpen(candidate.app, workspace->quitObstacle(candidate.running));
    }

    if (ask.empty()) return issues;
    std::weak_ptr<ContextStore> weak = store_.weakStore();
    host_.disabledAppsPrompt->show(
        context.name, std::move(ask),
        [weak, workspace, contextName = context.name](std::vector<QuitCandidate> chosen) {
            for (const auto& candidate : chosen) {
                // The answer may come long after the prompt opened: a process that has ended since, its
                // identifier perhaps given to another process, is not running any more and is left alone.
                if (!isStillRunning(*workspace, candidate.running)) continue;
                const bool asked = workspace->terminate(candidate.running);
                if (auto store = weak.lock())
                    store->addLog(asked ? "Quit " + candidate.app.name + " on switch to " + contextName + "."
                                        : leftOpenText(candidate.app.name,
                                                       workspace->quitObstacle(candidate.running)));
            }
        });
    return issues;
}

void AppsPhase::launchContextApps(const ContextProfile& context) {
    if (context.launchApps.empty()) return;
    std::shared_ptr<Workspace> workspace = host_.workspace;

    std::set<std::string> runningIdentifiers;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier) runningIdentifiers.insert(*app.bundleIdentifier);

    for (const auto& app : context.launchApps) {
        if (runningIdentifiers.count(app.bundleID)) {
            store_.addLog("Skipped launching " + app.name + " — already running.");
            continue;
        }

        // The recorded path comes from the data file or a backup: it reaches the open command only when the
        // workspace takes it for an installed application (an application bundle by its absolute path, an
        // installed desktop entry's file), and then as one argument of its own.
        std::optional<std::string> path;
        if (workspace->isApplicationPath(app.bundlePath)) path = app.bundlePath;
        else if (auto installed = workspace->urlForApplication(app.bundleID);
                 installed && workspace->isApplicationPath(*installed))
            path = *installed;
        if (!path) {
            store_.addLog("Skipped launching " + app.name + " — not installed on this Mac.");
            continue;
        }

        std::weak_ptr<ContextStore> weak = store_.weakStore();
        host_.executor->global().post([weak, executor = host_.executor, port = host_.processPort, path = *path,
                                       appName = app.name, contextName = context.name] {
            const ProcessOutcome outcome = port->run(kOpenCommand, {"-gj", path});
            executor->main().post([weak, outcome, appName, contextName] {
                auto store = weak.lock();
                if (!store) return;
                if (!outcome.ok())
                    store->addLog("Failed to launch " + appName + ": " + outcome.error().message);
                else if (outcome.value() != 0)
                    store->addLog("Failed to launch " + appName + " (exit " + std::to_string(outcome.value()) + ").");
                else
                    store->addLog("Launched " + appName + " on switch to " + contextName + ".");
            });
        });
    }
}

}  // namespace nookery
