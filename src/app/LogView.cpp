/*
 * Shows the manager's log in a window, newest line first. A change to the log reaches the
 * subscription on the main executor; if the window is visible, reload hands the whole log to the
 * model, which turns it into row changes, and the delegate measures and paints those rows from the
 * model's roles. If it is hidden, the change only sets stale_, and the next showEvent reloads.
 * Measuring and painting share the same fonts, wrapping and width calculation; changing one
 * without the other would make text overflow its row or leave gaps.
 */
#include "app/LogView.h"

#include "app/AppInfo.h"
#include "app/Diagnostics.h"
#include "app/AppChrome.h"
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/WrappedText.h"
#include "engine/ContextManager.h"
#include "model/UnicodeText.h"
#include "platform/Host.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QFontMetricsF>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nookery {

// ---- The rows ---------------------------------------------------------------------------------------------------

namespace {

// Pixel sizes shared by messageWidth, sizeHint and paint, so a change here moves the measured and
// the painted layout together.
constexpr int kLogRowSide = 16;
constexpr int kLogRowVertical = 6;
constexpr int kLogLeastTimeWidth = 130;
constexpr int kLogRowSpacing = 10;

QFont logTimeFont() { return Font::mono(10.5); }
QFont logMessageFont() { return Font::system(11.5); }

// The message laid out at `width`: words wrap, a word longer than the line breaks where it must, and a line feed
// in the message starts a new line (a text layout takes only the line separator for that).
void layOutLogMessage(QTextLayout& layout, const QString& message, int width) {
    // Works on a copy, since the replacement must not alter the caller's message. One line feed
    // becomes one separator, so the text keeps its length.
    QString text = message;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setCacheEnabled(true);
    layOutWrappedText(layout, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
}

}  // namespace

// Works on ids, with both lists oldest first. With a, b, c shown and b, c, d handed in, c is found
// at index 1, so kept is 2 and added is 1: row 2 (a) is removed at the bottom and d is inserted as
// row 0. If c is not in the new log, the search ends without a match and the rows are reset.
void LogListModel::setEntries(const std::vector<ContextManager::LogEntry>& next) {
    const std::size_t had = entries_.size();
    if (had > 0 && !next.empty()) {
        // Where the newest line shown so far sits in the new log: what follows it is new, what it leaves out at the
        // oldest end was dropped.
        const UUID& newestShown = entries_.back().id;
        // Searches from the newest end, where the match usually lies close by. The decrement
        // inside the condition lets the unsigned index stop after 0 without wrapping.
        for (std::size_t i = next.size(); i-- > 0;) {
            if (next[i].id != newestShown) continue;
            const std::size_t kept = i + 1;
            const std::size_t added = next.size() - kept;
            // The size test comes first because had - kept would wrap below zero otherwise. The
            // second test checks that the oldest kept line is the one expected at that place;
            // lines between the two ends are not compared, so they are taken as unchanged. Failing
            // either test leads to the reset below.
            if (kept > had || next.front().id != entries_[had - kept].id) break;
            if (had > kept) {
                // Rows count from the newest line, so the oldest lines, at the front of entries_,
                // are the last rows. The removal is announced and finished before the insertion,
                // because each pair of calls must describe the rows as they are at that moment.
                beginRemoveRows({}, int(kept), int(had) - 1);
                entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(had - kept));
                endRemoveRows();
            }
            if (added > 0) {
                // The new lines go to the back of entries_ yet appear as rows 0 to added - 1. When
                // nothing was added or dropped, neither block runs and the view is told nothing.
                beginInsertRows({}, 0, int(added) - 1);
                entries_.insert(entries_.end(), next.end() - std::ptrdiff_t(added), next.end());
                endInsertRows();
            }
            return;
        }
    }
    // An empty log that stays empty needs no reset. One that was just cleared goes on to the
    // reset, as does the first filling.
    if (had == 0 && next.empty()) return;
    beginResetModel();
    entries_ = next;
    endResetModel();
}

// A valid parent is a row, and rows have no children in a flat list.
int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

// Turns a row into an index from the other end: with three entries, row 0 is entries_[2] and row 2
// is entries_[0]. It does no bounds check; the caller must pass a row below rowCount().
const ContextManager::LogEntry& LogListModel::entryAt(int row) const {
    return entries_[entries_.size() - 1 - std::size_t(row)];
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& entry = entryAt(index.row());
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(entry.message);
        case TimeRole: return LogView::timestampText(entry.timestamp.timeIntervalSince1970());
        case ColorRole: return LogView::lineColor(entry.message);
        default: return {};
    }
}

