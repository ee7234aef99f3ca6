#pragma once

#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QScrollArea;

namespace nookery {

// The content of a scroll area that holds a long line of items of one size, across or down: it takes the size of
// the whole line, but builds widgets only for the items in and near the visible part, and builds the others as
// scrolling or resizing brings them near. A thousand contexts cost the handful of cards or rows a person can see.
class WindowedLine : public QWidget {
public:
    // Builds the widget of one item, a child of `parent`; may answer none (the item is then left empty).
    using Builder = std::function<QWidget*(int index, QWidget* parent)>;

    // Items beyond each end of the visible part that are kept built, so a short scroll shows no gap.
    static constexpr int kSpare = 2;

    // An item size of 0 across the line (the height of a row across, the width of a column down) makes the items
    // as wide or tall as the scroll area's viewport, less the margins.
    WindowedLine(Qt::Orientation orientation, QSize itemSize, int spacing, QMargins margins, Builder build,
                 QScrollArea* area);

    // A new number of items: every built one is dropped and the visible ones are built afresh.
    void reset(int count);
    // Brings a built item up to date in place and answers true, or answers false when it has to be built afresh
    // (it stands for another item now, or shows something it cannot change).
    using Refresher = std::function<bool(int index, QWidget* item)>;
    // A new number of items, where the items may have changed: each built item that `refresh` brings up to date
    // stays, the others are dropped, and those in sight are built. One changed item costs one item, not a line.
    void update(int count, const Refresher& refresh);
    int count() const { return count_; }
    // The built items in order, each with its index.
    std::vector<std::pair<int, QWidget*>> built() const;
    // The built items of one kind, in order.
    template <class T>
    std::vector<T*> builtOf() const {
        std::vector<T*> items;
        for (const auto& [index, item] : built())
            if (auto* typed = dynamic_cast<T*>(item)) items.push_back(typed);
        return items;
    }
    QRect itemRect(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void fitSize();
    QSize itemSize() const;
    void drop(QWidget* item);

    Qt::Orientation orientation_;
    QSize itemSize_;
    int spacing_;
    QMargins margins_;
    Builder build_;
    QPointer<QScrollArea> area_;
    int count_ = 0;
    std::map<int, QPointer<QWidget>> built_;
};

}  // namespace nookery
