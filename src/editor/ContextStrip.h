#pragma once

#include "editor/GalleryCard.h"
#include "foundation/UUID.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace nookery {

// A scroll area that scrolls sideways only; a vertical wheel turn scrolls it sideways too, so every card can be
// reached with a plain mouse wheel. No scroll bars are shown.
class SidewaysScrollArea : public QScrollArea {
public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The band across the top of the editor: "CONTEXTS", the count line, and one card per context followed by the
// add card, in a row that scrolls sideways.
class ContextStrip : public QWidget {
public:
    ContextStrip(std::function<void(const UUID&)> onSelect, std::function<void()> onAdd, QWidget* parent = nullptr);

    // Rebuilds the cards (they hold no state); the scroll position is kept. `saveFailure`: the line saying the
    // changes are not saved, empty while saves succeed; while it shows, the count claims nothing is saved.
    void setCards(std::vector<GalleryCard::Inputs> cards, int savedCount, int activeCount,
                  const QString& saveFailure = QString());

    QLabel* countLine() const { return count_; }
    QLabel* saveWarning() const { return saveWarning_; }
    SidewaysScrollArea* scrollArea() const { return scroll_; }
    std::vector<GalleryCard*> cards() const;
    AddGalleryCard* addCard() const { return add_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const UUID&)> onSelect_;
    std::function<void()> onAdd_;
    QLabel* count_ = nullptr;
    QLabel* saveWarning_ = nullptr;
    SidewaysScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    AddGalleryCard* add_ = nullptr;
};

}  // namespace nookery
