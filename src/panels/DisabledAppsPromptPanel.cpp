/*
 * Asks which of the listed running applications to quit and hands the chosen ones, each paired
 * with its running instance, to the caller's callback. Each prompt has a Request, which the view's
 * two callbacks reach through weak references. Both answers end in finish(), which lets a request
 * through once and only while it is the current one. The panel then fades out, unless a new prompt
 * has taken its place.
 */
#include "panels/DisabledAppsPromptPanel.h"

#include "panels/DisabledAppsPromptView.h"
#include "panels/FloatingPanel.h"

#include <map>
#include <set>

namespace nookery {

struct DisabledAppsPromptPanel::Request {
    // The running application of each bundle identifier; of two listed apps with the same one, the first's.
    std::map<std::string, RunningApplication> running;
    OnQuit onQuit;
    bool ended = false;
};

DisabledAppsPromptPanel::DisabledAppsPromptPanel(RunLoop& main, Clock& clock)
    : panel_(main, clock, /*movableByBackground=*/true) {}

DisabledAppsPromptPanel::~DisabledAppsPromptPanel() = default;

void DisabledAppsPromptPanel::show(const std::string& contextName, std::vector<QuitCandidate> running, OnQuit onQuit) {
    // An empty list leaves a panel already up as it is.
    if (running.empty()) return;

    // The request being replaced ends without its callback being called.
    if (current_) current_->ended = true;
    auto request = std::make_shared<Request>();
    request->onQuit = std::move(onQuit);
    std::vector<DisabledApp> apps;
    std::set<std::string> selection;
    for (auto& candidate : running) {
        // emplace keeps the first entry for an identifier. It has to read the candidate before its
        // app is moved away below.
        request->running.emplace(candidate.app.bundleID, candidate.running);
        selection.insert(candidate.app.bundleID);
        apps.push_back(std::move(candidate.app));
    }
    current_ = request;

    auto token = guard_.token();
    std::weak_ptr<Request> weakRequest = request;
    auto* view = new DisabledAppsPromptView(
        contextName, std::move(apps),
        [this, token, weakRequest](std::vector<DisabledApp> chosen) {
            if (!LifetimeGuard::alive(token)) return;
            if (auto r = weakRequest.lock()) quitSelected(r, chosen);
        },
        [this, token, weakRequest] {
            if (!LifetimeGuard::alive(token)) return;
            if (auto r = weakRequest.lock()) keepAll(r);
        },
        std::move(selection));

    // A panel already up is reused: new content, new size, centred again, in front, no fade.
    panel_.showCentred(view, kPanelWidth, kPanelMaxHeight);
    view_ = view;
}

void DisabledAppsPromptPanel::quitSelected(const std::shared_ptr<Request>& request,
                                           const std::vector<DisabledApp>& chosen) {
    std::vector<QuitCandidate> pairs;
    for (const auto& app : chosen)
        if (auto it = request->running.find(app.bundleID); it != request->running.end())
            pairs.push_back(QuitCandidate{app, it->second});
    finish(request, std::move(pairs));
}

void DisabledAppsPromptPanel::keepAll(const std::shared_ptr<Request>& request) { finish(request, {}); }

void DisabledAppsPromptPanel::finish(const std::shared_ptr<Request>& request, std::vector<QuitCandidate> chosen) {
    if (request->ended || request != current_) return;
    // Set before the callback, so an answer that comes in while it runs is dropped.
    request->ended = true;
    if (request->onQuit) request->onQuit(std::move(chosen));
    // The callback may call show() for another context; dismissing then would close the new panel.
    if (current_ == request) dismiss();
}

void DisabledAppsPromptPanel::dismiss() {
    if (current_) current_->ended = true;
    panel_.fadeOut([this] { view_ = nullptr; });
}

}  // namespace nookery
