#pragma once

#include "foundation/Published.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nookery {

class ContextManager;
class DHButton;

// The Switching Log window: the manager's switching log, newest first, each line coloured by its words, with
// "Copy Diagnostics" and "Clear".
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

    void copyDiagnostics();
    void clearLog();

    bool copiedDiagnostics() const { return copied_; }
    QString countText() const;
    DHButton* copyButton() const { return copyButton_; }
    QWidget* emptyState() const { return empty_; }
    // The message labels of the rows, top to bottom.
    std::vector<QLabel*> messageLabels() const;
    void reload();

private:
    void setCopied(bool copied);

    std::shared_ptr<ContextManager> manager_;
    std::function<void()> clearLog_;
    std::function<void(const QString&)> copyText_;
    std::function<std::string()> diagnostics_;
    bool copied_ = false;
    QLabel* count_;
    DHButton* copyButton_;
    QScrollArea* list_;
    QWidget* rowsBox_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* empty_;
    Subscription subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nookery
