#pragma once

#include "model/ContextProfile.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;

namespace nookery {

class DHButton;

// The quit prompt's card: the apps a context marks to ask first, one ticked row each, and the buttons
// "Keep All" and "Quit Selected". Up to six rows show at once; more scroll.
class DisabledAppsPromptView : public QWidget {
public:
    static constexpr int kCardWidth = 420;
    static constexpr int kVisibleRows = 6;

    using OnQuit = std::function<void(std::vector<DisabledApp>)>;

    DisabledAppsPromptView(std::string contextName, std::vector<DisabledApp> apps, OnQuit onQuit,
                           std::function<void()> onKeepAll, std::set<std::string> selection,
                           QWidget* parent = nullptr);

    static QString title(const std::string& contextName);
    // 16 + 38 per app, up to six apps.
    static int listHeight(std::size_t appCount);

    // The apps whose bundle identifier is ticked, in list order.
    std::vector<DisabledApp> selectedApps() const;
    bool isSelected(const std::string& bundleID) const { return selection_.count(bundleID) > 0; }
    void toggleSelection(const std::string& bundleID);

    QString titleText() const;
    QScrollArea* list() const { return list_; }
    // The row of the app at `index` (clicking anywhere on it flips its tick).
    QWidget* row(std::size_t index) const { return rows_.at(index); }
    DHButton* keepAllButton() const { return keepAll_; }
    DHButton* quitButton() const { return quit_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    std::vector<DisabledApp> apps_;
    std::set<std::string> selection_;
    OnQuit onQuit_;
    QWidget* host_;
    QLabel* title_;
    QScrollArea* list_;
    std::vector<QWidget*> rows_;
    DHButton* keepAll_;
    DHButton* quit_;
};

}  // namespace nookery
