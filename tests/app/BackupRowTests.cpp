// The iCloud backup card of the menu-bar popover, used as a person uses it: its switch, and "Restore…", which
// opens the restore sheet in a window of its own over a cloud folder that holds another machine's backup.

#include "AppTestHost.h"

#include "app/BackupRestoreSheet.h"
#include "app/MenuBarPopover.h"
#include "app/PopoverWindow.h"
#include "app/WindowRegistry.h"
#include "design/DHButton.h"
#include "design/DHToggle.h"
#include "foundation/UserDefaults.h"
#include "model/AppData.h"
#include "model/PersistenceManager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>

namespace nookery::test {
namespace {

const QString kSheetTitle = QStringLiteral("Restore from iCloud Backup");

// The texts a person sees in a window: those of its visible labels, top to bottom as they were made.
QStringList shownTexts(const QWidget* window) {
    QStringList out;
    for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisibleTo(window) && !label->text().isEmpty()) out << label->text();
    return out;
}

DHButton* buttonTitled(const QWidget* in, const QString& title) {
    for (auto* button : in->findChildren<DHButton*>())
        if (button->title() == title && button->isVisibleTo(in)) return button;
    return nullptr;
}

// The "Restore" button of the sheet's row that names `device`.
DHButton* restoreButtonOf(const QWidget* sheet, const QString& device) {
    for (auto* button : sheet->findChildren<DHButton*>())
        if (button->title() == QStringLiteral("Restore") && button->isVisibleTo(sheet) &&
            shownTexts(button->parentWidget()).contains(device))
            return button;
    return nullptr;
}

// The confirmation on the screen, if any.
QMessageBox* shownAlert(const QWidget* sheet) {
    for (auto* alert : sheet->findChildren<QMessageBox*>())
        if (alert->isVisible()) return alert;
    return nullptr;
}

int windowsTitled(const QString& title) {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += w->isWindow() && w->windowTitle() == title;
    return n;
}

class BackupRowTest : public AppTest {
protected:
    // Another machine's backup, downloaded, in the signed-in account's cloud folder.
    const std::string otherBackup = "Documents/NookeryBackup-0badc0de.json";
    bool signedIn = true;
    bool backupOn = true;
    // What this machine's backup in the cloud folder holds at the start; none: there is none.
    std::optional<std::string> ownBackup;
    std::unique_ptr<PopoverWindow> popover;

