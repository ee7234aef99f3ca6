/*
 * Drives a BackupRestoreSheet through two injected callbacks, so the tests decide what a listing
 * finds and whether a restore works. The listing callback only stores the completion it receives;
 * a test then answers it when, and in the order, it wants. The restore callback notes the path and
 * returns the result the test has chosen. Constructing the sheet already asks for one listing, so
 * pending[0] can be answered as soon as make() returns. The last test needs no sheet and checks
 * the static text functions alone.
 */
#include "AppTestHost.h"

#include "app/BackupRestoreSheet.h"
#include "design/DHBadge.h"
#include "design/DHButton.h"

#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

namespace nookery::test {
namespace {

class RestoreSheetTest : public AppTest {
protected:
    // Completions in the order they were asked for. It grows across all sheets a test makes, so a
    // second sheet's listing is not at index 0.
    std::vector<std::function<void(std::vector<BackupInfo>)>> pending;
    std::vector<std::filesystem::path> restoreCalls;
    // Read on each restore call, so changing it after make() affects the restores that follow.
    bool restoreSucceeds = true;

    std::unique_ptr<BackupRestoreSheet> make() {
        return std::make_unique<BackupRestoreSheet>(
            manager, [this](auto completion) { pending.push_back(std::move(completion)); },
            [this](const std::filesystem::path& url) {
                restoreCalls.push_back(url);
                return restoreSucceeds;
            });
    }
    static BackupInfo backup(const std::string& url, bool downloaded = true) {
        BackupInfo b;
        b.url = url;
        b.deviceName = "Desk";
        b.isDownloaded = downloaded;
        return b;
    }
};

TEST_F(RestoreSheetTest, TheLatestListingWins) {
    auto sheet = make();
    EXPECT_TRUE(sheet->isLoading());
    sheet->loadBackups();  // "Refresh" while the first listing runs
    ASSERT_EQ(pending.size(), 2u);
    // The newer request is answered first; the older one then arrives late with two rows, and
    // would make the size 2 if it were accepted.
    pending[1]({backup("/new")});
    EXPECT_FALSE(sheet->isLoading());
    pending[0]({backup("/old1"), backup("/old2")});
    ASSERT_EQ(sheet->backups().size(), 1u);
    EXPECT_EQ(sheet->backups()[0].url, "/new");
}

TEST_F(RestoreSheetTest, EmptyListShowsTheEmptyState) {
    auto sheet = make();
    pending[0]({});
    // The sheet is never shown here, so isVisible() would be false whatever its state;
    // isVisibleTo() leaves the hidden sheet itself out of account.
    EXPECT_TRUE(sheet->emptyState()->isVisibleTo(sheet.get()));
}

TEST_F(RestoreSheetTest, RestoredRowIsMarkedAndAFailedOneKeepsItsButton) {
    auto sheet = make();
    pending[0]({backup("/a"), backup("/b"), backup("/c", false)});
    EXPECT_EQ(sheet->rowStates(), (QStringList{"Restore", "Restore", "Downloading…"}));
    // A request only makes the restore pending; the callback runs on confirmation.
    sheet->requestRestore(sheet->backups()[0]);
    ASSERT_TRUE(sheet->pendingRestore());
    sheet->confirmRestore();
    EXPECT_FALSE(sheet->pendingRestore());
    restoreSucceeds = false;
    sheet->requestRestore(sheet->backups()[1]);
    sheet->confirmRestore();
    EXPECT_EQ(restoreCalls, (std::vector<std::filesystem::path>{"/a", "/b"}));
    EXPECT_EQ(sheet->rowStates(), (QStringList{"Restored", "Restore", "Downloading…"}));
    // The failed row can be requested again, and cancelling leaves the two calls already made as
    // the total.
    sheet->requestRestore(sheet->backups()[1]);
    sheet->cancelRestore();
    EXPECT_EQ(restoreCalls.size(), 2u);
}

TEST_F(RestoreSheetTest, EveryTextOfTheConfirmationIsPlainAndOpensNoLink) {
    auto sheet = make();
    BackupInfo hostile = backup("/a");
    hostile.deviceName = "<a href=\"https://example.invalid/\">Desk</a> <b>Mac</b>";
    pending[0]({hostile});
    sheet->show();
    DHButton* restore = nullptr;
    for (auto* button : sheet->findChildren<DHButton*>())
        if (button->title() == QStringLiteral("Restore")) restore = button;
    ASSERT_NE(restore, nullptr);
    // The click has to return while the alert is still open for the lookup below to find it; an
    // alert run with exec() would hold the test here.
    QTest::mouseClick(restore, Qt::LeftButton);
    auto* alert = sheet->findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    bool sawDeviceName = false;
    for (auto* label : alert->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->text().toStdString();
        EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse) << label->text().toStdString();
        if (label->text().contains(QString::fromStdString(*hostile.deviceName))) sawDeviceName = true;
    }
    EXPECT_TRUE(sawDeviceName) << "the device name is shown as written";
    alert->close();
}

// However long a machine's name, its row's "Restore" and the "This Mac" badge stay inside the sheet, where a click
// reaches them, and the list does not scroll sideways.
TEST_F(RestoreSheetTest, ALongMachineNameLeavesTheRowsControlsInSight) {
    // Each piece has 12 characters, so 17 of them give 204, cut to 200. This name can wrap at its
    // spaces; the run of W's below has none.
    std::string spaced;
    while (spaced.size() < 200) spaced += "Studio desk ";
    spaced.resize(200);
    for (const std::string& name : {spaced, std::string(200, 'W')}) {
        SCOPED_TRACE(name);
        auto sheet = make();
        BackupInfo b = backup("/a");
        b.deviceName = name;
        b.isThisDevice = true;
        // In the second round pending[0] belongs to the first sheet, which is already destroyed.
        pending.back()({b});
        sheet->show();
        QCoreApplication::processEvents();
        const QRect inside = sheet->rect();
        int seen = 0;
        for (auto* button : sheet->findChildren<DHButton*>()) {
            if (button->title() != QStringLiteral("Restore")) continue;
            ++seen;
            const QRect at(button->mapTo(sheet.get(), QPoint()), button->size());
            EXPECT_TRUE(inside.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        }
        // Without this count the test would also pass if no button had been found and measured.
        EXPECT_EQ(seen, 1);
        for (auto* badge : sheet->findChildren<QWidget*>()) {
            if (dynamic_cast<DHBadge*>(badge) == nullptr) continue;
            const QRect at(badge->mapTo(sheet.get(), QPoint()), badge->size());
            EXPECT_TRUE(inside.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        }
        for (auto* bar : sheet->findChildren<QScrollBar*>()) {
            if (bar->orientation() != Qt::Horizontal) continue;
            EXPECT_FALSE(bar->isVisible());
        }
    }
}

TEST_F(RestoreSheetTest, ACompletionAfterTheSheetClosedIsDropped) {
    auto sheet = make();
    // The stored completion outlives its sheet, so calling it must not touch the destroyed object.
    sheet.reset();
    pending[0]({backup("/a")});
    SUCCEED();
}

TEST(RestoreSheetTextTest, LabelsDetailsAndConfirmation) {
    BackupInfo b;
    EXPECT_EQ(BackupRestoreSheet::detailText(b), QStringLiteral("—"));
    EXPECT_EQ(BackupRestoreSheet::deviceLabel(b), QStringLiteral("Unknown Mac"));
    b.isLegacy = true;
    EXPECT_EQ(BackupRestoreSheet::deviceLabel(b), QStringLiteral("Older backup"));
    EXPECT_EQ(BackupRestoreSheet::confirmationMessage(b),
              QStringLiteral("Contexts from this backup will be added to this Mac. A context that exists on both keeps the backup's version."));
    // A count of 0 is still a known count and gets its text, unlike the unset one above, which
    // gives a dash; only 1 takes the singular.
    for (auto [n, text] : {std::pair{0, "0 contexts"}, {1, "1 context"}, {2, "2 contexts"}}) {
        b.contextCount = n;
        EXPECT_EQ(BackupRestoreSheet::detailText(b), QString::fromLatin1(text));
    }
    // The backup is still marked legacy, so a device name takes precedence over "Older backup".
    // The label comes back unescaped, which leaves it to the widget to show it as plain text.
    b.deviceName = "<b>Studio</b>";
    EXPECT_EQ(BackupRestoreSheet::deviceLabel(b), QStringLiteral("<b>Studio</b>"));
}

}  // namespace
}  // namespace nookery::test
