#pragma once

#include "model/ContextProfile.h"
#include "model/JSONCoding.h"
#include "foundation/Date.h"
#include "foundation/UUID.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// A switch whose file phase may have begun and that has not finished: written before the switch moves anything
// on the Desktop and cleared by the save at its end, so that a start after a crash knows whose items lie where.
struct UnfinishedSwitch {
    UUID to;                   // the context switched to (the record's active one while the switch runs)
    std::optional<UUID> from;  // the context whose items the switch hides; none: "_unassigned"

    friend bool operator==(const UnfinishedSwitch&, const UnfinishedSwitch&) = default;
};

// All of the application's lasting state: the contexts and the active one, stamped with the name of the
// machine that saved it and the time of the save. The form of the data file and of every backup file.
struct AppData {
    std::vector<ContextProfile> contexts;     // every context, in the user's order
    std::optional<UUID> activeContextID;      // may name a context that no longer exists
    std::optional<std::string> deviceName;    // user-visible name of the machine that saved the record
    std::optional<Date> savedAt;              // when the record was saved
    std::optional<UnfinishedSwitch> unfinishedSwitch;  // set only while a switch runs
};

// JSON form: {"contexts":[…],"activeContextID":"…","deviceName":"…","savedAt":…,
// "unfinishedSwitch":{"to":"…","from":"…"}}. The keys after "contexts" are written only when set; other keys are
// ignored on reading (so an older reader passes over "unfinishedSwitch"). Reading needs "contexts" as an array
// whose every element reads as a context; "activeContextID", "deviceName" and "savedAt" may be missing or null,
// but a present value of the wrong kind fails the record. An "unfinishedSwitch" that is not an object with a
// "to" id (and an id or nothing under "from") is read as none: it never costs the record.
NOOKERY_JSON_FORM(AppData)

// The older form of the data file: a bare array of contexts. The record holds the array, the first context is
// the active one (none for an empty array), and there is no device name or save time. Throws DecodingError
// when the value is not an array of contexts.
AppData appDataFromLegacyContexts(JSONRead value);

// How a file's bytes were read.
enum class AppDataForm { object, legacyArray };

struct DecodedAppData {
    AppData data;
    AppDataForm form;
};

// Reads the bytes of a data or backup file: as the record's object form, else as the bare-array form. None
// when the bytes are not JSON or are in neither form. Bytes as `fs::readFile` gives them are read in place.
std::optional<DecodedAppData> readAppData(const std::string& bytes);

// Reads the bytes as `readAppData` does, under the same rules, but keeps no record: each context is handed to
// `take` as soon as it is read and let go. `restart` comes before the first context of each try at the text (there
// may be more than one), so that what was taken before it is dropped. False when `readAppData` gives none.
bool readEachContext(const std::string& bytes, const std::function<void()>& restart,
                     const std::function<void(ContextProfile&&)>& take);

// The compact JSON text of the record. Throws EncodingError for a value JSON cannot hold; text that is not
// valid UTF-8 is refused too unless `invalidText` says to replace its ill-formed bytes.
std::string encodeAppData(const AppData& data, InvalidText invalidText = InvalidText::refuse);

}  // namespace nookery
