#pragma once

#include "design/Font.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace nookery {

// Gives a menu of the rule editors the dark colours of the design tokens, whatever the application palette.
void styleRuleMenu(QMenu* menu);

// The compact button of a rule condition's editor (the time chip, the network picker's label): a row of texts
// and icons, 6 pt apart, 10 pt in from the sides, 28 pt high, on `Color.bg3` with a hairline edge, rounded 6.
// Texts are drawn as plain text.
class ConditionChip : public QAbstractButton {
public:
    struct Part {
        QString text;                 // a text run, or
        QString icon;                 // an icon name (when set)
        QFont font;
        QColor color;
        qreal iconSize = 0;
        FontWeight iconWeight = FontWeight::medium;
    };

    explicit ConditionChip(QWidget* parent = nullptr);

    void setParts(std::vector<Part> parts);
    const std::vector<Part>& parts() const { return parts_; }
    // The texts of the row, joined by single spaces (icons left out).
    QString shownText() const;

    static Part text(const QString& text, const QFont& font, const QColor& color);
    static Part icon(const QString& name, qreal size, const QColor& color);

    QSize sizeHint() const override;
    // Room for the icons and a few letters of each text.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal partWidth(const Part& part) const;
    std::vector<Part> parts_;
};

// A button showing one icon centred in a square frame whose whole rectangle takes clicks, optionally outlined
// by a hairline rounded to `strokeRadius`. Shows the pointing hand.
class RuleIconButton : public QAbstractButton {
public:
    RuleIconButton(QString icon, qreal iconSize, QColor color, int side, std::optional<qreal> strokeRadius,
                   QWidget* parent = nullptr);

    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    qreal iconSize_;
    QColor color_;
    int side_;
    std::optional<qreal> strokeRadius_;
};

}  // namespace nookery
