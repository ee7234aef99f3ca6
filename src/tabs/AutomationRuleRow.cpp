/*
 * Shows one automation rule as a card, with a row per condition, a menu for adding conditions, a
 * delete button and a badge for rules of other contexts that can fire at the same time. Clicks
 * only call the ContextManager with the ids of context, rule and condition; the widgets do not
 * change the rule themselves. New state enters through AutomationRuleRow::showRule, which syncs
 * the condition rows by id, works out the conflicts again and passes the rule to the add menu. The
 * badge is therefore as current as the last showRule call.
 */
#include "tabs/AutomationRuleRow.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "editor/EditorText.h"
#include "engine/ContextManager.h"
#include "model/UnicodeText.h"
#include "tabs/ConditionChip.h"
#include "tabs/TabSupport.h"
#include "tabs/WiFiNetworkCache.h"
#include "tabs/WiFiPicker.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace nookery {

// Needs at least one name. "Work", "Home", "Work" gives: Can fire at the same time as rules in
// "Home", "Work". The singular wording depends on distinct names, so two contexts both called
// "Work" read as one.
QString conflictText(const std::vector<std::string>& contextNames) {
    // Each name once, however its accents are written, in the plain order: keyed by its composed form, worked
    // out once per conflict rather than once per pair (thousands of contexts can share a rule).
    std::map<std::string, std::string> byComposedForm;
    for (const auto& name : contextNames) {
        // The quotes are part of the key and take part in the sorting: "Work 2" comes before
        // "Work", because a space sorts before the closing quote.
        std::string entry = "\"" + name + "\"";
        std::string key = canonicallyComposed(entry);
        // try_emplace keeps the first spelling met and drops later equivalents. The text shown is
        // the name as given, not its composed form.
        byComposedForm.try_emplace(std::move(key), std::move(entry));
    }
    QStringList quoted;
    for (const auto& [key, entry] : byComposedForm) quoted << qstr(entry);
    if (quoted.size() == 1) return QStringLiteral("Can fire at the same time as a rule in ") + quoted.front();
    return QStringLiteral("Can fire at the same time as rules in ") + quoted.join(QStringLiteral(", "));
}

// ---- ConflictBadge ---------------------------------------------------------------------------------------------

namespace {
// Shared by sizeHint and paintEvent: if they used different fonts, the measured width would not
// fit the drawn text.
QFont badgeFont() { return Font::system(10.5, FontWeight::semibold); }
const QString kConflict = QStringLiteral("Conflict");
}  // namespace

ConflictBadge::ConflictBadge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The label is a constant, so the size is worked out once and does not depend on the conflict
    // text.
    setFixedSize(sizeHint());
}

// Needs no repaint, since the text appears only in the tooltip and the accessible description. An
// empty text leaves tooltip events to QWidget.
void ConflictBadge::setConflictText(const QString& text) {
    text_ = text;
    setAccessibleDescription(text);
}

bool ConflictBadge::event(QEvent* event) {
    // The tooltip is laid out when it is asked for: with thousands of contexts in conflict, wrapping their names
    // at every showing of the rule would hold up the tab.
    if (event->type() == QEvent::ToolTip && !text_.isEmpty()) {
        // Qt delivers tooltip events as QHelpEvent, which makes the cast valid. Returning true
        // afterwards keeps QWidget from handling the same event again.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), wrappedPlainToolTip(text_), this);
        return true;
    }
    return QWidget::event(event);
}

