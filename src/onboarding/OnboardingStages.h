#pragma once

#include "design/Font.h"

#include <QFont>
#include <QLineF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace nookery {

class PermissionChecker;
class PermissionRowsView;


// The application's mark: a rounded square in the accent gradient holding two overlapping squares.
class AppMark : public QWidget {
public:
    explicit AppMark(qreal size, QWidget* parent = nullptr);

    struct Geometry {
        qreal cornerRadius;
        qreal squareSide;
        qreal squareRadius;
        QPointF backOffset;   // the back square's centre, from the mark's centre
        QPointF frontOffset;  // the front square's centre, from the mark's centre
        qreal backOpacity;
        qreal frontOpacity;
    };
    static Geometry geometry(qreal size);
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

// A faint 32-pt grid.
struct GridOverlay {
    static constexpr qreal spacing = 32;
    // The vertical lines first (x = 0, 32, ... below the width), then the horizontal ones.
    static std::vector<QLineF> lines(const QSizeF& size);
    static void paint(QPainter& painter, const QSizeF& size);
};

// The seven illustrations of the onboarding, static pictures built from the design system with fixed example
// data; only the permissions stage is live.
class StageWelcome : public QWidget {
public:
    explicit StageWelcome(QWidget* parent = nullptr);
    // The three desktops, back to front: seed, offset of the centre from the stage's centre, turn in degrees.
    struct Desktop {
        int seed;
        QPointF offset;
        qreal degrees;
    };
    static std::vector<Desktop> desktops();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StageContexts : public QWidget {
public:
    struct Card {
        QString name;
        QString icon;
        QString shortcut;
        int seed;
    };
    // The window's two example cards.
    static std::vector<Card> exampleCards();

    explicit StageContexts(std::vector<Card> cards, QWidget* parent = nullptr);
    const std::vector<Card>& cards() const { return cards_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Card> cards_;
};

class StageWallpaper : public QWidget {
public:
    explicit StageWallpaper(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StageDock : public QWidget {
public:
    explicit StageDock(QWidget* parent = nullptr);
    struct Chip {
        QString label;
        bool selected;
    };
    static std::vector<Chip> chips();
    // The chips' rectangles within a stage of `size`.
    static std::vector<QRectF> chipRects(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StageAutomate : public QWidget {
public:
    explicit StageAutomate(QWidget* parent = nullptr);
    // One chip of the rule: its icon (empty for none) with the icon's colour name, and its text.
    struct Chip {
        QString icon;
        QString text;
        bool target;
    };
    static std::vector<Chip> chips();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StagePermissions : public QWidget {
public:
    StagePermissions(PermissionChecker& checker, const QString& displayName, QWidget* parent = nullptr);
    PermissionRowsView* rows() const { return rows_; }
    QLabel* note() const { return note_; }
    QWidget* card() const { return card_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* card_;
    PermissionRowsView* rows_;
    QLabel* note_;
};

class StageActivate : public QWidget {
public:
    explicit StageActivate(QWidget* parent = nullptr);

    // Without global hot keys the pill that says to press one, and its note on the keys, are left out: the
    // illustration promises nothing the session cannot do (the step's text says why).
    void setHotKeysAvailable(bool available);
    bool showsHotKeyHint() const { return !hint_->isHidden(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* hint_;
    QWidget* keysNote_;
};

}  // namespace nookery
