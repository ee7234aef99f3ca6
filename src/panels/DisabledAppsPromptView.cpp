/*
 * Builds the quit prompt's card: a header, a scrolling list of tickable app rows and two buttons.
 * The set of ticked bundle identifiers in the view is the single record of the choice. Rows and
 * check marks keep no copy: they read it through a callback at each paint and change it through
 * toggleSelection(). "Quit Selected" works out the chosen apps at the click, while "Keep All" runs
 * its own callback without any. The view does not close itself after an answer; that is left to
 * whoever supplied the callbacks.
 */
#include "panels/DisabledAppsPromptView.h"

#include "design/AppIcon.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "panels/PanelParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

namespace {

// listHeight() repeats these two as 38 (34 + 4), so a change here needs the same change there, or
// the visible rows no longer fit the list.
constexpr int kRowHeight = 34;
constexpr int kRowSpacing = 4;

// A checkbox without a label: a rounded square, filled with the accent and ticked while on.
class CheckMark : public QWidget {
public:
    // isOn is asked again at every paint, so a changed tick needs only a repaint. Mouse events
    // pass through to the row, which does the flipping.
    explicit CheckMark(std::function<bool()> isOn) : isOn_(std::move(isOn)) {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so a one-pixel outline falls on whole pixels: the 14-pixel
        // widget gives a box from 0.5 to 13.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isOn_()) {
            painter.fillPath(roundedRect(box, 3.5), Color::accent());
            QPen pen(Color::onAccent(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            QPainterPath tick;
            // Left end, low corner and right end of the tick; in the box from 0.5 to 13.5 they are
            // (3.7, 7.2), (6.3, 10.1) and (10.5, 3.9).
            tick.moveTo(box.left() + 3.2, box.center().y() + 0.2);
            tick.lineTo(box.left() + 5.8, box.bottom() - 3.4);
            tick.lineTo(box.right() - 3.0, box.top() + 3.4);
            painter.drawPath(tick);
        } else {
            paintRoundedCard(painter, box, 3.5, Color::bg2(), Color::lineStrong(), 1);
        }
    }

private:
    std::function<bool()> isOn_;
};

// An app without an icon of its own (an app bundle here): a neutral tile with the app's initial.
class AppGlyph : public QWidget {
public:
    // An empty name leaves the initial empty, and the tile is then drawn blank.
    explicit AppGlyph(const QString& name) : initial_(name.isEmpty() ? QString() : name.left(1).toUpper()) {
        setFixedSize(22, 22);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedCard(painter, QRectF(rect()), 5, Color::bg3(), Color::lineStrong(), 1);
        painter.setPen(Color::text1());
        painter.setFont(Font::system(11, FontWeight::semibold));
        painter.drawText(rect(), Qt::AlignCenter, initial_);
    }

private:
    QString initial_;
};

// A row that flips its tick when clicked anywhere.
class AppRow : public QWidget {
public:
    AppRow(const DisabledApp& app, std::function<bool()> isOn, std::function<void()> toggle)
        : toggle_(std::move(toggle)) {
        setFixedHeight(kRowHeight);
        pointingHandCursor(this);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(10);
        check_ = new CheckMark(std::move(isOn));
        layout->addWidget(check_, 0, Qt::AlignVCenter);
        // Without an icon the glyph takes its place at the same 22 × 22 size, so the names line up
        // in either case.
        if (auto pixmap = installedApplicationIcon(app.bundlePath, 22, devicePixelRatioF())) {
            auto* icon = new QLabel(this);
            icon->setFixedSize(22, 22);
            icon->setPixmap(*pixmap);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(icon, 0, Qt::AlignVCenter);
        } else {
            layout->addWidget(new AppGlyph(QString::fromStdString(app.name)), 0, Qt::AlignVCenter);
        }
        // One line: a name wider than the row ends in an ellipsis instead of running under the card's edge.
        auto* name = new ElidingLabel(QString::fromStdString(app.name), Font::system(13), Color::text0(), this);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(name, 1, Qt::AlignVCenter);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release counts only inside the row, so a press that is dragged off before letting go
        // changes nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            toggle_();
            check_->update();
        }
    }
    // Accepting the press brings the matching release to this row. Left unaccepted, it would go on
    // to the parent widgets and the row would miss its click.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> toggle_;
    QWidget* check_;
};

}  // namespace

