#pragma once

#include "engine/ContextManager.h"
#include "foundation/Published.h"

#include <QAbstractListModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QDateTime;
class QLabel;
class QListView;

namespace nookery {

class DHButton;

// The switching log as list rows, newest first. Handed the whole log after each change, it tells the view only
// what changed where it can: lines added at the newest end become rows inserted at the top, lines dropped at the
// oldest end rows removed at the bottom; anything else resets the rows.
class LogListModel : public QAbstractListModel {
public:
    enum Role { TimeRole = Qt::UserRole + 1, ColorRole };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(const std::vector<ContextManager::LogEntry>& entries);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the message as stored; TimeRole: the time text; ColorRole: the line's colour.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const ContextManager::LogEntry& entryAt(int row) const;

    std::vector<ContextManager::LogEntry> entries_;  // oldest first, as the manager keeps them
};

// Draws one log row: the time in a column as wide as the longest time the locale writes (130 points at least),
// the message wrapped over as many lines as it needs, both on the first text baseline, and a divider below. Only
// rows in view are painted; a row's height is measured once per message and list width.
class LogRowDelegate : public QStyledItemDelegate {
public:
    explicit LogRowDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width the message wraps to in a list of `listWidth`.
    static int messageWidth(int listWidth);
    // The width of the time column in the current locale: no time it writes is cut.
    static int timeColumnWidth();

private:
    int messageHeight(const QString& message, int width) const;

    QListView* view_;
    mutable int measuredWidth_ = -1;
    mutable std::unordered_map<std::u16string, int> heights_;
};

// The Switching Log window: the manager's switching log, newest first, each line coloured by its words, with
// "Copy Diagnostics" and "Clear". A row can be selected and its message copied with the copy key. While the window is hidden it does no work for log changes; it catches up when
// it is shown again.
class LogView : public QWidget {
public:
    // `clearLog` empties the manager's log; `copyText` puts a text on the clipboard.
    LogView(std::shared_ptr<ContextManager> manager, std::function<void()> clearLog,
            std::function<void(const QString&)> copyText = {}, std::function<std::string()> diagnostics = {},
            QWidget* parent = nullptr);
    ~LogView() override;

    // Red for "error", "couldn't", "failed"; amber for "skipped", "queued", "deferring"; else text1.
    static QColor lineColor(const std::string& message);
    // "<date, short> <time, with seconds>" in the user's locale and time zone.
    static QString timestampText(double secondsSince1970);
    static QString timestampText(const QDateTime& when);

    void copyDiagnostics();
    void clearLog();

    bool copiedDiagnostics() const { return copied_; }
    QString countText() const;
    DHButton* copyButton() const { return copyButton_; }
    QWidget* emptyState() const { return empty_; }
    QListView* list() const { return list_; }
    LogListModel* rows() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reload();
    void showNewest();
    void setCopied(bool copied);

    std::shared_ptr<ContextManager> manager_;
    std::function<void()> clearLog_;
    std::function<void(const QString&)> copyText_;
    std::function<std::string()> diagnostics_;
    bool copied_ = false;
    bool stale_ = false;
    QLabel* count_;
    DHButton* copyButton_;
    QListView* list_;
    LogListModel* model_;
    QWidget* empty_;
    Subscription subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nookery
