#pragma once

#include "design/Binding.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace nookery {

// One choice of a segmented picker: its value (also its identity) and the label shown.
template <class T>
struct DHSegmentedItem {
    T value;
    QString label;
};

// One segment: a plain button with the pointing hand; drawn selected on the raised ground.
class DHSegment : public QAbstractButton {
public:
    static constexpr qreal segmentHeight = 26;
    static constexpr qreal horizontalPadding = 14;
    static constexpr qreal cornerRadius = 6;
    static constexpr qreal fontSize = 12;

    explicit DHSegment(QString label, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool selected_ = false;
};

// The picker without its value type: a track of segments, one per item in order.
class DHSegmentedBase : public QWidget {
public:
    static constexpr int trackPadding = 3;
    static constexpr qreal trackCornerRadius = 9;

    int segmentCount() const { return int(segments_.size()); }
    DHSegment* segment(int index) const { return segments_.at(size_t(index)); }
    // Reads the selection again (after the owner changed the value behind the binding).
    void refresh();

protected:
    explicit DHSegmentedBase(QWidget* parent);
    void setLabels(const std::vector<QString>& labels);
    virtual bool isSelectedItem(int index) const = 0;
    virtual void selectItem(int index) = 0;
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_;
    std::vector<DHSegment*> segments_;
};

// A segmented picker bound to a value of type T. A segment is selected when the bound value equals its item's
// value: a value no item has selects none, and items sharing a value are selected together.
template <class T>
class DHSegmented : public DHSegmentedBase {
public:
    DHSegmented(std::vector<DHSegmentedItem<T>> items, Binding<T> selection, QWidget* parent = nullptr)
        : DHSegmentedBase(parent), items_(std::move(items)), selection_(std::move(selection)) {
        std::vector<QString> labels;
        labels.reserve(items_.size());
        for (const auto& item : items_) labels.push_back(item.label);
        setLabels(labels);
    }

    const std::vector<DHSegmentedItem<T>>& items() const { return items_; }

protected:
    bool isSelectedItem(int index) const override { return selection_.get() == items_.at(size_t(index)).value; }
    void selectItem(int index) override { selection_.set(items_.at(size_t(index)).value); }

private:
    std::vector<DHSegmentedItem<T>> items_;
    Binding<T> selection_;
};

}  // namespace nookery
