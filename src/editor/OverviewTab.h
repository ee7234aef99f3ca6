#pragma once

#include "foundation/Published.h"
#include "model/ContextProfile.h"
#include "model/URL.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nookery {

class DHButton;
class MiniDock;

// One counter of the overview: an icon and a label in capitals, the number, and a hint on one line.
class StatTile : public QWidget {
public:
    StatTile(QString label, QString value, QString hint, QString icon, QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    const QString& value() const { return value_; }
    const QString& hint() const { return hint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_, value_, hint_, icon_;
};

// The read-only summary of one context: a conflict banner when its rules can fire together with others, a
// picture of its desktop, six counters, and, for a context that is not active, a card that switches to it.
// It holds no state: `setInputs` builds it again from the values handed in.
class OverviewTab : public QWidget {
public:
    struct Inputs {
        ContextProfile context;
        bool isActive = false;
        std::optional<QString> shortcut;
        bool hasConflicts = false;
        std::optional<URL> previewURL;
        // The raw text of the edge the context's Dock sits at (dock::shownPosition); empty: its position's.
        std::string dockEdge;
    };

    explicit OverviewTab(std::function<void()> onSwitch, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);

    QWidget* conflictBanner() const { return banner_; }
    QWidget* preview() const { return preview_; }
    MiniDock* miniDock() const { return dock_; }
    QWidget* switchCard() const { return switchCard_; }
    DHButton* switchButton() const { return switchButton_; }
    const std::vector<StatTile*>& tiles() const { return tiles_; }
    // How many Desktop placeholders the sketch draws (at most nine).
    int sketchCount() const;

private:
    std::function<void()> onSwitch_;
    Inputs inputs_;
    Subscription appsSubscription_;
    QVBoxLayout* column_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* preview_ = nullptr;
    MiniDock* dock_ = nullptr;
    QWidget* switchCard_ = nullptr;
    DHButton* switchButton_ = nullptr;
    std::vector<StatTile*> tiles_;
};

}  // namespace nookery
