#include "app/BackupRestoreSheet.h"

#include "app/AppChrome.h"
#include "app/WindowRegistry.h"
#include "design/Color.h"
#include "design/DHBadge.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHToggle.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "engine/ContextManager.h"
#include "model/PersistenceManager.h"
#include "platform/Host.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace nookery {

namespace {

// A card: ground bg1, a 1-point line edge, rounded.
class Card : public QWidget {
public:
    explicit Card(qreal radius) : radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedCard(painter, QRectF(rect()), radius_, Color::bg1(), Color::line(), 1);
    }

private:
    qreal radius_;
};

}  // namespace

BackupRestoreSheet::BackupRestoreSheet(std::shared_ptr<ContextManager> manager, Listing list,
                                       std::function<bool(const std::filesystem::path&)> restore, QWidget* parent)
    : QWidget(parent, parent ? Qt::Sheet : Qt::Window), manager_(std::move(manager)), listing_(std::move(list)),
      restore_(std::move(restore)) {
    if (!listing_)
        listing_ = [m = manager_](std::function<void(std::vector<BackupInfo>)> completion) {
            m->persistenceManager().listCloudBackups(std::move(completion));
        };
    if (!restore_) restore_ = [m = manager_](const std::filesystem::path& url) { return m->restoreBackup(url); };
    setWindowTitle(QStringLiteral("Restore from iCloud Backup"));
    setFixedSize(440, 380);
    fillGround(this, Color::bg0());

    auto* column = flatColumn(this);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 14);
    header->addWidget(makePlainLabel(QStringLiteral("Restore from iCloud Backup"), Font::system(14, FontWeight::semibold),
                                     Color::text0()));
    header->addStretch(1);
    auto* done = new DHButton(QStringLiteral("Done"), DHButton::Variant::ghost, DHButton::Size::sm);
    done->setAction([this] { close(); });
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(hairline(Color::line()));

    auto* content = new QWidget;
    stack_ = new QStackedLayout(content);
    loading_ = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading_);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 4);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(loading_);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    stack_->addWidget(scroll_);
    empty_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new DHIcon(QStringLiteral("cloud"), 22, Color::text2(), FontWeight::medium), 0, Qt::AlignHCenter);
    emptyLayout->addWidget(makePlainLabel(QStringLiteral("No backups in iCloud yet"), Font::system(12.5, FontWeight::medium),
                                          Color::text1()), 0, Qt::AlignHCenter);
    auto* hint = makePlainLabel(QStringLiteral("A backup is written automatically whenever your contexts change."),
                                Font::system(11), Color::text2());
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch(1);
    stack_->addWidget(empty_);
    column->addWidget(content, 1);
    column->addWidget(hairline(Color::line()));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 12);
    footer->setSpacing(8);
    footer->addWidget(new DHIcon(QStringLiteral("alert"), 11, Color::text2(), FontWeight::medium), 0, Qt::AlignTop);
    auto* note = makePlainLabel(
        QStringLiteral("Restoring adds the backup's contexts to this Mac; contexts already on this Mac are kept. Wallpapers "
                       "and Dock layouts are per-Mac — recapture them after restoring from another Mac."),
        Font::system(10.5), Color::text2());
    note->setWordWrap(true);
    footer->addWidget(note, 1, Qt::AlignTop);
    auto* refresh = new DHButton(QStringLiteral("Refresh"), DHButton::Variant::ghost, DHButton::Size::sm);
    refresh->setAction([this] { loadBackups(); });
    footer->addWidget(refresh, 0, Qt::AlignTop);
    column->addLayout(footer);
    loadBackups();
}

BackupRestoreSheet::~BackupRestoreSheet() { *alive_ = false; }

QString BackupRestoreSheet::deviceLabel(const BackupInfo& backup) {
    if (backup.deviceName) return QString::fromStdString(*backup.deviceName);
    return backup.isLegacy ? QStringLiteral("Older backup") : QStringLiteral("Unknown Mac");
}

