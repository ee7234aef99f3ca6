/*
 * Shows the contexts as a row of cards that scrolls sideways, ending in an add card, under a
 * header with the counts and a warning when saving failed. setCards() keeps a function that yields
 * a card's inputs; the row calls back for them, through buildItem() for a new item and through the
 * test in setCards() for one already built. The count and that function must therefore be stored
 * before the row is updated. Clicks go out through the two callbacks, and the strip keeps no
 * selection itself.
 */
#include "editor/ContextStrip.h"

#include "design/Color.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/WindowedLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>

namespace nookery {

SidewaysScrollArea::SidewaysScrollArea(QWidget* parent) : QScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The row keeps its own width instead of being squeezed into the viewport; otherwise there
    // would be nothing to scroll.
    setWidgetResizable(false);
    // The row sits on the strip's own ground.
    QPalette ground = palette();
    ground.setColor(QPalette::Base, Color::bg1());
    ground.setColor(QPalette::Window, Color::bg1());
    setPalette(ground);
    viewport()->setPalette(ground);
    viewport()->setAutoFillBackground(true);
}

void SidewaysScrollArea::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Whichever axis the wheel or touchpad moved most along moves the row sideways.
    int delta = 0;
    // Pixel distances are used as they are when the device gives them. Otherwise the angle is
    // halved: a usual wheel notch of (0, -120) gives -60 and moves the row 60 pixels to the right.
    if (!pixels.isNull())
        delta = std::abs(pixels.x()) >= std::abs(pixels.y()) ? pixels.x() : pixels.y();
    else
        delta = (std::abs(angle.x()) >= std::abs(angle.y()) ? angle.x() : angle.y()) / 2;
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - delta);
    // An event without movement is left unaccepted, so Qt can offer it to the parent.
    event->setAccepted(delta != 0);
}

ContextStrip::ContextStrip(std::function<void(const UUID&)> onSelect, std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)), onAdd_(std::move(onAdd)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    QFont titleFont = Font::system(11, FontWeight::bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    header->addWidget(makePlainLabel(QStringLiteral("CONTEXTS"), titleFont, Color::text2(), this));
    header->addStretch(1);
    count_ = makePlainLabel(QString(), Font::mono(11), Color::text3(), this);
    header->addWidget(count_);
    column->addLayout(header);
    saveWarning_ = makePlainLabel(QString(), Font::system(11.5, FontWeight::medium), Color::red(), this);
    saveWarning_->setObjectName(QStringLiteral("saveWarning"));
    saveWarning_->setWordWrap(true);
    saveWarning_->hide();
    column->addWidget(saveWarning_);

    scroll_ = new SidewaysScrollArea(this);
    // Cards 10 apart, 4 below them for the shadow; the add card is the item after the last context.
    row_ = new WindowedLine(
        Qt::Horizontal, QSize(GalleryCard::cardWidth, GalleryCard::cardHeight), 10, QMargins(0, 0, 0, 4),
        [this](int index, QWidget* parent) { return buildItem(index, parent); }, scroll_);
    row_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->setWidget(row_);
    row_->setAutoFillBackground(false);  // the scroll area turned it on
    // The 4 repeats the row's bottom margin; with less height the shadow would be cut off.
    scroll_->setFixedHeight(GalleryCard::cardHeight + 4);
    column->addWidget(scroll_);
}

std::vector<GalleryCard*> ContextStrip::cards() const { return row_->builtOf<GalleryCard>(); }

// With three contexts, indexes 0 to 2 are their cards and 3 is the add card. Null means that there
// are no inputs for the index, as when the list has become shorter.
QWidget* ContextStrip::buildItem(int index, QWidget* parent) {
    if (index == cardCount_) {
        add_ = new AddGalleryCard(QStringLiteral("New Context"), QStringLiteral("plus"), false,
                                  [this] { if (onAdd_) onAdd_(); }, parent);
        add_->setToolTip(QStringLiteral("Add a new context"));
        return add_;
    }
    auto inputs = inputsAt_ ? inputsAt_(index) : std::nullopt;
    if (!inputs) return nullptr;
    // Read before the inputs are moved into the card, and captured by value for later clicks.
    const UUID id = inputs->context.id;
    return new GalleryCard(std::move(*inputs), [this, id] { if (onSelect_) onSelect_(id); }, parent);
}

void ContextStrip::setCards(int count, CardInputs inputsAt, int savedCount, int activeCount,
                            const QString& saveFailure) {
    // While a save failure stands, the header says "contexts" rather than "saved", which would be
    // untrue.
    if (saveFailure.isEmpty())
        count_->setText(QStringLiteral("%1 saved \u00B7 %2 active").arg(savedCount).arg(activeCount));
    else
        count_->setText(QStringLiteral("%1 contexts \u00B7 %2 active").arg(savedCount).arg(activeCount));
    saveWarning_->setText(saveFailure);
    saveWarning_->setVisible(!saveFailure.isEmpty());
    // The update can change the row's width and so the scroll range; the position is put back
    // afterwards, and the scroll bar limits it if the row has become shorter.
    const int scrolled = scroll_->horizontalScrollBar()->value();
    cardCount_ = std::max(0, count);
    inputsAt_ = std::move(inputsAt);
    // A card that still stands for its context takes the new inputs in place where it can; only the cards whose
    // context, picture or selection changed are made again.
    row_->update(cardCount_ + 1, [this](int index, QWidget* item) {
        // When the count goes from 3 to 4, the old add card at index 3 has to become a context
        // card: it fails the cast below and is made again. An old card at the new last index fails
        // this comparison in the same way.
        if (index == cardCount_) return item == add_.data();
        auto* card = dynamic_cast<GalleryCard*>(item);
        if (!card) return false;
        const auto inputs = inputsAt_ ? inputsAt_(index) : std::nullopt;
        return inputs && card->showInPlace(*inputs);
    });
    scroll_->horizontalScrollBar()->setValue(scrolled);
}

void ContextStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::bg1());
    // A line one pixel high along the bottom edge parts the strip from what lies below it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), Color::line());
}

}  // namespace nookery
