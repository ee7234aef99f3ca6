#include "AutomationTestHost.h"

#include "automation/RuleEvaluator.h"

#include <gtest/gtest.h>

namespace nookery {
namespace {

using namespace test;

class RuleEvaluatorTest : public ::testing::Test {
protected:
    RuleEvaluatorTest() : evaluator(*env.host, [this](const UUID& id) { matches.push_back(id); }) {}

    AutomationTestHost env;
    std::vector<UUID> matches;
    RuleEvaluator evaluator;
    LogCapture log;
};

TEST_F(RuleEvaluatorTest, NoRulesOrEmptyRulesCallNothingAndLogNothing) {
    std::vector<ContextProfile> contexts = {context("Empty"), context("Hollow", {rule({})})};
    evaluator.facts.currentSSID = "Office";
    evaluator.evaluate(contexts, utc(2024, 1, 1, 9));
    EXPECT_TRUE(matches.empty());
    EXPECT_TRUE(messagesOf(log, "RuleEvaluator").empty());
}

TEST_F(RuleEvaluatorTest, WiFiPredicateMatchesWithoutRegardToCaseOrNormalisation) {
    struct Case {
        std::optional<std::string> current;
        std::string ssid;
        bool holds;
    };
    const Case cases[] = {
        {"OFFICE", "Office", true},
        {"office", "Office", true},
        {"Office", "Office", true},
        {"Office 2", "Office", false},
        {std::nullopt, "Office", false},
        {"Office", "", false},
        {"", "", false},
        // A precomposed "É" against "e" with a combining acute accent.
        {"CAF\u00C9", "cafe\u0301", true},
        {"\u00DCBER", "\u00FCber", true},
        {"Stra\u00DFe", "STRASSE", false},  // lower-casing is not case folding
    };
    for (const auto& c : cases) {
        matches.clear();
        auto target = context("Work", {rule({onWiFi(c.ssid)})});
        evaluator.facts.currentSSID = c.current;
        evaluator.evaluate({target}, utc(2024, 1, 1, 9));
        EXPECT_EQ(matches.size(), c.holds ? 1u : 0u) << c.current.value_or("nil") << " vs " << c.ssid;
    }
}

TEST_F(RuleEvaluatorTest, TimePredicateMatchesTheExactMinuteOnAllowedWeekdays) {
    // 2024-01-03 is a Wednesday, 2024-01-07 a Sunday.
    struct Case {
        std::string time;
        std::optional<std::set<std::int64_t>> days;
        Date at;
        bool holds;
    };
    const std::set<std::int64_t> weekdays = {2, 3, 4, 5, 6};
    const Case cases[] = {
        {"09:00", weekdays, utc(2024, 1, 3, 9, 0, 30), true},
        {"09:00", weekdays, utc(2024, 1, 3, 9, 0, 59.9), true},
        {"09:00", weekdays, utc(2024, 1, 3, 9, 1, 0), false},
        {"09:00", weekdays, utc(2024, 1, 3, 8, 59, 59), false},
        {"09:00", weekdays, utc(2024, 1, 7, 9, 0), false},
        {"09:00", std::nullopt, utc(2024, 1, 7, 9, 0), true},
        {"09:00", std::set<std::int64_t>{}, utc(2024, 1, 7, 9, 0), true},
        {"09:00", std::set<std::int64_t>{1}, utc(2024, 1, 7, 9, 0), true},
        {"9:00", std::nullopt, utc(2024, 1, 3, 9, 0), false},
        {"09:00 ", std::nullopt, utc(2024, 1, 3, 9, 0), false},
        {"21:45", std::nullopt, utc(2024, 1, 3, 21, 45, 10), true},
    };
    for (const auto& c : cases) {
        matches.clear();
        evaluator.evaluate({context("Work", {rule({timeAt(c.time, c.days)})})}, c.at);
        EXPECT_EQ(matches.size(), c.holds ? 1u : 0u) << c.time << " at " << describeInstant(c.at);
    }
}

TEST_F(RuleEvaluatorTest, TimeIsReadInTheClockTimeZone) {
    env.clock().setTimeZoneID("Europe/Berlin");
    auto work = context("Work", {rule({timeAt("09:00")})});
    evaluator.evaluate({work}, utc(2024, 1, 3, 9, 0));  // 10:00 in Berlin
    EXPECT_TRUE(matches.empty());
    evaluator.evaluate({work}, utc(2024, 1, 3, 8, 0));  // 09:00 in Berlin
    EXPECT_EQ(matches.size(), 1u);
    // Saturday 23:30 UTC is Sunday in Berlin: the weekday is Berlin's too.
    matches.clear();
    evaluator.evaluate({context("Late", {rule({timeAt("00:30", std::set<std::int64_t>{1})})})}, utc(2024, 1, 6, 23, 30));
    EXPECT_EQ(matches.size(), 1u);
}

TEST_F(RuleEvaluatorTest, SkippedTimeHoldsAtTheInstantItResolvesTo) {
    env.clock().setTimeZoneID("Europe/Berlin");
    // On Sunday 2024-03-31 02:30 does not exist in Berlin; the trigger fires at 03:00 (01:00 UTC).
    auto night = context("Night", {rule({timeAt("02:30", std::set<std::int64_t>{1})})});
    evaluator.evaluate({night}, utc(2024, 3, 31, 1, 0));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], night.id);
    // Only within that minute, and not on an ordinary day at 03:00.
    matches.clear();
    evaluator.evaluate({night}, utc(2024, 3, 31, 1, 1));
    evaluator.evaluate({context("Night", {rule({timeAt("02:30")})})}, local("Europe/Berlin", 2024, 3, 30, 3, 0));
    EXPECT_TRUE(matches.empty());
    // Both occurrences of a repeated time read as that time.
    evaluator.evaluate({night}, utc(2024, 10, 27, 0, 30));
    evaluator.evaluate({night}, utc(2024, 10, 27, 1, 30));
    EXPECT_EQ(matches.size(), 2u);
}

