#include "model/AppData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace nookery {

namespace {

// Contexts captured from the same Dock hold equal archives: read through this, they share one copy of it. Each
// context's own copy is let go as soon as that context is read, so that the next context's takes its place
// instead of leaving a hole for every context in the reading thread's heap.
class DockArchiveSharing {
public:
    ContextProfile read(JSONRead element) {
        ContextProfile context = fromJSON<ContextProfile>(element);
        SharedBytes& archive = context.dockConfig.pinnedApps;
        if (!archive.empty()) {
            const std::string_view key(reinterpret_cast<const char*>(archive.data()), archive.size());
            // The key points into the bytes the value keeps.
            const auto [found, added] = kept_.try_emplace(key, archive);
            if (!added) archive = found->second;
        }
        return context;
    }

private:
    std::unordered_map<std::string_view, SharedBytes> kept_;
};

std::vector<ContextProfile> decodeContexts(JSONRead value) {
    DockArchiveSharing sharing;
    return decodeArray(value, [&](JSONRead element) { return sharing.read(element); });
}

}  // namespace

JSON toJSON(const AppData& data) {
    JSON object{{"contexts", encodeArray(data.contexts)}};
    if (data.activeContextID) object["activeContextID"] = encodeUUID(*data.activeContextID);
    if (data.deviceName) object["deviceName"] = *data.deviceName;
    encodeDateIfPresent(object, "savedAt", data.savedAt);
    if (const auto& running = data.unfinishedSwitch) {
        JSON unfinished{{"to", encodeUUID(running->to)}};
        if (running->from) unfinished["from"] = encodeUUID(*running->from);
        object["unfinishedSwitch"] = std::move(unfinished);
    }
    return object;
}

