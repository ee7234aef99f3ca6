/*
 * Builds the onboarding window: an illustration on one side, a column with pills, text and buttons
 * on the other, and the logic that moves between the steps. The step index is the shared state:
 * setStep clamps and stores it, then refresh rewrites the labels, pills, stage and buttons from it
 * and from the hot keys' current availability. The Back and Continue buttons go through
 * animateStep, which calls setStep first and then plays the fade and the pill change over the new
 * content. On the last step the primary button calls activate instead, which needs a manager whose
 * contexts are loaded. The small widget classes at the top are local to this code, so the window
 * casts its stored pointers back to them.
 */
#include "onboarding/OnboardingWindow.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/RunLoopAnimation.h"
#include "design/Shapes.h"
#include "engine/ContextManager.h"
#include "onboarding/OnboardingStages.h"
#include "onboarding/PermissionChecker.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/HotKeys.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace nookery {

namespace {

// The illustration side: a dark radial ground, the faint grid, a blurred accent glow, and the stage on top.
class StageArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setClipRect(r);
        QRadialGradient ground(QPointF(r.width() * 0.3, r.height() * 0.2), 600);
        ground.setColorAt(0, QColor::fromRgbF(0.0549f, 0.0784f, 0.0941f));
        ground.setColorAt(1, QColor::fromRgbF(0.0275f, 0.0314f, 0.0353f));
        p.fillRect(r, ground);
        // The save and restore pair keeps the 0.2 opacity to the grid.
        p.save();
        p.setOpacity(0.2);
        GridOverlay::paint(p, r.size());
        p.restore();
        // The glow: a 500-pt circle of the faint accent, blurred, 90 left and 120 up from the centre.
        if (glow_.isNull() || glowDpr_ != devicePixelRatioF()) {
            glowDpr_ = devicePixelRatioF();
            const qreal margin = 110;
            // The margin leaves the blur room to fade out, so the circle shows no cut edge. The
            // image is 720 points square, which at a ratio of 2 makes 1440 by 1440 pixels; with
            // the ratio set on it, the drawing below still uses points.
            glow_ = QImage((QSizeF(500 + 2 * margin, 500 + 2 * margin) * glowDpr_).toSize(),
                           QImage::Format_ARGB32_Premultiplied);
            glow_.setDevicePixelRatio(glowDpr_);
            glow_.fill(Qt::transparent);
            {
                // The inner scope ends this painter before blurImage works on the same image.
                QPainter g(&glow_);
                g.setRenderHint(QPainter::Antialiasing);
                g.setPen(Qt::NoPen);
                g.setBrush(Color::accentFaint());
                g.drawEllipse(QRectF(margin, margin, 500, 500));
            }
            // The blur radius is scaled with the image so the glow looks equally soft on every
            // screen: 50 points are 100 pixels at a ratio of 2.
            blurImage(glow_, 50 * glowDpr_);
        }
        // Back in points, margin included, so centring the whole image also centres the circle
        // inside it.
        const QSizeF glowSize = glow_.deviceIndependentSize();
        const QPointF centre = r.center() + QPointF(-90, -120);
        p.setOpacity(0.4);
        p.drawImage(QRectF(centre - QPointF(glowSize.width() / 2, glowSize.height() / 2), glowSize), glow_);
    }

private:
    // Kept between paints, as blurring an image this large each time would be slow. It is rebuilt
    // only when the device pixel ratio differs from the one it was made for; the starting ratio of
    // 0 matches no real screen.
    QImage glow_;
    qreal glowDpr_ = 0;
};

// The text side: its own ground and a hairline along its leading edge.
class TextColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Color::bg1());
        // Drawn after the ground, which would otherwise cover it.
        p.fillRect(QRectF(0, 0, 1, height()), Color::line());
    }
};

// The footer: a hairline along its top edge.
class Footer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the line is painted, so the column's ground shows through behind the buttons.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 1), Color::line());
    }
};

