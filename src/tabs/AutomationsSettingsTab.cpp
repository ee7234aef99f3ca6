/*
 * Builds one context's automation page and keeps it current: its rule cards, or an introduction
 * with a grid of starting points when it has none, above the Focus section. The constructor makes
 * the Focus section, then calls showContext, which stores the context, swaps the top part when
 * needed, syncs the rule rows and refreshes the texts. Clicks run the other way: cards and menu
 * items call addAutomationRule on the manager, and the page itself changes only through
 * showContext. Pointers into the top part are null while that view does not exist, and the methods
 * test them to tell which view is up.
 */
#include "tabs/AutomationsSettingsTab.h"

#include "platform/Host.h"
#include "platform/HotKeys.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHSection.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "editor/EditorText.h"
#include "editor/RoundedOverlay.h"
#include "engine/ContextManager.h"
#include "platform/Host.h"
#include "platform/HotKeys.h"
#include "platform/SystemSettings.h"
#include "tabs/AutomationRuleRow.h"
#include "tabs/ConditionChip.h"
#include "tabs/WiFiNetworkCache.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nookery {

// Both buildIntroduction and refreshTexts call this, and the latter compares the result with what
// the card shows to decide whether to replace it. The slot is checked before the session's state,
// so a context without a key says so even where hot keys do not work at all.
HotkeyCardText hotkeyCardText(const ContextManager& manager, const UUID& contextID) {
    // Without a slot there is no key to press; naming another context's key would mislead.
    const auto key = manager.hotkeyLabel(contextID);
    if (!key) return {QStringLiteral("No hotkey assigned"), QStringLiteral("—")};
    // A key that does nothing in this session is not offered; the General tab says why and what to do instead.
    switch (manager.host().hotKeys->availability()->state) {
        // The switch has no default: a state added to the enum without a case here would end up at
        // the "Already active" text below.
        case HotKeyAvailability::State::available: break;
        case HotKeyAvailability::State::pending:
            return {QStringLiteral("Waiting for the desktop to allow it"), QStringLiteral("—")};
        case HotKeyAvailability::State::unavailable:
            return {QStringLiteral("Not available in this session"), QStringLiteral("—")};
    }
    return {QStringLiteral("Already active — press %1 anywhere").arg(qstr(*key)), qstr(*key)};
}

// ---- TriggerCard -----------------------------------------------------------------------------------------------

namespace {
// sizeHint measures with these three fonts and paintEvent draws with them. A font changed in only
// one of the two would cut off lines or leave them off centre.
QFont cardLabelFont() { return Font::system(13, FontWeight::semibold); }
QFont cardHintFont() { return Font::system(11); }
QFont cardPreviewFont() { return Font::mono(11); }
}  // namespace

// A card's spec is fixed once it is made; there is no setter, so a changed text means a new card.
// A card that is not actionable is disabled and serves as information only.
TriggerCard::TriggerCard(TriggerCardSpec spec, QWidget* parent) : QAbstractButton(parent), spec_(std::move(spec)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setText(spec_.label);
    setAccessibleName(spec_.label);
    setEnabled(spec_.actionable);
    pointingHandCursorIfEnabled(this, spec_.actionable);
    // The card may become far narrower than the 240 pt of its hint, so the two grid columns can
    // shrink with the window; paintEvent then shortens the texts. The height does not give way, as
    // the next line fixes it.
    setMinimumWidth(10);
    setFixedHeight(sizeHint().height());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action is tested too, because calling an empty std::function throws. The action may
        // lead to this card being replaced while the click is still running, which is why cards
        // are removed with deleteLater.
        if (spec_.actionable && spec_.action) spec_.action();
    });
}

QSize TriggerCard::sizeHint() const {
    // The 2 + 2 + 4 are the gaps that paintEvent puts between the three lines, and they must match
    // it. With lines of 16, 14 and 14 pt the texts take 52, more than the 36 pt tile, so the card
    // is 14 + 52 + 14 = 80 pt high.
    const qreal texts = QFontMetricsF(cardLabelFont()).height() + 2 + QFontMetricsF(cardHintFont()).height() + 2 + 4 +
                        QFontMetricsF(cardPreviewFont()).height();
    return {240, int(std::ceil(14 + std::max<qreal>(36, texts) + 14))};
}

