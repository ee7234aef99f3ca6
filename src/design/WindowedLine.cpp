#include "design/WindowedLine.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace nookery {

WindowedLine::WindowedLine(Qt::Orientation orientation, QSize itemSize, int spacing, QMargins margins, Builder build,
                           QScrollArea* area)
    : orientation_(orientation), itemSize_(itemSize), spacing_(spacing), margins_(margins), build_(std::move(build)),
      area_(area) {
    QScrollBar* bar = orientation_ == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { fill(); });
    area->viewport()->installEventFilter(this);
    reset(0);
}

QSize WindowedLine::itemSize() const {
    QSize size = itemSize_;
    const QSize viewport = area_ ? area_->viewport()->size() : QSize();
    if (orientation_ == Qt::Horizontal && size.height() == 0)
        size.setHeight(std::max(0, viewport.height() - margins_.top() - margins_.bottom()));
    if (orientation_ == Qt::Vertical && size.width() == 0)
        size.setWidth(std::max(0, viewport.width() - margins_.left() - margins_.right()));
    return size;
}

QRect WindowedLine::itemRect(int index) const {
    const QSize size = itemSize();
    if (orientation_ == Qt::Horizontal)
        return {QPoint(margins_.left() + index * (size.width() + spacing_), margins_.top()), size};
    return {QPoint(margins_.left(), margins_.top() + index * (size.height() + spacing_)), size};
}

void WindowedLine::fitSize() {
    const QSize size = itemSize();
    const int gaps = std::max(0, count_ - 1) * spacing_;
    if (orientation_ == Qt::Horizontal)
        setFixedSize(margins_.left() + count_ * size.width() + gaps + margins_.right(),
                     margins_.top() + size.height() + margins_.bottom());
    else
        setFixedSize(margins_.left() + size.width() + margins_.right(),
                     margins_.top() + count_ * size.height() + gaps + margins_.bottom());
}

void WindowedLine::reset(int count) {
    count_ = std::max(0, count);
    for (auto& [index, item] : built_)
        if (item) drop(item);
    built_.clear();
    fitSize();
    fill();
}

void WindowedLine::update(int count, const Refresher& refresh) {
    count_ = std::max(0, count);
    for (auto it = built_.begin(); it != built_.end();) {
        if (it->second && it->first < count_ && refresh(it->first, it->second)) {
            ++it;
            continue;
        }
        if (it->second) drop(it->second);
        it = built_.erase(it);
    }
    fitSize();
    fill();
}

std::vector<std::pair<int, QWidget*>> WindowedLine::built() const {
    std::vector<std::pair<int, QWidget*>> items;
    for (const auto& [index, item] : built_)
        if (item) items.emplace_back(index, item.data());
    return items;
}

bool WindowedLine::eventFilter(QObject* watched, QEvent* event) {
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) {
        // Items that fill the viewport across follow its size.
        if (itemSize() != itemSize_) {
            fitSize();
            for (const auto& [index, item] : built_)
                if (item) item->setGeometry(itemRect(index));
        }
        fill();
    }
    return QWidget::eventFilter(watched, event);
}

void WindowedLine::drop(QWidget* item) {
    // The item may be the widget whose click is being handled: it goes from sight now and is deleted later.
    item->hide();
    item->deleteLater();
}

void WindowedLine::fill() {
    if (!area_ || count_ == 0) return;
    const bool across = orientation_ == Qt::Horizontal;
    const QSize size = itemSize();
    const int step = std::max(1, (across ? size.width() : size.height()) + spacing_);
    const int lead = across ? margins_.left() : margins_.top();
    const int start = (across ? area_->horizontalScrollBar() : area_->verticalScrollBar())->value();
    const int extent = across ? area_->viewport()->width() : area_->viewport()->height();
    const int first = std::max(0, (start - lead) / step - kSpare);
    const int last = std::min(count_ - 1, (start + extent - lead) / step + kSpare);

    for (auto it = built_.begin(); it != built_.end();) {
        if (it->first < first || it->first > last || !it->second) {
            if (it->second) drop(it->second);
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        if (built_.count(index)) continue;
        QWidget* item = build_(index, this);
        if (!item) continue;
        item->setGeometry(itemRect(index));
        item->show();
        built_[index] = item;
    }
}

}  // namespace nookery