LogRowDelegate::LogRowDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

// The result is kept in statics shared by all delegates and reused while the key of locale name
// and formats stays the same. The formats are part of the key because they can differ under one
// locale name. The samples go through LogView::timestampText, so they are written just as the rows
// will be.
int LogRowDelegate::timeColumnWidth() {
    // Measured once per locale: the widest text the locale writes for a time, over every month (names differ in
    // length), a two-digit day, and an hour of each half of the day (for the AM/PM marks).
    static QString measuredLocale;
    static int width = kLogLeastTimeWidth;
    const QLocale locale;
    const QString name = locale.bcp47Name() + QLatin1Char('|') + locale.dateFormat(QLocale::ShortFormat) +
                         QLatin1Char('|') + locale.timeFormat(QLocale::ShortFormat);
    if (name == measuredLocale) return width;
    const QFontMetricsF metrics(logTimeFont());
    qreal widest = kLogLeastTimeWidth;
    for (int month = 1; month <= 12; ++month)
        for (int hour : {0, 10, 12, 23}) {
            const QDateTime when(QDate(2026, month, 28), QTime(hour, 58, 58));
            widest = std::max(widest, metrics.horizontalAdvance(LogView::timestampText(when)));
        }
    measuredLocale = name;
    width = int(std::ceil(widest));
    return width;
}

// What is left beside the margins, the time column and the gap. A list 560 wide with the least
// time column gives 560 - 32 - 130 - 10 = 388. The floor of 1 keeps the wrap width positive while
// the list is still very narrow.
int LogRowDelegate::messageWidth(int listWidth) {
    return std::max(1, listWidth - 2 * kLogRowSide - timeColumnWidth() - kLogRowSpacing);
}

// Returns a cached height when it can, otherwise measures and stores it. Equal messages share one
// entry, because the key is the text itself and not the row.
int LogRowDelegate::messageHeight(const QString& message, int width) const {
    // Heights hold for one width only, so a new width discards them all. The size limit keeps the
    // cache from growing with the log: it is emptied once it holds more than 4096 texts and fills
    // again as rows are measured.
    if (width != measuredWidth_ || heights_.size() > 4096) {
        heights_.clear();
        measuredWidth_ = width;
    }
    const std::u16string key(reinterpret_cast<const char16_t*>(message.utf16()), std::size_t(message.size()));
    if (auto found = heights_.find(key); found != heights_.end()) return found->second;
    const QFontMetricsF metrics(logMessageFont());
    int height;
    // A message that fits on one line takes the font's line height, sparing a full text layout; an
    // empty one also ends here. The line feed has to be ruled out first, since the advance is
    // measured as if the text were a single line.
    if (!message.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(message) <= width) {
        height = int(std::ceil(metrics.height()));
    } else {
        QTextLayout layout(QString(), logMessageFont());
        layOutLogMessage(layout, message, width);
        height = int(std::ceil(layout.boundingRect().height()));
    }
    heights_.emplace(key, height);
    return height;
}

// Takes the width from the viewport, which leaves out the scroll bar. With a message 28 high and a
// time 13 high, the row is 6 + 28 + 6 + 1 = 41.
QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int listWidth = view_->viewport()->width();
    const int message = messageHeight(index.data(Qt::DisplayRole).toString(), messageWidth(listWidth));
    const int time = int(std::ceil(QFontMetricsF(logTimeFont()).height()));
    // The row's padding, its taller column, and the one-point divider below it.
    return {listWidth, kLogRowVertical + std::max(message, time) + kLogRowVertical + 1};
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect row = option.rect;
    // The fill stops one pixel short of the bottom, leaving that line to the divider.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row.adjusted(0, 0, 0, -1), Color::withOpacity(Color::accent(), 0.18));

    const QFont timeFont = logTimeFont();
    const QFont messageFont = logMessageFont();
    const QFontMetricsF timeMetrics(timeFont), messageMetrics(messageFont);
    // Both columns sit on the first text baseline.
    const qreal baseline = row.top() + kLogRowVertical + std::max(timeMetrics.ascent(), messageMetrics.ascent());

    painter->setFont(timeFont);
    painter->setPen(Color::text2());
    const QString time = index.data(LogListModel::TimeRole).toString();
    painter->drawText(QPointF(row.left() + kLogRowSide, baseline), time);

    const int width = messageWidth(row.width());
    QTextLayout layout(QString(), messageFont);
    layOutLogMessage(layout, index.data(Qt::DisplayRole).toString(), width);
    painter->setPen(index.data(LogListModel::ColorRole).value<QColor>());
    // The layout is placed by its top edge while drawText takes a baseline, hence the ascent is
    // subtracted. With the row at 100 and ascents of 10 and 11, the baseline is 117 and the
    // message starts at 106.
    layout.draw(painter, QPointF(row.left() + kLogRowSide + timeColumnWidth() + kLogRowSpacing,
                                 baseline - messageMetrics.ascent()));

    // QRect::bottom() is the last pixel row inside the rectangle, so the divider falls in the
    // extra pixel that sizeHint added.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1),
                      Color::withOpacity(Color::line(), Color::line().alphaF() * 0.5));
    painter->restore();
}