void TriggerCard::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // Leaves hovering_ false for a card that cannot be clicked, so isHovering is true only for an
    // actionable one.
    if (!spec_.actionable) return;
    hovering_ = true;
    update();
}

void TriggerCard::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void TriggerCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool lit = spec_.actionable && hovering_;
    paintRoundedCard(painter, QRectF(rect()), 10, lit ? Color::bg3() : Color::bg2(),
                     lit ? Color::lineStrong() : Color::line(), 1);
    const QRectF tile(14, (height() - 36) / 2.0, 36, 36);
    paintRoundedCard(painter, tile, 9, Color::withOpacity(spec_.tone, 0.18), Color::withOpacity(spec_.tone, 0.35), 1);
    DHIcon::paint(painter, tile, spec_.icon, 16, spec_.tone, FontWeight::medium);

    // Texts start after the padding, the tile and a 12 pt gap, at 62. An actionable card also
    // keeps 13 pt for the plus and 12 pt of gap free at the right: at a width of 240 its texts get
    // 62 to 201, those of other cards 62 to 226.
    const qreal left = 14 + 36 + 12;
    const qreal right = width() - 14 - (spec_.actionable ? 13 + 12 : 0);
    const QFontMetricsF label(cardLabelFont()), hint(cardHintFont()), preview(cardPreviewFont());
    // Centres the three lines against the tile when they are lower than its 36 pt; the 8 is the
    // sum of the gaps. Taller texts start at the padding, and the tile is centred on them instead.
    qreal y = 14 + std::max<qreal>(0, (36 - (label.height() + hint.height() + preview.height() + 8)) / 2);
    // Draws one line at y and moves y below it, so the calls must come in the order from top to
    // bottom. Text too long for the space ends in an ellipsis.
    auto line = [&](const QString& text, const QFont& font, const QColor& color, const QFontMetricsF& metrics) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(left, y, right - left, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, right - left));
        y += metrics.height() + 2;
    };
    line(spec_.label, cardLabelFont(), Color::text0(), label);
    line(spec_.hint, cardHintFont(), Color::text2(), hint);
    // Widens the gap above the preview from 2 to 6 pt, as counted in sizeHint.
    y += 4;
    line(spec_.preview, cardPreviewFont(), Color::text1(), preview);
    if (spec_.actionable)
        DHIcon::paint(painter, QRectF(width() - 14 - 13, 0, 13, height()), QStringLiteral("plus"), 13, Color::text2(),
                      FontWeight::medium);
}

// ---- AddTriggerMenu --------------------------------------------------------------------------------------------

AddTriggerMenu::AddTriggerMenu(std::weak_ptr<ContextManager> manager, QString title, int size, UUID contextID,
                               QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), contextID_(contextID) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The size comes as an int because the header only forward-declares DHButton and so cannot
    // name its nested enum. Callers convert a DHButton::Size to int, and it is turned back here.
    button_ = new DHButton(std::move(title), DHButton::Variant::primary, static_cast<DHButton::Size>(size), this);
    button_->setIconName(QStringLiteral("plus"));
    button_->setIconRightName(QStringLiteral("chevD"));
    button_->setAction([this] { openMenu(); });
    layout->addWidget(button_);
}

void AddTriggerMenu::openMenu() {
    // menu_ is a QPointer and becomes null when a closed menu has been deleted, so this only meets
    // a menu that still exists. Without it, opening twice in a row could leave two menus.
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleRuleMenu(menu);
    auto add = [&](const QString& icon, const QString& title, TriggerType kind) {
        auto* action = menu->addAction(QIcon(DHIcon::pixmap(icon, 14, Color::text1(), FontWeight::medium, 2.0)), title);
        // The menu holds the manager weakly and the context id by value.
        connect(action, &QAction::triggered, menu, [manager = manager_, id = contextID_, kind] {
            // A menu that outlives the manager does nothing when an item is chosen.
            if (auto m = manager.lock()) m->addAutomationRule(id, kind);
        });
    };
    add(QStringLiteral("clock"), QStringLiteral("Time of day"), TriggerType::time);
    add(QStringLiteral("wifi"), QStringLiteral("Wi-Fi network"), TriggerType::wifi);
    menu_ = menu;
    // popup returns at once, unlike exec, so the menu must live on the heap and delete itself when
    // it closes. It opens 2 pt below the button's lower left corner.
    menu->popup(button_->mapToGlobal(QPoint(0, button_->height() + 2)));
}

