/*
 * Builds the settings page for one context's name, icon, shortcut row and wallpapers, and keeps it
 * in step as the context changes. The constructor lays out both cards once. Later calls to
 * showContext replace the stored context and refresh the widgets in place, so just the shortcut
 * row is deleted and made again. Edits leave through the getter and setter pairs in inputs_, which
 * may be empty, while the hot key is read back from the manager, which has to be set. The function
 * at the end supplies the table that makes this page and its siblings by tab kind.
 */
#include "editor/GeneralSettingsTab.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHKbd.h"
#include "platform/Host.h"
#include "platform/HotKeys.h"
#include "design/DHRow.h"
#include "design/DHSection.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "editor/EditorText.h"
#include "editor/IconPicker.h"
#include "editor/RoundedOverlay.h"
#include "editor/WallpaperSection.h"
#include "engine/ContextManager.h"
#include "tabs/AppsSettingsTab.h"
#include "tabs/DesktopSettingsTab.h"
#include "tabs/DockSettingsTab.h"
#include "tabs/AutomationsSettingsTab.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nookery {

GeneralSettingsTab::GeneralSettingsTab(const TabBodyInputs& inputs, QWidget* parent)
    : QWidget(parent), inputs_(inputs) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(16);

    profile_ = new QWidget;
    profile_->setAttribute(Qt::WA_TranslucentBackground);
    auto* profileColumn = new QVBoxLayout(profile_);
    profileColumn->setContentsMargins(0, 0, 0, 0);
    profileColumn->setSpacing(0);
    auto* identity = new QHBoxLayout;
    identity->setContentsMargins(0, 0, 0, 4);
    identity->setSpacing(10);
    // A missing getter and an empty local icon both fall back to the context's own icon. The name
    // field below falls back just when the getter is missing, so a name cleared to nothing shows
    // as empty.
    const QString localIcon = inputs_.localIcon.get ? inputs_.localIcon.get() : QString();
    icon_ = new IconPickerButton(localIcon.isEmpty() ? qstr(inputs_.context.icon) : localIcon,
                                 [this](const QString& symbol) { setLocalIcon(symbol); }, profile_);
    identity->addWidget(icon_);

    auto* field = new RoundedCard(9, Color::bg0(), Color::line(), profile_);
    field->setFixedHeight(40);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(12, 0, 12, 0);
    name_ = new QLineEdit(field);
    name_->setFrame(false);
    name_->setFont(Font::system(14, FontWeight::medium));
    name_->setPlaceholderText(QStringLiteral("Context name"));
    QPalette palette = name_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Color::text0());
    palette.setColor(QPalette::PlaceholderText, Color::text3());
    name_->setPalette(palette);
    name_->setAttribute(Qt::WA_TranslucentBackground);
    name_->setText(inputs_.localName.get ? inputs_.localName.get() : qstr(inputs_.context.name));
    // Only the person's edits are stored: a text put in by the program never writes back.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (inputs_.localName.set) inputs_.localName.set(text);
    });
    fieldLayout->addWidget(name_);
    identity->addWidget(field, 1);
    profileColumn->addLayout(identity);

    root->addWidget(new DHSection(QStringLiteral("Profile"), QStringLiteral("Name and icon shown in menu bar and automations."),
                                  16, nullptr, profile_, this));

    // Static, so a reference to the empty services stays valid for the rest of the program, even
    // if the section holds on to it.
    static const EditorServices noServices{};
    wallpapers_ = new WallpaperSection(inputs_.manager, inputs_.services ? *inputs_.services : noServices);
    auto* reset = wallpapers_->makeResetButton();
    reset_ = reset;
    root->addWidget(new DHSection(QStringLiteral("Desktop Appearance"),
                                  QStringLiteral("Wallpaper per connected display. Captures and restores per monitor."),
                                  16, reset, wallpapers_, this));
    // Takes up the spare height, so the two cards stay together at the top of a tall window.
    root->addStretch(1);

    // Has to come after profile_ and its column exist, since the shortcut row is appended to that
    // column.
    refreshShortcut();
    wallpapers_->showContext(inputs_.context);
}

// An empty symbol is passed on as it is and means "no local icon": the button then shows the
// context's own. The icon button reports a pick here and waits for the setSelected call below to
// change its picture.
void GeneralSettingsTab::setLocalIcon(const QString& symbol) {
    if (inputs_.localIcon.set) inputs_.localIcon.set(symbol);
    icon_->setSelected(symbol.isEmpty() ? qstr(inputs_.context.icon) : symbol);
}

