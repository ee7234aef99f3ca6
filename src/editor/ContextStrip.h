#pragma once

#include "editor/GalleryCard.h"
#include "foundation/UUID.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace nookery {

class WindowedLine;

// A scroll area that scrolls sideways only; a vertical wheel turn scrolls it sideways too, so every card can be
// reached with a plain mouse wheel. No scroll bars are shown.
class SidewaysScrollArea : public QScrollArea {
public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The band across the top of the editor: "CONTEXTS", the count line, and one card per context followed by the
// add card, in a row that scrolls sideways. Only the cards in and near sight are built (the row is as wide as all
// of them), so the strip costs the same with eight contexts or ten thousand.
class ContextStrip : public QWidget {
public:
    ContextStrip(std::function<void(const UUID&)> onSelect, std::function<void()> onAdd, QWidget* parent = nullptr);

    // What card `index` shows, asked when the card comes into sight; none when there is no such context.
    using CardInputs = std::function<std::optional<GalleryCard::Inputs>(int index)>;

    // `count` cards and the add card: each card in sight shows its inputs as they are now (in place, or made
    // again when its context, picture or selection changed), the others are built as scrolling brings them near.
    // The scroll position is kept. `saveFailure`: the line saying the changes are not saved, empty while saves
    // succeed; while it shows, the count claims nothing is saved.
    void setCards(int count, CardInputs inputsAt, int savedCount, int activeCount,
                  const QString& saveFailure = QString());

    QLabel* countLine() const { return count_; }
    QLabel* saveWarning() const { return saveWarning_; }
    SidewaysScrollArea* scrollArea() const { return scroll_; }
    // The cards built now, in order.
    std::vector<GalleryCard*> cards() const;
    // The add card while it is built (near sight), else none.
    AddGalleryCard* addCard() const { return add_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildItem(int index, QWidget* parent);

    std::function<void(const UUID&)> onSelect_;
    std::function<void()> onAdd_;
    QLabel* count_ = nullptr;
    QLabel* saveWarning_ = nullptr;
    SidewaysScrollArea* scroll_ = nullptr;
    WindowedLine* row_ = nullptr;
    int cardCount_ = 0;
    CardInputs inputsAt_;
    QPointer<AddGalleryCard> add_;
};

}  // namespace nookery
