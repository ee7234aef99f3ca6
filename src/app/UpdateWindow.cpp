/*
 * Builds one fixed-width window and rewrites it in place as an update check moves from waiting to
 * its outcome. The same icon, headline, message and notes widgets serve every state, while the
 * buttons are replaced each time. Each button's action ends in close(), and the close event emits
 * closed, through which the owner learns that the check is over or cancelled. The window does no
 * fetching or comparing itself; it shows the Outcome it is given.
 */
#include "app/UpdateWindow.h"

#include "app/AppChrome.h"
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace nookery {

UpdateWindow::UpdateWindow(QString appName, QString currentVersion, QWidget* parent)
    : QWidget(parent, Qt::Window), appName_(std::move(appName)), currentVersion_(std::move(currentVersion)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    fillGround(this, Color::bg0());
    setFixedWidth(420);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(14);
    icon_ = new DHIcon(QStringLiteral("cloud"), 28, Color::accent(), FontWeight::medium);
    outer->addWidget(icon_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    // The column joins the outer layout before it is filled, so the widgets added to it below get
    // this window as their parent.
    outer->addLayout(column, 1);
    headline_ = makePlainLabel({}, Font::system(14, FontWeight::semibold), Color::text0());
    message_ = makePlainLabel({}, Font::system(11.5), Color::text1());
    message_->setWordWrap(true);
    notes_ = new QPlainTextEdit;
    notes_->setReadOnly(true);
    notes_->setFont(Font::system(11.5));
    notes_->setFixedHeight(120);
    // An explicit hide keeps the notes hidden when the window itself is shown, until an outcome
    // with notes calls show().
    notes_->hide();
    column->addWidget(headline_);
    column->addWidget(message_);
    column->addWidget(notes_);
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(8);
    // The stretch comes first in the row, so buttons added later sit at the right edge.
    buttonRow_->addStretch(1);
    column->addSpacing(6);
    column->addLayout(buttonRow_);
}

// Replaces the whole row. deleteLater keeps the old buttons alive until control is back in the
// event loop, but buttons_ lists only the new ones at once, so titles and clicks refer to the
// current state.
void UpdateWindow::setButtons(std::vector<std::pair<QString, std::function<void()>>> buttons) {
    for (auto* b : buttons_) b->deleteLater();
    buttons_.clear();
    bool first = true;
    for (auto it = buttons.begin(); it != buttons.end(); ++it) {
        // The last entry becomes the primary button: of "Later" and "Open Release Page" the
        // second, and a lone "OK" is primary itself.
        auto* button = new DHButton(it->first, std::next(it) == buttons.end() ? DHButton::Variant::primary
                                                                               : DHButton::Variant::default_,
                                    DHButton::Size::md);
        button->setAction(it->second);
        buttonRow_->addWidget(button);
        buttons_.push_back(button);
        first = false;
    }
    (void)first;
}

void UpdateWindow::showChecking() {
    icon_->setName(QStringLiteral("cloud"));
    headline_->setText(QStringLiteral("Checking for updates…"));
    message_->setText(QStringLiteral("Looking for a newer version of ") + appName_ + QStringLiteral("."));
    notes_->hide();
    setButtons({{QStringLiteral("Cancel"), [this] { close(); }}});
    // The width is fixed, so this fits the height to the new text and buttons.
    adjustSize();
}

void UpdateWindow::showOutcome(const UpdateManager::Outcome& outcome, std::function<void(const QUrl&)> openReleasePage) {
    using Kind = UpdateManager::Outcome::Kind;
    // Hidden up front, so only a newer version that carries notes shows the box again.
    notes_->hide();
    switch (outcome.kind) {
        case Kind::upToDate:
            icon_->setName(QStringLiteral("checkCircle"));
            icon_->setColor(Color::green());
            headline_->setText(QStringLiteral("You're up to date"));
            message_->setText(appName_ + QStringLiteral(" ") + currentVersion_ +
                              QStringLiteral(" is the newest version available."));
            setButtons({{QStringLiteral("OK"), [this] { close(); }}});
            break;
        case Kind::newer: {
            icon_->setName(QStringLiteral("sparkle"));
            icon_->setColor(Color::accent());
            headline_->setText(QStringLiteral("A new version of ") + appName_ + QStringLiteral(" is available"));
            message_->setText(appName_ + QStringLiteral(" ") + outcome.version + QStringLiteral(" is available — you have ") +
                              currentVersion_ + QStringLiteral("."));
            if (!outcome.notes.isEmpty()) {
                notes_->setPlainText(outcome.notes);
                notes_->show();
            }
            std::vector<std::pair<QString, std::function<void()>>> buttons{{QStringLiteral("Later"), [this] { close(); }}};
            if (!outcome.releasePage.isEmpty()) {
                // Copied because the button may be clicked long after this call, when the
                // referenced outcome is gone; the opener is captured by value for the same reason.
                const QUrl page = outcome.releasePage;
                buttons.emplace_back(QStringLiteral("Open Release Page"), [this, page, openReleasePage] {
                    // Calling an empty std::function would throw, so without an opener the button
                    // just closes the window.
                    if (openReleasePage) openReleasePage(page);
                    close();
                });
            }
            setButtons(std::move(buttons));
            break;
        }
        case Kind::error:
            icon_->setName(QStringLiteral("alert"));
            icon_->setColor(Color::amber());
            headline_->setText(QStringLiteral("Update check failed"));
            // The error text comes ready as a full sentence or phrase from the check and is shown
            // unchanged.
            message_->setText(outcome.error);
            setButtons({{QStringLiteral("OK"), [this] { close(); }}});
            break;
    }
    adjustSize();
}

QString UpdateWindow::headline() const { return headline_->text(); }
QString UpdateWindow::message() const { return message_->text(); }
// isHidden() tells whether the box itself was hidden, so the notes can be read even while the
// window is not on screen. Text left in a hidden box is not reported.
QString UpdateWindow::notes() const { return notes_->isHidden() ? QString() : notes_->toPlainText(); }

QStringList UpdateWindow::buttonTitles() const {
    QStringList titles;
    for (auto* b : buttons_) titles << b->title();
    return titles;
}

// Goes through the real button, so its action runs as on a user's click. The first match wins, and
// the loop ends there because the action may close the window; an unknown title does nothing.
void UpdateWindow::clickButton(const QString& title) {
    for (auto* b : buttons_)
        if (b->title() == title) {
            b->click();
            return;
        }
}

// Emitted before the base class handles the event, so a directly connected receiver runs while the
// window and its contents still exist.
void UpdateWindow::closeEvent(QCloseEvent* event) {
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace nookery
