#include "model/AutomationRule.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace nookery {
namespace {

using test::parse;

const char* kRuleID = "11111111-2222-4333-8444-555555555555";
const char* kTimeID = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const char* kWiFiID = "00000000-1111-4222-8333-444444444444";

UUID id(const char* text) { return *UUID::fromString(text); }

// --- JSON forms ------------------------------------------------------------------------------------------------

TEST(RuleJSON, PredicatesAreWrittenUnderTheirCaseAndUnderscoreZero) {
    AutomationRule rule{id(kRuleID),
                        {TimePredicate{id(kTimeID), "09:00", std::set<std::int64_t>{6, 2, 4}},
                         WiFiPredicate{id(kWiFiID), "Café"}}};
    JSON expected = parse(R"({"id":"11111111-2222-4333-8444-555555555555","predicates":[
        {"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"09:00","days":[2,4,6]}}},
        {"wifi":{"_0":{"id":"00000000-1111-4222-8333-444444444444","ssid":"Café"}}}]})");
    EXPECT_EQ(toJSON(rule), expected);
    EXPECT_NE(writeJSON(toJSON(rule)).find("\"days\":[2,4,6]"), std::string::npos) << "days in ascending order";
    EXPECT_EQ(test::roundTrip(rule), rule);
}

TEST(RuleJSON, DaysAbsentEmptyAndRepeated) {
    struct Case {
        const char* days;  // nullptr: no key
        std::optional<std::set<std::int64_t>> expected;
        const char* written;  // nullptr: no key written
    };
    const Case cases[] = {
        {nullptr, std::nullopt, nullptr},
        {"null", std::nullopt, nullptr},
        {"[]", std::set<std::int64_t>{}, "[]"},
        {"[3,1,3,7]", std::set<std::int64_t>{1, 3, 7}, "[1,3,7]"},
        {"[2.0]", std::set<std::int64_t>{2}, "[2]"},
        {"[0,8]", std::set<std::int64_t>{0, 8}, "[0,8]"},
    };
    for (const auto& c : cases) {
        JSON object = parse(R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"07:15"})");
        if (c.days) object["days"] = parse(c.days);
        TimePredicate p = fromJSON<TimePredicate>(object);
        EXPECT_EQ(p.days, c.expected) << (c.days ? c.days : "no key");
        JSON written = toJSON(p);
        if (c.written)
            EXPECT_EQ(writeJSON(written["days"]), c.written);
        else
            EXPECT_FALSE(written.contains("days"));
    }
    for (const char* bad : {"[1.5]", "\"1\"", "[\"1\"]", "[true]", "{}"}) {
        JSON object = parse(R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"07:15"})");
        object["days"] = parse(bad);
        EXPECT_THROW(fromJSON<TimePredicate>(object), DecodingError) << bad;
    }
}

TEST(RuleJSON, APredicateNeedsExactlyOneCase) {
    const char* wrongCount[] = {
        R"({"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"09:00"}},
            "wifi":{"_0":{"id":"00000000-1111-4222-8333-444444444444","ssid":"x"}}})",
        R"({})",
        R"({"clock":{"_0":{}}})",
        R"({"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"09:00"}},"wifi":null})",
    };
    for (const char* text : wrongCount) {
        try {
            fromJSON<Predicate>(parse(text));
            ADD_FAILURE() << "read: " << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.") << text;
        }
    }
    const char* otherwiseBroken[] = {
        R"({"time":null})",
        R"({"time":{}})",
        R"({"time":{"0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"09:00"}}})",
        R"({"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"}}})",
        R"({"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":900}}})",
        R"({"wifi":{"_0":{"id":"00000000-1111-4222-8333-444444444444"}}})",
        R"({"wifi":{"_0":{"ssid":"x"}}})",
        R"({"wifi":[]})",
        R"([])",
    };
    for (const char* text : otherwiseBroken) EXPECT_THROW(fromJSON<Predicate>(parse(text)), DecodingError) << text;
}

TEST(RuleJSON, ExtraKeysAreReadPastAndDropped) {
    JSON object = parse(R"({"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"09:00","x":1},"_1":2},
                            "note":"kept?"})");
    Predicate p = fromJSON<Predicate>(object);
    ASSERT_TRUE(p.time());
    EXPECT_EQ(p.time()->time, "09:00");
    EXPECT_EQ(toJSON(p), parse(R"({"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"09:00"}}})"));
}

