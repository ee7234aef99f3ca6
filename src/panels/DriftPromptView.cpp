/*
 * Builds the drift card: a header with a close button, one row for each change, and two answer
 * buttons. Static helpers turn the report into the title and each change into its mark, colour and
 * text. The report is read only while the card is built and is not kept, so a new report needs a
 * new view. The three answers go straight to the callbacks passed in, and the view changes nothing
 * itself when one is clicked.
 */
#include "panels/DriftPromptView.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "panels/PanelParts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nookery {

namespace {

// The close button of the header: the icon "x" in a 22 × 22 frame, clickable all over.
class CloseButton : public QAbstractButton {
public:
    // The button takes no keyboard focus when clicked. As it shows only an icon, the accessible
    // name tells a screen reader what it does.
    CloseButton() {
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Dismiss"));
        setAccessibleName(QStringLiteral("Dismiss"));
        pointingHandCursor(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DHIcon::paint(painter, QRectF(rect()), QStringLiteral("x"), 12, Color::text2(), FontWeight::medium);
    }
};

// Makes the row for one change and hands out its text label through textOut. The label belongs to
// the row, so the pointer is good only as long as the row lives.
QWidget* changeRow(const DriftChange& change, QLabel** textOut) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* mark = makePlainLabel(DriftPromptView::kindMark(change.kind), Font::mono(11, FontWeight::semibold),
                                  DriftPromptView::kindColor(change.kind));
    // A fixed width for the mark lets all texts start at the same place, 10 + 8 = 18 pixels in,
    // whichever sign stands before them.
    mark->setFixedWidth(10);
    mark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(mark, 0, Qt::AlignTop);
    QLabel* text = new LineLimitedLabel(DriftPromptView::changeText(change), Font::mono(11), Color::text1(), 2);
    layout->addWidget(text, 1, Qt::AlignTop);
    *textOut = text;
    return row;
}

}  // namespace

QString DriftPromptView::subjectLine(const DriftReport& report, const std::string& contextName) {
    QStringList words;
    if (!report.dock.empty()) words << QStringLiteral("Dock");
    if (!report.wallpaper.empty()) words << QStringLiteral("Wallpaper");
    if (!report.desktop.empty()) words << QStringLiteral("Desktop");
    // "Context" stays when no group has changes, and also when all three have. Changes to the dock
    // and desktop alone give "Dock and Desktop".
    QString subject = QStringLiteral("Context");
    if (words.size() == 1) subject = words[0];
    else if (words.size() == 2) subject = words[0] + QStringLiteral(" and ") + words[1];
    return subject + QStringLiteral(" has drifted from \"") + QString::fromStdString(contextName) + QStringLiteral("\"");
}

// For a property "size" with 48 before and 64 after, a modified change reads "size: 48 → 64", an
// added one "size: 64" and a removed one "size: 48".
QString DriftPromptView::changeText(const DriftChange& change) {
    QString text = QString::fromStdString(change.property) + QStringLiteral(": ");
    switch (change.kind) {
        case DriftKind::added: return text + QString::fromStdString(change.after);
        case DriftKind::removed: return text + QString::fromStdString(change.before);
        case DriftKind::modified:
            return text + QString::fromStdString(change.before) + QStringLiteral(" → ") +
                   QString::fromStdString(change.after);
    }
    return text;
}

QString DriftPromptView::kindMark(DriftKind kind) {
    switch (kind) {
        case DriftKind::added: return QStringLiteral("+");
        case DriftKind::removed: return QStringLiteral("−");
        case DriftKind::modified: return QStringLiteral("~");
    }
    // Reached only by a value outside the enumeration, which is then marked like a modification;
    // kindColor() does the same with amber.
    return QStringLiteral("~");
}

QColor DriftPromptView::kindColor(DriftKind kind) {
    switch (kind) {
        case DriftKind::added: return Color::green();
        case DriftKind::removed: return Color::red();
        case DriftKind::modified: return Color::amber();
    }
    return Color::amber();
}

DriftPromptView::DriftPromptView(std::string contextName, DriftReport report, std::function<void()> onRestore,
                                 std::function<void()> onUpdate, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent) {
    auto* card = new PanelCard(kCardWidth, 14, Color::bg1(), Color::lineStrong());
    QVBoxLayout* column = card->column();

    auto* close = new CloseButton;
    // The button is also the connection's context, so the connection ends with it. The callback is
    // copied into the lambda, and an empty one makes the click do nothing.
    QObject::connect(close, &QAbstractButton::clicked, close, [onDismiss] {
        if (onDismiss) onDismiss();
    });
    close_ = close;
    subject_ = makePromptTitle(subjectLine(report, contextName));
    QLabel* sentence = makeWrappingLabel(QStringLiteral("You changed your setup after applying this context. Keep the "
                                                        "new layout, or reset to the saved one?"),
                                         Font::system(12), 0, Color::text2());
    column->addLayout(makePromptHeader(makeAmberTile(QStringLiteral("sliders"), 18), subject_, sentence, close_));
    column->addWidget(makeRule());

    // The change list on the darkest ground, every row at its full height: the list never scrolls on its own.
    auto* rowsWidget = new QWidget;
    // A plain widget leaves its background to its parent; with this set it fills itself with the
    // palette's Window colour, chosen just below.
    rowsWidget->setAutoFillBackground(true);
    QPalette ground = rowsWidget->palette();
    ground.setColor(QPalette::Window, Color::bg0());
    rowsWidget->setPalette(ground);
    auto* list = new QVBoxLayout(rowsWidget);
    list->setContentsMargins(14, 14, 14, 14);
    list->setSpacing(8);
    list->addWidget(makeTrackedLabel(QStringLiteral("CHANGES DETECTED"), Font::system(10.5, FontWeight::semibold), 0.6,
                                     Color::text2()));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    // Rows and rowLabels_ share this order: wallpaper, dock, desktop. One wallpaper and two dock
    // changes give index 0 to the wallpaper and 1 and 2 to the dock. Listing pointers avoids
    // copying the groups.
    for (const auto* group : {&report.wallpaper, &report.dock, &report.desktop})
        for (const auto& change : *group) {
            QLabel* label = nullptr;
            rows->addWidget(changeRow(change, &label));
            rowLabels_.push_back(label);
        }
    list->addLayout(rows);
    column->addWidget(rowsWidget);
    column->addWidget(makeRule());

    restore_ = new DHButton(QStringLiteral("Reset to Saved"), DHButton::Variant::ghost, DHButton::Size::md);
    restore_->setAction(std::move(onRestore));
    update_ = new DHButton(QStringLiteral("Keep New Layout"), DHButton::Variant::primary, DHButton::Size::md);
    update_->setAction(std::move(onUpdate));
    column->addWidget(makeButtonRow({restore_, update_}, 14));

    // Comes last, when the card is complete. The scroll area it returns moves the whole card,
    // buttons included, when the view is too short.
    cardArea_ = hostScrollingPromptCard(this, card);
}

QString DriftPromptView::subjectText() const { return subject_->text(); }

QStringList DriftPromptView::rowTexts() const {
    QStringList texts;
    // The cast holds because rowLabels_ gets its entries only from changeRow(), which makes each a
    // LineLimitedLabel. Another kind of label there would make it undefined behaviour.
    for (QLabel* label : rowLabels_) texts << static_cast<LineLimitedLabel*>(label)->fullText();
    return texts;
}

}  // namespace nookery