    // The engine starts in start(), once the test has chosen the account and the setting.
    void SetUp() override {}
    // Starts the engine over the cloud folder and opens the popover at a point of the screen.
    void start() {
        if (signedIn) sim.cloud->signIn();
        AppData elsewhere;
        elsewhere.contexts = {ContextProfile::make("Studio evenings", "moon"),
                              ContextProfile::make("Studio mornings", "sun")};
        elsewhere.deviceName = "Studio";
        sim.cloud->putFile(otherBackup, encodeAppData(elsewhere));
        UserDefaults::standard().setBool(backupOn, "icloudSync.enabled");
        AppTest::SetUp();
        if (ownBackup) sim.cloud->putFile("Documents/" + manager->persistenceManager().backupFilename, *ownBackup);
        sim.cloud->deliverGather();
        run();
        add("Work");
        PopoverServices s;
        s.manager = manager;
        popover = std::make_unique<PopoverWindow>(new MenuBarPopover(s));
        run();
        openPopover();
    }
    void TearDown() override {
        delete WindowRegistry::findWindow(kSheetTitle);
        popover.reset();
        AppTest::TearDown();
    }
    void openPopover() {
        popover->content()->refresh();
        popover->openAt(QPoint(400, 300));
        run();
        ASSERT_TRUE(popover->isVisible());
    }
    ICloudBackupRow* row() const { return popover->content()->backupRow(); }
    std::filesystem::path ownBackupFile() const {
        return sim.cloud->documentsFolder() / manager->persistenceManager().backupFilename;
    }
    // The card's status line shows `text` whole: its label has the height its lines need, inside the card and the
    // popover, and the popover's pixels show each of its lines (the last line's band holds the text's ink).
    void expectStatusShownWhole(const QString& text) {
        QLabel* status = nullptr;
        for (auto* label : row()->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(popover.get())) status = label;
        ASSERT_NE(status, nullptr) << shownTexts(row()).join(" | ").toStdString();
        const QRect needs =
            status->fontMetrics().boundingRect(QRect(0, 0, status->width(), 1000), Qt::TextWordWrap, status->text());
        EXPECT_GE(status->height(), needs.height());
        const QPoint top = status->mapTo(popover.get(), QPoint());
        EXPECT_GE(row()->rect().bottom(), status->mapTo(row(), QPoint(0, needs.height())).y());
        EXPECT_GE(popover->rect().bottom(), top.y() + needs.height());
        // The band of the last line, where the text's ink must be, as the popover draws it.
        const int lineHeight = status->fontMetrics().height();
        const QImage shot = popover->grab().toImage();
        const QColor ground = shot.pixelColor(top.x() + status->width() - 1, top.y() - 1);
        int ink = 0;
        for (int y = top.y() + needs.height() - lineHeight; y < top.y() + needs.height(); ++y)
            for (int x = top.x(); x < top.x() + status->width(); ++x)
                ink += y < shot.height() && shot.pixelColor(x, y) != ground;
        EXPECT_GT(ink, 10) << "the last line of \"" << text.toStdString() << "\" is drawn";
    }
    // The popover's content goes into a small window of its own, as when no panel shows the status item, and comes
    // back into the pop-up when a panel shows it again.
    void throughTheSmallWindowAndBack() {
        popover->hide();
        QWidget window(nullptr, Qt::Window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(popover->content());
        popover->content()->show();
        popover->content()->setHeightLimit(700);
        window.adjustSize();
        window.show();
        run();
        run();
        ASSERT_EQ(popover->content()->window(), &window);
        popover->takeBackContent();
        window.hide();
        run();
        openPopover();
        run();
        run();
    }
    // Clicks "Restore…" on the popover's card; the sheet's window that is then shown.
    QWidget* clickRestoreOnTheCard() {
        auto* card = row();
        if (!card) return nullptr;
        auto* button = buttonTitled(card, QStringLiteral("Restore…"));
        if (!button) return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        run();
        return WindowRegistry::findWindow(kSheetTitle);
    }
    std::vector<std::string> contextNames() const {
        std::vector<std::string> out;
        for (const auto& c : manager->contexts.get()) out.push_back(c.name);
        return out;
    }
};

struct SwitchCase {
    bool signedIn;
    bool startsOn;
    const char* before;
    const char* after;
    bool backupWritten;
};

class BackupSwitchTest : public BackupRowTest, public ::testing::WithParamInterface<SwitchCase> {};

// The card is the last of the settings, under "Launch at login", and shows the backup's state beside its switch;
// a click on the switch turns the backup on or off, the line under the title follows, and turning it on writes
// this machine's backup.
TEST_P(BackupSwitchTest, TheCardClosesTheSettingsAndItsSwitchTurnsTheBackupOnAndOff) {
    const SwitchCase& c = GetParam();
    signedIn = c.signedIn;
    backupOn = c.startsOn;
    start();
    ICloudBackupRow* card = row();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    const auto settings = popover->content()->settingsRows();
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings.back()->title(), QStringLiteral("Launch at login"));
    EXPECT_GT(card->mapTo(popover.get(), QPoint()).y(), settings.back()->mapTo(popover.get(), QPoint()).y());
    EXPECT_TRUE(shownTexts(card).contains(QStringLiteral("iCloud Backup")));
    EXPECT_TRUE(shownTexts(card).contains(QString::fromUtf8(c.before))) << shownTexts(card).join(" | ").toStdString();

    const std::filesystem::path mine = sim.cloud->documentsFolder() / manager->persistenceManager().backupFilename;
    std::filesystem::remove(mine);
    // The switch, found as assistive technology finds it: by its label.
    DHToggle* toggle = nullptr;
    for (auto* button : card->findChildren<QAbstractButton*>())
        if (button->accessibleName() == QStringLiteral("iCloud backup enabled"))
            toggle = dynamic_cast<DHToggle*>(button);
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    run();
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    // The layouts settle over a few turns of the event loop, as they do before the next frame is drawn.
    run();
    run();
    EXPECT_EQ(toggle->isOn(), !c.startsOn);
    EXPECT_TRUE(shownTexts(card).contains(QString::fromUtf8(c.after))) << shownTexts(card).join(" | ").toStdString();
    // The whole line is shown: in the popover's width the longest one takes two lines, and it gets both.
    expectStatusShownWhole(QString::fromUtf8(c.after));
    EXPECT_EQ(std::filesystem::exists(mine), c.backupWritten);

