/*
 * Fetches a small JSON feed on request, compares its version with the running one and hands the
 * result to a window. Opening the window and starting the request happen together; the window's
 * closed signal and the reply's finished signal then meet in the shared pointers to window and
 * reply. Time-out, size limit, refused redirect and closed window all end the transfer through
 * abort(), so the finished handler is where the outcomes part, told apart by properties set on the
 * reply beforehand. A new check becomes possible when the window closes, not when the reply ends.
 */
#include "app/UpdateManager.h"

#include "app/AppInfo.h"
#include "app/UpdateWindow.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

namespace nookery {

UpdateManager::UpdateManager(RunLoop& mainQueue, std::optional<QUrl> feed, QString currentVersion,
                             std::function<void(const QUrl&)> openURL, QObject* parent)
    : QObject(parent), main_(mainQueue), currentVersion_(std::move(currentVersion)), openURL_(std::move(openURL)),
      network_(new QNetworkAccessManager(this)) {
    // A refused feed leaves feed_ empty just as a missing one does, so the two cases differ only
    // in the text of feedProblem_ and the log entry.
    if (feed && isAllowedFeedURL(*feed)) {
        feed_ = feed;
    } else if (feed) {
        logger_.error("Update feed refused (https, or http to this machine only): %{public}s",
                      feed->toString().toStdString());
        feedProblem_ = QStringLiteral("This build's update feed is not an https address, so it cannot check for updates.");
    } else {
        feedProblem_ = QStringLiteral("This build names no update feed, so it cannot check for updates.");
    }
    if (!openURL_) openURL_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    canCheckForUpdates = feed_.has_value();
    logger_.info("UpdateManager initialized");
}

// The window was created without a parent, so it is deleted here if still open. The abort emits
// finished, whose handler uses the members, so it has to happen while they still exist.
UpdateManager::~UpdateManager() {
    if (timeout_) timeout_->cancel();
    if (reply_) reply_->abort();
    if (window_) delete window_.data();
}

UpdateWindow* UpdateManager::window() const { return window_.data(); }

bool UpdateManager::isAllowedFeedURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // setAddress parses literal addresses and does no name lookup, so a host name other than
    // localhost is refused over http even if it resolves to this machine.
    QHostAddress address;
    return address.setAddress(url.host()) && address.isLoopback();
}

bool UpdateManager::isAllowedFrom(const QUrl& feed, const QUrl& url) {
    if (!isAllowedFeedURL(url)) return false;
    return url.scheme().toLower() == QLatin1String("https") || feed.scheme().toLower() == QLatin1String("http");
}

std::optional<int> UpdateManager::compareVersions(const QString& a, const QString& b) {
    // At most nine digits per part keeps toLongLong from overflowing. An empty string does not
    // match either, so a missing version gives no result instead of counting as 0.
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,9}(\\.\\d{1,9})*$"));
    if (!dotted.match(a).hasMatch() || !dotted.match(b).hasMatch()) return std::nullopt;
    const QStringList pa = a.split('.'), pb = b.split('.');
    // Runs to the longer list: "1.2" against "1.2.0" compares 1 with 1, 2 with 2 and 0 with 0 and
    // gives 0; "1.10" against "1.9" is decided at the second part, 10 over 9, and gives 1.
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const long long x = i < pa.size() ? pa[i].toLongLong() : 0;
        const long long y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

UpdateManager::Outcome UpdateManager::evaluateFeed(const QByteArray& body, const QString& currentVersion,
                                                   const QUrl& feedURL) {
    // Outcome starts as Kind::error, so the early returns below need to fill in only the text.
    Outcome out;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        out.error = QStringLiteral("The update feed could not be read.");
        return out;
    }
    const QJsonObject feed = doc.object();
    // A missing or non-string value becomes an empty string, which compareVersions rejects just
    // below.
    const QString version = feed.value(QStringLiteral("version")).toString();
    const auto order = compareVersions(version, currentVersion);
    if (!order) {
        out.error = QStringLiteral("The update feed names no valid version.");
        return out;
    }
    out.version = version;
    // A feed older than the running version also counts as up to date: 1.1.9 against 1.2.0 gives
    // -1.
    if (*order <= 0) {
        out.kind = Outcome::Kind::upToDate;
        return out;
    }
    out.kind = Outcome::Kind::newer;
    out.notes = feed.value(QStringLiteral("notes")).toString();
    // The page opens in the browser: only where the feed itself may be, and never over plain http from an https
    // feed, so that no one on the way can put a page of their own in its place.
    const QUrl page(feed.value(QStringLiteral("url")).toString());
    // A refused page leaves releasePage empty; the newer version is still reported, but the window
    // then offers no button to open it.
    if (isAllowedFrom(feedURL, page)) out.releasePage = page;
    return out;
}

