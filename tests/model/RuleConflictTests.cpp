/*
 * Checks the Unicode text helpers first, then the rule-conflict logic from the smallest unit
 * outwards: pairs of predicates, grouping by trigger type, pairs of rules, and whole contexts.
 * Small factories build the inputs with random ids, and two of the table tests run each case with
 * the arguments swapped as well. The fixture for the context-level tests keeps its rules as
 * members and copies them into three contexts. Because a copy keeps its id, a test can pass a
 * member's id to ruleConflicts and compare the results with other members.
 */
#include "model/AutomationRule.h"
#include "model/UnicodeText.h"

#include <gtest/gtest.h>

namespace nookery {
namespace {

using Days = std::optional<std::set<std::int64_t>>;

// Each call draws a fresh id, so two predicates built from the same arguments still differ in id;
// the compatible cases below therefore show that ids play no part in the comparison. The time text
// goes in as given, which lets cases use "9AM" or even "café".
Predicate at(std::string time, Days days = std::nullopt) { return TimePredicate{UUID::random(), std::move(time), days}; }
Predicate onWiFi(std::string ssid) { return WiFiPredicate{UUID::random(), std::move(ssid)}; }
// The order of the predicates is kept and matters: rulesCanOverlap looks at the first predicate of
// each kind. An empty list is a valid input and gives a rule that overlaps with nothing.
AutomationRule rule(std::vector<Predicate> predicates) { return AutomationRule{UUID::random(), std::move(predicates)}; }
// The rules are set as a whole after make and keep the ids they came with, so a context can be
// searched for a rule by the id of the caller's own copy.
ContextProfile context(std::string name, std::vector<AutomationRule> rules) {
    ContextProfile c = ContextProfile::make(std::move(name), "person");
    c.automationRules = std::move(rules);
    return c;
}

// Days are plain numbers, with 1 for Sunday and 2 for Monday. The out-of-range cases below use 8.
const std::set<std::int64_t> kMonday{2};
const std::set<std::int64_t> kSunday{1};

// --- Unicode text ----------------------------------------------------------------------------------------------

TEST(UnicodeText, FullLowerCaseAndCanonicalEquivalence) {
    EXPECT_EQ(lowercased("HOME Net"), "home net");
    EXPECT_EQ(lowercased("ΣΑΣ"), "σας");               // final sigma in context
    EXPECT_EQ(lowercased("İ"), "i\u0307");             // the full mapping: i and a combining dot above
    EXPECT_EQ(lowercased("STRASSE"), "strasse");
    // The ß survives while "STRASSE" gives "strasse", so the two spellings stay different after
    // lower-casing. The Wi-Fi case "sharp s is not folded" depends on this.
    EXPECT_EQ(lowercased("Straße"), "straße");         // lower-casing is not case folding
    // The left text holds é as one code point, the right one as e followed by a combining acute
    // accent. Their bytes differ, so a plain string comparison would call them unequal.
    EXPECT_TRUE(canonicallyEquivalent("Caf\u00E9", "Cafe\u0301"));
    EXPECT_TRUE(canonicallyEquivalent("\u212B", "\u00C5"));  // Angstrom sign and A with ring
    EXPECT_FALSE(canonicallyEquivalent("\uFB01", "fi"));     // a compatibility ligature is not canonical
    EXPECT_FALSE(canonicallyEquivalent("Cafe", "Café"));
}

// Search folds case instead of lower-casing, so lengths can change: "Straße" folds to "strasse",
// and the query "STRASS" then matches its first six letters. With lower-casing alone the ß would
// stay and the match would fail. An empty query is found in any text.
TEST(UnicodeText, SearchFoldsCaseInFullAndComparesComposedForms) {
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    const Case cases[] = {
        {"Caf\u00E9", "cafe\u0301", true},       // decomposed query, precomposed name
        {"e\u0301cole.txt", "\u00C9CO", true},   // precomposed query, decomposed name
        {"STRASSE", "stra\u00DFe", true},         // sharp s folds to ss
        {"Stra\u00DFe", "STRASS", true},
        {"\u212Bngstr\u00F6m", "\u00E5ng", true},  // Angstrom sign and a with ring
        {"Caf\u00E9", "cafe", false},             // accents count
        {"Cafe", "caf\u00E9", false},
        {"Work", "", true},
    };
    // The rows have no label, so the text and the query are printed to identify a failing one.
    for (const auto& c : cases) EXPECT_EQ(containsFolded(c.text, c.query), c.found) << c.text << " / " << c.query;
}

// --- predicatesCompatible --------------------------------------------------------------------------------------

TEST(PredicatesCompatible, FollowsTheKindsTimesDaysAndNames) {
    struct Case {
        const char* what;
        Predicate a, b;
        bool compatible;
    };
    // Two time predicates need equal time text and a common day: {2, 3, 4} and {4, 5} meet on 4,
    // while Monday {2} and Sunday {1} share nothing. A missing or empty day set means every day,
    // but that does not stretch to any number: {8} matches another {8} and still fails against
    // "every day". Wi-Fi names are compared after lower-casing, time texts are not, and
    // canonically equivalent spellings match in both.
    const Case cases[] = {
        {"same SSID", onWiFi("Office"), onWiFi("Office"), true},
        {"SSIDs differ in letter case", onWiFi("OFFICE wifi"), onWiFi("office WiFi"), true},
        {"both SSIDs empty", onWiFi(""), onWiFi(""), true},
        {"different SSIDs", onWiFi("Office"), onWiFi("Office 5G"), false},
        {"trailing space counts", onWiFi("Home"), onWiFi("Home "), false},
        {"final sigma", onWiFi("ΣΑΣ"), onWiFi("σας"), true},
        {"dotted capital I, full mapping", onWiFi("İSTANBUL"), onWiFi("i\u0307stanbul"), true},
        {"dotted capital I is not a plain i", onWiFi("İSTANBUL"), onWiFi("istanbul"), false},
        {"sharp s is not folded", onWiFi("STRASSE"), onWiFi("straße"), false},
        {"precomposed and decomposed", onWiFi("CAF\u00C9"), onWiFi("cafe\u0301"), true},
        {"same time, no days", at("09:00"), at("09:00"), true},
        {"Monday against every day", at("09:00", kMonday), at("09:00"), true},
        {"Monday against Sunday", at("09:00", kMonday), at("09:00", kSunday), false},
        {"Monday against another time", at("09:00", kMonday), at("09:01"), false},
        {"time without the leading zero", at("9:00"), at("09:00"), false},
        {"empty days mean every day", at("09:00", std::set<std::int64_t>{}), at("09:00", kSunday), true},
        {"shared day among several", at("18:00", std::set<std::int64_t>{2, 3, 4}), at("18:00", std::set<std::int64_t>{4, 5}), true},
        {"out-of-range days compare as numbers", at("09:00", std::set<std::int64_t>{8}), at("09:00", std::set<std::int64_t>{8}), true},
        {"out-of-range day against every day", at("09:00", std::set<std::int64_t>{8}), at("09:00"), false},
        {"canonically equivalent time texts", at("caf\u00E9"), at("cafe\u0301"), true},
        {"time texts are not lower-cased", at("9AM"), at("9am"), false},
        {"time and Wi-Fi", at("09:00"), onWiFi("09:00"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(predicatesCompatible(c.a, c.b), c.compatible) << c.what;
        // Compatibility has to be symmetric, so a result that depends on which argument comes
        // first fails here even if the first check passed.
        EXPECT_EQ(predicatesCompatible(c.b, c.a), c.compatible) << c.what << " (swapped)";
    }
}

TEST(GroupPredicates, KeepsTheOrderWithinEachKind) {
    Predicate t1 = at("08:00"), w1 = onWiFi("A"), t2 = at("09:00"), w2 = onWiFi("B");
    // The kinds are interleaved on purpose: the time predicates must come out as t1, t2 and the
    // Wi-Fi ones as w1, w2, although each pair was separated in the input.
    auto groups = groupPredicatesByTriggerType({t1, w1, t2, w2});
    // The size is checked before the lookups below, because operator[] on a standard map adds an
    // empty entry for a missing key.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[TriggerType::time], (std::vector<Predicate>{t1, t2}));
    EXPECT_EQ(groups[TriggerType::wifi], (std::vector<Predicate>{w1, w2}));
    auto timeOnly = groupPredicatesByTriggerType({t2});
    // A kind without predicates must have no entry at all, not an empty list; count tests that
    // without creating one.
    EXPECT_EQ(timeOnly.count(TriggerType::wifi), 0u);
    EXPECT_TRUE(groupPredicatesByTriggerType({}).empty());
}

// --- rulesCanOverlap -------------------------------------------------------------------------------------------

TEST(RulesCanOverlap, ComparesTheFirstPredicateOfEachSharedKind) {
    struct Case {
        const char* what;
        AutomationRule a, b;
        bool overlap;
    };
    // Only kinds present in both rules are compared, and each shared kind must be compatible.
    // 09:00 Monday against 09:00 Monday plus "Office" overlaps, since the Wi-Fi predicate has no
    // counterpart. Rules with no shared kind do not overlap. Within a kind the first predicate
    // decides: {10:00, 09:00} against {09:00} compares 10:00 with 09:00 and gives false, although
    // the second one would match.
    const Case cases[] = {
        {"no predicates on one side", rule({}), rule({at("09:00")}), false},
        {"no predicates at all", rule({}), rule({}), false},
        {"same time", rule({at("09:00")}), rule({at("09:00")}), true},
        {"time only against time and Wi-Fi", rule({at("09:00", kMonday)}), rule({at("09:00", kMonday), onWiFi("Office")}), true},
        {"Wi-Fi only against time only", rule({onWiFi("Office")}), rule({at("09:00")}), false},
        {"both kinds, Wi-Fi differs", rule({at("09:00"), onWiFi("Home")}), rule({onWiFi("Office"), at("09:00")}), false},
        {"both kinds, all compatible", rule({at("09:00"), onWiFi("home")}), rule({onWiFi("HOME"), at("09:00")}), true},
        {"second time predicate is not looked at", rule({at("10:00"), at("09:00")}), rule({at("09:00")}), false},
        {"first time predicate decides", rule({at("09:00"), at("10:00")}), rule({at("09:00")}), true},
        {"second Wi-Fi predicate is not looked at", rule({onWiFi("A"), onWiFi("B")}), rule({onWiFi("B")}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rulesCanOverlap(c.a, c.b), c.overlap) << c.what;
        EXPECT_EQ(rulesCanOverlap(c.b, c.a), c.overlap) << c.what << " (swapped)";
    }
}

// --- ruleConflicts and contextHasRuleConflicts -----------------------------------------------------------------

class RuleConflictsTest : public ::testing::Test {
protected:
    // Work: morning (09:00 Mon), office (Wi-Fi), empty. Home: weekday morning (09:00 no days), home Wi-Fi,
    // evening. Gym: morning twin (09:00 Mon + Wi-Fi "Office"), sunday (09:00 Sun).
    AutomationRule morning = rule({at("09:00", kMonday)});
    // Shares only the Wi-Fi kind with morningTwin, whose "OFFICE" differs in letter case alone, so
    // these two overlap.
    AutomationRule office = rule({onWiFi("Office")});
    AutomationRule empty = rule({});
    // Without a day set this rule runs every day, so it meets the Monday rules as well as the
    // Sunday one.
    AutomationRule weekdayMorning = rule({at("09:00")});
    AutomationRule homeWiFi = rule({onWiFi("Home")});
    AutomationRule evening = rule({at("18:00")});
    // Overlaps with morning through the time, as morning has no Wi-Fi predicate to disagree with,
    // and with office through the network name.
    AutomationRule morningTwin = rule({at("09:00", kMonday), onWiFi("OFFICE")});
    AutomationRule sunday = rule({at("09:00", kSunday)});
    // Members are initialised in the order they are declared, so the contexts must stay below the
    // rules they copy.
    std::vector<ContextProfile> contexts{context("Work", {morning, office, empty}),
                                         context("Home", {weekdayMorning, homeWiFi, evening}),
                                         context("Gym", {morningTwin, sunday})};
    // These three go by position in the vector, so the order Work, Home, Gym must be kept. The
    // references point into the elements; the tests change a context's rules or name but do not
    // resize the vector itself.
    const UUID& work() const { return contexts[0].id; }
    const UUID& home() const { return contexts[1].id; }
    const UUID& gym() const { return contexts[2].id; }

    // Reduces each conflict to context name and rule id but keeps the order, so comparing with an
    // expected list also checks the sequence.
    static std::vector<std::pair<std::string, UUID>> summary(const std::vector<RuleConflict>& conflicts) {
        std::vector<std::pair<std::string, UUID>> out;
        for (const auto& c : conflicts) out.emplace_back(c.otherContext.name, c.otherRule.id);
        return out;
    }
};

TEST_F(RuleConflictsTest, ListsOverlappingRulesInContextThenRuleOrder) {
    using Expected = std::vector<std::pair<std::string, UUID>>;
    // In Work itself office shares no kind with morning and empty has no predicates. Home adds its
    // 09:00 rule, and Gym adds the twin but not sunday, whose day differs.
    EXPECT_EQ(summary(ruleConflicts(morning.id, work(), contexts)),
              (Expected{{"Home", weekdayMorning.id}, {"Gym", morningTwin.id}}));
    EXPECT_EQ(summary(ruleConflicts(office.id, work(), contexts)), (Expected{{"Gym", morningTwin.id}}));
    // Gym appears twice because there is one entry per overlapping rule, not one per context.
    EXPECT_EQ(summary(ruleConflicts(weekdayMorning.id, home(), contexts)),
              (Expected{{"Work", morning.id}, {"Gym", morningTwin.id}, {"Gym", sunday.id}}));
    // No other rule has the time 18:00, and no other rule names the network "Home", so both lists
    // are empty.
    EXPECT_TRUE(ruleConflicts(evening.id, home(), contexts).empty());
    EXPECT_TRUE(ruleConflicts(homeWiFi.id, home(), contexts).empty());
}

TEST_F(RuleConflictsTest, IsSymmetricAcrossEveryPair) {
    for (const auto& ca : contexts)
        for (const auto& ra : ca.automationRules)
            for (const auto& conflict : ruleConflicts(ra.id, ca.id, contexts)) {
                // Asks again from the other rule's side; the starting rule must be in that answer,
                // matched by both rule id and context id.
                auto back = ruleConflicts(conflict.otherRule.id, conflict.otherContext.id, contexts);
                bool listed = std::any_of(back.begin(), back.end(), [&](const RuleConflict& c) {
                    return c.otherRule.id == ra.id && c.otherContext.id == ca.id;
                });
                EXPECT_TRUE(listed) << ca.name << " <-> " << conflict.otherContext.name;
            }
}

TEST_F(RuleConflictsTest, RuleWithoutPredicatesConflictsWithNothing) {
    EXPECT_TRUE(ruleConflicts(empty.id, work(), contexts).empty());
    // The same rule seen from the other side: it must not turn up in any other rule's list either.
    for (const auto& c : contexts)
        for (const auto& r : c.automationRules)
            for (const auto& conflict : ruleConflicts(r.id, c.id, contexts)) EXPECT_NE(conflict.otherRule.id, empty.id);
}

TEST_F(RuleConflictsTest, SameContextRulesConflictWithEachOther) {
    // Days {2, 3} share Monday with morning, so the two overlap inside one context.
    AutomationRule second = rule({at("09:00", std::set<std::int64_t>{2, 3})});
    contexts[0].automationRules.push_back(second);
    auto conflicts = ruleConflicts(second.id, work(), contexts);
    ASSERT_FALSE(conflicts.empty());
    // Looking at the front entry is enough, since Work is the first context and morning its first
    // rule. In the opposite direction morning is skipped, office and empty do not overlap, and so
    // second comes first.
    EXPECT_EQ(conflicts.front().otherContext.id, work());
    EXPECT_EQ(conflicts.front().otherRule.id, morning.id);
    auto back = ruleConflicts(morning.id, work(), contexts);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.front().otherContext.id, work());
    EXPECT_EQ(back.front().otherRule.id, second.id);
}

TEST_F(RuleConflictsTest, UnknownIdsGiveNothing) {
    EXPECT_TRUE(ruleConflicts(morning.id, UUID::random(), contexts).empty());
    EXPECT_TRUE(ruleConflicts(UUID::random(), work(), contexts).empty());
    // The rule id exists, but only in Work: the lookup needs rule and context to belong together.
    EXPECT_TRUE(ruleConflicts(morning.id, home(), contexts).empty()) << "the rule belongs to another context";
    EXPECT_FALSE(contextHasRuleConflicts(UUID::random(), contexts));
    EXPECT_TRUE(ruleConflicts(morning.id, work(), {}).empty());
}

TEST_F(RuleConflictsTest, EveryRuleWithTheGivenIdIsSkipped) {
    // A copy of the rule under test in another context (same id) is never its own conflict.
    contexts[2].automationRules.push_back(morning);
    // The copy has the same time and day, so it would be listed if only the pair of context and
    // rule were left out. Skipping goes by rule id in every context.
    for (const auto& conflict : ruleConflicts(morning.id, work(), contexts)) EXPECT_NE(conflict.otherRule.id, morning.id);
}

TEST_F(RuleConflictsTest, ContextHasRuleConflicts) {
    EXPECT_TRUE(contextHasRuleConflicts(work(), contexts));
    EXPECT_TRUE(contextHasRuleConflicts(home(), contexts));
    EXPECT_TRUE(contextHasRuleConflicts(gym(), contexts));
    // 07:00 and 08:00 differ, "Cafe" has no counterpart and the last rule is empty, so neither
    // context has a conflict.
    std::vector<ContextProfile> alone{context("Solo", {rule({at("07:00")}), rule({onWiFi("Cafe")})}),
                                      context("Other", {rule({at("08:00")}), rule({})})};
    EXPECT_FALSE(contextHasRuleConflicts(alone[0].id, alone));
    EXPECT_FALSE(contextHasRuleConflicts(alone[1].id, alone));
}

TEST_F(RuleConflictsTest, ConflictsHoldCopies) {
    auto conflicts = ruleConflicts(office.id, work(), contexts);
    ASSERT_EQ(conflicts.size(), 1u);
    // These changes come after the query; a conflict that merely referred to the contexts would
    // now show "Renamed" and a rule that is gone.
    contexts[2].name = "Renamed";
    contexts[2].automationRules.clear();
    EXPECT_EQ(conflicts[0].otherContext.name, "Gym");
    EXPECT_EQ(conflicts[0].otherRule, morningTwin);
}

}  // namespace
}  // namespace nookery
