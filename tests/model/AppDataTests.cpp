#include "model/AppData.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace nookery::test {
namespace {

constexpr const char* kContextA = R"({"id":"11111111-1111-1111-1111-111111111111","name":"A","icon":"person"})";
constexpr const char* kContextB = R"({"id":"22222222-2222-2222-2222-222222222222","name":"B","icon":"home"})";

std::string objectWith(const std::string& extraKeys) {
    return std::string(R"({"contexts":[)") + kContextA + "," + kContextB + "]" + extraKeys + "}";
}

struct DecodeCase {
    const char* name;
    std::string text;
    bool readable;
    AppDataForm form = AppDataForm::object;
    size_t contexts = 0;
    std::optional<std::string> active = std::nullopt;
};

class AppDataDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AppDataDecoding, ReadsTheObjectAndTheBareArrayFormsAndNothingElse) {
    const DecodeCase& c = GetParam();
    auto decoded = readAppData(c.text);
    ASSERT_EQ(decoded.has_value(), c.readable) << c.text;
    if (!decoded) return;
    EXPECT_EQ(decoded->form, c.form);
    EXPECT_EQ(decoded->data.contexts.size(), c.contexts);
    EXPECT_EQ(decoded->data.activeContextID ? std::optional(decoded->data.activeContextID->uuidString()) : std::nullopt,
              c.active);
    if (c.form == AppDataForm::legacyArray) {
        EXPECT_FALSE(decoded->data.deviceName);
        EXPECT_FALSE(decoded->data.savedAt);
    }
}

const std::string kIDA = "11111111-1111-1111-1111-111111111111";

INSTANTIATE_TEST_SUITE_P(
    Cases, AppDataDecoding,
    ::testing::Values(
        DecodeCase{"emptyContexts", R"({"contexts":[]})", true, AppDataForm::object, 0},
        DecodeCase{"activeAndStamp",
                   objectWith(R"(,"activeContextID":"22222222-2222-2222-2222-222222222222","deviceName":"Mac",)"
                              R"("savedAt":700000000.5)"),
                   true, AppDataForm::object, 2, "22222222-2222-2222-2222-222222222222"},
        DecodeCase{"activeInLowerCase", objectWith(R"(,"activeContextID":"11111111-aaaa-1111-1111-111111111111")"),
                   true, AppDataForm::object, 2, "11111111-AAAA-1111-1111-111111111111"},
        DecodeCase{"nullActive", objectWith(R"(,"activeContextID":null,"deviceName":null,"savedAt":null)"), true,
                   AppDataForm::object, 2},
        DecodeCase{"unknownKeysIgnored", objectWith(R"(,"future":{"x":1})"), true, AppDataForm::object, 2},
        DecodeCase{"bareArray", std::string("[") + kContextA + "," + kContextB + "]", true, AppDataForm::legacyArray, 2,
                   kIDA},
        DecodeCase{"emptyBareArray", "[]", true, AppDataForm::legacyArray, 0},
        DecodeCase{"savedAtText", objectWith(R"(,"savedAt":"yesterday")"), false},
        DecodeCase{"deviceNameNumber", objectWith(R"(,"deviceName":3)"), false},
        DecodeCase{"activeNotUUID", objectWith(R"(,"activeContextID":"not-a-uuid")"), false},
        DecodeCase{"noContexts", R"({"activeContextID":"11111111-1111-1111-1111-111111111111"})", false},
        DecodeCase{"contextsNull", R"({"contexts":null})", false},
        DecodeCase{"contextsObject", R"({"contexts":{}})", false},
        DecodeCase{"oneBadContext", std::string(R"({"contexts":[)") + kContextA + R"(,{"id":"x","name":"B","icon":"i"}]})",
                   false},
        DecodeCase{"badContextInArray", std::string("[") + kContextA + R"(,{"name":"no id","icon":"i"}])", false},
        DecodeCase{"notJSON", "{\"contexts\":[", false},
        DecodeCase{"empty", "", false},
        DecodeCase{"text", "\"hello\"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The data-file fuzz target starts from these files: each must read, in its form, or the fuzzer would start
// from nothing but refusals.
TEST(AppDataFuzzSeeds, EverySeedReadsInItsForm) {
    struct Seed {
        const char* file;
        AppDataForm form;
        size_t contexts;
    };
    for (const Seed& seed : {Seed{"object.json", AppDataForm::object, 2}, Seed{"bare-array.json", AppDataForm::legacyArray, 2},
                             Seed{"legacy-DenHopperData.json", AppDataForm::legacyArray, 1}}) {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::string(NOOKERY_FIXTURES_DIR) + "/data-file/" + seed.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        auto decoded = readAppData(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->form, seed.form);
        EXPECT_EQ(decoded->data.contexts.size(), seed.contexts);
    }
}

TEST(AppDataEncoding, WritesOptionalKeysOnlyWhenSetAndReadsBackEqual) {
    AppData data;
    data.contexts.push_back(ContextProfile::make("Work", "briefcase"));
    std::string bare = encodeAppData(data);
    JSON json = JSON::parse(bare);
    EXPECT_TRUE(json.contains("contexts"));
    EXPECT_FALSE(json.contains("activeContextID"));
    EXPECT_FALSE(json.contains("deviceName"));
    EXPECT_FALSE(json.contains("savedAt"));
    EXPECT_EQ(bare.find('\n'), std::string::npos) << "written compactly";

    data.activeContextID = data.contexts[0].id;
    data.deviceName = "Studio \"Mac\" ✓";
    data.savedAt = Date::fromReferenceDate(787654321.123456789);
    auto decoded = readAppData(encodeAppData(data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->form, AppDataForm::object);
    EXPECT_EQ(decoded->data.activeContextID, data.activeContextID);
    EXPECT_EQ(decoded->data.deviceName, data.deviceName);
    ASSERT_TRUE(decoded->data.savedAt);
    EXPECT_TRUE(sameBits(decoded->data.savedAt->timeIntervalSinceReferenceDate(),
                         data.savedAt->timeIntervalSinceReferenceDate()));
    ASSERT_EQ(decoded->data.contexts.size(), 1u);
    expectSameContext(decoded->data.contexts[0], data.contexts[0]);
    EXPECT_EQ(JSON::parse(encodeAppData(data))["activeContextID"], data.activeContextID->uuidString());
}

}  // namespace
}  // namespace nookery::test
