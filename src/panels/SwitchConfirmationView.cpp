/*
 * Lays out the confirmation card and keeps its countdown. The view owns no timer: its owner calls
 * `tick`, which lowers `remaining_`, and the countdown text and the bar are both derived from that
 * one value. The "Switch" button and the tick that reaches zero run the same `onConfirm_`, so a
 * caller that wants a single answer has to see to that in the callbacks it passes in.
 */
#include "panels/SwitchConfirmationView.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "panels/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace nookery {

QString SwitchConfirmationView::triggerIcon(ContextManager::SwitchTrigger trigger) {
    using T = ContextManager::SwitchTrigger;
    switch (trigger) {
        case T::manual: return QStringLiteral("hand.tap");
        case T::time: return QStringLiteral("clock");
        case T::wifi: return QStringLiteral("wifi");
        case T::focusMode: return QStringLiteral("moon.fill");
        case T::hotkey: return QStringLiteral("keyboard");
        case T::compound: return QStringLiteral("bolt.fill");
    }
    // Reached only by a value outside the enumerators; listing each case without a default lets
    // the compiler warn about a new trigger.
    return QStringLiteral("bolt.fill");
}

QString SwitchConfirmationView::title(const ContextProfile& context) {
    // The name is joined on rather than put in with `arg`.
    return QStringLiteral("Switch to \"") + QString::fromStdString(context.name) + QStringLiteral("\"?");
}

SwitchConfirmationView::SwitchConfirmationView(const ContextProfile& context, ContextManager::SwitchTrigger trigger,
                                               std::function<void()> onConfirm, std::function<void()> onCancel,
                                               QWidget* parent)
    : QWidget(parent), onConfirm_(std::move(onConfirm)) {
    auto* card = new PanelCard(kCardWidth, 14, Color::bg1(), Color::lineStrong());
    QVBoxLayout* column = card->column();

    // Header: icon tile, title and trigger row.
    auto* triggerRow = new QWidget;
    auto* triggerLayout = new QHBoxLayout(triggerRow);
    triggerLayout->setContentsMargins(0, 0, 0, 0);
    triggerLayout->setSpacing(4);
    triggerLayout->addWidget(new DHIcon(triggerIcon(trigger), 10, Color::text2(), FontWeight::medium), 0,
                             Qt::AlignVCenter);
    // A string_view need not end in a null character, so its length is passed along with its data.
    const std::string_view label = ContextManager::displayName(trigger);
    trigger_ = makeTrackedLabel(QStringLiteral("Triggered by ") + QString::fromUtf8(label.data(), qsizetype(label.size())),
                                Font::system(12), 0, Color::text2());
    triggerLayout->addWidget(trigger_, 1);
    title_ = makePromptTitle(title(context));
    column->addLayout(makePromptHeader(makeIconTile(QString::fromStdString(context.icon), 16, Color::accent(),
                                                    Color::accentDeepFaint(), Color::accentDeep()),
                                       title_, triggerRow));
    column->addWidget(makeRule());

    // Countdown.
    auto* countdown = new QVBoxLayout;
    countdown->setContentsMargins(18, 18, 18, 18);
    countdown->setSpacing(8);
    bar_ = new FillBar(0);
    countdown->addWidget(bar_);
    countdown_ = makeTrackedLabel({}, Font::mono(10.5, FontWeight::medium), 0.4, Color::text2());
    countdown->addWidget(countdown_);
    column->addLayout(countdown);
    column->addWidget(makeRule());

    cancel_ = new DHButton(QStringLiteral("Cancel"), DHButton::Variant::ghost, DHButton::Size::md);
    cancel_->setAction(std::move(onCancel));
    switch_ = new DHButton(QStringLiteral("Switch"), DHButton::Variant::primary, DHButton::Size::md);
    // Reads the member at the time of the click, because `tick` needs the same callback;
    // `onCancel` has one user and is moved into its button.
    switch_->setAction([this] {
        if (onConfirm_) onConfirm_();
    });
    column->addWidget(makeButtonRow({cancel_, switch_}, 14));

    host_ = hostPromptCard(this, card);
    // Needs `countdown_` and `bar_` to exist; shows "Switching in 10s" and a full bar before the
    // first tick.
    refreshCountdown();
}

int SwitchConfirmationView::heightForWidth(int width) const { return host_->heightForWidth(width); }

void SwitchConfirmationView::tick() {
    // Once the count is at zero, further ticks do nothing, so the countdown confirms at most once.
    if (!(remaining_ > 0)) return;
    const double next = remaining_ - kTickSeconds;
    // 0.1 has no exact binary form, so repeated subtraction may miss zero by a hair. A result
    // below zero becomes exactly 0, which the comparison below relies on; a tiny positive rest
    // takes one more tick.
    remaining_ = next < 0 ? 0 : next;
    refreshCountdown();
    // Comes last, with the display already at zero, because the callback may dismiss the card.
    if (remaining_ == 0 && onConfirm_) onConfirm_();
}

// Rounding up keeps "0s" for the very end: 9.9 reads as 10 and 0.1 as 1.
int SwitchConfirmationView::secondsLeft() const { return static_cast<int>(std::ceil(remaining_)); }

void SwitchConfirmationView::refreshCountdown() {
    countdown_->setText(QStringLiteral("Switching in %1s").arg(secondsLeft()));
    // The bar empties as time passes: with 2.5 seconds left it stands at 0.25.
    bar_->setFraction(remaining_ / kCountdownSeconds);
}

QString SwitchConfirmationView::titleText() const { return title_->text(); }
QString SwitchConfirmationView::triggerText() const { return trigger_->text(); }
QString SwitchConfirmationView::countdownText() const { return countdown_->text(); }
double SwitchConfirmationView::barFraction() const { return bar_->fraction(); }

}  // namespace nookery
