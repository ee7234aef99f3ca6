// A floating panel in a Wayland session (headless sway, the program through Xwayland): it shows over the terminal
// the person types in, in the middle of the screen, without taking the keyboard from it and without becoming a
// window of the compositor's (one that a taskbar lists); the menu-bar popover opened without a point from the
// panel's host opens at the screen's top-right corner and takes the keyboard. Skipped, saying why, only when a program they need is not
// installed or the session cannot start.

#include "support/HangLimit.h"
#include "support/SwaySession.h"
#include "support/XvfbDisplay.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <string>

namespace nookery::test {
namespace {

// The rectangle around every pixel that differs between two screenshots of the same size.
QRect swayPanelChangedArea(const QImage& before, const QImage& after) {
    QRect changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    return changed;
}

// The screen once two screenshots in a row agree (the terminal has drawn what it was typed); null without grim.
QImage swayPanelSettledScreen(const SwaySession& session) {
    QImage last = session.screenshot();
    pollUntil([&] {
        QImage next = session.screenshot();
        std::swap(last, next);
        return last.isNull() || last == next;
    });
    return last;
}

std::string swayPanelFocusedApp(const SwaySession& session) {
    for (const QJsonObject& window : session.windows())
        if (window.value(QStringLiteral("focused")).toBool())
            return window.value(QStringLiteral("app_id")).toString().toStdString();
    return "(none)";
}

// Why the sway tests cannot run here; none when they can.
std::optional<std::string> swayPanelMissing() {
    if (auto missing = XvfbDisplay::missingProgram({"sway", "swaymsg", "Xwayland", "foot", "wtype", "grim"}))
        return missing->toStdString() + " is not installed (tools/deps installs it)";
    if (geteuid() == 0 && XvfbDisplay::missingProgram({"setpriv"}))
        return "running as root, and setpriv (to run sway as an unprivileged user) is not installed";
    return std::nullopt;
}

// Waits until the running probe has printed `line` (kept in `output` with all it printed before); false when it
// ends first.
bool swayPanelProbeGoesOnToSay(QProcess& probe, QString& output, const QString& line) {
    pollUntil([&] {
        probe.waitForReadyRead(5);
        output += QString::fromLocal8Bit(probe.readAllStandardOutput());
        return output.contains(line) || probe.state() == QProcess::NotRunning;
    });
    return output.contains(line);
}

// Starts the panel probe in the session and waits until it prints `line`; false when it ends first.
bool swayPanelProbeSays(const SwaySession& session, QProcess& probe, const QStringList& arguments, const char* line) {
    session.start(probe, session.runnable(QStringLiteral(NOOKERY_PANEL_PROBE)), arguments);
    QString output;
    return swayPanelProbeGoesOnToSay(probe, output, QLatin1String(line));
}

TEST(SwayPanel, FloatsOverTheFocusedTerminalWithoutTakingTheKeyboardOrATaskbarEntry) {
    if (auto missing = swayPanelMissing()) GTEST_SKIP() << *missing;
    SwaySession session;
    if (!session.ok()) GTEST_SKIP() << "sway could not be started: " << session.error().toStdString();

    // The terminal keeps what is typed into it in a file.
    const QString typed = session.home() + QStringLiteral("/typed");
    QProcess terminal;
    session.start(terminal, QStringLiteral("foot"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > ") + typed});
    ASSERT_TRUE(pollUntil([&] { return swayPanelFocusedApp(session) == "foot"; })) << "the terminal never had the focus";
    const auto type = [&](const QString& text) { return session.run(QStringLiteral("wtype"), {text}).has_value(); };
    // The first key of each wtype may come before the terminal has its keymap, and be lost: each typing starts with
    // a line that may lose it.
    // Keys typed while the terminal only starts can go nowhere: the first line is typed until it arrives.
    ASSERT_TRUE(pollUntil([&] { return type(QStringLiteral("warm up\n")) && QFile(typed).size() > 0; }));
    const QImage before = swayPanelSettledScreen(session);
    ASSERT_FALSE(before.isNull()) << "grim took no screenshot";

    QProcess probe;
    ASSERT_TRUE(swayPanelProbeSays(session, probe, {}, "window ")) << probe.readAllStandardError().toStdString();

    EXPECT_EQ(swayPanelFocusedApp(session), "foot");
    // The terminal is the only window sway holds: the panel is none of its windows, so no taskbar lists it.
    EXPECT_EQ(session.windows().size(), 1u);
    // On the screen: the card, over the terminal, in the middle of the screen.
    QImage after;
    QRect changed;
    ASSERT_TRUE(pollUntil([&] {
        after = session.screenshot();
        changed = swayPanelChangedArea(before, after);
        return changed.width() > 300;
    })) << "the panel never showed";
    EXPECT_LE(std::abs(changed.center().x() - before.width() / 2), 2) << changed.x() << "," << changed.y();
    // The card's shadow falls below it.
    EXPECT_LE(std::abs(changed.center().y() - before.height() / 2), 12) << changed.x() << "," << changed.y();
    EXPECT_LE(changed.width(), 420);

    // Typed while the panel is up: the line reaches the file with its newline.
    ASSERT_TRUE(type(QStringLiteral(" \nduring\n")));
    QString text;
    EXPECT_TRUE(pollUntil([&] {
        QFile file(typed);
        file.open(QIODevice::ReadOnly);
        text = QString::fromUtf8(file.readAll());
        return text.endsWith(QLatin1String("\n")) && text.count(QLatin1Char('\n')) >= 3;
    }));
    EXPECT_TRUE(text.endsWith(QLatin1String("\nduring\n"))) << text.toStdString();

    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(kHangLimitMs));
    const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
    EXPECT_FALSE(errors.contains(QLatin1String("window opacity"))) << errors.toStdString();
    terminal.terminate();
    terminal.waitForFinished(kHangLimitMs);
}

TEST(SwayPanel, ThePopoverWithoutAPointFromTheHostOpensAtTheTopRightCornerWithTheKeyboard) {
    if (auto missing = swayPanelMissing()) GTEST_SKIP() << *missing;
    SwaySession session;
    if (!session.ok()) GTEST_SKIP() << "sway could not be started: " << session.error().toStdString();
    const QImage before = session.screenshot();
    ASSERT_FALSE(before.isNull()) << "grim took no screenshot";
    QProcess probe;
    ASSERT_TRUE(swayPanelProbeSays(session, probe, {QStringLiteral("--popover-without-point")}, "popover shown"))
        << probe.readAllStandardError().toStdString();
    QRect changed;
    ASSERT_TRUE(pollUntil([&] {
        changed = swayPanelChangedArea(before, session.screenshot());
        return changed.width() >= 340;
    })) << "the popover never showed";
    // sway reports no room taken by a bar to X programs: the corner is the screen's.
    EXPECT_EQ(changed.top(), 0);
    EXPECT_EQ(changed.right(), before.width() - 1);
    EXPECT_EQ(changed.width(), 340);

    // The popover has the keyboard: what is typed goes into its search field, and the list shows the one match,
    // one row shorter on the screen. Each wtype brings a keyboard with a keymap of its own, and the first key after
    // a new keymap can be lost: a Shift that does nothing leads.
    QString output;
    const auto type = [&](const QStringList& keys) { return session.run(QStringLiteral("wtype"), keys).has_value(); };
    ASSERT_TRUE(type({QStringLiteral("-k"), QStringLiteral("Shift_L"), QStringLiteral("--"), QStringLiteral("ho")}));
    EXPECT_TRUE(swayPanelProbeGoesOnToSay(probe, output, QStringLiteral("query ho rows 1\n"))) << output.toStdString();
    QRect filtered;
    EXPECT_TRUE(pollUntil([&] {
        filtered = swayPanelChangedArea(before, session.screenshot());
        return filtered.height() < changed.height() - 20;
    })) << "the list never showed fewer rows: " << changed.height() << " then " << filtered.height();
    EXPECT_EQ(filtered.topRight(), changed.topRight());

    // Escape closes it.
    ASSERT_TRUE(type({QStringLiteral("-k"), QStringLiteral("Shift_L"), QStringLiteral("-k"), QStringLiteral("Escape")}));
    EXPECT_TRUE(swayPanelProbeGoesOnToSay(probe, output, QStringLiteral("popover closed"))) << output.toStdString();
    EXPECT_TRUE(pollUntil([&] { return swayPanelChangedArea(before, session.screenshot()).isEmpty(); }))
        << "the popover stayed on the screen";
    probe.closeWriteChannel();
    EXPECT_TRUE(probe.waitForFinished(kHangLimitMs));
}

}  // namespace
}  // namespace nookery::test
