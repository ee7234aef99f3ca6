/*
 * Draws the permission cards and the window around them, and keeps both in step with the checker's
 * flags. The "Grant…" and "Re-check" buttons and the show event leave the drawing alone: they run
 * a check or a request, and the flag it publishes returns through a subscription on the main
 * queue. That subscription redraws the row, and a second one in the window fits the height to the
 * new content. The hot-key card follows the host's availability in the same way.
 */
#include "onboarding/PermissionViews.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "onboarding/PermissionChecker.h"
#include "platform/Accessibility.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/HotKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace nookery {

namespace {

// The state dot: a filled circle of 6 × 6.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // QPainter starts with a black one-pixel pen, which would outline the dot and leave less
        // of it to the state colour.
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// The parts of a card in the permission rows' style: icon, a title line with the state dot and word, and the
// wrapping description, in a row whose trailing end is free for buttons.
struct PermissionCardParts {
    QHBoxLayout* row;
    DHIcon* icon;
    QLabel* title;
    Dot* dot;
    QLabel* status;
    QLabel* description;
};

// Installs a layout on the card and makes each widget its child, so the card owns them and the
// returned pointers live as long as it does. Call it once per card, on a widget without a layout:
// Qt refuses a second one.
PermissionCardParts buildPermissionCard(QWidget* card, const QString& iconName, const QString& title,
                                        const QString& description) {
    PermissionCardParts parts{};
    parts.row = new QHBoxLayout(card);
    parts.row->setContentsMargins(12, 12, 12, 12);
    parts.row->setSpacing(10);
    parts.icon = new DHIcon(iconName, 14, Color::text2(), FontWeight::medium, card);
    // A fixed width lines up the text of the cards whatever the icon's shape: the column starts at
    // 12 + 22 + 10 = 44.
    parts.icon->setFixedWidth(22);
    parts.row->addWidget(parts.icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(6);
    parts.title = new ElidingLabel(title, Font::system(12.5, FontWeight::semibold), Color::text0(), card);
    parts.dot = new Dot(card);
    parts.status = makePlainLabel(QString(), Font::mono(10), Color::amber(), card);
    titleLine->addWidget(parts.title);
    titleLine->addWidget(parts.dot, 0, Qt::AlignVCenter);
    titleLine->addWidget(parts.status);
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    parts.description = makePlainLabel(description, Font::system(11), Color::text2(), card);
    // Makes the card's height depend on its width, which PermissionsView::fitHeight has to allow
    // for.
    parts.description->setWordWrap(true);
    column->addWidget(parts.description);
    parts.row->addLayout(column, 1);
    return parts;
}

}  // namespace

// ---- PermissionRow ----------------------------------------------------------------------------------------------

QString PermissionRow::title(Kind kind) {
    switch (kind) {
        case Kind::desktop: return QStringLiteral("Desktop Files");
        case Kind::accessibility: return QStringLiteral("Accessibility");
        case Kind::location: return QStringLiteral("Location (Wi-Fi name)");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind is left out.
    return {};
}

QString PermissionRow::iconName(Kind kind) {
    switch (kind) {
        case Kind::desktop: return QStringLiteral("folder");
        case Kind::accessibility: return QStringLiteral("shield");
        case Kind::location: return QStringLiteral("wifi");
    }
    return {};
}

QString PermissionRow::description(Kind kind, const QString& displayName) {
    switch (kind) {
        case Kind::desktop:
            return QStringLiteral("Moves files between your Desktop and hidden storage when contexts switch. Files are "
                                  "never deleted.");
        case Kind::accessibility:
            return QStringLiteral("Lets ") + displayName +
                   QStringLiteral(" apply your saved Dock layout and restart the Dock on switch.");
        case Kind::location:
            return QStringLiteral("macOS only reveals the Wi-Fi network name to apps with Location access \u2014 "
                                  "needed for Wi-Fi automations.");
    }
    return {};
}

SettingsPane PermissionRow::settingsPane(Kind kind) {
    switch (kind) {
        case Kind::desktop: return SettingsPane::filesAndFolders;
        case Kind::accessibility: return SettingsPane::accessibility;
        case Kind::location: return SettingsPane::locationServices;
    }
    return SettingsPane::filesAndFolders;
}

PermissionRow::PermissionRow(Kind kind, PermissionChecker& checker, const QString& displayName, QWidget* parent)
    : QWidget(parent), kind_(kind), checker_(checker) {
    const PermissionCardParts parts = buildPermissionCard(this, iconName(kind), title(kind), description(kind, displayName));
    auto* row = parts.row;
    icon_ = parts.icon;
    title_ = parts.title;
    dot_ = parts.dot;
    status_ = parts.status;
    description_ = parts.description;

    // The row's 10-pt spacing keeps the buttons at least 8 pt from the text column, which takes the rest.
    grant_ = new DHButton(QStringLiteral("Grant\u2026"), DHButton::Variant::default_, DHButton::Size::sm, this);
    settings_ = new DHButton(QStringLiteral("Settings"), DHButton::Variant::ghost, DHButton::Size::sm, this);
    grant_->setAction([this] { grant(); });
    settings_->setAction([this] {
        if (checker_.host().systemSettings) checker_.host().systemSettings->open(settingsPane(kind_));
    });
    row->addWidget(grant_, 0, Qt::AlignVCenter);
    row->addWidget(settings_, 0, Qt::AlignVCenter);
    // Comes last because it uses the icon, the dot, the state word and both buttons. The flag may
    // still be unchecked here; the row then starts as "Needed".
    refresh();
}

bool PermissionRow::flag() const {
    switch (kind_) {
        case Kind::desktop: return checker_.desktopAccessGranted.get();
        case Kind::accessibility: return checker_.systemAutomationGranted.get();
        case Kind::location: return checker_.wifiAccessGranted.get();
    }
    return false;
}

// Desktop simply runs the check again. Accessibility asks for the trust and stores the answer at
// once. Location writes no flag here: a decision reaches the checker through its authorization
// handler. The row itself is left alone in each case and redraws when its flag is published.
void PermissionRow::grant() {
    switch (kind_) {
        case Kind::desktop: checker_.checkDesktopAccess(); break;
        case Kind::accessibility: PermissionRowsView::requestAccessibilityAccess(checker_); break;
        case Kind::location: checker_.requestLocationAccess(); break;
    }
}

void PermissionRow::refresh() {
    // Kept as drawn, so isGranted() can trail the checker's flag until the queued redraw has run.
    granted_ = flag();
    const QColor& state = granted_ ? Color::green() : Color::amber();
    icon_->setColor(granted_ ? Color::green() : Color::text2());
    // The cast holds because buildPermissionCard puts a Dot in every card; the header knows it as
    // a QWidget since the class is local to this file.
    static_cast<Dot*>(dot_)->setColor(state);
    status_->setText(granted_ ? QStringLiteral("Granted") : QStringLiteral("Needed"));
    setLabelColor(status_, state);
    // Hidden widgets take no room in the layout, so the description widens and may wrap into fewer
    // lines, which changes the row's height.
    grant_->setVisible(!granted_);
    settings_->setVisible(!granted_);
    update();
}

void PermissionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(p, QRectF(rect()), 10, Color::bg1(), Color::line(), 1);
}

// ---- PermissionRowsView -----------------------------------------------------------------------------------------

PermissionRowsView::PermissionRowsView(PermissionChecker& checker, const QString& displayName, QWidget* parent)
    : QWidget(parent), checker_(checker) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (auto kind : {PermissionRow::Kind::desktop, PermissionRow::Kind::accessibility, PermissionRow::Kind::location}) {
        auto* row = new PermissionRow(kind, checker, displayName, this);
        // The enumerators number the slots: desktop 0, accessibility 1, location 2. A new kind
        // needs a larger array as well as an entry in the loop.
        rows_[static_cast<int>(kind)] = row;
        column->addWidget(row);
    }
    // Each flag redraws its row on a later turn of the main queue, once the value is stored.
    auto& main = checker.host().executor->main();
    // The published value is ignored, as refresh() reads the flag again; of two changes queued in
    // a row, both draw the latest state. The rows must exist before the subscriptions, since
    // row(kind) is used without a null check.
    auto redraw = [this](PermissionRow::Kind kind) { return [this, kind](const bool&) { row(kind)->refresh(); }; };
    subscriptions_.push_back(checker.desktopAccessGranted.subscribeOn(main, redraw(PermissionRow::Kind::desktop)));
    subscriptions_.push_back(
        checker.systemAutomationGranted.subscribeOn(main, redraw(PermissionRow::Kind::accessibility)));
    subscriptions_.push_back(checker.wifiAccessGranted.subscribeOn(main, redraw(PermissionRow::Kind::location)));
}