// ---- The empty-state card --------------------------------------------------------------------------------------

namespace {

// The card behind the introduction: the card ground with a soft accent glow at its top centre.
class EmptyStateCard : public QWidget {
public:
    explicit EmptyStateCard(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto shape = roundedRect(QRectF(rect()), 12);
        painter.fillPath(shape, Color::bg1());
        painter.save();
        // The glow reaches above the card, so it is clipped to the rounded shape to stay out of
        // the corners.
        painter.setClipPath(shape);
        // The blurred image is made at the first paint and reused by later ones. It does not
        // depend on the card's size; only the place where it is drawn does.
        if (glow_.isNull()) {
            const int margin = 60;
            glow_ = QImage(320 + 2 * margin, 180 + 2 * margin, QImage::Format_ARGB32_Premultiplied);
            glow_.fill(Qt::transparent);
            QPainter g(&glow_);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(Qt::NoPen);
            g.setBrush(Color::accentFaint());
            g.drawEllipse(QRectF(margin, margin, 320, 180));
            g.end();
            blurImage(glow_, 30);
        }
        painter.setOpacity(0.6);
        // Anchored at the top centre and moved 60 pt up (the image has a 60 pt margin for the blur).
        painter.drawImage(QPointF(width() / 2.0 - glow_.width() / 2.0, -60 - 60), glow_);
        // Ends both the clip and the 0.6 opacity, so the border is drawn at full strength.
        painter.restore();
        strokeInside(painter, shape, Color::line(), 1);
    }

private:
    QImage glow_;
};

// The 56 × 56 pt tile with the bolt, over a blurred accent copy of itself.
class BoltTile : public QWidget {
public:
    explicit BoltTile(QWidget* parent) : QWidget(parent) {
        // The widget is 96 × 96 pt: 20 pt on each side of the tile leave room for the shadow,
        // which would otherwise be cut off at the widget's edge. Layouts around it have to take
        // kMargin off their own spacing.
        setFixedSize(56 + 2 * kMargin, 56 + 2 * kMargin);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    static constexpr int kMargin = 20;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(kMargin, kMargin, 56, 56);
        paintShadow(painter, roundedRect(tile, 14), ShadowStyle{Color::accentFaint(), 12, QPointF(0, 8)});
        paintRoundedCard(painter, tile, 14, Color::bg2(), Color::lineStrong(), 1);
        // A faint light line just inside the border, at an alpha of int(15.3) = 15 of 255.
        painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.06)), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRect(tile.adjusted(1, 1, -1, -1), 13.5));
        DHIcon::paint(painter, tile, QStringLiteral("bolt"), 24, Color::accent(), FontWeight::medium);
    }
};

// The text of a Focus step: the third carries the context's name, so each wraps, inside a long word too.
QLabel* stepLabel(const QString& text) { return new WrappingLabel(text, Font::system(11.5), Color::text2()); }

}  // namespace

// ---- AutomationsSettingsTab ------------------------------------------------------------------------------------

