/*
 * Shows a time condition as a chip and edits it in a popover opened from that chip. An edit takes
 * one direction: the time field, pills and presets hand the new value to the context manager under
 * the ids in ref_, and leave the widgets' own predicate_ as it was. The display takes the other:
 * showPredicate on the chip stores a predicate, redraws the chip and passes it on to an open
 * popover. The free functions turn stored times and day sets into the texts both sides show.
 */
#include "tabs/TimeRuleChip.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "editor/RoundedOverlay.h"
#include "engine/ContextManager.h"
#include "tabs/ConditionChip.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace nookery {

namespace {

// Days are numbered from 1 for Sunday to 7 for Saturday, so the work week is 2 to 6 and the
// weekend is the two ends.
const std::set<std::int64_t> kFullWeek{1, 2, 3, 4, 5, 6, 7};
const std::set<std::int64_t> kWorkWeek{2, 3, 4, 5, 6};
const std::set<std::int64_t> kWeekend{1, 7};
// The pills run from Monday to Sunday, while the sets sort Sunday first.
constexpr std::array<std::int64_t, 7> kPillOrder{2, 3, 4, 5, 6, 7, 1};

QString shortDayName(std::int64_t day) {
    static const std::array<const char*, 7> names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (day >= 1 && day <= 7) return QString::fromLatin1(names[size_t(day - 1)]);
    // Only a hand-edited file holds other numbers; show them as they are.
    return QString::number(day);
}

// The day must lie in 1 to 7, as there is no range check here; the popover passes only values from
// kPillOrder.
QString pillLabel(std::int64_t day) {
    static const std::array<const char*, 7> labels{"S", "M", "T", "W", "T", "F", "S"};
    return QString::fromLatin1(labels[size_t(day - 1)]);
}

// The locale's time format for hours and minutes (seconds taken out).
QString hoursMinutesFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The separators go together with the seconds, before the bare "ss" is tried: "HH:mm:ss"
    // becomes "HH:mm", where removing "ss" first would leave a trailing colon.
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss")).remove(QStringLiteral("ss"));
    return format.trimmed().isEmpty() ? QStringLiteral("HH:mm") : format.trimmed();
}

// The time field. A click that brings the focus in selects the hours, so the time can be typed whole at once
// ("2345" is 23:45; each full section hands on to the next); a later click selects the section under it, so typing
// replaces that part rather than squeezing digits in beside the ones shown.
class TimeRuleField : public QTimeEdit {
public:
    // The mouse events land on the inner line edit rather than on the time edit itself, so they
    // have to be watched through a filter.
    explicit TimeRuleField(QWidget* parent) : QTimeEdit(parent) { lineEdit()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == lineEdit()) {
            if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
                clickBroughtFocus_ = true;
            // The selection waits for the release, when the click has already placed the cursor.
            // Text that is selected by then, for instance by dragging, is left alone.
            if (event->type() == QEvent::MouseButtonRelease && !lineEdit()->hasSelectedText()) {
                setSelectedSection(clickBroughtFocus_ ? sectionAt(0) : currentSection());
                clickBroughtFocus_ = false;
            }
        }
        // Nothing is swallowed: the event goes on to the base class in each case.
        return QTimeEdit::eventFilter(watched, event);
    }
    // Focus can reach the time edit itself as well as its line edit, so both places set the flag
    // that the next release reads.
    void focusInEvent(QFocusEvent* event) override {
        if (event->reason() == Qt::MouseFocusReason) clickBroughtFocus_ = true;
        QTimeEdit::focusInEvent(event);
    }

private:
    bool clickBroughtFocus_ = false;
};

// A preset of the days block: plain text at 10.5 pt in `Color.text1`, with the pointing hand.
class PresetButton : public QAbstractButton {
public:
    PresetButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setFont(Font::system(10.5));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        pointingHandCursor(this);
        // The size is measured from the text and the font, so both must be set before this line.
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Rounded up, with a little room added, so that fractional text widths are not cut off at
        // the edge.
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Color::text1());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

QLabel* heading(const QString& text) {
    return makePlainLabel(text, tracked(Font::mono(10, FontWeight::semibold), 1), Color::text2());
}

}  // namespace

