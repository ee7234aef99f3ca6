#pragma once

#include "model/RuleRecords.h"
#include "tabs/TimeRuleChip.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
#include <QMenu>

namespace nookery {

class ConditionChip;
class RuleIconButton;
class WiFiNetworkCache;

// The Wi-Fi condition's editor: a menu button showing the chosen network, whose menu offers the current
// network, the known networks, the stored name when it is neither ("Custom"), a manual entry and "Clear". Names
// are shown as plain text. Every choice is stored at once.
class WiFiPicker : public QWidget {
public:
    // An SSID holds at most 32 bytes; a longer name typed by hand is refused with this message.
    static constexpr std::size_t kMaxSSIDBytes = 32;
    static inline const QString kSSIDTooLongMessage =
        QStringLiteral("A Wi-Fi network name can be at most 32 bytes long. Shorten it to save it.");

    WiFiPicker(ConditionRef ref, WiFiPredicate predicate, std::shared_ptr<WiFiNetworkCache> cache,
               QWidget* parent = nullptr);
    ~WiFiPicker() override;

    void showPredicate(const WiFiPredicate& predicate);
    const WiFiPredicate& predicate() const { return predicate_; }

    ConditionChip* button() const { return chip_; }
    // The open menu, or null.
    QMenu* menu() const { return menu_.data(); }
    void openMenu();
    // The menu's sections and items, as drawn: a section is a header text with its items.
    struct MenuSection {
        QString title;  // "Current Network", "Known Networks", "Custom"
        std::vector<std::pair<std::string, bool>> items;  // name, checked
    };
    std::vector<MenuSection> menuSections() const;

    bool isEditingManually() const { return editingManually_; }
    QLineEdit* manualField() const { return field_; }
    QWidget* commitButton() const;
    QWidget* cancelButton() const;

    void selectNetwork(const std::string& name);
    void beginManualEntry();
    // Stores the typed name; a name longer than an SSID can be stays in the field, not stored, and the message
    // shows under it until the text changes.
    void commitManualEntry();
    void cancelManualEntry();
    void clearSSID();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redrawLabel();
    void setEditing(bool editing);

    ConditionRef ref_;
    WiFiPredicate predicate_;
    std::shared_ptr<WiFiNetworkCache> cache_;
    ConditionChip* chip_ = nullptr;
    QWidget* manualRow_ = nullptr;
    QLineEdit* field_ = nullptr;
    RuleIconButton* commit_ = nullptr;
    RuleIconButton* cancel_ = nullptr;
    QLabel* refusal_ = nullptr;
    QPointer<QMenu> menu_;
    bool editingManually_ = false;
};

}  // namespace nookery
