/*
 * Shows a rule's Wi-Fi condition as a chip and lets the person change it through a menu or a typed
 * name. The menu is built afresh from the cache and the stored predicate each time it opens, and
 * the manual row takes the chip's place while a name is typed. Choosing, typing and clearing end
 * in `setPredicateSSID` on the manager, addressed by the context, rule and predicate ids. None of
 * them touches `predicate_`: the label follows only when `showPredicate` is called with the new
 * value.
 */
#include "tabs/WiFiPicker.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "editor/EditorText.h"
#include "editor/RoundedOverlay.h"
#include "engine/ContextManager.h"
#include "tabs/ConditionChip.h"
#include "tabs/WiFiNetworkCache.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

namespace {

QIcon menuIcon(const QString& name, const QColor& color) {
    return QIcon(DHIcon::pixmap(name, 14, color, FontWeight::medium, 2.0));
}

// Trims white space and line breaks at both ends.
std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

WiFiPicker::WiFiPicker(ConditionRef ref, WiFiPredicate predicate, std::shared_ptr<WiFiNetworkCache> cache,
                       QWidget* parent)
    : QWidget(parent), ref_(std::move(ref)), predicate_(std::move(predicate)), cache_(std::move(cache)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    chip_ = new ConditionChip(this);
    connect(chip_, &QAbstractButton::clicked, this, [this] { openMenu(); });
    layout->addWidget(chip_);

    manualRow_ = new QWidget(this);
    manualRow_->setAttribute(Qt::WA_TranslucentBackground);
    auto* manual = new QVBoxLayout(manualRow_);
    manual->setContentsMargins(0, 0, 0, 0);
    manual->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    manual->addLayout(row);
    auto* frame = new RoundedCard(6, Color::bg0(), Color::line(), manualRow_);
    frame->setFixedSize(140, 26);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(8, 0, 8, 0);
    field_ = new QLineEdit(frame);
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Network name"));
    field_->setFont(Font::system(12));
    // The field draws neither frame nor background of its own, so the rounded card behind it shows
    // through.
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Color::text0());
    palette.setColor(QPalette::PlaceholderText, Color::text3());
    field_->setPalette(palette);
    field_->setAttribute(Qt::WA_TranslucentBackground);
    frameLayout->addWidget(field_);
    connect(field_, &QLineEdit::returnPressed, this, [this] { commitManualEntry(); });
    row->addWidget(frame);
    commit_ = new RuleIconButton(QStringLiteral("check"), 12, Color::green(), 22, std::nullopt, manualRow_);
    commit_->setAccessibleName(QStringLiteral("Save network name"));
    connect(commit_, &QAbstractButton::clicked, this, [this] { commitManualEntry(); });
    row->addWidget(commit_);
    cancel_ = new RuleIconButton(QStringLiteral("x"), 12, Color::text2(), 22, std::nullopt, manualRow_);
    cancel_->setAccessibleName(QStringLiteral("Cancel manual entry"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancelManualEntry(); });
    row->addWidget(cancel_);
    // Under the field and as wide as its row, so it is read where the person is typing.
    refusal_ = new WrappingLabel(kSSIDTooLongMessage, Font::system(11), Color::red(), manualRow_);
    // Taken only now that the field and both buttons are in the row; earlier, the size hint would
    // leave them out and the message would wrap too narrow.
    refusal_->setFixedWidth(row->sizeHint().width());
    refusal_->hide();
    manual->addWidget(refusal_);
    // The reason stays until the person changes the text.
    connect(field_, &QLineEdit::textChanged, refusal_, &QWidget::hide);
    layout->addWidget(manualRow_, 0, Qt::AlignTop);

    // Both calls use the chip, the manual row and the refusal label, so they come after all of
    // these are built.
    setEditing(false);
    redrawLabel();
}

// `menu_` turns null by itself once a closed menu is deleted, so only a menu that still exists is
// scheduled here.
WiFiPicker::~WiFiPicker() {
    if (menu_) menu_->deleteLater();
}

QWidget* WiFiPicker::commitButton() const { return commit_; }
QWidget* WiFiPicker::cancelButton() const { return cancel_; }

// Each showing asks for fresh names; the cache itself limits how often a scan runs. The current
// network is updated at once, but scanned names arrive later, so a menu opened meanwhile lists the
// earlier ones.
void WiFiPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (cache_) cache_->refresh();
}

// A menu already open keeps the items and check marks it was built with; the next `openMenu` reads
// the new predicate.
void WiFiPicker::showPredicate(const WiFiPredicate& predicate) {
    // The manual row and its text are the person's own and stay as they are.
    predicate_ = predicate;
    redrawLabel();
}

void WiFiPicker::redrawLabel() {
    const bool none = predicate_.ssid.empty();
    chip_->setParts({ConditionChip::icon(QStringLiteral("wifi"), 12, none ? Color::text2() : Color::accent()),
                     ConditionChip::text(none ? QStringLiteral("Select Network") : oneLine(qstr(predicate_.ssid)),
                                         Font::system(12), none ? Color::text2() : Color::text0()),
                     ConditionChip::icon(QStringLiteral("chevD"), 10, Color::text2())});
}

