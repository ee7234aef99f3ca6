#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace nookery {

// A popup frame shown below an anchor widget and kept inside the anchor's screen; it closes on a click
// elsewhere (or Escape) and then runs `onClosed`.
class PopoverFrame : public QFrame {
public:
    PopoverFrame(QWidget* content, std::function<void()> onClosed, QWidget* parent);
    // Places the frame below `anchor` (above it when there is no room below), inside the screen, and shows it.
    void showBelow(QWidget* anchor);
    QWidget* content() const { return content_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    std::function<void()> onClosed_;
};

// One icon of the picker: the symbol on a 36 × 36 tile, accent colours while selected.
class IconTile : public QAbstractButton {
public:
    IconTile(QString symbol, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    bool isSelected() const { return selected_; }
    bool isHovering() const { return hovering_; }
    void setHovering(bool hovering);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool selected_;
    bool hovering_ = false;
};

// The 25 icons of the icon set in five rows of five, in declaration order. A short icon name counts as the
// symbol it stands for, so a context whose icon is "home" sees the house tile marked.
class IconPickerGrid : public QWidget {
public:
    IconPickerGrid(const QString& selected, std::function<void(const QString&)> onPick, QWidget* parent = nullptr);
    const std::vector<IconTile*>& tiles() const { return tiles_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<IconTile*> tiles_;
};

// The square button of the identity row that shows the current icon and opens the icon grid below it.
class IconPickerButton : public QAbstractButton {
public:
    IconPickerButton(QString selected, std::function<void(const QString&)> onPick, QWidget* parent = nullptr);

    const QString& selected() const { return selected_; }
    void setSelected(const QString& selected);
    bool isPopoverShown() const { return popover_ != nullptr; }
    PopoverFrame* popover() const { return popover_; }

    // The button's action: opens the grid, or closes it when open.
    void togglePopover();
    // Reports the icon, then closes the grid.
    void pick(const QString& symbol);

    QSize sizeHint() const override { return {43, 43}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString selected_;
    std::function<void(const QString&)> onPick_;
    QPointer<PopoverFrame> popover_;
};

}  // namespace nookery