QSize ConflictBadge::sizeHint() const {
    // Padding, icon, gap, text and padding. paintEvent places the icon at 6 and the text at 21 by
    // the same numbers, so they must change together. A text 44.3 wide gives 71.3, rounded up to
    // 72 so that its end is not cut off.
    const qreal w = 6 + 11 + 4 + QFontMetricsF(badgeFont()).horizontalAdvance(kConflict) + 6;
    const qreal h = 2 + std::max<qreal>(13, QFontMetricsF(badgeFont()).height()) + 2;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void ConflictBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), 5, Color::withOpacity(Color::amber(), 0.12),
                     Color::withOpacity(Color::amber(), 0.40), 1);
    DHIcon::paint(painter, QRectF(6, 0, 11, height()), QStringLiteral("alert"), 11, Color::amber(), FontWeight::medium);
    painter.setFont(badgeFont());
    painter.setPen(Color::amber());
    // The box is as wide as the whole badge and so runs past its right edge; with left alignment
    // this does not move the text.
    painter.drawText(QRectF(6 + 11 + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, kConflict);
}

// ---- PredicateRow ----------------------------------------------------------------------------------------------

namespace {

// The 26 × 26 pt tile with the condition kind's icon.
class KindTile : public QWidget {
public:
    // Icon and colour are fixed for the tile's life; PredicateRow picks them from the condition's
    // kind.
    KindTile(QString icon, QColor color, QWidget* parent) : QWidget(parent), icon_(std::move(icon)), color_(color) {
        setFixedSize(26, 26);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(QRectF(rect()), 6), Color::bg3());
        DHIcon::paint(painter, QRectF(rect()), icon_, 12, color_, FontWeight::medium);
    }

private:
    QString icon_;
    QColor color_;
};

}  // namespace

PredicateRow::PredicateRow(ConditionRef ref, const Predicate& predicate, std::shared_ptr<WiFiNetworkCache> cache,
                           QWidget* parent)
    : QWidget(parent), ref_(std::move(ref)), id_(predicate.id()) {
    // From here on ref_ is used, since ref has been moved from. Only the id is kept from the
    // predicate, and removal later goes by it.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    // Picks the icon, its colour and the caption; any kind other than time gets the Wi-Fi look.
    const bool isTime = predicate.kind() == TriggerType::time;
    row->addWidget(new KindTile(isTime ? QStringLiteral("clock") : QStringLiteral("wifi"),
                                isTime ? Color::amber() : Color::accent(), this));
    caption_ = makePlainLabel(isTime ? QStringLiteral("Time is") : QStringLiteral("Wi-Fi is"), Font::system(12),
                              Color::text1(), this);
    row->addWidget(caption_);
    row->addStretch(1);
    // At most one editor is built, chosen by which accessor returns a value. showPredicate relies
    // on this when it tests the editor pointers.
    if (const auto* time = predicate.time()) {
        timeChip_ = new TimeRuleChip(ref_, *time, this);
        row->addWidget(timeChip_);
    } else if (const auto* wifi = predicate.wifi()) {
        wifiPicker_ = new WiFiPicker(ref_, *wifi, std::move(cache), this);
        row->addWidget(wifiPicker_);
    }
    remove_ = new RuleIconButton(QStringLiteral("x"), 11, Color::text2(), 22, std::nullopt, this);
    remove_->setAccessibleName(QStringLiteral("Remove condition"));
    remove_->setToolTip(QStringLiteral("Remove condition"));
    connect(remove_, &QAbstractButton::clicked, this, [this] { removeCondition(); });
    row->addWidget(remove_);
}

QString PredicateRow::caption() const { return caption_->text(); }

// Hands new values to the existing editor instead of building another. A predicate of the other
// kind is ignored, as this row has no editor for it.
void PredicateRow::showPredicate(const Predicate& predicate) {
    if (const auto* time = predicate.time(); time && timeChip_) timeChip_->showPredicate(*time);
    if (const auto* wifi = predicate.wifi(); wifi && wifiPicker_) wifiPicker_->showPredicate(*wifi);
}

// Does not delete the row itself; that is left to the sync in AutomationRuleRow::showRule, once
// the rule comes back without this id.
void PredicateRow::removeCondition() { ref_.manager->removePredicate(ref_.contextID, ref_.ruleID, id_); }

void PredicateRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), 7, Color::bg1(), Color::line(), 1);
}

// ---- AddPredicateMenu ------------------------------------------------------------------------------------------