QString BackupRestoreSheet::detailText(const BackupInfo& backup) {
    QStringList parts;
    if (backup.savedAt) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(backup.savedAt->timeIntervalSince1970() * 1000.0)).toLocalTime();
        const QLocale locale;
        parts << locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                     locale.toString(when.time(), QLocale::ShortFormat);
    }
    if (backup.contextCount)
        parts << QString::number(*backup.contextCount) + (*backup.contextCount == 1 ? QStringLiteral(" context")
                                                                                     : QStringLiteral(" contexts"));
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

QString BackupRestoreSheet::confirmationMessage(const BackupInfo& backup) {
    return QStringLiteral("Contexts from ") +
           (backup.deviceName ? QString::fromStdString(*backup.deviceName) : QStringLiteral("this backup")) +
           QStringLiteral(" will be added to this Mac. A context that exists on both keeps the backup's version.");
}

void BackupRestoreSheet::loadBackups() {
    isLoading_ = true;
    rebuild();
    const std::uint64_t generation = ++listingGeneration_;
    listing_([this, generation, alive = std::weak_ptr<bool>(alive_)](std::vector<BackupInfo> backups) {
        // A closed sheet is left alone, and only the latest listing's answer counts.
        if (!alive.lock() || generation != listingGeneration_) return;
        backups_ = std::move(backups);
        isLoading_ = false;
        rebuild();
    });
}

void BackupRestoreSheet::rebuild() {
    rowStates_.clear();
    if (isLoading_) {
        stack_->setCurrentWidget(loading_);
        return;
    }
    if (backups_.empty()) {
        stack_->setCurrentWidget(empty_);
        return;
    }
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);
    for (const auto& backup : backups_) {
        auto* card = new Card(10);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        row->addWidget(new DHIcon(backup.isThisDevice ? QStringLiteral("monitor") : QStringLiteral("cloud"), 13,
                                  Color::accent(), FontWeight::medium));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        // A machine's name can be of any length: it is shortened so the badge and the row's control stay in sight.
        nameLine->addWidget(
            new ElidingLabel(deviceLabel(backup), Font::system(12.5, FontWeight::medium), Color::text0()));
        if (backup.isThisDevice) nameLine->addWidget(new DHBadge(QStringLiteral("This Mac"), DHBadge::Tone::green));
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        texts->addWidget(makePlainLabel(detailText(backup), Font::system(10.5), Color::text2()));
        row->addLayout(texts, 1);
        if (restored_.count(backup.url)) {
            auto* done = new QHBoxLayout;
            done->setSpacing(4);
            done->addWidget(new DHIcon(QStringLiteral("check"), 11, Color::green(), FontWeight::medium));
            done->addWidget(makePlainLabel(QStringLiteral("Restored"), Font::system(11), Color::green()));
            row->addLayout(done);
            rowStates_ << QStringLiteral("Restored");
        } else if (backup.isDownloaded) {
            auto* button = new DHButton(QStringLiteral("Restore"), DHButton::Variant::subtle, DHButton::Size::sm);
            button->setAction([this, backup] { requestRestore(backup); });
            row->addWidget(button);
            rowStates_ << QStringLiteral("Restore");
        } else {
            row->addWidget(makePlainLabel(QStringLiteral("Downloading…"), Font::system(11), Color::text2()));
            rowStates_ << QStringLiteral("Downloading…");
        }
        rows->addWidget(card);
    }
    rows->addStretch(1);
    scroll_->setWidget(box);
    stack_->setCurrentWidget(scroll_);
}

QStringList BackupRestoreSheet::rowStates() const { return rowStates_; }

void BackupRestoreSheet::requestRestore(const BackupInfo& backup) {
    pending_ = backup;
    if (alert_) alert_->close();
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    setPlainAlertTexts(*alert, QStringLiteral("Restore this backup?"), confirmationMessage(backup));
    auto* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto* ok = alert->addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    QObject::connect(alert, &QMessageBox::buttonClicked, this, [this, ok, cancel](QAbstractButton* clicked) {
        if (clicked == ok) confirmRestore();
        else if (clicked == cancel) cancelRestore();
    });
    // Dismissing the alert any other way also drops the pending backup.
    QObject::connect(alert, &QObject::destroyed, this, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) pending_.reset();
    });
    alert_ = alert;
    alert->open();
}