namespace rule_time {

// Accepts exactly "HH:mm". "07:45" gives 7 and 45; "7:45" fails on its length and "24:00" on the
// hour. The length test comes first because the index accesses after it rely on five characters.
std::optional<QTime> parse(const QString& stored) {
    if (stored.size() != 5 || stored[2] != QLatin1Char(':')) return std::nullopt;
    // Each digit is checked by itself because toInt would also take a sign, as in "+7".
    for (int i : {0, 1, 3, 4})
        if (stored[i] < QLatin1Char('0') || stored[i] > QLatin1Char('9')) return std::nullopt;
    const int hours = stored.left(2).toInt();
    const int minutes = stored.mid(3, 2).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    return QTime(hours, minutes);
}

// Pads both parts to two digits, so 7:05 becomes "07:05", which parse reads back. The time must be
// valid.
QString format(const QTime& time) {
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

}  // namespace rule_time

// Uses the 12-hour clock whatever the locale; only the AM and PM words come from it. With English
// words "00:05" gives 12:05 AM, as 0 % 12 is shown as 12, and "13:30" gives 1:30 PM. Text that
// does not parse is shown as stored.
QString timeChipLabel(const std::string& stored, const QLocale& locale) {
    const QString text = QString::fromStdString(stored);
    if (auto time = rule_time::parse(text)) {
        const int hour12 = time->hour() % 12 == 0 ? 12 : time->hour() % 12;
        return QStringLiteral("%1:%2 %3")
            .arg(hour12)
            .arg(time->minute(), 2, 10, QLatin1Char('0'))
            .arg(time->hour() < 12 ? locale.amText() : locale.pmText());
    }
    if (!text.isEmpty()) return text;
    // The same time the popover's field falls back to, so chip and field agree when no time is
    // stored.
    return QStringLiteral("9:00 AM");
}

// No stored set means the whole week, whereas a stored empty set stays empty.
std::set<std::int64_t> effectiveDays(const std::optional<std::set<std::int64_t>>& days) {
    return days ? *days : kFullWeek;
}

// The named groups need an exact match: {1, 7} reads "Weekends", but {2, 4} is listed as "Mon,
// Wed". An empty set reads "Every day" too.
QString daysSummary(const std::optional<std::set<std::int64_t>>& days) {
    const auto set = effectiveDays(days);
    if (set == kFullWeek || set.empty()) return QStringLiteral("Every day");
    if (set == kWorkWeek) return QStringLiteral("Mon\u2013Fri");
    if (set == kWeekend) return QStringLiteral("Weekends");
    QStringList names;
    for (auto day : set) names << shortDayName(day);  // ascending: Sunday first
    return names.join(QStringLiteral(", "));
}

// ---- DayPill ---------------------------------------------------------------------------------------------------

DayPill::DayPill(QString label, bool isOn, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), on_(isOn) {
    setText(label);
    setAccessibleName(label);
    setFixedSize(28, 28);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    pointingHandCursor(this);
    // A click does not flip the pill itself. It only runs the action, and the look changes when
    // setOn is called with the new state.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void DayPill::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void DayPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), 7, on_ ? Color::accent() : Color::bg3(),
                     on_ ? Color::accentDeep() : Color::line(), 1);
    painter.setFont(Font::system(11, FontWeight::semibold));
    painter.setPen(on_ ? Color::onAccent() : Color::text1());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- TimeRulePopover -------------------------------------------------------------------------------------------

TimeRulePopover::TimeRulePopover(ConditionRef ref, TimePredicate predicate, QWidget* anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint), ref_(std::move(ref)), predicate_(std::move(predicate)),
      anchor_(anchor) {
    // Closing destroys the popover, so the chip builds a new one for each opening.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(14);

    auto* timeBlock = new QVBoxLayout;
    timeBlock->setSpacing(6);
    timeBlock->addWidget(heading(QStringLiteral("TIME")));
    // The field: the locale's hours and minutes, without a calendar or arrows, on the dark field ground.
    auto* field = new RoundedCard(6, Color::bg0(), Color::line(), this);
    field->setFixedHeight(26);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(6, 0, 6, 0);
    time_ = new TimeRuleField(field);
    time_->setDisplayFormat(hoursMinutesFormat(QLocale()));
    time_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    time_->setFrame(false);
    time_->setFont(Font::system(13));
    time_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = time_->palette();
    // The clear base lets the rounded card behind the field show through as its ground.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Color::text0());
    palette.setColor(QPalette::Highlight, Color::accentDeep());
    palette.setColor(QPalette::HighlightedText, Color::text0());
    time_->setPalette(palette);
    fieldLayout->addWidget(time_);
    timeBlock->addWidget(field, 0, Qt::AlignLeft);
    column->addLayout(timeBlock);
    // Runs on each valid change, so a time being typed is stored section by section, without a
    // confirming step.
    connect(time_, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
        // A picked time goes back as "HH:mm"; a time shown from the stored condition is not written back.
        if (showing_ || !time.isValid()) return;
        ref_.manager->setPredicateTime(ref_.contextID, ref_.ruleID, predicate_.id, rule_time::format(time).toStdString());
    });

    auto* daysBlock = new QVBoxLayout;
    daysBlock->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(heading(QStringLiteral("DAYS")));
    header->addStretch(1);
    auto preset = [this](const QString& title, std::function<void()> action) {
        auto* b = new PresetButton(title, this);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
        return b;
    };
    everyDay_ = preset(QStringLiteral("Every day"), [this] { selectEveryDay(); });
    weekdays_ = preset(QStringLiteral("Weekdays"), [this] { selectWeekdays(); });
    auto* presets = new QHBoxLayout;
    presets->setSpacing(6);
    presets->addWidget(everyDay_);
    presets->addWidget(weekdays_);
    header->addLayout(presets);
    daysBlock->addLayout(header);
    auto* pillRow = new QHBoxLayout;
    pillRow->setSpacing(6);
    // pills_ is filled in the order of kPillOrder, and showPredicate relies on the two sharing
    // their indices. The pills start off and get their state at the end of the constructor.
    for (auto day : kPillOrder) {
        auto* pill = new DayPill(pillLabel(day), false, [this, day] { toggleDay(day); }, this);
        pills_.push_back(pill);
        pillRow->addWidget(pill);
    }
    pillRow->addStretch(1);
    daysBlock->addLayout(pillRow);
    column->addLayout(daysBlock);

