#pragma once

#include "foundation/Published.h"
#include "model/BackupInfo.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QMessageBox;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace nookery {

class ContextManager;
class DHToggle;

// Lists the backup files of the cloud folder and restores a chosen one after a confirmation. Only the latest
// listing's answer is applied: an older listing that completes later is dropped.
class BackupRestoreSheet : public QWidget {
public:
    using Listing = std::function<void(std::function<void(std::vector<BackupInfo>)>)>;

    // `list` defaults to the manager's persistence manager; `restore` to the manager's restoreBackup.
    explicit BackupRestoreSheet(std::shared_ptr<ContextManager> manager, Listing list = {},
                                std::function<bool(const std::filesystem::path&)> restore = {},
                                QWidget* parent = nullptr);
    ~BackupRestoreSheet() override;

    static QString deviceLabel(const BackupInfo& backup);
    static QString detailText(const BackupInfo& backup);
    static QString confirmationMessage(const BackupInfo& backup);

    void loadBackups();
    // Shows the confirmation for this backup.
    void requestRestore(const BackupInfo& backup);
    void confirmRestore();
    void cancelRestore();

    bool isLoading() const { return isLoading_; }
    const std::vector<BackupInfo>& backups() const { return backups_; }
    const std::set<std::filesystem::path>& restoredURLs() const { return restored_; }
    const std::optional<BackupInfo>& pendingRestore() const { return pending_; }
    // For each row, top to bottom: the trailing control's text ("Restore", "Restored" or "Downloading…").
    QStringList rowStates() const;
    QWidget* emptyState() const { return empty_; }

private:
    void rebuild();

    std::shared_ptr<ContextManager> manager_;
    Listing listing_;
    std::function<bool(const std::filesystem::path&)> restore_;
    std::vector<BackupInfo> backups_;
    bool isLoading_ = true;
    std::set<std::filesystem::path> restored_;
    std::optional<BackupInfo> pending_;
    std::uint64_t listingGeneration_ = 0;
    QStackedLayout* stack_;
    QWidget* loading_;
    QScrollArea* scroll_;
    QWidget* empty_;
    QStringList rowStates_;
    QPointer<QMessageBox> alert_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The one-line card with the backup's status, its switch and "Restore…", which opens the sheet.
class ICloudBackupRow : public QWidget {
public:
    explicit ICloudBackupRow(std::shared_ptr<ContextManager> manager, QWidget* parent = nullptr);
    ~ICloudBackupRow() override;
    QString statusText() const;
    // Shows the switch and the status line as the manager has them now.
    void refresh();
    // Opens the restore sheet in a window of its own, or brings the one already open forward.
    void openRestoreSheet();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Fixes the card's height at what its width needs for every line of the status.
    void fitHeight();

    std::shared_ptr<ContextManager> manager_;
    QVBoxLayout* texts_;
    QLabel* status_;
    DHToggle* toggle_;
    QPointer<QWidget> sheet_;
    Subscription statusSubscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nookery
