/*
 * Declares the window that shows an update check's progress and result. Its owner calls
 * showChecking() first and showOutcome() once the result is known, and listens to closed() to
 * learn that the user is done.
 */
#pragma once

#include "app/UpdateManager.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QHBoxLayout;

namespace nookery {

class DHButton;
class DHIcon;

// The update check's own window: "Checking for updates…", then the outcome.
class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Software Update";

    explicit UpdateWindow(QString appName, QString currentVersion, QWidget* parent = nullptr);

    void showChecking();
    void showOutcome(const UpdateManager::Outcome& outcome, std::function<void(const QUrl&)> openReleasePage);

    // These read back what the widgets show now; notes() is empty while the notes box is hidden.
    QString headline() const;
    QString message() const;
    QString notes() const;
    // The buttons shown now, left to right.
    QStringList buttonTitles() const;
    void clickButton(const QString& title);

signals:
    // Sent from the close event, whichever button or window control caused it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setButtons(std::vector<std::pair<QString, std::function<void()>>> buttons);

    QString appName_;
    QString currentVersion_;
    DHIcon* icon_;
    QLabel* headline_;
    QLabel* message_;
    QPlainTextEdit* notes_;
    QHBoxLayout* buttonRow_;
    // The current buttons only, in display order; replaced with each state.
    std::vector<DHButton*> buttons_;
};

}  // namespace nookery