AutomationsSettingsTab::AutomationsSettingsTab(std::shared_ptr<ContextManager> manager, const ContextProfile& context,
                                               Options options, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), context_(context), options_(std::move(options)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Reads manager_, not the parameter, which was moved from in the initializer list. After this
    // line the cache handed to the rule rows is the one from the options or the host's shared one.
    if (!options_.networkCache) options_.networkCache = WiFiNetworkCache::shared(manager_->host());
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(16);

    // The Focus section, always last.
    auto* focusContent = new QWidget;
    focusContent->setAttribute(Qt::WA_TranslucentBackground);
    auto* focusRow = new QHBoxLayout(focusContent);
    focusRow->setContentsMargins(0, 0, 0, 0);
    focusRow->setSpacing(12);
    struct MoonTile : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            paintRoundedCard(painter, QRectF(rect()), 8, Color::withOpacity(Color::violet(), 0.18),
                             Color::withOpacity(Color::violet(), 0.35), 1);
            DHIcon::paint(painter, QRectF(rect()), QStringLiteral("moon"), 16, Color::violet(), FontWeight::medium);
        }
    };
    auto* tile = new MoonTile(focusContent);
    tile->setFixedSize(34, 34);
    tile->setAttribute(Qt::WA_TranslucentBackground);
    focusRow->addWidget(tile, 0, Qt::AlignTop);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(6);
    steps->addWidget(makePlainLabel(QStringLiteral("One-time setup"), Font::system(13, FontWeight::semibold), Color::text0()));
    auto* stepList = new QVBoxLayout;
    stepList->setSpacing(3);
    auto addStep = [&](QLabel* label) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(makePlainLabel(QStringLiteral("•"), Font::system(11.5), Color::text2()), 0, Qt::AlignTop);
        row->addWidget(label, 1);
        stepList->addLayout(row);
    };
    addStep(stepLabel(QStringLiteral("System Settings → Focus → pick a mode")));
    addStep(stepLabel(QStringLiteral("Scroll to Focus Filters → Add Filter")));
    // Left empty here because it names the context; refreshTexts fills it in, and again after each
    // change.
    step3_ = stepLabel(QString());
    addStep(step3_);
    steps->addLayout(stepList);
    // The labels and nested layouts above were made without a parent. Attaching `steps` to the
    // layout of focusContent makes that widget the parent of the labels.
    focusRow->addLayout(steps, 1);
    focusButton_ = new DHButton(QStringLiteral("Open Focus Settings"), DHButton::Variant::ghost, DHButton::Size::sm);
    focusButton_->setIconRightName(QStringLiteral("chevR"));
    focusButton_->setAction([this] {
        // The result of the request is not used: a failed open changes nothing here.
        manager_->host().systemSettings->open(SettingsPane::focus);
    });
    focusRow->addWidget(focusButton_, 0, Qt::AlignTop);
    focus_ = new DHSection(QStringLiteral("macOS Focus mode"),
                           QStringLiteral("Focus is wired up directly through System Settings — not as a rule above. "
                                          "When the Focus turns on, the linked context activates immediately."),
                           16, nullptr, focusContent, this);
    root_->addWidget(focus_);
    // Takes up the spare height, so the sections stay together at the top. The top part is later
    // inserted at index 0 and 1, which keeps the Focus section and this stretch behind it.
    root_->addStretch(1);

    // Comes last because refreshTexts uses step3_ without a null test and the top part is inserted
    // into root_. context_ already holds this context, so the call just builds the first view.
    showContext(context);
}

