#pragma once

#include "foundation/Published.h"
#include "design/Binding.h"
#include "editor/TabHost.h"
#include "engine/DockPersistentApps.h"
#include "tabs/TabSupport.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Published.h"

class QHBoxLayout;
class QLabel;
class QResizeEvent;
class QListView;
class QSlider;

namespace nookery {

class DHButton;
class DHSection;
class DHSegmentedBase;
class DHToggle;
class MiniDock;
class OpacityFade;


// ---- Cards ----------------------------------------------------------------------------------------------------

// The 28 pt badge of a property card: green while the property is on, neutral otherwise.
class DockCardBadge : public QWidget {
public:
    DockCardBadge(QString icon, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    bool on_ = false;
};

// The frame every property card shares: `Color.bg2`, radius 9, a 1 pt line, 10 pt inside.
class DockCardFrame : public QWidget {
public:
    explicit DockCardFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The badge and the upper-case label, as the start of a header row.
    void addHeader(QHBoxLayout* row, const QString& label, const QString& icon);
    DockCardBadge* badge_ = nullptr;
};

// A switch card: `DockTileChrome` with a toggle as its trailing control.
class DockToggleCard : public DockCardFrame {
public:
    DockToggleCard(const QString& label, const QString& icon, Binding<bool> value, QWidget* parent = nullptr);
    void refresh();
    DHToggle* toggle() const { return toggle_; }
    DockCardBadge* badge() const { return badge_; }

private:
    Binding<bool> value_;
    DHToggle* toggle_ = nullptr;
};

// A card with a segmented control over text values.
class DockSegmentedCard : public DockCardFrame {
public:
    DockSegmentedCard(const QString& label, const QString& icon,
                      std::vector<std::pair<QString, std::string>> items, Binding<std::string> value,
                      QWidget* parent = nullptr);
    void refresh();
    DHSegmentedBase* control() const { return control_; }

private:
    DHSegmentedBase* control_ = nullptr;
};

// A card with a continuous slider. The slider moves in hundredths, so a stored 47.9 is shown where it lies;
// a value outside the range is shown as it is stored and only the person's own movement writes.
class DockSliderCard : public DockCardFrame {
public:
    static constexpr int stepsPerPoint = 100;

    DockSliderCard(const QString& label, const QString& icon, Binding<double> value, double minimum, double maximum,
                   QString suffix, QWidget* parent = nullptr);
    void refresh();
    QSlider* slider() const { return slider_; }
    QLabel* valueText() const { return valueText_; }

private:
    Binding<double> value_;
    QString suffix_;
    QSlider* slider_ = nullptr;
    QLabel* valueText_ = nullptr;
};

// The 160 pt preview: the context's made-up wallpaper with a mini Dock along the Dock's edge.
class DockPreview : public QWidget {
public:
    explicit DockPreview(QWidget* parent = nullptr);
    // `atTop`: the dock sits at the top edge, which no position names; it is drawn there, lying as at the bottom.
    void show(int seed, DockPosition position, bool atTop, int appCount);
    MiniDock* dock() const { return dock_; }
    int seed() const { return seed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDock();
    int seed_ = 0;
    bool atTop_ = false;
    MiniDock* dock_ = nullptr;
};

// ---- Pinned apps ----------------------------------------------------------------------------------------------

// The rows of the "Pinned Apps" list, one per app entry of the captured layout. A drop of its own rows (the
// list's drag) and a row move both become one move edit: the rows moved, and the row they land before.
class PinnedAppsModel : public QAbstractListModel {
public:
    enum Role { LabelRole = Qt::UserRole + 1, PathRole, IDRole };
    static constexpr const char* mimeType = "application/x-nookery-pinned-app-rows";

    using MoveHandler = std::function<void(const std::set<std::size_t>& offsets, std::size_t destination)>;
    explicit PinnedAppsModel(MoveHandler onMove, QObject* parent = nullptr);

    void setEntries(std::vector<DockPersistentApps::AppEntry> entries);
    const std::vector<DockPersistentApps::AppEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;

private:
    std::vector<DockPersistentApps::AppEntry> entries_;
    MoveHandler onMove_;
};

// Draws each pinned app as its row: icon, label and the remove button, which turns red under the pointer.
class PinnedAppDelegate : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 46;  // 40 pt row and 3 pt above and below