void BackupRestoreSheet::confirmRestore() {
    if (pending_ && restore_(pending_->url)) restored_.insert(pending_->url);
    pending_.reset();
    if (alert_) alert_->close();
    rebuild();
}

void BackupRestoreSheet::cancelRestore() {
    pending_.reset();
    if (alert_) alert_->close();
}

ICloudBackupRow::ICloudBackupRow(std::shared_ptr<ContextManager> manager, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(new DHIcon(QStringLiteral("cloud"), 13, Color::accent(), FontWeight::medium));
    auto* texts = texts_ = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(makePlainLabel(QStringLiteral("iCloud Backup"), Font::system(12.5, FontWeight::medium), Color::text0()));
    // In a narrow place (the popover) the longest status wraps rather than losing its end.
    status_ = new WrappingLabel(QString::fromStdString(manager_->iCloudBackupStatusText()), Font::system(10.5),
                                Color::text2());
    texts->addWidget(status_);
    // The texts take the room the button and the switch leave, so the line wraps only where it must.
    row->addLayout(texts, 1);
    auto* restore = new DHButton(QStringLiteral("Restore…"), DHButton::Variant::ghost, DHButton::Size::sm);
    restore->setAction([this] { openRestoreSheet(); });
    row->addWidget(restore);
    auto m = manager_;
    toggle_ = new DHToggle(Binding<bool>{[m] { return m->iCloudBackupEnabled.get(); },
                                         [this, m](const bool& on) {
                                             m->iCloudBackupEnabled = on;
                                             refresh();
                                         }});
    toggle_->setAccessibleName(QStringLiteral("iCloud backup enabled"));
    row->addWidget(toggle_);
    // The status line follows the account and whether backups go on as it changes, also while the card is shown.
    statusSubscription_ = manager_->iCloudBackupStatus.subscribeOn(
        manager_->host().executor->main(), [this, alive = std::weak_ptr<bool>(alive_)](const std::string&) {
            if (alive.lock()) refresh();
        });
}

QString ICloudBackupRow::statusText() const { return status_->text(); }

ICloudBackupRow::~ICloudBackupRow() {
    *alive_ = false;
    if (sheet_) delete sheet_.data();
}

void ICloudBackupRow::refresh() {
    status_->setText(QString::fromStdString(manager_->iCloudBackupStatusText()));
    toggle_->refresh();
    fitHeight();
}

void ICloudBackupRow::fitHeight() {
    // The popover sizes its column from its parts' plain size hints (adjustSize), which know nothing of wrapped
    // lines: a card whose height followed its width only through the layouts got its one-line height whenever the
    // popover was sized again without its window changing size (after it came back from its small window, say),
    // and the status lost its second line. Its height is fixed at what its width needs instead. Until the card has
    // its width from a layout there is nothing to measure.
    if (!testAttribute(Qt::WA_Resized) || width() <= 0) return;
    // What the layouts kept from the last text is let go first.
    texts_->invalidate();
    layout()->invalidate();
    const int needed = layout()->totalHeightForWidth(width());
    if (minimumHeight() != needed || maximumHeight() != needed) setFixedHeight(needed);
}

void ICloudBackupRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

void ICloudBackupRow::openRestoreSheet() {
    // A window of its own, not a child of the row's window: the popover the row sits in closes as soon as another
    // window takes the focus, and the sheet has to stay usable after that. Asked again while it is there, the same
    // sheet comes forward; "Done" closes it for good, so the next one starts with a fresh listing.
    if (!sheet_) {
        auto* sheet = new BackupRestoreSheet(manager_);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        if (QScreen* screen = this->screen())
            sheet->move(screen->availableGeometry().center() - sheet->rect().center());
        sheet_ = sheet;
    }
    WindowRegistry::bringForward(sheet_);
}

void ICloudBackupRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), 12, Color::bg1(), Color::line(), 1);
}

}  // namespace nookery
