#include "app/LogView.h"

#include "app/AppInfo.h"
#include "app/Diagnostics.h"
#include "app/AppChrome.h"
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "engine/ContextManager.h"
#include "model/UnicodeText.h"
#include "platform/Host.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nookery {

LogView::LogView(std::shared_ptr<ContextManager> manager, std::function<void()> clearLog,
                 std::function<void(const QString&)> copyText, std::function<std::string()> diagnostics, QWidget* parent)
    : QWidget(parent, Qt::Window), manager_(std::move(manager)), clearLog_(std::move(clearLog)),
      copyText_(std::move(copyText)), diagnostics_(std::move(diagnostics)) {
    if (!copyText_) copyText_ = [](const QString& text) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(text);
    };
    if (!diagnostics_) diagnostics_ = [] { return diagnosticsText(); };
    setWindowTitle(QString::fromLatin1(kSwitchingLogTitle));
    setMinimumSize(560, 360);
    fillGround(this, Color::bg0());

    auto* column = flatColumn(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 12, 16, 12);
    toolbar->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(makePlainLabel(QStringLiteral("Switching Log"), Font::system(14, FontWeight::semibold), Color::text0()));
    count_ = makePlainLabel({}, Font::system(10.5), Color::text2());
    texts->addWidget(count_);
    toolbar->addLayout(texts);
    toolbar->addStretch(1);
    copyButton_ = new DHButton(QStringLiteral("Copy Diagnostics"), DHButton::Variant::subtle, DHButton::Size::sm);
    copyButton_->setIconName(QStringLiteral("list"));
    copyButton_->setToolTip((QStringLiteral("Copies the last hour of ") + QString::fromStdString(appDisplayName()) +
                             QStringLiteral("'s own log — paste into a support email. Nothing is transmitted."))
                                .toHtmlEscaped()
                                .prepend(QStringLiteral("<p style='white-space:pre'>"))
                                .append(QStringLiteral("</p>")));
    copyButton_->setAction([this] { copyDiagnostics(); });
    toolbar->addWidget(copyButton_);
    auto* clear = new DHButton(QStringLiteral("Clear"), DHButton::Variant::ghost, DHButton::Size::sm);
    clear->setAction([this] { this->clearLog(); });
    toolbar->addWidget(clear);
    column->addLayout(toolbar);
    column->addWidget(hairline(Color::line()));

    list_ = new QScrollArea;
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_, 1);

    empty_ = new QWidget;
    auto* emptyOuter = new QVBoxLayout(empty_);
    emptyOuter->addStretch(1);
    auto* emptyStack = new QVBoxLayout;
    emptyStack->setSpacing(8);
    emptyStack->addWidget(new DHIcon(QStringLiteral("list"), 24, Color::text2(), FontWeight::medium), 0, Qt::AlignHCenter);
    emptyStack->addWidget(makePlainLabel(QStringLiteral("Nothing logged yet"), Font::system(12.5, FontWeight::medium),
                                         Color::text0()), 0, Qt::AlignHCenter);
    emptyStack->addWidget(makePlainLabel(QStringLiteral("Context switches, file moves, and any problems will appear here."),
                                         Font::system(11), Color::text2()), 0, Qt::AlignHCenter);
    emptyOuter->addLayout(emptyStack);
    emptyOuter->addStretch(1);
    column->addWidget(empty_, 1);

    subscription_ = manager_->logEntries.subscribeOn(manager_->host().executor->main(),
                                                     [this, alive = std::weak_ptr<bool>(alive_)](const auto&) {
                                                         if (alive.lock()) reload();
                                                     });
    reload();
}

LogView::~LogView() { *alive_ = false; }

QColor LogView::lineColor(const std::string& message) {
    const std::string lower = lowercased(message);
    for (const char* word : {"error", "couldn't", "failed"})
        if (lower.find(word) != std::string::npos) return Color::red();
    for (const char* word : {"skipped", "queued", "deferring"})
        if (lower.find(word) != std::string::npos) return Color::amber();
    return Color::text1();
}

QString LogView::timestampText(double secondsSince1970) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000.0)).toLocalTime();
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(QLatin1String("ss"))) timeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(when.time(), timeFormat);
}

QString LogView::countText() const { return count_->text(); }

void LogView::reload() {
    const auto& entries = manager_->logEntries.get();
    count_->setText(QString::number(entries.size()) + QStringLiteral(" entries · newest first · this session"));
    list_->setVisible(!entries.empty());
    empty_->setVisible(entries.empty());
    rowsBox_ = new QWidget;
    rowsBox_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 6, 16, 6);
        line->setSpacing(10);
        auto* time = makePlainLabel(timestampText(it->timestamp.timeIntervalSince1970()), Font::mono(10.5), Color::text2());
        time->setFixedWidth(130);
        time->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* message = makePlainLabel(QString::fromStdString(it->message), Font::system(11.5), lineColor(it->message));
        message->setObjectName(QStringLiteral("logMessage"));
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(time, 0, Qt::AlignTop);
        line->addWidget(message, 1, Qt::AlignTop);
        rowsLayout_->addWidget(row);
        rowsLayout_->addWidget(hairline(Color::withOpacity(Color::line(), Color::line().alphaF() * 0.5)));
    }
    rowsLayout_->addStretch(1);
    list_->setWidget(rowsBox_);  // the previous rows go with their box
}

std::vector<QLabel*> LogView::messageLabels() const {
    std::vector<QLabel*> out;
    if (!rowsBox_) return out;
    for (auto* label : rowsBox_->findChildren<QLabel*>(QStringLiteral("logMessage"))) out.push_back(label);
    return out;
}

void LogView::copyDiagnostics() {
    copyText_(QString::fromStdString(diagnostics_()));
    setCopied(true);
    // Each press schedules its own reset; the view may be gone by then.
    manager_->host().executor->main().scheduleOnce(2.0, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) setCopied(false);
    });
}

void LogView::setCopied(bool copied) {
    copied_ = copied;
    copyButton_->setTitle(copied ? QStringLiteral("Copied!") : QStringLiteral("Copy Diagnostics"));
    copyButton_->setIconName(copied ? QStringLiteral("checkCircle") : QStringLiteral("list"));
}

void LogView::clearLog() {
    if (clearLog_) clearLog_();
}

}  // namespace nookery