// ---- The window -------------------------------------------------------------------------------------------------

LogView::LogView(std::shared_ptr<ContextManager> manager, std::function<void()> clearLog,
                 std::function<void(const QString&)> copyText, std::function<std::string()> diagnostics, QWidget* parent)
    : QWidget(parent, Qt::Window), manager_(std::move(manager)), clearLog_(std::move(clearLog)),
      copyText_(std::move(copyText)), diagnostics_(std::move(diagnostics)) {
    // Both fallbacks are filled in here, so copyDiagnostics can call the two functions without
    // testing them. clearLog_ gets none and is tested before its call.
    if (!copyText_) copyText_ = [](const QString& text) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(text);
    };
    if (!diagnostics_) diagnostics_ = [] { return diagnosticsText(); };
    setWindowTitle(QString::fromLatin1(kSwitchingLogTitle));
    setMinimumSize(560, 360);
    fillGround(this, Color::bg0());

    auto* column = flatColumn(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 12, 16, 12);
    toolbar->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(makePlainLabel(QStringLiteral("Switching Log"), Font::system(14, FontWeight::semibold), Color::text0()));
    count_ = makePlainLabel({}, Font::system(10.5), Color::text2());
    texts->addWidget(count_);
    toolbar->addLayout(texts);
    toolbar->addStretch(1);
    copyButton_ = new DHButton(QStringLiteral("Copy Diagnostics"), DHButton::Variant::subtle, DHButton::Size::sm);
    copyButton_->setIconName(QStringLiteral("list"));
    // The text is escaped before the markup is put around it, so a character such as & in the
    // app's name shows as itself. The pre style keeps the tooltip on one line, where rich text
    // would wrap.
    copyButton_->setToolTip((QStringLiteral("Copies the last hour of ") + QString::fromStdString(appDisplayName()) +
                             QStringLiteral("'s own log — paste into a support email. Nothing is transmitted."))
                                .toHtmlEscaped()
                                .prepend(QStringLiteral("<p style='white-space:pre'>"))
                                .append(QStringLiteral("</p>")));
    copyButton_->setAction([this] { copyDiagnostics(); });
    toolbar->addWidget(copyButton_);
    auto* clear = new DHButton(QStringLiteral("Clear"), DHButton::Variant::ghost, DHButton::Size::sm);
    // `this->` matters: inside the constructor, plain clearLog names the parameter, not the
    // method.
    clear->setAction([this] { this->clearLog(); });
    toolbar->addWidget(clear);
    column->addLayout(toolbar);
    column->addWidget(hairline(Color::line()));

    list_ = new QListView;
    list_->setFrameShape(QFrame::NoFrame);
    // An always present bar keeps the viewport's width the same whether or not the rows overflow,
    // so the wrap width and the cached heights do not change as lines arrive.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height, and a long message may be taller than the view; scrolling by pixels
    // lets each part of it be reached.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lays the rows out again on a resize, which asks sizeHint for heights at the new width.
    list_->setResizeMode(QListView::Adjust);
    // Rows are measured a screenful at a time: the first ones show at once, the rest follow on later turns.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(40);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    model_ = new LogListModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new LogRowDelegate(list_));
    column->addWidget(list_, 1);

    empty_ = new QWidget;
    auto* emptyOuter = new QVBoxLayout(empty_);
    emptyOuter->addStretch(1);
    auto* emptyStack = new QVBoxLayout;
    emptyStack->setSpacing(8);
    emptyStack->addWidget(new DHIcon(QStringLiteral("list"), 24, Color::text2(), FontWeight::medium), 0, Qt::AlignHCenter);
    emptyStack->addWidget(makePlainLabel(QStringLiteral("Nothing logged yet"), Font::system(12.5, FontWeight::medium),
                                         Color::text0()), 0, Qt::AlignHCenter);
    emptyStack->addWidget(makePlainLabel(QStringLiteral("Context switches, file moves, and any problems will appear here."),
                                         Font::system(11), Color::text2()), 0, Qt::AlignHCenter);
    emptyOuter->addLayout(emptyStack);
    emptyOuter->addStretch(1);
    column->addWidget(empty_, 1);

    // Delivered on the main executor because reload touches widgets. The weak pointer stops
    // locking once the view's members are gone, so a delivery that comes later returns before it
    // uses `this`.
    subscription_ = manager_->logEntries.subscribeOn(manager_->host().executor->main(),
                                                     [this, alive = std::weak_ptr<bool>(alive_)](const auto&) {
                                                         if (!alive.lock()) return;
                                                         // A closed window catches up when it is shown again.
                                                         if (isVisible()) reload();
                                                         else stale_ = true;
                                                     });
    // Fills the rows and the count before the window is first shown. Scrolling is left to
    // showEvent, as the view is not visible yet.
    reload();
}