void UpdateManager::checkForUpdates() {
    // One window stands for one check, so a second call is ignored even after the outcome is
    // shown. The feed test also covers the *feed_ uses further down.
    if (!feed_ || window_) return;
    logger_.info("Checking for updates...");
    canCheckForUpdates = false;
    auto* window = new UpdateWindow(QString::fromStdString(appDisplayName()), currentVersion_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window_ = window;
    connect(window, &UpdateWindow::closed, this, &UpdateManager::windowClosed);
    window->showChecking();
    window->show();
    window->raise();
    window->activateWindow();

    QNetworkRequest request(*feed_);
    request.setMaximumRedirectsAllowed(5);
    // Under this policy a redirect waits until redirectAllowed is emitted, which the redirected
    // handler below does after checking the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // Uncompressed, so that the limit counts what the server sends.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    // The reply holds no more than one byte past the limit: the connection takes nothing more until the body is
    // read, and it is read here as it comes, so a feed over the limit ends the transfer at once, not when it is
    // complete.
    reply->setReadBufferSize(kMaxFeedBytes + 1);
    // Shared by the readyRead and finished handlers, which outlive this call.
    auto body = std::make_shared<QByteArray>();
    // The mark must be set before abort(), because abort() emits finished and the handler there
    // reads the property to choose its message.
    auto refuseTooLarge = [reply] {
        reply->setProperty("tooLarge", true);
        reply->abort();
    };
    // Each target is held against the original feed address, not against the previous hop.
    connect(reply, &QNetworkReply::redirected, reply, [reply, feed = *feed_](const QUrl& to) {
        // A redirect may not lead anywhere the feed itself could not be.
        if (isAllowedFrom(feed, to)) emit reply->redirectAllowed();
        else reply->abort();
    });
    // A declared length over the limit ends the transfer before the body is read; a response that
    // declares none is caught by the count in readyRead.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxFeedBytes) refuseTooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refuseTooLarge] {
        // Reads at most up to 65537 bytes in total: 65536 is still accepted, and the one extra
        // byte proves the feed is over the limit.
        body->append(reply->read(kMaxFeedBytes + 1 - body->size()));
        if (body->size() > kMaxFeedBytes) refuseTooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        reply->deleteLater();
        // windowClosed() clears reply_ before aborting, so a cancelled check stops here and
        // reports nothing.
        if (reply != reply_) return;
        reply_ = nullptr;
        if (timeout_) timeout_->cancel();
        Outcome outcome;
        // Both marks are tested before error(), since an aborted reply carries an error too and
        // would otherwise be shown as an unreachable server.
        if (reply->property("timedOut").toBool()) {
            outcome.error = QStringLiteral("The update server did not answer in time.");
        } else if (reply->property("tooLarge").toBool()) {
            outcome.error = QStringLiteral("The update feed is too large.");
        } else if (reply->error() != QNetworkReply::NoError) {
            outcome.error = QStringLiteral("The update server could not be reached: ") + reply->errorString();
        } else {
            // Takes whatever arrived after the last readyRead, under the same limit.
            body->append(reply->read(kMaxFeedBytes + 1 - body->size()));
            outcome = body->size() > kMaxFeedBytes ? Outcome{Outcome::Kind::error, {}, {}, {},
                                                             QStringLiteral("The update feed is too large.")}
                                                   : evaluateFeed(*body, currentVersion_, *feed_);
        }
        finish(std::move(outcome));
    });
    QPointer<QNetworkReply> guard = reply;
    // Runs once, counted from the start of the request, so data trickling in does not extend it.
    // The guard turns null when the reply is deleted, which makes a late call harmless.
    timeout_ = main_.scheduleOnce(kTimeoutSeconds, [guard] {
        if (!guard) return;
        guard->setProperty("timedOut", true);
        guard->abort();
    });
}

void UpdateManager::finish(Outcome outcome) {
    if (outcome.kind == Outcome::Kind::error) logger_.error("Update check failed: %{public}s", outcome.error.toStdString());
    if (!window_) {
        // The window was closed while the feed was on its way; nothing is left to show it in.
        canCheckForUpdates = feed_.has_value();
        return;
    }
    window_->showOutcome(outcome, openURL_);
}

// Runs while the window is still handling its close event. reply_ is cleared before abort() so
// that the finished handler, called from within it, sees a reply that is no longer current.
void UpdateManager::windowClosed() {
    if (timeout_) timeout_->cancel();
    if (reply_) {
        QNetworkReply* running = reply_;
        reply_ = nullptr;
        running->abort();
    }
    window_ = nullptr;
    canCheckForUpdates = feed_.has_value();
}

}  // namespace nookery
