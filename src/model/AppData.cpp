#include "model/AppData.h"

#include <cmath>

namespace nookery {

JSON toJSON(const AppData& data) {
    JSON object{{"contexts", encodeArray(data.contexts)}};
    if (data.activeContextID) object["activeContextID"] = encodeUUID(*data.activeContextID);
    if (data.deviceName) object["deviceName"] = *data.deviceName;
    encodeDateIfPresent(object, "savedAt", data.savedAt);
    return object;
}

template <>
AppData fromJSON<AppData>(const JSON& value) {
    expectObject(value);
    AppData data;
    data.contexts = decodeKey(value, "contexts", [](const JSON& v) { return decodeArray<ContextProfile>(v); });
    data.activeContextID = decodeKeyIfPresent(value, "activeContextID", decodeUUID);
    data.deviceName = decodeKeyIfPresent(value, "deviceName", decodeString);
    data.savedAt = decodeKeyIfPresent(value, "savedAt", decodeDate);
    return data;
}

AppData appDataFromLegacyContexts(const JSON& value) {
    AppData data;
    data.contexts = decodeArray<ContextProfile>(value);
    if (!data.contexts.empty()) data.activeContextID = data.contexts.front().id;
    return data;
}

namespace {

std::optional<DecodedAppData> decodeAppDataRoot(const JSON& root) {
    try {
        return DecodedAppData{fromJSON<AppData>(root), AppDataForm::object};
    } catch (const DecodingError&) {
    }
    try {
        return DecodedAppData{appDataFromLegacyContexts(root), AppDataForm::legacyArray};
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<DecodedAppData> readAppData(std::string_view bytes) {
    JSON root = parseJSON(bytes);
    if (root.is_discarded()) return std::nullopt;
    auto decoded = decodeAppDataRoot(root);
    releaseJSON(std::move(root));
    return decoded;
}

std::string encodeAppData(const AppData& data, InvalidText invalidText) {
    return writeJSON(toJSON(data), invalidText);
}

}  // namespace nookery