// Reads the layout rather than rowByID_, since the map is sorted by id and the layout holds the
// rows in the order of the rules. Gives an empty list while the introduction is shown.
std::vector<AutomationRuleRow*> AutomationsSettingsTab::ruleRows() const {
    std::vector<AutomationRuleRow*> rows;
    if (!ruleList_) return rows;
    for (int i = 0; i < ruleList_->count(); ++i)
        if (auto* row = dynamic_cast<AutomationRuleRow*>(ruleList_->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

void AutomationsSettingsTab::showContext(const ContextProfile& context) {
    const bool otherContext = context.id != context_.id;
    context_ = context;
    // Another context starts from scratch: the trigger cards have captured the old id, and state
    // kept in the old rule rows must not carry over. Both views are then null, so one of the
    // branches below builds anew.
    if (otherContext) clearTop();
    const bool hasRules = !context_.automationRules.empty();
    // Rebuilds only when the context gains its first rule or loses its last one. Going from two
    // rules to three passes both tests by and is left to syncRules, which keeps the existing rows.
    if (hasRules && !rules_) {
        clearTop();
        buildRules();
    } else if (!hasRules && !empty_) {
        clearTop();
        buildIntroduction();
    }
    if (rules_) syncRules();
    refreshTexts();
}

void AutomationsSettingsTab::clearTop() {
    for (QWidget* w : {static_cast<QWidget*>(rules_), empty_, static_cast<QWidget*>(triggers_)}) {
        if (!w) continue;
        root_->removeWidget(w);
        // Deletion waits for the event loop, so a click handler of one of these widgets that leads
        // here can still return through it. Hiding it now keeps the old view from showing until
        // then.
        w->hide();
        w->deleteLater();
    }
    // All of these point to the removed widgets or into them, so they are reset together. A row
    // left in rowByID_ would be reused by syncRules although it is about to be deleted.
    rules_ = nullptr;
    empty_ = nullptr;
    triggers_ = nullptr;
    ruleList_ = nullptr;
    rowByID_.clear();
    addMenu_ = nullptr;
    addFirstMenu_ = nullptr;
    emptyTitle_ = nullptr;
    cards_.clear();
}

// Makes the section with an empty list; showContext calls syncRules right afterwards to fill it.
void AutomationsSettingsTab::buildRules() {
    auto* list = new QWidget;
    list->setAttribute(Qt::WA_TranslucentBackground);
    ruleList_ = new QVBoxLayout(list);
    ruleList_->setContentsMargins(0, 0, 0, 0);
    ruleList_->setSpacing(8);
    addMenu_ = new AddTriggerMenu(manager_, QStringLiteral("Add Trigger"), int(DHButton::Size::sm), context_.id);
    rules_ = new DHSection(QStringLiteral("Automations"), QString(), 16, addMenu_, list, this);
    root_->insertWidget(0, rules_);
}

void AutomationsSettingsTab::buildIntroduction() {
    empty_ = new EmptyStateCard(this);
    auto* column = new QVBoxLayout(empty_);
    // BoltTile brings 20 pt of its own margin, so the column's top margin is only 16 and the
    // visible tile starts 36 pt down.
    column->setContentsMargins(24, 36 - BoltTile::kMargin, 24, 28);
    column->setSpacing(0);
    column->addWidget(new BoltTile(empty_), 0, Qt::AlignHCenter);
    column->addSpacing(16 - BoltTile::kMargin);
    column->addWidget(makePlainLabel(QStringLiteral("NO AUTOMATIONS · MANUAL ONLY"),
                                     tracked(Font::mono(10.5, FontWeight::semibold), 1.5), Color::text2(), empty_),
                      0, Qt::AlignHCenter);
    column->addSpacing(8);
    emptyTitle_ = new WrappingLabel(QString(), Font::system(20, FontWeight::semibold), Color::text0(), empty_);
    emptyTitle_->setAlignment(Qt::AlignHCenter);
    column->addWidget(emptyTitle_);
    column->addSpacing(8);
    auto* body = makePlainLabel(QStringLiteral("Set a trigger to switch automatically — by time, Wi-Fi network, Focus "
                                               "mode, or hotkey. You can always combine multiple triggers."),
                                Font::system(13), Color::text2(), empty_);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    body->setMaximumWidth(440);
    // Between two stretches the label takes the column's width up to 440 pt, centred, so its wrapped height
    // is worked out for the width it gets.
    auto* bodyRow = new QHBoxLayout;
    bodyRow->addStretch(1);
    bodyRow->addWidget(body, 100);
    bodyRow->addStretch(1);
    column->addLayout(bodyRow);
    column->addSpacing(22);
    addFirstMenu_ = new AddTriggerMenu(manager_, QStringLiteral("Add First Trigger"), int(DHButton::Size::md),
                                       context_.id, empty_);
    column->addWidget(addFirstMenu_, 0, Qt::AlignHCenter);
    root_->insertWidget(0, empty_);

    auto* grid = new QWidget;
    grid->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(10);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    // The cards' actions hold the manager weakly, so a card does not keep it alive and does
    // nothing once it is gone.
    std::weak_ptr<ContextManager> weak = manager_;
    const UUID id = context_.id;
    const auto hotkey = hotkeyCardText(*manager_, id);
    // The hot-key card must stay last, because refreshTexts finds it with cards_.back(). It has no
    // action and is not actionable.
    const std::vector<TriggerCardSpec> specs{
        {QStringLiteral("clock"), Color::amber(), QStringLiteral("Time of day"), QStringLiteral("e.g. 9:00 AM Mon–Fri"),
         QStringLiteral("09:00  →  18:00"), true,
         [weak, id] { if (auto m = weak.lock()) m->addAutomationRule(id, TriggerType::time); }},
        {QStringLiteral("wifi"), Color::accent(), QStringLiteral("Wi-Fi network"),
         QStringLiteral("Switch when you join an SSID"), QStringLiteral("Office-Network"), true,
         [weak, id] { if (auto m = weak.lock()) m->addAutomationRule(id, TriggerType::wifi); }},
        {QStringLiteral("keyboard"), Color::green(), QStringLiteral("Global hotkey"), hotkey.hint, hotkey.preview, false,
         nullptr},
    };
    for (size_t i = 0; i < specs.size(); ++i) {
        auto* card = new TriggerCard(specs[i], grid);
        cards_.push_back(card);
        // Fills the two columns row by row: card 0 goes to row 0, column 0, card 1 to row 0,
        // column 1 and card 2 to row 1, column 0.
        layout->addWidget(card, int(i / 2), int(i % 2));
    }
    triggers_ = new DHSection(QStringLiteral("Available triggers"),
                              QStringLiteral("Pick a starting point — you can tune the details after."), 16, nullptr,
                              grid, this);
    root_->insertWidget(1, triggers_);
}

void AutomationsSettingsTab::syncRules() {
    // Needs ruleList_ to hold rule rows only, as syncRowsByID places them by index from 0. New
    // rows are made without a parent and get one when they are inserted. Kept rows receive the
    // whole context as well, not just their rule.
    syncRowsByID(
        ruleList_, rowByID_, context_.automationRules, [](const AutomationRule& r) { return r.id; },
        [this](const AutomationRule& r) { return new AutomationRuleRow(manager_, r, context_, options_.networkCache); },
        [this](AutomationRuleRow* row, const AutomationRule& r) { row->showRule(r, context_); });
}

void AutomationsSettingsTab::refreshTexts() {
    const QString quoted = QStringLiteral("\"") + qstr(context_.name) + QStringLiteral("\"");
    if (rules_) rules_->subtitleView()->setText(QStringLiteral("Switch to %1 automatically when a trigger fires.").arg(quoted));
    if (emptyTitle_) emptyTitle_->setText(QStringLiteral("%1 activates when you ask it to.").arg(quoted));
    // Passing both values in one arg call fills the places in a single pass, so a context name
    // that contains "%1" or "%2" is shown as it is.
    step3_->setText(QStringLiteral("Select %1, then choose %2").arg(options_.appDisplayName, quoted));
    if (addMenu_) addMenu_->setContextID(context_.id);
    if (addFirstMenu_) addFirstMenu_->setContextID(context_.id);
    if (!cards_.empty()) {
        // The hot-key card follows the slot the manager holds now.
        const auto hotkey = hotkeyCardText(*manager_, context_.id);
        auto spec = cards_.back()->spec();
        // The card is replaced only when a text differs, so most refreshes leave it alone.
        if (spec.hint != hotkey.hint || spec.preview != hotkey.preview) {
            // The cast holds because buildIntroduction gives the cards' parent widget a
            // QGridLayout. replaceWidget puts the new card into the old one's cell, and cards_
            // must then point to it before the old card is deleted.
            auto* grid = static_cast<QGridLayout*>(cards_.back()->parentWidget()->layout());
            spec.hint = hotkey.hint;
            spec.preview = hotkey.preview;
            auto* card = new TriggerCard(spec, cards_.back()->parentWidget());
            grid->replaceWidget(cards_.back(), card);
            cards_.back()->deleteLater();
            cards_.back() = card;
        }
    }
}

}  // namespace nookery
