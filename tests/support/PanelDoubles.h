#pragma once

// Test doubles of the heads-up and the quit prompt: they record what the engine asks of them and let a test
// press the panels' buttons. Installing them puts them into a host, before its manager is built.

#include "engine/DisabledAppsPromptController.h"
#include "engine/SwitchConfirmationController.h"
#include "platform/Host.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {

class FakeSwitchConfirmation final : public SwitchConfirmationController {
public:
    struct Shown {
        UUID contextID;
        std::string contextName;
        ContextManager::SwitchTrigger trigger;
    };

    void show(const ContextProfile& context, ContextManager::SwitchTrigger trigger, Callback onConfirm,
              Callback onCancel) override {
        shown.push_back({context.id, context.name, trigger});
        // The earlier heads-up's callbacks are dropped with its content.
        current_ = Current{std::move(onConfirm), std::move(onCancel)};
    }
    void dismiss() override {
        ++dismissCalls;
        current_.reset();
    }

    bool isShowing() const { return current_.has_value(); }
    // "Switch" (or the end of the countdown): calls the showing heads-up's onConfirm and closes it.
    void confirm() { close(true); }
    // "Cancel": calls the showing heads-up's onCancel and closes it.
    void cancel() { close(false); }

    std::vector<Shown> shown;
    int dismissCalls = 0;

private:
    struct Current {
        Callback onConfirm;
        Callback onCancel;
    };
    void close(bool confirmed) {
        if (!current_) return;
        Current closing = std::move(*current_);
        current_.reset();
        if (confirmed && closing.onConfirm) closing.onConfirm();
        if (!confirmed && closing.onCancel) closing.onCancel();
    }
    std::optional<Current> current_;
};

class FakeQuitPrompt final : public DisabledAppsPromptController {
public:
    struct Shown {
        std::string contextName;
        std::vector<QuitCandidate> running;
    };

    void show(const std::string& contextName, std::vector<QuitCandidate> running, OnQuit onQuit) override {
        if (running.empty()) return;
        shown.push_back({contextName, running});
        current_ = Current{std::move(running), std::move(onQuit)};
    }

    bool isShowing() const { return current_.has_value(); }
    // "Quit Selected" with the candidates at these positions still selected (all of them when none is given).
    void quitSelected(std::optional<std::vector<size_t>> selected = std::nullopt) {
        if (!current_) return;
        Current closing = std::move(*current_);
        current_.reset();
        std::vector<QuitCandidate> chosen;
        for (size_t i = 0; i < closing.running.size(); ++i)
            if (!selected || std::find(selected->begin(), selected->end(), i) != selected->end())
                chosen.push_back(closing.running[i]);
        if (closing.onQuit) closing.onQuit(std::move(chosen));
    }
    // "Keep All".
    void keepAll() { quitSelected(std::vector<size_t>{}); }

    std::vector<Shown> shown;

private:
    struct Current {
        std::vector<QuitCandidate> running;
        OnQuit onQuit;
    };
    std::optional<Current> current_;
};

// Puts the doubles into the host as its presenters; the host keeps them.
struct InstalledPanelDoubles {
    std::shared_ptr<FakeSwitchConfirmation> headsUp = std::make_shared<FakeSwitchConfirmation>();
    std::shared_ptr<FakeQuitPrompt> quitPrompt = std::make_shared<FakeQuitPrompt>();

    explicit InstalledPanelDoubles(Host& host) {
        host.switchConfirmation = headsUp;
        host.disabledAppsPrompt = quitPrompt;
    }
    InstalledPanelDoubles(const InstalledPanelDoubles&) = delete;
    InstalledPanelDoubles& operator=(const InstalledPanelDoubles&) = delete;
};

}  // namespace nookery::test
