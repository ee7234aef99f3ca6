/*
 * Exercises the update check end to end against real loopback sockets, and the feed parsing, URL
 * and version rules directly. The fixture builds a manager for version 1.2.0 on a virtual
 * executor. A test then starts a check, waits until the window shows an outcome and reads its
 * headline, message or buttons. One server runs on the test thread's own event loop and the other
 * on a separate thread, so network traffic is real while the time-out follows the executor's
 * clock. A new check is possible again only once the window is closed.
 */
#include "app/UpdateManager.h"
#include "app/UpdateWindow.h"
#include "platform/sim/VirtualExecutor.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace nookery::test {
namespace {

// A loopback HTTP server that answers every request with one body, or never answers; it counts the connections
// that sent it a request and those still open.
class FeedServer {
public:
    // No body means the server stays silent. No port is given, so the system picks a free one and
    // `url()` must ask the server for it.
    explicit FeedServer(std::optional<QByteArray> body) : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++open_;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { --open_; });
                // The handlers run from the event loop of the thread that made the server, so
                // nothing is accepted or answered unless the test processes events while it waits.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    // One request can arrive in several pieces, each raising readyRead; the mark
                    // on the socket keeps the count at one per connection.
                    if (!socket->property("asked").toBool()) {
                        socket->setProperty("asked", true);
                        ++requests_;
                    }
                    // The request is counted before this return, so a test can wait for
                    // `requests()` to reach 1 on a server that keeps quiet.
                    if (!body_) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body_->size()) + "\r\n\r\n" + *body_);
                    // Qt closes the socket only after the pending bytes are written, so the answer
                    // is not cut short.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort())); }
    int requests() const { return requests_; }
    int openConnections() const { return open_; }

private:
    QTcpServer server_;
    std::optional<QByteArray> body_;
    int requests_ = 0;
    int open_ = 0;
};

// A loopback HTTP server on a thread of its own whose answer is far larger than any feed: it sends `total` bytes
// as fast as the connection takes them, declaring the length or not, and counts what the connection took
// before it ended. Being off the main thread, it keeps sending while the client is busy, as a real server does.
class FloodServer {
public:
    // If the listener cannot be set up, the port stays 0 and no thread starts. Otherwise the
    // socket is already listening when the constructor returns, so a client may connect before the
    // thread reaches its accept.
    FloodServer(qint64 total, bool declareLength) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname needs the buffer's size going in. It reports the port the kernel chose, as
        // the address was bound with port 0.
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, total, declareLength] {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // The destructor's shutdown ends the accept this way when no client came; `ended_`
            // then stays false.
            if (connection < 0) return;
            char request[4096];
            (void)::recv(connection, request, sizeof request, 0);
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
            if (declareLength) head += "Content-Length: " + std::to_string(total) + "\r\n";
            head += "\r\n";
            (void)::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string chunk(256 * 1024, ' ');
            while (sent_ < total) {
                // The last piece is cut to what remains: with a total of 300 KiB, the first send
                // offers 256 KiB and the second at most 44 KiB, so `sent_` cannot pass `total`.
                // Without MSG_NOSIGNAL, a client that hangs up would raise SIGPIPE and end the
                // whole test process.
                const ssize_t n = ::send(connection, chunk.data(), static_cast<size_t>(std::min<qint64>(chunk.size(), total - sent_)),
                                         MSG_NOSIGNAL);
                // A client that drops the connection makes send fail, which is how the loop stops
                // short of `total`.
                if (n <= 0) break;
                sent_ += n;
            }
            ::close(connection);
            // Set after the last change to `sent_`, so once `ended()` is true the byte count is
            // final.
            ended_ = true;
        });
    }
    // The order matters: shutdown wakes a thread still blocked in accept, join waits for it, and
    // only then is the descriptor closed, so the thread cannot use a number that has been given to
    // something else.
    ~FloodServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port_)); }
    bool ended() const { return ended_; }
    // Bytes of the body the connection took.
    qint64 sent() const { return sent_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    // Started in the constructor's body, when the atomics declared below it are already
    // initialised; starting it in the initialiser list would let it touch them too early.
    std::thread thread_;
    std::atomic<qint64> sent_{0};
    std::atomic<bool> ended_{false};
};

class UpdateTest : public ::testing::Test {
protected:
    VirtualExecutor executor;
    std::vector<QUrl> opened;

