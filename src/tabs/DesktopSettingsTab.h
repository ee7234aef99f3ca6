#pragma once

#include "editor/TabHost.h"
#include "foundation/Published.h"

#include <QAbstractButton>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace nookery {

class DHBadge;
class DHButton;
class DHSection;
class DHSegmentedBase;

// One Desktop item of the grid: its kind's icon, its name (middle-truncated, the full name as the tooltip) and,
// while kept, the check badge.
class FileTile : public QAbstractButton {
public:
    enum class Kind { folder, image, video, doc };

    FileTile(std::filesystem::path url, Kind kind, bool isSelected, std::function<void()> onTap,
             QWidget* parent = nullptr);

    const std::filesystem::path& url() const { return url_; }
    Kind kind() const { return kind_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void setKind(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path url_;
    Kind kind_;
    bool selected_;
};

// A grid of square cells, as many columns of at least 96 pt as fit, 8 pt apart in both directions.
class TileGrid : public QWidget {
public:
    static constexpr int minimumCellWidth = 96;
    static constexpr int spacing = 8;

    explicit TileGrid(QWidget* parent = nullptr);
    // The grid takes the tiles (and deletes those it held before).
    void setTiles(std::vector<FileTile*> tiles);
    const std::vector<FileTile*>& tiles() const { return tiles_; }
    int columnCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    std::vector<FileTile*> tiles_;
};

// The Desktop tab: which Desktop items stay visible in one context. Lists the host's Desktop items (on the
// Desktop and in hidden storage) as tiles, marks the kept ones, keeps or hides an item on a click, and offers
// search, a kind filter, a sort, "Select All" / "Deselect All" over the items shown, "Restore All Hidden Files"
// and "Reveal Storage". Item names are carried as paths, so their bytes are stored exactly as the file system
// has them.
class DesktopSettingsTab : public QWidget, public ContextTabBody {
public:
    enum class KindFilter { all, folder, image, video, doc };
    enum class SortKey { date, name, kind };

    // The delay after "Restore All Hidden Files" before the item list is read again.
    static constexpr double reloadDelaySeconds = 0.6;

    explicit DesktopSettingsTab(const TabBodyInputs& inputs, QWidget* parent = nullptr);

    void showContext(const ContextProfile& context) override;

    // The items shown, in the order shown.
    std::vector<std::filesystem::path> visibleFiles() const;
    static KindFilter fileKind(const std::filesystem::path& url);
    static const char* rawValue(KindFilter kind);

    void toggleKeep(const std::filesystem::path& url);
    // "Select All" (keep) or "Deselect All" (hide) over the items shown now.
    void applyToVisible(bool keep);
    void restoreAllHidden();
    void reloadDesktopFiles();
    void revealStorage();

    void setSearchText(const QString& text);
    void setFilter(KindFilter filter);
    void setSort(SortKey sort);
    const QString& searchText() const { return searchText_; }
    KindFilter filter() const { return filter_; }
    SortKey sort() const { return sort_; }

    DHSection* section() const { return section_; }
    DHBadge* countBadge() const { return badge_; }
    QLineEdit* searchField() const { return search_; }
    DHSegmentedBase* filterControl() const { return filterControl_; }
    DHSegmentedBase* sortControl() const { return sortControl_; }
    DHButton* selectAllButton() const { return selectAll_; }
    DHButton* deselectAllButton() const { return deselectAll_; }
    DHButton* restoreAllButton() const { return restoreAll_; }
    DHButton* revealStorageButton() const { return reveal_; }
    const std::vector<FileTile*>& tiles() const { return grid_->tiles(); }

private:
    bool isKept(const std::filesystem::path& url) const;
    void refresh();
    // "Reveal Storage", or for two seconds after nothing could show the folder, "Couldn't Open" with the alert.
    void refreshReveal();

    TabBodyInputs inputs_;
    QString searchText_;
    KindFilter filter_ = KindFilter::all;
    SortKey sort_ = SortKey::name;
    DHSection* section_ = nullptr;
    DHBadge* badge_ = nullptr;
    QLineEdit* search_ = nullptr;
    DHSegmentedBase* filterControl_ = nullptr;
    DHSegmentedBase* sortControl_ = nullptr;
    DHButton* selectAll_ = nullptr;
    DHButton* deselectAll_ = nullptr;
    DHButton* restoreAll_ = nullptr;
    DHButton* reveal_ = nullptr;
    TileGrid* grid_ = nullptr;
    Subscription revealSubscription_;
    Subscription switchSubscription_;
};

}  // namespace nookery