TEST(RuleJSON, ABadRuleEmptiesTheContextsRulesOnly) {
    JSON context = parse(R"({"id":"6A1F0B8E-2C3D-4E5F-8A9B-0C1D2E3F4A5B","name":"Work","icon":"briefcase",
        "startAtLogin":true,"automationRules":[
          {"id":"11111111-2222-4333-8444-555555555555","predicates":[
            {"wifi":{"_0":{"id":"00000000-1111-4222-8333-444444444444","ssid":"Office"}}}]},
          {"id":"11111111-2222-4333-8444-555555555556","predicates":[
            {"time":{"_0":{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","time":"09:00"}},
             "wifi":{"_0":{"id":"00000000-1111-4222-8333-444444444444","ssid":"Office"}}}]}]})");
    ContextProfile c = fromJSON<ContextProfile>(context);
    EXPECT_TRUE(c.automationRules.empty());
    EXPECT_TRUE(c.startAtLogin);
    context["automationRules"].erase(1);
    EXPECT_EQ(fromJSON<ContextProfile>(context).automationRules.size(), 1u);
    for (const char* rule : {R"({"predicates":[]})", R"({"id":"11111111-2222-4333-8444-555555555555"})",
                             R"({"id":"11111111-2222-4333-8444-555555555555","predicates":{}})"})
        EXPECT_THROW(fromJSON<AutomationRule>(parse(rule)), DecodingError) << rule;
}

// --- Equality, hashing, kinds ----------------------------------------------------------------------------------

TEST(RuleRecords, EqualityFollowsEveryFieldAndHashingAgrees) {
    TimePredicate absent{id(kTimeID), "09:00", std::nullopt};
    TimePredicate empty{id(kTimeID), "09:00", std::set<std::int64_t>{}};
    EXPECT_NE(absent, empty);
    EXPECT_NE(Predicate(absent), Predicate(empty));
    EXPECT_EQ(Predicate(absent), Predicate(TimePredicate{id(kTimeID), "09:00", std::nullopt}));
    EXPECT_NE((WiFiPredicate{id(kWiFiID), "Home"}), (WiFiPredicate{id(kWiFiID), "home"}));
    // Same id in both cases: the case still tells them apart.
    EXPECT_NE(Predicate(TimePredicate{id(kTimeID), "x", {}}), Predicate(WiFiPredicate{id(kTimeID), "x"}));

    Predicate t = absent, w = WiFiPredicate{id(kWiFiID), "Home"};
    AutomationRule a{id(kRuleID), {t, w}}, b{id(kRuleID), {t, w}}, reordered{id(kRuleID), {w, t}};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, reordered);
    EXPECT_NE(a, (AutomationRule{UUID::random(), {t, w}}));
    EXPECT_EQ(std::hash<AutomationRule>{}(a), std::hash<AutomationRule>{}(b));
    EXPECT_EQ(std::hash<Predicate>{}(t), std::hash<Predicate>{}(Predicate(absent)));
    std::unordered_set<AutomationRule> set{a, b, reordered};
    EXPECT_EQ(set.size(), 2u);

    EXPECT_EQ(t.kind(), TriggerType::time);
    EXPECT_EQ(w.kind(), TriggerType::wifi);
    EXPECT_EQ(t.id(), id(kTimeID));
    EXPECT_EQ(w.id(), id(kWiFiID));
}

TEST(TriggerType, IsMadeFromItsText) {
    const std::pair<TriggerType, const char*> cases[] = {{TriggerType::time, "time"}, {TriggerType::wifi, "wifi"},
                                                         {TriggerType::focusMode, "focusMode"},
                                                         {TriggerType::hotkey, "hotkey"}};
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(rawValue(type), text);
        EXPECT_EQ(triggerTypeFromRawValue(text), type);
        EXPECT_EQ(std::hash<TriggerType>{}(type), std::hash<std::string_view>{}(text));
    }
    for (const char* text : {"", "Time", "focusmode", "wifi ", "compound"}) EXPECT_FALSE(triggerTypeFromRawValue(text)) << text;
}

}  // namespace
}  // namespace nookery
