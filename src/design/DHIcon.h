#pragma once

#include "design/Font.h"

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPainter;

namespace nookery {

// Draws any icon string: a short alias such as "home" or "chevD", or a system symbol name such as
// "house.fill". Symbol names are drawn with icons of a free icon set through our own table; a name that is neither
// an alias nor a symbol of the table draws nothing, as an unknown system symbol would.
class DHIcon : public QWidget {
public:
    explicit DHIcon(QString name = {}, qreal size = 13, QColor color = Qt::white,
                    FontWeight weight = FontWeight::regular, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    qreal iconSize() const { return size_; }
    const QColor& color() const { return color_; }
    FontWeight weight() const { return weight_; }
    void setName(const QString& name);
    void setIconSize(qreal size);
    void setColor(const QColor& color);
    void setWeight(FontWeight weight);

    QSize sizeHint() const override;

    // The alias rows, in table order (short name, symbol name).
    static const std::vector<std::pair<QString, QString>>& aliasRows();
    // The alias dictionary, built once per process on the first look-up.
    static const QHash<QString, QString>& aliases();
    // The symbol for `name`: its alias when the table has it as a key, else `name` itself.
    static QString symbolName(const QString& name);

    // The icon file that draws a symbol name, or an empty text when the symbol is unknown.
    static QString symbolFile(const QString& symbolName);
    // True when `name` (alias or symbol) draws something.
    static bool canDraw(const QString& name);

    // Draws the icon for `name` centred in `rect`, as a symbol of `size` points.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, qreal size, const QColor& color,
                      FontWeight weight);
    // The icon as an image of `size` points square at the device pixel ratio `dpr`; null when nothing draws.
    static QPixmap pixmap(const QString& name, qreal size, const QColor& color, FontWeight weight, qreal dpr = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal size_;
    QColor color_;
    FontWeight weight_;
};

}  // namespace nookery
