#pragma once

#include "platform/HotKeys.h"

#include "editor/TabHost.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLineEdit;

namespace nookery {

class DHRow;
class IconPickerButton;
class WallpaperSection;

// The General tab: the "Profile" card (icon button, name field, the hot key when the context has one) and the
// "Desktop Appearance" card with the wallpapers. Name and icon edits go through the host's bindings.
class GeneralSettingsTab : public QWidget, public ContextTabBody {
public:
    explicit GeneralSettingsTab(const TabBodyInputs& inputs, QWidget* parent = nullptr);

    void showContext(const ContextProfile& context) override;

    QLineEdit* nameField() const { return name_; }
    IconPickerButton* iconButton() const { return icon_; }
    // The "Keyboard shortcut" row, or null when the context has no usable hot key.
    DHRow* shortcutRow() const { return shortcutRow_; }
    WallpaperSection* wallpapers() const { return wallpapers_; }
    QWidget* resetButton() const { return reset_; }

    // Sets the edited icon (the icon picker's pick).
    void setLocalIcon(const QString& symbol);

private:
    void refreshShortcut();

    TabBodyInputs inputs_;
    QWidget* profile_ = nullptr;
    IconPickerButton* icon_ = nullptr;
    QLineEdit* name_ = nullptr;
    DHRow* shortcutRow_ = nullptr;
    // The keys the shortcut row shows.
    std::optional<std::array<QString, 3>> shownKeys_;
    // Whether the session's hot keys work, as the row shows it.
    HotKeyAvailability shownAvailability_;
    WallpaperSection* wallpapers_ = nullptr;
    QWidget* reset_ = nullptr;
};

}  // namespace nookery