void PermissionRowsView::recheckPermissions(PermissionChecker& checker) {
    checker.checkDesktopAccess();
    auto& accessibility = checker.host().accessibility;
    // A host without the accessibility service counts as untrusted. The flag is overwritten either
    // way, so a trust withdrawn in the settings turns the row back to "Needed".
    checker.systemAutomationGranted = accessibility && accessibility->isProcessTrusted(false);
    checker.checkWiFiAccess();
}

void PermissionRowsView::requestAccessibilityAccess(PermissionChecker& checker) {
    auto& accessibility = checker.host().accessibility;
    checker.systemAutomationGranted = accessibility && accessibility->isProcessTrusted(true);
}

void PermissionRowsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The checker starts with its flags false, so the first showing gives the rows a real state;
    // later ones pick up changes made in the settings meanwhile.
    recheckPermissions(checker_);
}

// ---- HotKeysStatusCard -----------------------------------------------------------------------------------------

HotKeysStatusCard::HotKeysStatusCard(QWidget* parent) : QWidget(parent) {
    const PermissionCardParts parts = buildPermissionCard(this, QStringLiteral("keyboard"), QStringLiteral("Global Hot Keys"), {});
    // Amber for good: the card is on screen only while hot keys do not work, so it needs no green
    // state.
    parts.dot->setColor(Color::amber());
    status_ = parts.status;
    description_ = parts.description;
    setVisible(false);
}

