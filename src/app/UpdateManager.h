#pragma once

#include "foundation/Executor.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace nookery {

class UpdateWindow;

// The update checker. A check is started by the user only: it fetches a small JSON feed
//   {"version": "1.2.0", "notes": "What changed", "url": "https://example.org/releases/1.2.0"}
// from the address the information dictionary names (https, or http to the loopback address only), with a
// time-out on the main run loop's clock and a size limit, and shows the outcome in a window of its own:
// checking, up to date, a newer version with its notes and a button that opens its release page in the browser,
// or the error. Nothing is downloaded or run.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    static constexpr double kTimeoutSeconds = 15.0;
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

    struct Outcome {
        enum class Kind { upToDate, newer, error };
        Kind kind = Kind::error;
        QString version;
        QString notes;
        QUrl releasePage;  // empty when the feed named none that may be opened
        QString error;
    };

    // `feed`: none when the information dictionary names no feed; checks are then never possible.
    // `openURL` opens a release page (the desktop's browser by default).
    UpdateManager(RunLoop& mainQueue, std::optional<QUrl> feed, QString currentVersion,
                  std::function<void(const QUrl&)> openURL = {}, QObject* parent = nullptr);
    ~UpdateManager() override;

    // True while a check may be started: false with no feed, and from the start of a check until its window
    // closes.
    Published<bool> canCheckForUpdates{false};

    // Why checks are never possible with this build ("This build names no update feed, ..."), for the command's
    // tooltip; empty when the feed may be checked.
    const QString& feedProblem() const { return feedProblem_; }

    // Logs "Checking for updates...", shows the window and fetches the feed. Does nothing while a check's
    // window is open (the row that calls it is disabled then).
    void checkForUpdates();

    // The window of the running or last check while it is open.
    UpdateWindow* window() const;

    // https anywhere, or http to 127.0.0.0/8, ::1 or "localhost".
    static bool isAllowedFeedURL(const QUrl& url);
    // Whether `url` (a redirect, the release page) may be followed from `feed`: https anywhere; http to this machine
    // only when the feed itself is such a test feed, so an https feed never leads to an http address.
    static bool isAllowedFrom(const QUrl& feed, const QUrl& url);
    // Reads a feed body, fetched from `feed`, against the running version.
    static Outcome evaluateFeed(const QByteArray& body, const QString& currentVersion, const QUrl& feed);
    // Compares dotted versions number by number ("1.10" > "1.9"; missing parts count as 0); none when either
    // is not a dotted list of numbers.
    static std::optional<int> compareVersions(const QString& a, const QString& b);

private:
    void finish(Outcome outcome);
    void windowClosed();

    RunLoop& main_;
    std::optional<QUrl> feed_;
    QString feedProblem_;
    QString currentVersion_;
    std::function<void(const QUrl&)> openURL_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QPointer<UpdateWindow> window_;
    std::optional<TimerHandle> timeout_;
    Logger logger_{"UpdateManager"};
};

}  // namespace nookery