TEST_F(RuleEvaluatorTest, RuleNeedsEveryPredicate) {
    auto both = context("Work", {rule({timeAt("09:00"), onWiFi("Office")})});
    evaluator.facts.currentSSID = "Home";
    evaluator.evaluate({both}, utc(2024, 1, 3, 9, 0));
    EXPECT_TRUE(matches.empty());
    evaluator.facts.currentSSID = "office";
    evaluator.evaluate({both}, utc(2024, 1, 3, 9, 1));
    EXPECT_TRUE(matches.empty());
    evaluator.evaluate({both}, utc(2024, 1, 3, 9, 0, 45));
    EXPECT_EQ(matches.size(), 1u);
}

TEST_F(RuleEvaluatorTest, FirstMatchInListOrderWinsAndIsLoggedOnce) {
    // A Wi-Fi-only rule of an earlier context wins even at another context's time.
    auto home = context("Home", {rule({onWiFi("HomeNet")})});
    auto work = context("Work", {rule({timeAt("09:00")}), rule({timeAt("09:00"), onWiFi("HomeNet")})});
    auto gym = context("Gym", {rule({timeAt("09:00")})});
    evaluator.facts.currentSSID = "HomeNet";
    evaluator.evaluate({work, home, gym}, utc(2024, 1, 3, 9, 0));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], work.id);
    EXPECT_EQ(messagesOf(log, "RuleEvaluator"), (std::vector<std::string>{"Rule matched for context 'Work' (1 predicate(s))"}));

    matches.clear();
    evaluator.evaluate({home, work, gym}, utc(2024, 1, 3, 9, 0));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], home.id);
}

TEST_F(RuleEvaluatorTest, CountsThePredicatesOfTheMatchingRule) {
    evaluator.facts.currentSSID = "Office";
    evaluator.evaluate({context("Work", {rule({timeAt("09:00", std::set<std::int64_t>{4}), onWiFi("Office")})})},
                       utc(2024, 1, 3, 9, 0));
    EXPECT_TRUE(log.contains("Rule matched for context 'Work' (2 predicate(s))"));
}

}  // namespace
}  // namespace nookery
