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
AppData fromJSON<AppData>(JSONRead value) {
    expectObject(value);
    AppData data;
    data.contexts = decodeKey(value, "contexts", [](JSONRead v) { return decodeArray<ContextProfile>(v); });
    data.activeContextID = decodeKeyIfPresent(value, "activeContextID", decodeUUID);
    data.deviceName = decodeKeyIfPresent(value, "deviceName", decodeString);
    data.savedAt = decodeKeyIfPresent(value, "savedAt", decodeDate);
    return data;
}

AppData appDataFromLegacyContexts(JSONRead value) {
    AppData data;
    data.contexts = decodeArray<ContextProfile>(value);
    if (!data.contexts.empty()) data.activeContextID = data.contexts.front().id;
    return data;
}

namespace {

std::optional<DecodedAppData> decodeAppDataRoot(JSONRead root) {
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

std::optional<DecodedAppData> readAppData(const std::string& bytes) {
    std::optional<DecodedAppData> decoded;
    if (!readJSON(bytes, [&](JSONRead root) { decoded = decodeAppDataRoot(root); })) return std::nullopt;
    return decoded;
}

std::string encodeAppData(const AppData& data, InvalidText invalidText) {
    return writeJSON(toJSON(data), invalidText);
}

}  // namespace nookery