LogView::~LogView() { *alive_ = false; }

// Finds the words anywhere in the message, in any letter case, so "Errors" counts as "error". Red
// is tried first: "Move failed, queued" is red, not amber.
QColor LogView::lineColor(const std::string& message) {
    const std::string lower = lowercased(message);
    for (const char* word : {"error", "couldn't", "failed"})
        if (lower.find(word) != std::string::npos) return Color::red();
    for (const char* word : {"skipped", "queued", "deferring"})
        if (lower.find(word) != std::string::npos) return Color::amber();
    return Color::text1();
}

QString LogView::timestampText(double secondsSince1970) {
    return timestampText(QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000.0)).toLocalTime());
}

// Adds seconds to a short format that lacks them: "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes
// "h:mm:ss AP". A format that already has them is left alone, or they would appear twice.
QString LogView::timestampText(const QDateTime& when) {
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1String("ss"))) timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(when.time(), timeFormat);
}

QString LogView::countText() const { return count_->text(); }

void LogView::showEvent(QShowEvent* event) {
    // Catches up before the scrolling below, so that showNewest lays out the current rows.
    if (stale_) reload();
    QWidget::showEvent(event);
    // The window opens with the newest line in sight, wherever it was scrolled to when it was closed.
    showNewest();
}

void LogView::reload() {
    stale_ = false;
    const auto& entries = manager_->logEntries.get();
    count_->setText(QString::number(entries.size()) + QStringLiteral(" entries · newest first · this session"));
    // The list and the empty notice share the same place in the column, so exactly one of them is
    // shown.
    list_->setVisible(!entries.empty());
    empty_->setVisible(entries.empty());
    // New lines arrive at the top: while the newest line is in sight it stays so; a person who has scrolled away
    // keeps their place.
    const QScrollBar* bar = list_->verticalScrollBar();
    // Must be read before setEntries, which changes the rows and with them the scroll range. A
    // list too short to scroll also counts as in sight.
    const bool newestInSight = bar->value() == bar->minimum();
    model_->setEntries(entries);
    if (newestInSight && isVisible()) showNewest();
}

void LogView::showNewest() {
    // The rows' places are settled first: rows added while the window was hidden have not been laid out yet, and
    // the scroll position is only right once they have.
    list_->doItemsLayout();
    list_->scrollToTop();
}

void LogView::copyDiagnostics() {
    copyText_(QString::fromStdString(diagnostics_()));
    setCopied(true);
    // Each press schedules its own reset; the view may be gone by then.
    manager_->host().executor->main().scheduleOnce(2.0, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) setCopied(false);
    });
}

// The one place that changes copied_, so the flag, the title and the icon stay in agreement.
void LogView::setCopied(bool copied) {
    copied_ = copied;
    copyButton_->setTitle(copied ? QStringLiteral("Copied!") : QStringLiteral("Copy Diagnostics"));
    copyButton_->setIconName(copied ? QStringLiteral("checkCircle") : QStringLiteral("list"));
}

// Touches no rows itself: the view empties when the manager publishes its emptied log, by the same
// path as other changes. Without a callback the press does nothing.
void LogView::clearLog() {
    if (clearLog_) clearLog_();
}

}  // namespace nookery