    using RemoveHandler = std::function<void(int row)>;
    explicit PinnedAppDelegate(RemoveHandler onRemove, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The remove button's square inside a row's rectangle.
    static QRect removeRect(const QRect& row);
    int hoveringRow() const { return hovering_; }
    void setHoveringRow(int row) { hovering_ = row; }

private:
    RemoveHandler onRemove_;
    int hovering_ = -1;
};

// ---- The tab --------------------------------------------------------------------------------------------------

// The Dock tab: capture of the live Dock, the preview, nine property cards, the pinned apps of the captured
// layout and the apply card. Every edit goes to the stored context through the manager; only the apply card
// touches the live Dock.
class DockSettingsTab : public QWidget, public ContextTabBody {
public:
    // A change of the capture state fades in over this long, ease-in-out.
    static constexpr double kCaptureChangeSeconds = 0.25;

    DockSettingsTab(const TabBodyInputs& inputs, ApplicationChooser chooser, QWidget* parent = nullptr);
    explicit DockSettingsTab(const TabBodyInputs& inputs, QWidget* parent = nullptr);
    ~DockSettingsTab() override;

    void showContext(const ContextProfile& context) override;

    void captureDock();
    // Sets the field of the Dock's `key`; the captured desktop settings behind it give way to the user's choice.
    void setDockValue(std::string_view key, const std::function<void(DockConfig&)>& change);
    void setPosition(const std::string& raw);
    void addApps();
    void removePinnedApp(const DockPersistentApps::AppEntry& entry);
    void movePinnedApps(const std::set<std::size_t>& offsets, std::size_t destination);
    void applyDock();

    // The preview's seed for a context: the same for a context as long as the program runs.
    static int previewSeed(const UUID& id);
    // "Drag to reorder. N app(s) currently in this context's Dock."
    static QString pinnedSubtitle(std::size_t count);
    // The list's height for `count` rows.
    static int listHeight(std::size_t count);

    DHButton* captureButton() const { return capture_; }
    // Why this desktop has no Dock to capture or change, above the configuration; none where it has one.
    QLabel* unavailableNote() const { return unavailableNote_; }
    // The opacity of the parts a change of the capture state changes: below 1 while they fade in.
    double captureChangeOpacity() const;
    QWidget* emptyState() const { return empty_; }
    DockPreview* preview() const { return preview_; }
    QWidget* propertyCards() const { return cards_; }
    DockSliderCard* sizeCard() const { return sizeCard_; }
    DockSegmentedCard* positionCard() const { return positionCard_; }
    DockSegmentedCard* pinningCard() const { return pinningCard_; }
    const std::vector<DockToggleCard*>& toggleCards() const { return toggles_; }
    DHSection* pinnedSection() const { return pinnedSection_; }
    DHButton* addAppButton() const { return addApp_; }
    QListView* pinnedList() const { return list_; }
    PinnedAppsModel* pinnedModel() const { return model_; }
    QLabel* pinnedEmptyText() const { return pinnedEmpty_; }
    QLabel* unreadableText() const { return unreadable_; }
    QWidget* applyCard() const { return applyCard_; }
    DHButton* applyButton() const { return apply_; }

private:
    void refresh();
    void refreshCapture();

    TabBodyInputs inputs_;
    ApplicationChooser chooser_;
    std::unique_ptr<OpacityFade> captureFade_;
    std::optional<bool> shownCaptured_;
    std::vector<Subscription> captureSubscriptions_;
    DHButton* capture_ = nullptr;
    QLabel* unavailableNote_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* configured_ = nullptr;
    DockPreview* preview_ = nullptr;
    QWidget* cards_ = nullptr;
    DockSliderCard* sizeCard_ = nullptr;
    DockSegmentedCard* positionCard_ = nullptr;
    DockSegmentedCard* pinningCard_ = nullptr;
    std::vector<DockToggleCard*> toggles_;
    DHSection* pinnedSection_ = nullptr;
    DHButton* addApp_ = nullptr;
    QListView* list_ = nullptr;
    PinnedAppsModel* model_ = nullptr;
    Subscription summarySubscription_;
    PinnedAppDelegate* delegate_ = nullptr;
    QLabel* pinnedEmpty_ = nullptr;
    QLabel* unreadable_ = nullptr;
    QWidget* applyCard_ = nullptr;
    DHButton* apply_ = nullptr;
};

}  // namespace nookery