namespace {

std::optional<UnfinishedSwitch> decodeUnfinishedSwitch(JSONRead object) {
    try {
        return decodeKeyIfPresent(object, "unfinishedSwitch", [](JSONRead value) {
            expectObject(value);
            return UnfinishedSwitch{decodeKey(value, "to", decodeUUID), decodeKeyIfPresent(value, "from", decodeUUID)};
        });
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// The keys of the object form that may be missing or null but fail the record with a value of the wrong kind,
// each with the reading of its (present, not null) value into the record.
struct OptionalKey {
    std::string_view key;
    void (*read)(AppData& data, JSONRead value);
};
constexpr std::array<OptionalKey, 3> kOptionalKeys{{
    {"activeContextID", [](AppData& data, JSONRead value) { data.activeContextID = decodeUUID(value); }},
    {"deviceName", [](AppData& data, JSONRead value) { data.deviceName = decodeString(value); }},
    {"savedAt", [](AppData& data, JSONRead value) { data.savedAt = decodeDate(value); }},
}};

// The record's object form, its contexts read by `readContexts` (from the value of "contexts").
template <class ReadContexts>
AppData decodeAppDataObject(JSONRead value, ReadContexts&& readContexts) {
    expectObject(value);
    AppData data;
    data.contexts = decodeKey(value, "contexts", readContexts);
    for (const OptionalKey& optional : kOptionalKeys)
        decodeKeyIfPresent(value, optional.key, [&](JSONRead present) {
            optional.read(data, present);
            return true;
        });
    data.unfinishedSwitch = decodeUnfinishedSwitch(value);
    return data;
}

// The bare-array form, its contexts read by `readContexts`.
template <class ReadContexts>
AppData legacyAppData(JSONRead value, ReadContexts&& readContexts) {
    AppData data;
    data.contexts = readContexts(value);
    if (!data.contexts.empty()) data.activeContextID = data.contexts.front().id;
    return data;
}

// The object form, else the bare-array form, each with its contexts read by `readContexts`.
template <class ReadContexts>
std::optional<DecodedAppData> decodeAppDataRoot(JSONRead root, ReadContexts&& readContexts) {
    try {
        return DecodedAppData{decodeAppDataObject(root, readContexts), AppDataForm::object};
    } catch (const DecodingError&) {
    }
    try {
        return DecodedAppData{legacyAppData(root, readContexts), AppDataForm::legacyArray};
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

}  // namespace

template <>
AppData fromJSON<AppData>(JSONRead value) {
    return decodeAppDataObject(value, decodeContexts);
}

AppData appDataFromLegacyContexts(JSONRead value) { return legacyAppData(value, decodeContexts); }

std::optional<DecodedAppData> readAppData(const std::string& bytes) {
    std::optional<DecodedAppData> decoded;
    if (!readJSON(bytes, [&](JSONRead root) { decoded = decodeAppDataRoot(root, decodeContexts); })) return std::nullopt;
    return decoded;
}

namespace {

// `readEachContext` on the whole parsed text.
bool readEachContextParsed(const std::string& bytes, const std::function<void()>& restart,
                           const std::function<void(ContextProfile&&)>& take) {
    // Every context is read as the whole record's are, so a text is refused exactly when `readAppData` refuses
    // it; but each is handed over and let go at once, and the contexts' array stands for an empty one.
    const auto readContexts = [&](JSONRead value) {
        if (!value.isArray()) throwNotAnArray(value);
        restart();
        for (const JSONRead element : value.elements()) take(fromJSON<ContextProfile>(element));
        return std::vector<ContextProfile>{};
    };
    bool read = false;
    if (!readJSON(bytes, [&](JSONRead root) { read = decodeAppDataRoot(root, readContexts).has_value(); })) return false;
    return read;
}

}  // namespace

bool readEachContext(const std::string& bytes, const std::function<void()>& restart,
                     const std::function<void(ContextProfile&&)>& take) {
    // The text is walked member by member, so that only one context at a time is ever parsed. What the record's
    // reading decides from a key's value, this decides from the key's last value: the object form needs its last
    // "contexts" to be an array of contexts and the last value of each optional key to read; the bare-array form
    // needs every element to be a context.
    bool contextsSeen = false;
    bool contextsRead = true;  // every element so far of the root array, or of the last "contexts", is a context
    std::array<bool, kOptionalKeys.size()> optionalsRead;  // whether each optional key's last value read
    optionalsRead.fill(true);
    const auto decodes = [](auto&& decode) {
        try {
            decode();
            return true;
        } catch (const DecodingError&) {
            return false;
        }
    };
    JSONTopLevelVisitor visitor;
    visitor.expandedKey = "contexts";
    visitor.beginExpanded = [&] {
        restart();
        contextsSeen = true;
        contextsRead = true;
    };
    visitor.element = [&](JSONRead element) {
        if (contextsRead) contextsRead = decodes([&] { take(fromJSON<ContextProfile>(element)); });
    };
    visitor.member = [&](std::string_view key, JSONRead value) {
        if (key == "contexts") {
            // Null, or not an array.
            contextsSeen = true;
            contextsRead = false;
            return;
        }
        // "unfinishedSwitch" and unknown keys never cost the record; null is no value.
        for (std::size_t i = 0; i < kOptionalKeys.size(); ++i) {
            if (kOptionalKeys[i].key != key) continue;
            AppData unused;
            optionalsRead[i] = value.isNull() || decodes([&] { kOptionalKeys[i].read(unused, value); });
        }
    };
    restart();
    switch (walkJSONTopLevel(bytes, visitor)) {
    case JSONTopLevel::object:
        return contextsSeen && contextsRead &&
               std::all_of(optionalsRead.begin(), optionalsRead.end(), [](bool read) { return read; });
    case JSONTopLevel::array: return contextsRead;
    case JSONTopLevel::other: return false;
    case JSONTopLevel::notWalked: break;
    }
    return readEachContextParsed(bytes, restart, take);
}

std::string encodeAppData(const AppData& data, InvalidText invalidText) {
    // The same text as writeJSON(toJSON(data)) (keys in the library's order), written one context at a time: the
    // whole record as a tree of values would cost several times the text itself while it is written.
    JSON rest = toJSON(AppData{{}, data.activeContextID, data.deviceName, data.savedAt, data.unfinishedSwitch});
    std::string out = "{";
    for (const auto& [key, value] : rest.items()) {
        if (out.size() > 1) out += ',';
        out += writeJSON(JSON(key), invalidText);
        out += ':';
        if (key != "contexts") {
            out += writeJSON(value, invalidText);
            continue;
        }
        out += '[';
        for (size_t i = 0; i < data.contexts.size(); ++i) {
            if (i > 0) out += ',';
            const std::string context = writeJSON(toJSON(data.contexts[i]), invalidText);
            // Contexts are mostly alike in size: room for all of them at once spares the copies of a growing text.
            if (i == 0) out.reserve(out.size() + (context.size() + 1) * data.contexts.size() * 9 / 8 + 256);
            out += context;
        }
        out += ']';
    }
    out += '}';
    return out;
}

}  // namespace nookery