// The seven step pills, sharing the width; the current one glows. A change of step moves each pill's colour and
// glow from the old step's look to the new one's as `progress` goes from 0 to 1.
class StepPills : public QWidget {
public:
    // A widget's painting is clipped to its own rectangle, so without this room the glow would be
    // cut off. The pills are 3 high, which makes the widget 19 high; the constructor takes the
    // same 8 off the spacing around it.
    static constexpr qreal kGlow = 8;  // room above and below for the glow
    explicit StepPills(QWidget* parent) : QWidget(parent) { setFixedHeight(int(3 + 2 * kGlow)); }
    // Shows `step` at once; the step shown before is where a following animation starts from.
    void setStep(int step) {
        // Calling this again with the same step makes both ends equal, so a pill change still
        // running shows the final look from then on.
        from_ = step_;
        step_ = step;
        progress_ = 1;
        update();
    }
    // Only the blend moves here; setStep must have set the two ends beforehand.
    void setProgress(qreal progress) {
        progress_ = progress;
        update();
    }
    // Six gaps of 4 separate the seven pills. At a width of 164 each pill is (164 - 24) / 7 = 20
    // wide, and pill 2 starts at 2 * 24 = 48.
    QRectF pillRect(int i) const {
        const qreal w = (width() - 6 * 4.0) / OnboardingWindow::kStepCount;
        return QRectF(i * (w + 4), kGlow, w, 3);
    }
    // Blends the pill's colour under the old step with its colour under the new one, channel by
    // channel. Going from step 1 to step 2, pills 0 and 1 have the accent at both ends and do not
    // change, pill 2 moves from grey to accent, and the later ones stay as they are.
    QColor fill(int i) const {
        const QColor a = i <= from_ ? Color::accent() : Color::bg3();
        const QColor b = i <= step_ ? Color::accent() : Color::bg3();
        const qreal t = progress_;
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    }
    // The old pill loses what the new one gains: at a progress of 0.25 they have 0.75 and 0.25. If
    // both are the same pill the parts add up to 1, so a refresh without a change of step leaves
    // its glow full.
    qreal glow(int i) const { return (i == from_ ? 1 - progress_ : 0) + (i == step_ ? progress_ : 0); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < OnboardingWindow::kStepCount; ++i) {
            const QPainterPath shape = roundedRect(pillRect(i), 1.5);
            // The glow goes under the pill, so it is painted first. Its strength multiplies the
            // faint accent's own alpha rather than replacing it, so a full glow is exactly as
            // faint as that colour.
            if (const qreal g = glow(i); g > 0)
                paintShadow(p, shape, ShadowStyle{Color::withOpacity(Color::accentFaint(), Color::accentFaint().alphaF() * g), 8,
                                                  QPointF()});
            p.fillPath(shape, fill(i));
        }
    }

private:
    int from_ = 0;
    int step_ = 0;
    qreal progress_ = 1;
};

// Plain text that wraps, with extra space between its lines.
class SpacedText : public QWidget {
public:
    SpacedText(QFont font, QColor color, qreal lineSpacing, QWidget* parent)
        : QWidget(parent), font_(std::move(font)), color_(std::move(color)), spacing_(lineSpacing) {
        // The height depends on the width, since narrower text wraps into more lines. The size
        // policy and hasHeightForWidth both say so, which makes the layout ask heightForWidth.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setText(const QString& text) {
        text_ = text;
        // A new text may wrap into a different number of lines, so the layout has to ask for the
        // height again; a repaint alone would keep the old one.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same routine that paints, so the two cannot disagree about line breaks.
    // Rounding up keeps the last line from losing a fraction of a pixel.
    int heightForWidth(int width) const override { return int(std::ceil(layoutLines(width, nullptr))); }
    // The width of 264 serves only for this hint; once laid out, the height follows from the real
    // width.
    QSize sizeHint() const override { return QSize(264, heightForWidth(264)); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        layoutLines(width(), &p);
    }

private:
    // Lays the text out at `width` (drawing it when given a painter) and answers its height.
    qreal layoutLines(int width, QPainter* painter) const {
        QTextLayout layout(text_, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height() + spacing_;
        }
        layout.endLayout();
        if (painter) layout.draw(painter, QPointF());
        // The loop adds the spacing after the last line too, so it is taken off again: three lines
        // of 16 with a spacing of 4 bring y to 60, and the answer is 56. The lower bound of 0
        // covers a layout without lines.
        return std::max<qreal>(0, y - spacing_);
    }

    QString text_;
    QFont font_;
    QColor color_;
    qreal spacing_;
};

}  // namespace

// Used for the window's own title and again by activate to find the window to close, so both
// places must keep using this function.
QString OnboardingWindow::welcomeWindowTitle(const QString& displayName) {
    return QStringLiteral("Welcome to ") + displayName;
}