void GeneralSettingsTab::showContext(const ContextProfile& context) {
    // Compared before inputs_.context is overwritten; afterwards the two ids would always be
    // equal. The name is put in again just for another context: setText moves the cursor to the
    // end, which would disturb someone typing while their own edit comes back through here.
    const bool otherContext = context.id != inputs_.context.id;
    inputs_.context = context;
    if (otherContext) name_->setText(inputs_.localName.get ? inputs_.localName.get() : qstr(context.name));
    const QString localIcon = inputs_.localIcon.get ? inputs_.localIcon.get() : QString();
    icon_->setSelected(localIcon.isEmpty() ? qstr(context.icon) : localIcon);
    refreshShortcut();
    wallpapers_->showContext(context);
}

void GeneralSettingsTab::refreshShortcut() {
    // The slot is read from the stored context: the row shows the hot key the manager holds now.
    const auto stored = inputs_.manager->context(inputs_.context.id);
    // A context the manager no longer holds is treated like one without a hot key: no keys, so no
    // row.
    const auto keys = stored ? shortcutKeys(stored->hotkeySlot) : std::nullopt;
    const HotKeyAvailability hotKeys = inputs_.manager->host().hotKeys->availability().get();
    // Made again only when the keys or whether they work change: a rename or another edit leaves the row alone.
    if (shortcutRow_ ? (keys == shownKeys_ && hotKeys == shownAvailability_) : !keys) return;
    shownKeys_ = keys;
    shownAvailability_ = hotKeys;
    if (shortcutRow_) {
        // Deleted at once, which also takes it out of the column. With deleteLater the old row
        // would stay beside the new one until the event loop ran.
        delete shortcutRow_;
        shortcutRow_ = nullptr;
    }
    if (!keys) return;
    auto* caps = new QWidget;
    caps->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(caps);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    if (hotKeys.isAvailable()) {
        // The caps are the Mac's; the note beside them and their tooltip name the keys of a PC keyboard.
        row->addWidget(makePlainLabel(hotKeyCapsNote(), Font::system(11), Color::text3(), caps), 0, Qt::AlignVCenter);
        row->addSpacing(8);
    }
    for (const QString& key : *keys) row->addWidget(new DHKbd(key, 10.5, caps));
    if (hotKeys.isAvailable()) {
        caps->setToolTip(hotKeyCapsToolTip(QStringList(keys->begin(), keys->end())));
        shortcutRow_ = new DHRow(QStringLiteral("Keyboard shortcut"),
                                 QStringLiteral("Global hotkey to activate this context instantly."), true, caps, profile_);
    } else {
        // The slot's keys stay in sight, dimmed, with the reason they do nothing in this session and what to do
        // instead: the person who binds the command to these keys in the desktop keeps the same key per context.
        auto* dim = new QGraphicsOpacityEffect(caps);
        // The effect covers the whole caps widget with its children, so the keys need no faint
        // colours of their own. The widget owns the effect.
        dim->setOpacity(0.4);
        caps->setGraphicsEffect(dim);
        caps->setToolTip(QString::fromStdString(hotKeys.reason));
        shortcutRow_ = new DHRow(QStringLiteral("Keyboard shortcut"), QString::fromStdString(hotKeys.reason), true,
                                 caps, profile_);
        // The reason comes from the host and can be longer than the usual hint, so it may take
        // several lines.
        shortcutRow_->hintView()->setWordWrap(true);
        setLabelColor(shortcutRow_->hintView(), Color::amber());
    }
    // The cast is unchecked and relies on the constructor having given profile_ a QVBoxLayout.
    // Adding at the end puts the row below the icon and name.
    static_cast<QVBoxLayout*>(profile_->layout())->addWidget(shortcutRow_);
}

// Each entry makes a new page without passing a parent, so the caller has to adopt the widget or
// delete it. The automations page gets the manager, the context and an empty third argument
// instead of the whole inputs, so the name and icon bindings do not reach it.
TabBodyFactories standardTabBodies() {
    TabBodyFactories bodies;
    bodies[LegacyTabKind::general] = [](const TabBodyInputs& inputs) { return new GeneralSettingsTab(inputs); };
    bodies[LegacyTabKind::desktop] = [](const TabBodyInputs& inputs) { return new DesktopSettingsTab(inputs); };
    bodies[LegacyTabKind::apps] = [](const TabBodyInputs& inputs) { return new AppsSettingsTab(inputs); };
    bodies[LegacyTabKind::dock] = [](const TabBodyInputs& inputs) { return new DockSettingsTab(inputs); };
    bodies[LegacyTabKind::automations] = [](const TabBodyInputs& in) { return new AutomationsSettingsTab(in.manager, in.context, {}); };
    return bodies;
}

}  // namespace nookery
