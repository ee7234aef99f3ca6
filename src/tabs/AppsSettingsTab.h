#pragma once

#include "editor/TabHost.h"
#include "tabs/TabSupport.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace nookery {

class DHButton;
class DHSection;
class DHToggle;

// One app row of either list: the app's icon, its name over its bundle identifier, the "Ask first" switch
// (Close on Switch only) and the remove button.
class AppRowView : public QWidget {
public:
    struct Inputs {
        std::string iconPath;
        std::string name;
        std::string bundleID;
        std::optional<bool> askBeforeQuit;  // set for a Close on Switch row
        std::function<void(bool)> onToggleAsk;
        std::function<void()> onRemove;
    };
    explicit AppRowView(Inputs inputs, QWidget* parent = nullptr);

    const Inputs& inputs() const { return inputs_; }
    QLabel* nameLabel() const { return name_; }
    DHToggle* askToggle() const { return ask_; }
    QWidget* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Inputs inputs_;
    QLabel* name_ = nullptr;
    DHToggle* ask_ = nullptr;
    QWidget* remove_ = nullptr;
};

// The Apps tab: the apps opened ("Open on Switch", `launchApps`) and quit ("Close on Switch", `disabledApps`)
// when the Mac switches into the context. Apps are chosen with the application chooser; an app of the other
// list is refused with a warning that stays for 5.0 s.
class AppsSettingsTab : public QWidget, public ContextTabBody {
public:
    static constexpr double warningSeconds = 5.0;

    AppsSettingsTab(const TabBodyInputs& inputs, ApplicationChooser chooser, QWidget* parent = nullptr);
    explicit AppsSettingsTab(const TabBodyInputs& inputs, QWidget* parent = nullptr);

    void showContext(const ContextProfile& context) override;

    void addLaunchApps();
    void addDisabledApps();
    void showConflict(const std::vector<std::string>& names, const QString& listTitle);
    void removeLaunchApp(const std::string& bundleID);
    void removeDisabledApp(const std::string& bundleID);
    void setAskBeforeQuit(bool value, const std::string& bundleID);

    const std::optional<QString>& conflictWarning() const { return warning_; }
    QWidget* warningBanner() const { return banner_; }
    QLabel* warningLabel() const { return bannerText_; }
    DHSection* openSection() const { return openSection_; }
    DHSection* closeSection() const { return closeSection_; }
    DHButton* addLaunchButton() const { return addLaunch_; }
    DHButton* addDisabledButton() const { return addDisabled_; }
    const std::vector<AppRowView*>& launchRows() const { return launchRows_; }
    const std::vector<AppRowView*>& disabledRows() const { return disabledRows_; }
    QLabel* launchEmptyText() const { return launchEmpty_; }
    QLabel* disabledEmptyText() const { return disabledEmpty_; }

private:
    void addApps(bool toLaunch);
    void edit(const std::function<void(ContextProfile&)>& change);
    void refresh();
    void refreshWarning();

    TabBodyInputs inputs_;
    ApplicationChooser chooser_;
    std::optional<QString> warning_;
    std::uint64_t warningGeneration_ = 0;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    DHSection* openSection_ = nullptr;
    DHSection* closeSection_ = nullptr;
    DHButton* addLaunch_ = nullptr;
    DHButton* addDisabled_ = nullptr;
    QVBoxLayout* launchList_ = nullptr;
    QVBoxLayout* disabledList_ = nullptr;
    QLabel* launchEmpty_ = nullptr;
    QLabel* disabledEmpty_ = nullptr;
    std::vector<AppRowView*> launchRows_;
    std::vector<AppRowView*> disabledRows_;
};

}  // namespace nookery