    // Pages the manager opens are recorded in `opened` instead of reaching a browser. The callback
    // holds the fixture, so the manager must not outlive the test.
    std::unique_ptr<UpdateManager> make(const QUrl& feed) {
        return std::make_unique<UpdateManager>(executor.main(), feed, QStringLiteral("1.2.0"),
                                               [this](const QUrl& u) { opened.push_back(u); });
    }
    // False while there is no window and while it still shows the checking headline; an error
    // counts as settled just as a result does.
    static bool settled(UpdateManager& m) {
        return m.window() && m.window()->headline() != QStringLiteral("Checking for updates…");
    }
};

TEST_F(UpdateTest, UpToDate) {
    // The feed says 1.2 and the program is 1.2.0: a missing part counts as zero, so the two are
    // equal.
    FeedServer server(QByteArray(R"({"version":"1.2","notes":"x","url":"https://example.org/r"})"));
    auto m = make(server.url());
    EXPECT_TRUE(m->canCheckForUpdates.get());
    m->checkForUpdates();
    EXPECT_FALSE(m->canCheckForUpdates.get());
    ASSERT_TRUE(eventually([&] { return settled(*m); }));
    EXPECT_EQ(m->window()->headline(), QStringLiteral("You're up to date"));
    // The result is in, but its open window still blocks another check.
    EXPECT_FALSE(m->canCheckForUpdates.get());
    m->window()->close();
    EXPECT_TRUE(m->canCheckForUpdates.get());
}

TEST_F(UpdateTest, NewerVersionShowsItsNotesAndOpensTheReleasePage) {
    // 1.10.0 is newer than 1.2.0 because 10 is greater than 2; compared as text it would come out
    // older.
    FeedServer server(QByteArray(R"({"version":"1.10.0","notes":"<b>Faster</b>","url":"https://example.org/r/1.10"})"));
    auto m = make(server.url());
    m->checkForUpdates();
    ASSERT_TRUE(eventually([&] { return settled(*m); }));
    EXPECT_EQ(m->window()->notes(), QStringLiteral("<b>Faster</b>"));
    EXPECT_EQ(m->window()->buttonTitles(), (QStringList{"Later", "Open Release Page"}));
    m->window()->clickButton(QStringLiteral("Open Release Page"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/r/1.10"))});
}

TEST_F(UpdateTest, MalformedFeedIsAnError) {
    // The JSON breaks off before its closing brace, so it cannot be parsed.
    FeedServer server(QByteArray("{\"version\": 12"));
    auto m = make(server.url());
    m->checkForUpdates();
    ASSERT_TRUE(eventually([&] { return settled(*m); }));
    EXPECT_EQ(m->window()->headline(), QStringLiteral("Update check failed"));
    m->window()->close();
    EXPECT_TRUE(m->canCheckForUpdates.get());
}

TEST_F(UpdateTest, AServerThatNeverAnswersTimesOutOnTheRunLoopsClock) {
    FeedServer server(std::nullopt);
    auto m = make(server.url());
    m->checkForUpdates();
    // The request has reached the server, which keeps quiet: nothing but the time-out can settle the check.
    ASSERT_TRUE(eventually([&] { return server.requests() == 1; }));
    EXPECT_FALSE(settled(*m));
    // Moves the virtual clock by the whole time-out at once, so the test does not wait for it in
    // real time.
    executor.advance(UpdateManager::kTimeoutSeconds);
    ASSERT_TRUE(eventually([&] { return settled(*m); }));
    EXPECT_EQ(m->window()->message(), QStringLiteral("The update server did not answer in time."));
}

TEST_F(UpdateTest, ClosingTheWindowDuringACheckLeavesNothingBehind) {
    FeedServer server(std::nullopt);
    auto m = make(server.url());
    m->checkForUpdates();
    ASSERT_TRUE(eventually([&] { return server.requests() == 1; }));
    m->window()->close();
    EXPECT_TRUE(m->canCheckForUpdates.get());
    // The request is given up: its connection ends.
    EXPECT_TRUE(eventually([&] { return server.openConnections() == 0; }));
    // A time-out left over from the closed check would fire now, and could bring back a window or
    // change the state.
    executor.advance(UpdateManager::kTimeoutSeconds);
    QCoreApplication::processEvents();
    EXPECT_EQ(m->window(), nullptr);
    EXPECT_TRUE(m->canCheckForUpdates.get());
}

TEST_F(UpdateTest, OnlyASecureReleasePageIsOffered) {
    const struct {
        const char* page;
        bool offered;
    } cases[] = {
        {"https://example.org/r/1.10", true},
        {"http://127.0.0.1:8080/r/1.10", true},
        {"http://example.org/r/1.10", false},
        {"http://10.0.0.1/r/1.10", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The list belongs to the fixture and would otherwise carry a page from one case into the
        // next.
        opened.clear();
        FeedServer server(QByteArray(R"({"version":"1.10.0","notes":"n","url":")") + c.page + "\"}");
        auto m = make(server.url());
        m->checkForUpdates();
        ASSERT_TRUE(eventually([&] { return settled(*m); }));
        EXPECT_EQ(m->window()->buttonTitles().contains(QStringLiteral("Open Release Page")), c.offered);
        // Clicked even when the button is not offered, to show that nothing opens then.
        m->window()->clickButton(QStringLiteral("Open Release Page"));
        EXPECT_EQ(opened.size(), c.offered ? 1u : 0u);
        // The notes are left out here, and an acceptable page is still expected to come through.
        const QByteArray body = QByteArray(R"({"version":"1.10.0","url":")") + c.page + "\"}";
        EXPECT_EQ(UpdateManager::evaluateFeed(body, QStringLiteral("1.2.0"), server.url()).releasePage.isEmpty(),
                  !c.offered);
        // An https feed offers an https page only: a page on this machine over http is a test feed's alone.
        const bool https = QUrl(QString::fromLatin1(c.page)).scheme() == QLatin1String("https");
        EXPECT_EQ(UpdateManager::evaluateFeed(body, QStringLiteral("1.2.0"), QUrl(QStringLiteral("https://example.org/feed.json")))
                      .releasePage.isEmpty(),
                  !https);
        if (m->window()) m->window()->close();
    }
}

TEST_F(UpdateTest, AFeedOverTheLimitEndsTheTransferNotJustTheResult) {
    // 100 MiB is far above the 16 MiB allowed below, so a client that reported the error but kept
    // reading would be caught.
    constexpr qint64 kFlood = 100LL * 1024 * 1024;
    // Without a declared length, the client can learn the size only by counting what arrives.
    for (bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "length declared" : "length not declared");
        FloodServer server(kFlood, declared);
        auto m = make(server.url());
        m->checkForUpdates();
        ASSERT_TRUE(eventually([&] { return settled(*m); }));
        EXPECT_EQ(m->window()->message(), QStringLiteral("The update feed is too large."));
        // The window can settle before the server notices the dropped connection, so the count is
        // read only after the sending has ended.
        ASSERT_TRUE(eventually([&] { return server.ended(); }));
        // What the kernel's socket buffers hold is all that may have gone out past the limit.
        EXPECT_LT(server.sent(), 16LL * 1024 * 1024);
        m->window()->close();
    }
}

TEST(UpdateFeedTest, OnlyHttpsOrLoopbackHttpAndNoFeedMeansNoCheck) {
    for (const char* ok : {"https://example.org/f.json", "http://127.0.0.1:8080/f", "http://localhost/f", "http://[::1]/f"})
        EXPECT_TRUE(UpdateManager::isAllowedFeedURL(QUrl(QString::fromLatin1(ok)))) << ok;
    for (const char* bad : {"http://example.org/f.json", "file:///etc/passwd", "ftp://x/f", "http://10.0.0.1/f", ""})
        EXPECT_FALSE(UpdateManager::isAllowedFeedURL(QUrl(QString::fromLatin1(bad)))) << bad;
    VirtualExecutor executor;
    // With no feed there is nothing to ask: the check is unavailable, and requesting one anyway
    // opens no window.
    UpdateManager none(executor.main(), std::nullopt, QStringLiteral("1.0"));
    EXPECT_FALSE(none.canCheckForUpdates.get());
    none.checkForUpdates();
    EXPECT_EQ(none.window(), nullptr);
    // A feed address that is not allowed leaves the check unavailable, as having no feed does.
    UpdateManager refused(executor.main(), QUrl(QStringLiteral("http://example.org/f")), QStringLiteral("1.0"));
    EXPECT_FALSE(refused.canCheckForUpdates.get());
}

// The result is 1, 0 or -1 for newer, equal or older, and empty when a version is not made of
// numbers. In 0.9.9 against 1 the first part decides, so the later nines do not matter.
TEST(UpdateFeedTest, VersionsCompareNumberByNumber) {
    EXPECT_EQ(UpdateManager::compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(UpdateManager::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_EQ(UpdateManager::compareVersions("0.9.9", "1"), -1);
    EXPECT_FALSE(UpdateManager::compareVersions("1.2-beta", "1.2").has_value());
}

}  // namespace
}  // namespace nookery::test
