#include "panels/SwitchConfirmationPanel.h"

#include "panels/FloatingPanel.h"
#include "panels/SwitchConfirmationView.h"

namespace nookery {

struct SwitchConfirmationPanel::Request {
    bool ended = false;
};

SwitchConfirmationPanel::SwitchConfirmationPanel(RunLoop& main, Clock& clock)
    : main_(main), panel_(main, clock, /*movableByBackground=*/true) {}

SwitchConfirmationPanel::~SwitchConfirmationPanel() { stopCountdown(); }

void SwitchConfirmationPanel::show(const ContextProfile& context, ContextManager::SwitchTrigger trigger,
                                   Callback onConfirm, Callback onCancel) {
    // The earlier request, if any, ends here unanswered.
    stopCountdown();
    if (current_) current_->ended = true;
    auto request = std::make_shared<Request>();
    current_ = request;

    auto token = guard_.token();
    std::weak_ptr<Request> weakRequest = request;
    auto wrap = [this, token, weakRequest](Callback action) {
        return [this, token, weakRequest, action = std::move(action)] {
            if (!LifetimeGuard::alive(token)) return;
            if (auto r = weakRequest.lock()) answer(r, action);
        };
    };
    auto* view = new SwitchConfirmationView(context, trigger, wrap(std::move(onConfirm)), wrap(std::move(onCancel)));

    // A panel already up is reused: new content, new size, centred again, in front, no fade. The panel takes the
    // card's whole height, however many lines a long name wraps the title over (only the screen bounds it).
    panel_.showCentred(view, kPanelWidth, QWIDGETSIZE_MAX);
    view_ = view;

    tick_ = main_.scheduleRepeating(SwitchConfirmationView::kTickSeconds, 0.0, [this, token, weakRequest] {
        if (!LifetimeGuard::alive(token)) return;
        auto r = weakRequest.lock();
        if (!r || r->ended || r != current_ || !view_) return;
        view_->tick();
    });
}

void SwitchConfirmationPanel::answer(const std::shared_ptr<Request>& request, const Callback& action) {
    if (request->ended || request != current_) return;
    request->ended = true;
    stopCountdown();
    if (action) action();
    // The action may have shown a new heads-up; only this request's panel goes.
    if (current_ == request) dismiss();
}

void SwitchConfirmationPanel::dismiss() {
    stopCountdown();
    if (current_) current_->ended = true;
    panel_.fadeOut([this] { view_ = nullptr; });
}

void SwitchConfirmationPanel::stopCountdown() {
    if (tick_) tick_->cancel();
    tick_.reset();
}

}  // namespace nookery