// Chip and manual row are never shown together, and a refusal left from an earlier attempt is
// hidden on every switch.
void WiFiPicker::setEditing(bool editing) {
    editingManually_ = editing;
    refusal_->hide();
    chip_->setVisible(!editing);
    manualRow_->setVisible(editing);
}

// Lists each name in one section only. With "Cafe" detected, "Cafe", "Home" and "Office" known and
// "Home" stored, the result is Cafe under Current Network, then Home (checked) and Office under
// Known Networks. With "Lab" stored instead, nothing there is checked and a Custom section holds
// Lab, checked.
std::vector<WiFiPicker::MenuSection> WiFiPicker::menuSections() const {
    std::vector<MenuSection> sections;
    const auto& ssid = predicate_.ssid;
    const std::optional<std::string> detected = cache_ ? cache_->detectedSSID.get() : std::nullopt;
    const std::vector<std::string> known = cache_ ? cache_->knownNetworks.get() : std::vector<std::string>{};
    if (detected) sections.push_back({QStringLiteral("Current Network"), {{*detected, *detected == ssid}}});
    MenuSection knownSection{QStringLiteral("Known Networks"), {}};
    for (const auto& name : known)
        if (!detected || name != *detected) knownSection.items.push_back({name, name == ssid});
    if (!knownSection.items.empty()) sections.push_back(std::move(knownSection));
    const bool inKnown = std::find(known.begin(), known.end(), ssid) != known.end();
    if (!ssid.empty() && (!detected || ssid != *detected) && !inKnown)
        sections.push_back({QStringLiteral("Custom"), {{ssid, true}}});
    return sections;
}

void WiFiPicker::openMenu() {
    // Deferred deletion, as the old menu may still be handling an event when the chip is clicked
    // again.
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(false);
    styleRuleMenu(menu);
    for (const auto& section : menuSections()) {
        menu->addSection(section.title);
        for (const auto& [name, checked] : section.items) {
            // The check mark of the chosen name stands at the trailing end, where a menu shows its key text.
            auto* action = menu->addAction(menuText(qstr(name)) + (checked ? QStringLiteral("\t✓") : QString()));
            // The titles double as section keys here and below, so they must match the texts in
            // `menuSections`.
            if (section.title == QLatin1String("Current Network"))
                action->setIcon(menuIcon(QStringLiteral("wifi"), Color::text1()));
            // The custom item is the name already stored, so choosing it has nothing to save.
            if (section.title != QLatin1String("Custom")) {
                // `popup` returns before anything is chosen, when the section list is already
                // gone, so the handler keeps its own copy of the name.
                connect(action, &QAction::triggered, this, [this, name = name] { selectNetwork(name); });
            }
        }
    }
    menu->addSeparator();
    auto* manual = menu->addAction(menuIcon(QStringLiteral("keyboard"), Color::text1()), QStringLiteral("Enter manually…"));
    connect(manual, &QAction::triggered, this, [this] { beginManualEntry(); });
    if (!predicate_.ssid.empty()) {
        auto* clear = menu->addAction(menuIcon(QStringLiteral("trash"), Color::red()), QStringLiteral("Clear"));
        connect(clear, &QAction::triggered, this, [this] { clearSSID(); });
    }
    menu_ = menu;
    menu->popup(chip_->mapToGlobal(QPoint(0, chip_->height() + 2)));
}

void WiFiPicker::selectNetwork(const std::string& name) {
    ref_.manager->setPredicateSSID(ref_.contextID, ref_.ruleID, predicate_.id, name);
}

// Starts from the stored name so it can be corrected, and shows the row before giving the field
// the focus.
void WiFiPicker::beginManualEntry() {
    field_->setText(qstr(predicate_.ssid));
    setEditing(true);
    field_->setFocus();
}

void WiFiPicker::commitManualEntry() {
    const std::string name = trimmed(field_->text());
    // Counts UTF-8 bytes after trimming, not characters: 32 plain letters pass, while 20 letters
    // "é" take 40 bytes and are refused.
    if (name.size() > kMaxSSIDBytes) {
        // No network can carry the name: it stays in the field to be shortened, and the person is told why.
        refusal_->show();
        return;
    }
    // An empty or all-blank entry closes the row and leaves the stored name as it was; removing
    // the name is left to the menu's Clear.
    if (!name.empty()) ref_.manager->setPredicateSSID(ref_.contextID, ref_.ruleID, predicate_.id, name);
    setEditing(false);
    field_->clear();
}

// Drops the typed text without storing it; the next manual entry is filled from the predicate
// again.
void WiFiPicker::cancelManualEntry() {
    setEditing(false);
    field_->clear();
}

void WiFiPicker::clearSSID() { ref_.manager->setPredicateSSID(ref_.contextID, ref_.ruleID, predicate_.id, ""); }

}  // namespace nookery