// The returned eyebrow is in mixed case; refresh turns it into capitals. Steps 0, 2 and 5 begin
// their body with the application's name, and any index outside 0 to 5 gets the last step's text.
OnboardingWindow::StepText OnboardingWindow::stepText(int step, const QString& name, const HotKeyAvailability& hotKeys) {
    switch (step) {
        case 0:
            return {QStringLiteral("Welcome"), QStringLiteral("One Mac, many modes."),
                    name + QStringLiteral(" lets you define complete desktop environments and switch between them in "
                                          "under a second. Your wallpaper, Dock, files, and automations \u2014 all "
                                          "coordinated.")};
        case 1:
            return {QStringLiteral("01 \u00B7 Contexts"), QStringLiteral("Each context is a room."),
                    QStringLiteral("A saved layout for a specific mindset. Create one for Work, another for Personal "
                                   "\u2014 or as many as you need. You can rename them, change icons, and tweak "
                                   "everything.")};
        case 2:
            return {QStringLiteral("02 \u00B7 Wallpaper"), QStringLiteral("Set a scene."),
                    name + QStringLiteral(" captures the wallpaper of every connected display. Different monitors can "
                                          "have different vibes \u2014 and swap together.")};
        case 3:
            return {QStringLiteral("03 \u00B7 Dock"), QStringLiteral("Only what you need."),
                    QStringLiteral("Capture your current Dock, or customize 13 properties per context. Magnification, "
                                   "auto-hide, icon size, pinned apps.")};
        case 4:
            return {QStringLiteral("04 \u00B7 Automate"), QStringLiteral("Set it once."),
                    QStringLiteral("Switch by time of day, Wi-Fi network, or macOS Focus mode. Work Focus when you "
                                   "arrive at the office. Personal at 6pm.")};
        case 5:
            return {QStringLiteral("05 \u00B7 Permissions"), QStringLiteral("Three keys to your desktop."),
                    name + QStringLiteral(" needs Desktop access to move files, Accessibility to restart the Dock, and "
                                          "Location to read your Wi-Fi network's name. Grant them now so your first "
                                          "switch just works \u2014 nothing else is touched.")};
        default:
            // Without hot keys the body opens with the reason they are missing, followed by the
            // menu bar as the way to switch, instead of naming a key that would do nothing. The
            // second part therefore starts with a space.
            if (!hotKeys.isAvailable())
                return {QStringLiteral("06 \u00B7 Activate"), QStringLiteral("You're set."),
                        QString::fromStdString(hotKeys.reason) +
                            QStringLiteral(" You can always switch from the menu bar icon. Activating will capture "
                                           "your current desktop as \"Personal\".")};
            return {QStringLiteral("06 \u00B7 Activate"), QStringLiteral("You're set."),
                    QStringLiteral("Your global hotkeys are live \u2014 press \u2318\u23031 from anywhere, or click the "
                                   "menu bar icon. Activating will capture your current desktop as \"Personal\".")};
    }
}