QString DisabledAppsPromptView::title(const std::string& contextName) {
    if (contextName.empty()) return QStringLiteral("Quit apps disabled for this context?");
    return QStringLiteral("Quit apps not in \"") + QString::fromStdString(contextName) + QStringLiteral("\"?");
}

int DisabledAppsPromptView::listHeight(std::size_t appCount) {
    // 16 is the rows' top and bottom margin (8 + 8), 38 a row with its spacing. Two apps give 16 +
    // 76 = 92; eight are capped at six and give 16 + 228 = 244.
    return 16 + 38 * static_cast<int>(std::min<std::size_t>(appCount, kVisibleRows));
}

// The selection holds the ticks at opening. An identifier in it that matches none of the apps gets
// no row and never appears in selectedApps().
DisabledAppsPromptView::DisabledAppsPromptView(std::string contextName, std::vector<DisabledApp> apps, OnQuit onQuit,
                                               std::function<void()> onKeepAll, std::set<std::string> selection,
                                               QWidget* parent)
    : QWidget(parent), apps_(std::move(apps)), selection_(std::move(selection)), onQuit_(std::move(onQuit)) {
    auto* card = new PanelCard(kCardWidth, 14, Color::bg1(), Color::lineStrong());
    QVBoxLayout* column = card->column();

    title_ = makePromptTitle(title(contextName));
    column->addLayout(makePromptHeader(
        makeAmberTile(QStringLiteral("x"), 16), title_,
        makeWrappingLabel(QStringLiteral("These running apps are disabled for this context. Pick which to quit."),
                          Font::system(12), 0, Color::text2())));
    column->addWidget(makeRule());

    // The list: its height grows with the apps up to six; more scroll.
    auto* rowsWidget = new QWidget;
    auto* rows = new QVBoxLayout(rowsWidget);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(kRowSpacing);
    for (const auto& app : apps_) {
        // The callbacks keep their own copy of the identifier, not a reference into the loop. Apps
        // with the same identifier share one tick and flip together.
        const std::string id = app.bundleID;
        auto* row = new AppRow(
            app, [this, id] { return isSelected(id); }, [this, id] { toggleSelection(id); });
        rows->addWidget(row);
        rows_.push_back(row);
    }
    // The stretch takes up the spare height, as n rows have only n - 1 gaps between them, and
    // keeps the rows at the top.
    rows->addStretch(1);
    list_ = makeGroundScrollArea(rowsWidget);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFixedHeight(listHeight(apps_.size()));
    column->addWidget(list_);
    column->addWidget(makeRule());

    keepAll_ = new DHButton(QStringLiteral("Keep All"), DHButton::Variant::ghost, DHButton::Size::md);
    keepAll_->setAction(std::move(onKeepAll));
    quit_ = new DHButton(QStringLiteral("Quit Selected"), DHButton::Variant::danger, DHButton::Size::md);
    // The choice is read at the click, so it includes the latest ticks. With nothing ticked the
    // callback still runs, with an empty list.
    quit_->setAction([this] {
        if (onQuit_) onQuit_(selectedApps());
    });
    column->addWidget(makeButtonRow({keepAll_, quit_}, 14));

    host_ = hostPromptCard(this, card);
}

// FloatingPanel::fitContent() asks for this height because the view reports hasHeightForWidth();
// the host holding the card knows the answer.
int DisabledAppsPromptView::heightForWidth(int width) const { return host_->heightForWidth(width); }

std::vector<DisabledApp> DisabledAppsPromptView::selectedApps() const {
    std::vector<DisabledApp> chosen;
    // Walks the apps rather than the set, whose order is that of the identifiers, to keep the
    // order of the list.
    for (const auto& app : apps_)
        if (isSelected(app.bundleID)) chosen.push_back(app);
    return chosen;
}

void DisabledAppsPromptView::toggleSelection(const std::string& bundleID) {
    // erase() returns how many entries it removed: 1 means the app was ticked and is now off, 0
    // means it was off and is put in.
    if (!selection_.erase(bundleID)) selection_.insert(bundleID);
    for (QWidget* row : rows_) row->update();
}

QString DisabledAppsPromptView::titleText() const { return title_->text(); }

}  // namespace nookery
