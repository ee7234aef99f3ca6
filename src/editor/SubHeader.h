#pragma once

#include "design/PlainLabel.h"
#include "editor/EditorTab.h"
#include "model/ContextProfile.h"

#include <QAbstractButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;

namespace nookery {

class DHButton;
class DHIcon;
class DHKbd;


// One button of the editor's tab strip: the tab's icon and title, on `Color.bg3` while selected.
class EditorTabButton : public QAbstractButton {
public:
    EditorTabButton(EditorTab tab, QWidget* parent = nullptr);
    EditorTab tab() const { return tab_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorTab tab_;
    bool selected_ = false;
};

// The band above the tab body: the context's icon, name (with a green dot when active) and shortcut, the tab
// strip, the switch button and the more-actions menu with the delete command. Updated in place, so a menu that
// is open while the engine publishes stays valid.
class SubHeader : public QWidget {
public:
    explicit SubHeader(std::function<void(EditorTab)> onTab, QWidget* parent = nullptr);

    // `onDelete` is empty when the context may not be deleted now.
    void setContent(const ContextProfile& context, bool isActive, const std::optional<QString>& shortcut, EditorTab tab,
                std::function<void()> onSwitch, std::function<void()> onDelete);

    ElidingLabel* nameLabel() const { return name_; }
    QWidget* activeDot() const { return dot_; }
    QWidget* shortcutRow() const { return shortcutRow_; }
    DHButton* switchButton() const { return switch_; }
    QToolButton* moreButton() const { return more_; }
    QAction* deleteAction() const { return delete_; }
    const std::vector<EditorTabButton*>& tabButtons() const { return tabs_; }

    // The more-actions tooltip: "More actions", "Switch to a different context first" or "Cannot delete your
    // only context".
    static QString moreTooltip(bool canDelete, bool isActive);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(EditorTab)> onTab_;
    std::function<void()> onSwitch_;
    std::function<void()> onDelete_;
    DHIcon* icon_ = nullptr;
    ElidingLabel* name_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* shortcutRow_ = nullptr;
    DHKbd* shortcutCap_ = nullptr;
    std::vector<EditorTabButton*> tabs_;
    DHButton* switch_ = nullptr;
    QToolButton* more_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* delete_ = nullptr;
};

}  // namespace nookery