    // Comes last because it uses the time field and all the pills.
    showPredicate(predicate_);
}

void TimeRulePopover::showPredicate(const TimePredicate& predicate) {
    predicate_ = predicate;
    // Setting the time emits timeChanged, and the flag keeps the handler from storing it. Without
    // it, merely showing a condition whose time does not parse would overwrite its text with
    // "09:00".
    showing_ = true;
    const QTime shown = rule_time::parse(QString::fromStdString(predicate.time)).value_or(QTime(9, 0));
    // An equal time is not set again, so a value just typed that comes back through here does not
    // disturb the field.
    if (time_->time() != shown) time_->setTime(shown);
    showing_ = false;
    const auto days = effectiveDays(predicate.days);
    for (size_t i = 0; i < kPillOrder.size(); ++i) pills_[i]->setOn(days.count(kPillOrder[i]) > 0);
}

// Works on a copy of the days last shown. With no stored set the week counts as full, so a click
// on Saturday stores {1, 2, 3, 4, 5, 6}; erase returns 0 for a day that was off, and then it is
// added.
void TimeRulePopover::toggleDay(std::int64_t day) {
    auto days = effectiveDays(predicate_.days);
    if (!days.erase(day)) days.insert(day);
    storeDays(std::move(days));
}

void TimeRulePopover::selectEveryDay() { storeDays(kFullWeek); }
void TimeRulePopover::selectWeekdays() { storeDays(kWorkWeek); }

void TimeRulePopover::storeDays(std::set<std::int64_t> days) {
    ref_.manager->setPredicateDays(ref_.contextID, ref_.ruleID, predicate_.id, std::move(days));
}

void TimeRulePopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), 10, Color::bg1(), Color::lineStrong(), 1);
}

// While a popup is open, Qt sends it presses made outside it too, with positions in its own
// coordinates; those fall outside rect() and close it.
void TimeRulePopover::mousePressEvent(QMouseEvent* event) {
    if (!rect().contains(event->position().toPoint())) {
        // A click on the chip that opened the popover only closes it: the press is not replayed to the chip,
        // which would open it again.
        const QPoint global = event->globalPosition().toPoint();
        // The anchor's rectangle is built in global coordinates, as the press position is relative
        // to the popover. Presses elsewhere keep Qt's usual replay setting.
        if (anchor_ && QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size()).contains(global))
            setAttribute(Qt::WA_NoMouseReplay);
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---- TimeRuleChip ----------------------------------------------------------------------------------------------

TimeRuleChip::TimeRuleChip(ConditionRef ref, TimePredicate predicate, QWidget* parent)
    : QWidget(parent), ref_(std::move(ref)), predicate_(std::move(predicate)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    chip_ = new ConditionChip(this);
    layout->addWidget(chip_);
    connect(chip_, &QAbstractButton::clicked, this, [this] { togglePopover(); });
    redraw();
}

// An open popover goes away with its chip.
TimeRuleChip::~TimeRuleChip() {
    if (popover_) popover_->close();
}

QString TimeRuleChip::timeLabel() const { return timeChipLabel(predicate_.time, QLocale()); }
QString TimeRuleChip::summary() const { return daysSummary(predicate_.days); }
TimeRulePopover* TimeRuleChip::popover() const { return popover_.data(); }

// Stores first, since redraw reads predicate_ through timeLabel and summary.
void TimeRuleChip::showPredicate(const TimePredicate& predicate) {
    predicate_ = predicate;
    redraw();
    if (popover_) popover_->showPredicate(predicate_);
}

void TimeRuleChip::redraw() {
    chip_->setParts({ConditionChip::text(timeLabel(), Font::mono(12, FontWeight::medium), Color::text0()),
                     ConditionChip::text(QStringLiteral("·"), Font::system(11), Color::text3()),
                     ConditionChip::text(summary(), Font::system(11), Color::text1()),
                     ConditionChip::icon(QStringLiteral("chevD"), 10, Color::text2())});
}

// An open popover makes the click a close; otherwise a new one starts from the chip's current
// predicate.
void TimeRuleChip::togglePopover() {
    if (popover_) {
        popover_->close();
        return;
    }
    popover_ = new TimeRulePopover(ref_, predicate_, chip_);
    // Sized before the move, because centring needs the final width: a chip 100 wide at x 200 has
    // its middle at 250, so a popover 240 wide starts at 130. It is shown last, so it appears in
    // place.
    popover_->adjustSize();
    const QPoint below = chip_->mapToGlobal(QPoint(chip_->width() / 2, chip_->height() + 4));
    popover_->move(below.x() - popover_->width() / 2, below.y());
    popover_->show();
}

}  // namespace nookery