    // And still after the popover's content has been in its small window and come back to the pop-up.
    throughTheSmallWindowAndBack();
    expectStatusShownWhole(QString::fromUtf8(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupSwitchTest,
    ::testing::Values(SwitchCase{true, false, "Off — this Mac only", "Backing up to iCloud", true},
                      SwitchCase{true, true, "Backing up to iCloud", "Off — this Mac only", false},
                      SwitchCase{false, false, "Off — this Mac only", "iCloud unavailable — local only", false}));

// "Restore…" shows the sheet in a window of its own, which stays when the popover closes; asked again while it is
// there, the same window comes to the front, wherever it was; "Done" closes it and the next one is new.
TEST_F(BackupRowTest, RestoreOpensOneSheetWindowAndBringsItForwardWhenAskedAgain) {
    start();
    QWidget* sheet = clickRestoreOnTheCard();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isWindow());
    EXPECT_EQ(sheet->size(), QSize(440, 380));
    EXPECT_TRUE(shownTexts(sheet).contains(QStringLiteral("Studio"))) << shownTexts(sheet).join(" | ").toStdString();
    EXPECT_NE(restoreButtonOf(sheet, QStringLiteral("Studio")), nullptr);

    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    enum class Before { shown, behind, minimised };
    for (Before before : {Before::shown, Before::behind, Before::minimised}) {
        SCOPED_TRACE(int(before));
        if (before == Before::behind) {
            other.show();
            other.raise();
            other.activateWindow();
        }
        if (before == Before::minimised) sheet->showMinimized();
        run();
        openPopover();
        EXPECT_EQ(clickRestoreOnTheCard(), sheet);
        EXPECT_EQ(windowsTitled(kSheetTitle), 1);
        EXPECT_FALSE(popover->isVisible());
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_FALSE(sheet->isMinimized());
        EXPECT_EQ(QApplication::activeWindow(), sheet);
    }

    QTest::mouseClick(buttonTitled(sheet, QStringLiteral("Done")), Qt::LeftButton);
    run();
    EXPECT_EQ(WindowRegistry::findWindow(kSheetTitle), nullptr);
    openPopover();
    QWidget* again = clickRestoreOnTheCard();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
}

// The sheet's "Restore" asks first; only the confirmation's "Restore" adds the backup's contexts, which the popover
// then lists and the data file holds, and the row says "Restored".
TEST_F(BackupRowTest, RestoringThroughTheSheetAndItsConfirmationAddsTheContexts) {
    const struct {
        QString answer;
        std::vector<std::string> contexts;
        bool markedRestored;
    } cases[] = {
        {"Cancel", {"Work"}, false},
        {"Restore", {"Studio evenings", "Studio mornings", "Work"}, true},
    };
    start();
    QWidget* sheet = clickRestoreOnTheCard();
    ASSERT_NE(sheet, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        auto* restore = restoreButtonOf(sheet, QStringLiteral("Studio"));
        ASSERT_NE(restore, nullptr);
        QTest::mouseClick(restore, Qt::LeftButton);
        run();
        auto* alert = shownAlert(sheet);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Restore this backup?"));
        QAbstractButton* answer = nullptr;
        for (auto* button : alert->buttons())
            if (button->text() == c.answer) answer = button;
        ASSERT_NE(answer, nullptr);
        QTest::mouseClick(answer, Qt::LeftButton);
        run();
        sim.executor->advance(ContextManager::kSaveDebounceSeconds);
        run();
        EXPECT_EQ(contextNames(), c.contexts);
        EXPECT_EQ(shownTexts(sheet).contains(QStringLiteral("Restored")), c.markedRestored);
        const auto stored = readAppData(SimulatedHost::read(sim.dataFile()).value_or(""));
        ASSERT_TRUE(stored);
        std::vector<std::string> onDisk;
        for (const auto& context : stored->data.contexts) onDisk.push_back(context.name);
        EXPECT_EQ(onDisk, c.contexts);
        openPopover();
        std::vector<std::string> listed;
        for (auto* r : popover->content()->rows()) listed.push_back(r->context().name);
        EXPECT_EQ(listed, c.contexts);
        popover->close();
    }
}

// This machine's backup in the cloud folder cannot be read: the card says backups have stopped, why, and what to do,
// every word of it, and nothing is written; once the file is removed the card, still open, says it backs up again
// and the backup is written.
TEST_F(BackupRowTest, TheCardSaysBackupsStoppedWhileThisMachinesBackupCannotBeReadAndGoesOnOnceItIsRemoved) {
    ownBackup = "not a record";
    start();
    const QString stopped = QStringLiteral("Backups stopped — this Mac's backup in iCloud can't be read. Repair or remove ") +
                            QString::fromStdString(manager->persistenceManager().backupFilename) +
                            QStringLiteral(" to resume.");
    expectStatusShownWhole(stopped);
    add("Home");
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    run();
    EXPECT_EQ(SimulatedHost::read(ownBackupFile()), "not a record") << "nothing written while the card says stopped";

    std::filesystem::remove(ownBackupFile());
    sim.cloud->deliverUpdate();
    run();
    run();
    ASSERT_TRUE(popover->isVisible());
    expectStatusShownWhole(QStringLiteral("Backing up to iCloud"));
    const auto written = readAppData(SimulatedHost::read(ownBackupFile()).value_or(""));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->data.contexts.size(), 2u);
}

}  // namespace
}  // namespace nookery::test
