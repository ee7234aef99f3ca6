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
    return QStringLiteral("bolt.fill");
}

QString SwitchConfirmationView::title(const ContextProfile& context) {
    return QStringLiteral("Switch to \"") + QString::fromStdString(context.name) + QStringLiteral("\"?");
}

SwitchConfirmationView::SwitchConfirmationView(const ContextProfile& context, ContextManager::SwitchTrigger trigger,
                                               std::function<void()> onConfirm, std::function<void()> onCancel,
                                               QWidget* parent)
    : QWidget(parent), onConfirm_(std::move(onConfirm)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* card = new PanelCard(kCardWidth, 14, Color::bg1(), Color::lineStrong());
    QVBoxLayout* column = card->column();

    // Header: icon tile, title and trigger row.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    header->setSpacing(12);
    header->addWidget(makeIconTile(QString::fromStdString(context.icon), 16, Color::accent(), Color::accentDeepFaint(),
                                   Color::accentDeep()),
                      0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    title_ = makeWrappingLabel(title(context), Font::system(14, FontWeight::semibold), -0.14, Color::text0());
    text->addWidget(title_);
    auto* triggerRow = new QHBoxLayout;
    triggerRow->setSpacing(4);
    triggerRow->addWidget(new DHIcon(triggerIcon(trigger), 10, Color::text2(), FontWeight::medium), 0, Qt::AlignVCenter);
    trigger_ = makeTrackedLabel(QStringLiteral("Triggered by ") +
                                    QString::fromUtf8(ContextManager::displayName(trigger).data(),
                                                      static_cast<int>(ContextManager::displayName(trigger).size())),
                                Font::system(12), 0, Color::text2());
    triggerRow->addWidget(trigger_, 1);
    text->addLayout(triggerRow);
    header->addLayout(text, 1);
    column->addLayout(header);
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
    switch_->setAction([this] {
        if (onConfirm_) onConfirm_();
    });
    column->addWidget(makeButtonRow({cancel_, switch_}, 14));

    host_ = new CardHost(card, 20, {ShadowStyle{Color::withOpacity(Qt::black, 0.55), 24, {0, 12}}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refreshCountdown();
}

int SwitchConfirmationView::heightForWidth(int width) const { return host_->heightForWidth(width); }

void SwitchConfirmationView::tick() {
    if (!(remaining_ > 0)) return;
    const double next = remaining_ - kTickSeconds;
    remaining_ = next < 0 ? 0 : next;
    refreshCountdown();
    if (remaining_ == 0 && onConfirm_) onConfirm_();
}

int SwitchConfirmationView::secondsLeft() const { return static_cast<int>(std::ceil(remaining_)); }

void SwitchConfirmationView::refreshCountdown() {
    countdown_->setText(QStringLiteral("Switching in %1s").arg(secondsLeft()));
    bar_->setFraction(remaining_ / kCountdownSeconds);
}

QString SwitchConfirmationView::titleText() const { return title_->text(); }
QString SwitchConfirmationView::triggerText() const { return trigger_->text(); }
QString SwitchConfirmationView::countdownText() const { return countdown_->text(); }
double SwitchConfirmationView::barFraction() const { return bar_->fraction(); }

}  // namespace nookery