OnboardingWindow::OnboardingWindow(std::shared_ptr<ContextManager> manager, PermissionChecker& checker,
                                   Actions actions, const QString& displayName, QWidget* parent)
    // As a window of its own it is titled and closable only: with the title and close hints customised, the window
    // manager is told (in _MOTIF_WM_HINTS) to offer neither a minimise nor a maximise control.
    : QWidget(parent, parent ? Qt::WindowFlags()
                             : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      manager_(std::move(manager)),
      checker_(checker),
      actions_(std::move(actions)),
      displayName_(displayName) {
    setWindowTitle(welcomeWindowTitle(displayName));
    // Closing this window must not end the application, even when it is the last one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color::bg0());
    setPalette(palette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* stageArea = new StageArea(this);
    auto* stageLayout = new QVBoxLayout(stageArea);
    stageLayout->setContentsMargins(20, 20, 20, 20);
    stages_ = new QStackedWidget(stageArea);
    // The order of these pages is the order of the steps: refresh uses the step as the page index,
    // and stepText and the pills count the same way. A step added or moved here has to change
    // there and in kStepCount too. The stack takes ownership of each page.
    stages_->addWidget(new StageWelcome);
    stages_->addWidget(new StageContexts(StageContexts::exampleCards()));
    stages_->addWidget(new StageWallpaper);
    stages_->addWidget(new StageDock);
    stages_->addWidget(new StageAutomate);
    stages_->addWidget(new StagePermissions(checker, displayName));
    stageActivate_ = new StageActivate;
    stages_->addWidget(stageActivate_);
    stageLayout->addWidget(stages_);
    // The column has a fixed width, so the stretch gives the illustration all the rest.
    row->addWidget(stageArea, 1);

    auto* column = new TextColumn(this);
    column->setFixedWidth(kColumnWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(28, 40, 28, 0);
    top->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(new AppMark(22, column), 0, Qt::AlignVCenter);
    header->addWidget(makePlainLabel(displayName, tracked(Font::system(13, FontWeight::semibold), -0.13),
                                     Color::text0(), column),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    counter_ = makePlainLabel(QString(), Font::mono(10.5), Color::text3(), column);
    header->addWidget(counter_, 0, Qt::AlignVCenter);
    top->addLayout(header);
    // The pills' widget already has 8 points of empty room above and below. Adding 14 here and 18
    // after it gives visible gaps of 22 and 26.
    top->addSpacing(22 - int(StepPills::kGlow));
    pills_ = new StepPills(column);
    top->addWidget(pills_);
    top->addSpacing(26 - int(StepPills::kGlow));
    auto* textBox = new QWidget(column);
    textBox->setAttribute(Qt::WA_TranslucentBackground);
    auto* text = new QVBoxLayout(textBox);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(16);
    // The eyebrow, title, body, counter and primary button start out empty; the refresh at the end
    // of the constructor fills them.
    eyebrow_ = makePlainLabel(QString(), tracked(Font::mono(10.5, FontWeight::semibold), 1.5), Color::accent(), textBox);
    title_ = makePlainLabel(QString(), tracked(Font::system(28, FontWeight::semibold), -0.7), Color::text0(), textBox);
    title_->setWordWrap(true);
    // Leaves room for two lines of the title, with 2 points to spare; a longer title does not push
    // the body further down.
    title_->setMaximumHeight(int(std::ceil(QFontMetricsF(title_->font()).lineSpacing() * 2)) + 2);
    body_ = new SpacedText(Font::system(13.5), Color::text1(), 4, textBox);
    text->addWidget(eyebrow_);
    text->addWidget(title_);
    text->addWidget(body_);
    top->addWidget(textBox);
    columnLayout->addLayout(top);
    columnLayout->addStretch(1);

    auto* footer = new Footer(column);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 20, 20, 20);
    footerRow->setSpacing(8);
    back_ = new DHButton(QStringLiteral("Back"), DHButton::Variant::ghost, DHButton::Size::md, footer);
    back_->setAction([this] { goBack(); });
    primary_ = new DHButton(QString(), DHButton::Variant::primary, DHButton::Size::md, footer);
    primary_->setAction([this] { goForward(); });
    footerRow->addWidget(back_, 0, Qt::AlignVCenter);
    footerRow->addStretch(1);
    footerRow->addWidget(primary_, 0, Qt::AlignVCenter);
    columnLayout->addWidget(footer);
    row->addWidget(column);

    RunLoop& loop = checker_.host().executor->main();
    Clock& clock = checker_.host().executor->clock();
    // The text box stands for the eyebrow, title and body, which fade with it as its children. The
    // widgets in this list must exist by now, so the fade is made after the layout.
    stepFade_ = std::make_unique<OpacityFade>(loop, clock, std::vector<QWidget*>{stages_, textBox, counter_});
    pillAnimation_ = std::make_unique<RunLoopAnimation>(loop, clock);

    // "Activate Personal" waits for the stored contexts: before they are loaded, nothing could be created.
    if (manager_)
        subscriptions_.push_back(manager_->isLoaded.subscribeOn(
            manager_->host().executor->main(), [this](const bool&) { refreshPrimaryEnabled(); }));
    // The desktop may answer for the hot keys after the window opened (or refuse them later).
    subscriptions_.push_back(checker_.host().hotKeys->availability().subscribeOn(
        checker_.host().executor->main(), [this](const HotKeyAvailability&) { refresh(); }));
    // Comes last because it touches nearly all the widgets made above and ends in
    // refreshPrimaryEnabled.
    refresh();
}

// Defined here, where the classes held by unique_ptr are complete and can be deleted.
OnboardingWindow::~OnboardingWindow() = default;

// Jumps without an animation. An index out of range goes to the nearest end: -3 becomes 0 and 9
// becomes 6.
void OnboardingWindow::setStep(int step) {
    step_ = std::clamp(step, 0, kStepCount - 1);
    refresh();
}

void OnboardingWindow::goBack() { animateStep(std::max(step_ - 1, 0)); }

void OnboardingWindow::goForward() {
    if (step_ >= kStepCount - 1) {
        activate();
        return;
    }
    animateStep(std::min(step_ + 1, kStepCount - 1));
}

// The content changes first and the animations follow, since StepPills::setStep records the old
// step and puts the progress at 1, which would undo an animation already begun. Comparing the
// clamped step with the old one means that a move that leads nowhere, such as going back from step
// 0, plays nothing.
void OnboardingWindow::animateStep(int step) {
    const int from = step_;
    setStep(step);
    if (step_ == from) return;
    // The stage, the text and the counter come in together; the pills take their own, slightly longer change.
    stepFade_->run(0, 1, kStepSeconds, RunLoopAnimation::Curve::easeInOut);
    auto* pills = static_cast<StepPills*>(pills_);
    pillAnimation_->start(kPillSeconds, RunLoopAnimation::Curve::easeOut, [pills](double v) { pills->setProgress(v); });
}

qreal OnboardingWindow::stepOpacity() const { return stepFade_->opacity(); }

QString OnboardingWindow::bodyText() const { return static_cast<SpacedText*>(body_)->text(); }

QWidget* OnboardingWindow::currentStage() const { return stages_->currentWidget(); }

// The first two values follow the step at once, while the colour and glow follow the animation.
// Just as a move from step 1 to step 2 begins, at a progress of 0, pill 2 is already the current
// one but has no glow yet.
OnboardingWindow::PillState OnboardingWindow::pill(int index) const {
    auto* pills = static_cast<StepPills*>(pills_);
    return {index <= step_, index == step_, pills->fill(index), pills->glow(index)};
}

// Rebuilds everything from the current state and does not depend on what was shown before, so it
// can run after a change of step as well as when the hot keys' availability changes.
void OnboardingWindow::refresh() {
    const HotKeyAvailability& hotKeys = checker_.host().hotKeys->availability().get();
    const StepText t = stepText(step_, displayName_, hotKeys);
    static_cast<StageActivate*>(stageActivate_)->setHotKeysAvailable(hotKeys.isAvailable());
    eyebrow_->setText(t.eyebrow.toUpper());
    title_->setText(t.title);
    static_cast<SpacedText*>(body_)->setText(t.body);
    // Steps count from 0 but are shown from 1, so step 2 reads "3 / 7".
    counter_->setText(QStringLiteral("%1 / %2").arg(step_ + 1).arg(kStepCount));
    static_cast<StepPills*>(pills_)->setStep(step_);
    stages_->setCurrentIndex(step_);
    back_->setVisible(step_ >= 1);
    if (step_ >= kStepCount - 1) {
        primary_->setTitle(QStringLiteral("Activate Personal"));
        primary_->setIconName(QStringLiteral("bolt"));
        primary_->setIconRightName(std::nullopt);
    } else {
        primary_->setTitle(step_ == 0 ? QStringLiteral("Get Started") : QStringLiteral("Continue"));
        // Both icons are set in either branch, as the buttons are reused: after going back from
        // the last step the bolt has to be cleared and the chevron put back.
        primary_->setIconName(std::nullopt);
        primary_->setIconRightName(QStringLiteral("chevR"));
    }
    refreshPrimaryEnabled();
}

void OnboardingWindow::refreshPrimaryEnabled() {
    // Only the last step can wait, so the earlier ones can be walked through while the contexts
    // load. Without a manager the last step's button stays disabled.
    const bool waiting = step_ >= kStepCount - 1 && !(manager_ && manager_->isLoaded.get());
    primary_->setDisabled(waiting);
}

void OnboardingWindow::activate() {
    // The same condition that disables the button, checked again for other callers. It comes
    // before the completed flag is written, so a call made too early does not mark the onboarding
    // as done.
    if (!manager_ || !manager_->isLoaded.get()) return;
    UserDefaults::standard().set(plist::Value(true), kCompletedKey);
    if (actions_.enableLaunchAtLoginByDefaultOnce) actions_.enableLaunchAtLoginByDefaultOnce();
    // Contexts that already exist are left alone, and no switch takes place; "Personal" is made
    // only for an empty list.
    if (manager_->contexts.get().empty()) {
        manager_->createContext(std::string("Personal"), "home");
        // The list is read again after the creation and may still be empty if nothing was added,
        // in which case there is nothing to switch to. As it was empty before, its last entry is
        // the new context.
        const auto& contexts = manager_->contexts.get();
        if (!contexts.empty())
            manager_->switchToContext(contexts.back().id, ContextManager::SwitchTrigger::manual, false);
    }
    const QString title = welcomeWindowTitle(displayName_);
    // Searching the top-level widgets by title also finds a window that merely holds this widget
    // as a child, provided its title contains the text. Only the first match is closed, and the
    // editor opens after that.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle().contains(title)) {
            window->close();
            break;
        }
    }
    if (actions_.openEditor) actions_.openEditor();
}

// Only a left press on a window of its own starts a move. When embedded in another widget, or
// before a native window exists, the press gets the default handling.
void OnboardingWindow::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took move the window, as its background is a handle.
    if (event->button() == Qt::LeftButton && isWindow()) {
        if (auto* handle = windowHandle()) {
            handle->startSystemMove();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace nookery