void HotKeysStatusCard::showAvailability(const HotKeyAvailability& availability) {
    // Only a pending answer reads "Waiting". Other states get "Not available", including the
    // working one, whose text stays unseen because the card is hidden below.
    status_->setText(availability.state == HotKeyAvailability::State::pending ? QStringLiteral("Waiting")
                                                                                : QStringLiteral("Not available"));
    description_->setText(QString::fromStdString(availability.reason));
    setVisible(!availability.isAvailable());
}

void HotKeysStatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(p, QRectF(rect()), 10, Color::bg1(), Color::line(), 1);
}

// ---- PermissionsView --------------------------------------------------------------------------------------------

QString PermissionsView::headerDescription(const QString& displayName) {
    return displayName +
           QStringLiteral(" needs three system permissions to switch your whole desktop. Nothing else is accessed.");
}

PermissionsView::PermissionsView(PermissionChecker& checker, const QString& displayName, QWidget* parent)
    : QWidget(parent), checker_(checker) {
    setWindowTitle(QStringLiteral("Permissions"));
    // Qt ends the program when the last window with this attribute closes; clearing it leaves this
    // window out of that count.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(makePlainLabel(QStringLiteral("Permissions"), Font::system(16, FontWeight::semibold),
                                     Color::text0(), this));
    headerText_ = makePlainLabel(headerDescription(displayName), Font::system(11.5), Color::text2(), this);
    headerText_->setWordWrap(true);
    header->addWidget(headerText_);
    column->addLayout(header);

    rows_ = new PermissionRowsView(checker, displayName, this);
    column->addWidget(rows_);
    hotKeys_ = new HotKeysStatusCard(this);
    // Set directly rather than left to the subscription below, so the first fitHeight already
    // counts the card.
    hotKeys_->showAvailability(checker.host().hotKeys->availability().get());
    column->addWidget(hotKeys_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    auto* note = makePlainLabel(QStringLiteral("Accessibility changes may need an app relaunch to apply."),
                                Font::system(10.5), Color::text3(), this);
    note->setWordWrap(true);
    footer->addWidget(note, 1, Qt::AlignVCenter);
    recheck_ = new DHButton(QStringLiteral("Re-check"), DHButton::Variant::subtle, DHButton::Size::sm, this);
    recheck_->setIconName(QStringLiteral("swap"));
    recheck_->setAction([this] { PermissionRowsView::recheckPermissions(checker_); });
    relaunch_ = new DHButton(QStringLiteral("Relaunch App"), DHButton::Variant::ghost, DHButton::Size::sm, this);
    relaunch_->setAction([this] { checker_.relaunchApp(); });
    footer->addWidget(recheck_, 0, Qt::AlignVCenter);
    footer->addWidget(relaunch_, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    // A row that gains or loses its buttons may change height: the window follows its content.
    auto& main = checker.host().executor->main();
    auto refit = [this](const bool&) { fitHeight(); };
    subscriptions_.push_back(checker.desktopAccessGranted.subscribeOn(main, refit));
    subscriptions_.push_back(checker.systemAutomationGranted.subscribeOn(main, refit));
    subscriptions_.push_back(checker.wifiAccessGranted.subscribeOn(main, refit));
    subscriptions_.push_back(checker.host().hotKeys->availability().subscribeOn(
        main, [this](const HotKeyAvailability& availability) {
            hotKeys_->showAvailability(availability);
            fitHeight();
        }));
    fitHeight();
}

void PermissionsView::fitHeight() {
    if (auto* l = layout()) {
        // Applies pending layout changes, such as buttons just hidden, before the size is
        // measured.
        l->activate();
        // Wrapped labels make the height depend on the width, and a size hint would assume a width
        // of its own. At 480 the rows get 480 − 36 = 444, and a granted row's text gets 444 − 24 −
        // 22 − 10 = 388; it is narrower while the buttons are shown.
        const int height = l->hasHeightForWidth() ? l->heightForWidth(kWidth) : l->sizeHint().height();
        setFixedHeight(height);
    }
}

void PermissionsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Color::bg0());
}

}  // namespace nookery
