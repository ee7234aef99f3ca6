// A libFuzzer target for the data-file reader: any bytes must read as a record or be refused, without a crash,
// a hang or undefined behaviour; and a record that reads must be written again (a save never fails on what a
// load accepted), read back with as many contexts, and be written again to the very same text. The reading that
// keeps no record (the App Intents') takes the same bytes and hands over the same contexts. Beneath both, a text that
// the member-by-member walk goes through is JSON to the whole-text reading too, with a root of the same kind: the
// walk is checked on every text, not only on those that come close to a record.

#include "model/AppData.h"
#include "model/JSONCoding.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    nookery::JSONTopLevelVisitor visitor;
    visitor.expandedKey = "contexts";
    visitor.member = [](std::string_view, nookery::JSONRead) {};
    visitor.beginExpanded = [] {};
    visitor.element = [](nookery::JSONRead) {};
    const nookery::JSONTopLevel walked = nookery::walkJSONTopLevel(bytes, visitor);
    if (walked == nookery::JSONTopLevel::object || walked == nookery::JSONTopLevel::array) {
        std::optional<bool> rootIsObject;
        if (!nookery::readJSON(bytes, [&](nookery::JSONRead root) { rootIsObject = root.isObject(); })) std::abort();
        if (*rootIsObject != (walked == nookery::JSONTopLevel::object)) std::abort();
    }
    auto decoded = nookery::readAppData(bytes);
    std::vector<nookery::UUID> taken;
    const bool readEach = nookery::readEachContext(bytes, [&] { taken.clear(); },
                                                   [&](nookery::ContextProfile&& context) { taken.push_back(context.id); });
    if (readEach != decoded.has_value()) std::abort();
    if (!decoded) return 0;
    if (taken.size() != decoded->data.contexts.size()) std::abort();
    for (size_t i = 0; i < taken.size(); ++i)
        if (taken[i] != decoded->data.contexts[i].id) std::abort();
    std::string first;
    try {
        first = nookery::encodeAppData(decoded->data);
    } catch (const nookery::EncodingError&) {
        std::abort();  // what was read must be writable again
    }
    auto again = nookery::readAppData(first);
    if (!again) std::abort();
    if (again->form != nookery::AppDataForm::object) std::abort();  // the record is always written as an object
    if (again->data.contexts.size() != decoded->data.contexts.size()) std::abort();
    if (nookery::encodeAppData(again->data) != first) std::abort();
    return 0;
}
