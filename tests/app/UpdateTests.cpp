#include "app/UpdateManager.h"
#include "app/UpdateWindow.h"
#include "platform/sim/VirtualExecutor.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace nookery::test {
namespace {

// A loopback HTTP server that answers every request with one body, or never answers.
class FeedServer {
public:
    explicit FeedServer(std::optional<QByteArray> body) : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (!body_) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body_->size()) + "\r\n\r\n" + *body_);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort())); }

private:
    QTcpServer server_;
    std::optional<QByteArray> body_;
};

class UpdateTest : public ::testing::Test {
protected:
    VirtualExecutor executor;
    std::vector<QUrl> opened;

    std::unique_ptr<UpdateManager> make(const QUrl& feed) {
        return std::make_unique<UpdateManager>(executor.main(), feed, QStringLiteral("1.2.0"),
                                               [this](const QUrl& u) { opened.push_back(u); });
    }
    static bool settled(UpdateManager& m) {
        return m.window() && m.window()->headline() != QStringLiteral("Checking for updates…");
    }
};

TEST_F(UpdateTest, UpToDate) {
    FeedServer server(QByteArray(R"({"version":"1.2","notes":"x","url":"https://example.org/r"})"));
    auto m = make(server.url());
    EXPECT_TRUE(m->canCheckForUpdates.get());
    m->checkForUpdates();
    EXPECT_FALSE(m->canCheckForUpdates.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*m); }, 5000));
    EXPECT_EQ(m->window()->headline(), QStringLiteral("You're up to date"));
    EXPECT_FALSE(m->canCheckForUpdates.get());
    m->window()->close();
    EXPECT_TRUE(m->canCheckForUpdates.get());
}

TEST_F(UpdateTest, NewerVersionShowsItsNotesAndOpensTheReleasePage) {
    FeedServer server(QByteArray(R"({"version":"1.10.0","notes":"<b>Faster</b>","url":"https://example.org/r/1.10"})"));
    auto m = make(server.url());
    m->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*m); }, 5000));
    EXPECT_EQ(m->window()->notes(), QStringLiteral("<b>Faster</b>"));
    EXPECT_EQ(m->window()->buttonTitles(), (QStringList{"Later", "Open Release Page"}));
    m->window()->clickButton(QStringLiteral("Open Release Page"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/r/1.10"))});
}

TEST_F(UpdateTest, MalformedFeedIsAnError) {
    FeedServer server(QByteArray("{\"version\": 12"));
    auto m = make(server.url());
    m->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*m); }, 5000));
    EXPECT_EQ(m->window()->headline(), QStringLiteral("Update check failed"));
    m->window()->close();
    EXPECT_TRUE(m->canCheckForUpdates.get());
}

TEST_F(UpdateTest, AServerThatNeverAnswersTimesOutOnTheRunLoopsClock) {
    FeedServer server(std::nullopt);
    auto m = make(server.url());
    m->checkForUpdates();
    QTest::qWait(50);
    EXPECT_FALSE(settled(*m));
    executor.advance(UpdateManager::kTimeoutSeconds);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*m); }, 5000));
    EXPECT_EQ(m->window()->message(), QStringLiteral("The update server did not answer in time."));
}

TEST_F(UpdateTest, ClosingTheWindowDuringACheckLeavesNothingBehind) {
    FeedServer server(std::nullopt);
    auto m = make(server.url());
    m->checkForUpdates();
    m->window()->close();
    QTest::qWait(20);
    EXPECT_TRUE(m->canCheckForUpdates.get());
    executor.advance(UpdateManager::kTimeoutSeconds);
    QTest::qWait(20);
    EXPECT_EQ(m->window(), nullptr);
}

TEST(UpdateFeedTest, OnlyHttpsOrLoopbackHttpAndNoFeedMeansNoCheck) {
    for (const char* ok : {"https://example.org/f.json", "http://127.0.0.1:8080/f", "http://localhost/f", "http://[::1]/f"})
        EXPECT_TRUE(UpdateManager::isAllowedFeedURL(QUrl(QString::fromLatin1(ok)))) << ok;
    for (const char* bad : {"http://example.org/f.json", "file:///etc/passwd", "ftp://x/f", "http://10.0.0.1/f", ""})
        EXPECT_FALSE(UpdateManager::isAllowedFeedURL(QUrl(QString::fromLatin1(bad)))) << bad;
    VirtualExecutor executor;
    UpdateManager none(executor.main(), std::nullopt, QStringLiteral("1.0"));
    EXPECT_FALSE(none.canCheckForUpdates.get());
    none.checkForUpdates();
    EXPECT_EQ(none.window(), nullptr);
    UpdateManager refused(executor.main(), QUrl(QStringLiteral("http://example.org/f")), QStringLiteral("1.0"));
    EXPECT_FALSE(refused.canCheckForUpdates.get());
}

TEST(UpdateFeedTest, VersionsCompareNumberByNumber) {
    EXPECT_EQ(UpdateManager::compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(UpdateManager::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_EQ(UpdateManager::compareVersions("0.9.9", "1"), -1);
    EXPECT_FALSE(UpdateManager::compareVersions("1.2-beta", "1.2").has_value());
}

}  // namespace
}  // namespace nookery::test