namespace {
QFont addFont() { return Font::system(11.5, FontWeight::medium); }
const QString kAddCondition = QStringLiteral("Add condition");
}  // namespace

AddPredicateMenu::AddPredicateMenu(ConditionRef ref, QWidget* parent) : QAbstractButton(parent), ref_(std::move(ref)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // paintEvent draws the constant directly; the text set here serves whatever asks the button
    // for it, such as accessibility.
    setText(kAddCondition);
    setMaximumWidth(130);
    setFixedSize(sizeHint());
    pointingHandCursor(this);
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

QSize AddPredicateMenu::sizeHint() const {
    const QFontMetricsF metrics(addFont());
    // Padding, icon, gap, text and padding, limited to 130. A text 80.5 wide gives 116.5 and so
    // 117, while one 100 wide would give 136 and is held at 130.
    const qreal w = 10 + 11 + 5 + metrics.horizontalAdvance(kAddCondition) + 10;
    const qreal h = 5 + std::max<qreal>(11, metrics.height()) + 5;
    return {std::min(130, int(std::ceil(w))), int(std::ceil(h))};
}

void AddPredicateMenu::showRule(const AutomationRule& rule) {
    // Cleared first, so that a kind whose condition was removed can be added again.
    hasTime_ = hasWiFi_ = false;
    // The conditional selects one of the two flags by reference and sets it; anything but time
    // counts as Wi-Fi. Two time conditions set only hasTime_, so the button stays enabled.
    for (const auto& p : rule.predicates) (p.kind() == TriggerType::time ? hasTime_ : hasWiFi_) = true;
    const bool full = hasTime_ && hasWiFi_;
    setEnabled(!full);
    setToolTip(full ? QStringLiteral("All condition types already added")
                    : QStringLiteral("Add another condition (must all match)"));
    // paintEvent takes its opacity from the two flags, so a change in them needs a repaint.
    update();
}

void AddPredicateMenu::openMenu() {
    // At most one menu is open at a time. Closing the old one also disposes of it, because it was
    // created to delete itself on close, so the pointer is dropped straight away.
    if (menu_) {
        menu_->close();
        menu_ = nullptr;
    }
    // Keeps a full rule from opening a menu without relying on the button being disabled.
    if (hasTime_ && hasWiFi_) return;
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to live on the heap beyond this call and frees itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleRuleMenu(menu);
    auto* time = menu->addAction(QStringLiteral("Time of day"));
    // A kind the rule already has stays listed but cannot be chosen.
    time->setEnabled(!hasTime_);
    connect(time, &QAction::triggered, this, [this] { addPredicate(TriggerType::time); });
    auto* wifi = menu->addAction(QStringLiteral("Wi-Fi network"));
    wifi->setEnabled(!hasWiFi_);
    connect(wifi, &QAction::triggered, this, [this] { addPredicate(TriggerType::wifi); });
    menu_ = menu;
    menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

// Adds nothing to the display; the new condition gets its row when showRule receives the changed
// rule.
void AddPredicateMenu::addPredicate(TriggerType kind) { ref_.manager->addPredicate(ref_.contextID, ref_.ruleID, kind); }

void AddPredicateMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, because it applies to everything painted after it: card, icon and
    // text fade together when both kinds are present.
    painter.setOpacity(hasTime_ && hasWiFi_ ? 0.5 : 1.0);
    paintRoundedCard(painter, QRectF(rect()), 7, Color::bg1(), Color::line(), 1);
    DHIcon::paint(painter, QRectF(10, 0, 11, height()), QStringLiteral("plus"), 11, Color::text2(), FontWeight::medium);
    painter.setFont(addFont());
    painter.setPen(Color::text2());
    // Takes off the 26 before the text and the 10 after it: a button 117 wide leaves 81 for the
    // text.
    painter.drawText(QRectF(10 + 11 + 5, 0, width() - 26 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     kAddCondition);
}

// ---- AutomationRuleRow -----------------------------------------------------------------------------------------

AutomationRuleRow::AutomationRuleRow(std::shared_ptr<ContextManager> manager, const AutomationRule& rule,
                                     const ContextProfile& context, std::shared_ptr<WiFiNetworkCache> cache,
                                     QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), rule_(rule), context_(context), cache_(std::move(cache)) {
    // Builds the fixed parts only. Condition rows, badge and menu state come from the showRule
    // call at the end, which needs badge_, rows_ and addMenu_ to exist.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new DHIcon(QStringLiteral("bolt"), 13, Color::amber(), FontWeight::medium, this));
    header->addWidget(makePlainLabel(QStringLiteral("When all of these…"), Font::system(12, FontWeight::semibold),
                                     Color::text0(), this));
    badge_ = new ConflictBadge(this);
    header->addWidget(badge_);
    header->addStretch(1);
    delete_ = new RuleIconButton(QStringLiteral("trash"), 13, Color::red(), 28, 6.0, this);
    delete_->setAccessibleName(QStringLiteral("Delete rule"));
    delete_->setToolTip(QStringLiteral("Remove automation"));
    connect(delete_, &QAbstractButton::clicked, this, [this] { deleteRule(); });
    header->addWidget(delete_);
    column->addLayout(header);

    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    column->addLayout(rows_);

    // The menu keeps the ids it gets here and showRule does not renew them, so this widget must go
    // on showing the same rule of the same context.
    addMenu_ = new AddPredicateMenu(ConditionRef{manager_, context_.id, rule_.id}, this);
    column->addWidget(addMenu_, 0, Qt::AlignLeft);

    showRule(rule, context);
}

// isVisibleTo tells whether the badge would show if this row did. isVisible would report false
// whenever the tab is hidden, even with a conflict.
ConflictBadge* AutomationRuleRow::conflictBadge() const { return badge_->isVisibleTo(this) ? badge_ : nullptr; }

// Reads the layout, so the rows come in display order. Items without a widget or with another kind
// of widget fail the cast and are left out.
std::vector<PredicateRow*> AutomationRuleRow::predicateRows() const {
    std::vector<PredicateRow*> rows;
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* row = dynamic_cast<PredicateRow*>(rows_->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

void AutomationRuleRow::showRule(const AutomationRule& rule, const ContextProfile& context) {
    // Stored before the sync, because the function that creates new rows reads the ids from
    // context_ and rule_.
    rule_ = rule;
    context_ = context;
    // Rows follow the stored conditions by id: a kept row keeps its editor's own state.
    syncRowsByID(
        rows_, rowByID_, rule_.predicates, [](const Predicate& p) { return p.id(); },
        [this](const Predicate& p) {
            return new PredicateRow(ConditionRef{manager_, context_.id, rule_.id}, p, cache_, this);
        },
        [](PredicateRow* row, const Predicate& p) { row->showPredicate(p); });

    // Only the names are needed: no context is copied, however many share the rule's moment.
    std::vector<std::string> names;
    // One name is added per reported conflict, so a name can occur more than once; conflictText
    // merges the repeats.
    forEachRuleConflict(rule_.id, context_.id, manager_->contexts.get(),
                        [&](const ContextProfile& other, const AutomationRule&) { names.push_back(other.name); });
    badge_->setVisible(!names.empty());
    // conflictText needs at least one name, so the empty case is handled here and also clears the
    // text of an earlier conflict.
    badge_->setConflictText(names.empty() ? QString() : conflictText(names));
    addMenu_->showRule(rule_);
}

// Acts at once, with no prompt here, and leaves this widget in place; only the manager is told.
void AutomationRuleRow::deleteRule() { manager_->removeAutomationRule(context_.id, rule_.id); }

// Painted beneath the child widgets; the condition rows draw their own cards in bg1 on this bg2
// surface.
void AutomationRuleRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), 9, Color::bg2(), Color::line(), 1);
}

}  // namespace nookery
