#include "platform/linux/GioSettings.h"

#include "platform/linux/SettingsTools.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "platform/linux/GLibHeld.h"

#include <cstdlib>
#include <variant>

namespace nookery {

namespace {

void unrefObject(GObject* object) { g_object_unref(object); }
using SchemaRef = std::unique_ptr<GSettingsSchema, GLibRelease<GSettingsSchema, g_settings_schema_unref>>;
using KeyRef = std::unique_ptr<GSettingsSchemaKey, GLibRelease<GSettingsSchemaKey, g_settings_schema_key_unref>>;
using ErrorRef = std::unique_ptr<GError, GLibRelease<GError, g_error_free>>;
using ObjectRef = std::unique_ptr<GObject, GLibRelease<GObject, unrefObject>>;
using StringListRef = std::unique_ptr<gchar*, GLibRelease<gchar*, g_strfreev>>;

std::string printedValue(GVariant* value) {
    HeldText text(g_variant_print(value, TRUE));
    return text.get();
}

// At most `limit` bytes of UTF-8 text, cut at a character's start, with an ellipsis where it was cut.
std::string shortened(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

// GVariant's parse error in full: its reason, the text it was given, and the part of it the reason is about. GLib puts
// that part in front of its message as byte offsets ("5:", "0-12:", "1-2,4-5:").
std::string parseFailure(const GError* error, const std::string& text) {
    std::string_view message = error->message;
    size_t at = 0;
    auto number = [&]() -> std::optional<size_t> {
        size_t start = at;
        size_t value = 0;
        while (at < message.size() && message[at] >= '0' && message[at] <= '9')
            value = value * 10 + static_cast<size_t>(message[at++] - '0');
        return at > start ? std::optional(value) : std::nullopt;
    };
    std::optional<size_t> from = number(), to;
    if (from && at < message.size() && message[at] == '-') {
        ++at;
        to = number();
    }
    while (from && at < message.size() && message[at] != ':' &&
           (message[at] == ',' || message[at] == '-' || (message[at] >= '0' && message[at] <= '9')))
        ++at;
    if (!from || at >= message.size() || message[at] != ':') return std::string(message) + ": " + shortened(text, 120);
    const std::string reason(message.substr(at + 1));
    const size_t start = *from, end = to ? *to : *from + 1;
    std::string said = reason + ": " + shortened(text, 120);
    if (start == 0 && end >= text.size()) return said;
    if (start >= text.size()) return said + " (at its end)";
    return said + " (at \u201C" + shortened(text.substr(start, end - start), 40) + "\u201D)";
}

// How a key's range reads in a reason: its choices, or its bounds.
std::string rangeText(GSettingsSchemaKey* key) {
    HeldVariant range(g_settings_schema_key_get_range(key));
    const gchar* kind = nullptr;
    GVariant* detail = nullptr;
    g_variant_get(range.get(), "(&sv)", &kind, &detail);
    HeldVariant held(detail);
    const std::string type = kind;
    if (type == "enum" || type == "flags") return " (one of " + printedValue(detail) + ")";
    if (type == "range" && g_variant_n_children(detail) == 2) {
        HeldVariant low(g_variant_get_child_value(detail, 0)), high(g_variant_get_child_value(detail, 1));
        return " (from " + printedValue(low.get()) + " to " + printedValue(high.get()) + ")";
    }
    return {};
}

}  // namespace

struct GioSettings::Source {
    GSettingsSchemaSource* schemas = nullptr;  // owned; null where no schema is installed
    std::optional<std::string> keyfile;        // the keyfile backend's file; none: the session's backend
    // The type of the session's backend where it is GLib's keyfile backend, which keeps the file's contents in
    // memory, reloads them when the main loop reports a change and has no lock: each operation then gets one of its
    // own, which reads the file as it is and is touched by no other thread.
    GType sessionKeyfileType = G_TYPE_INVALID;

    ~Source() {
        if (schemas) g_settings_schema_source_unref(schemas);
    }

    SchemaRef schema(const std::string& id) const {
        if (!schemas) return nullptr;
        SchemaRef found(g_settings_schema_source_lookup(schemas, id.c_str(), TRUE));
        // Only a schema with a path of its own names settings; a relocatable one needs a path from its user.
        if (found && !g_settings_schema_get_path(found.get())) return nullptr;
        return found;
    }

    // The schema's settings, read afresh: a keyfile backend reads its file as it is now. What the settings and their
    // backend would report (changes, a file monitor's events) goes to a main context of their own that nothing runs,
    // so that no other thread (the main loop) touches them while this one uses them.
    ObjectRef settings(GSettingsSchema* schema) const {
        GMainContext* own = g_main_context_new();
        g_main_context_push_thread_default(own);
        GSettingsBackend* backend = nullptr;
        if (keyfile) backend = g_keyfile_settings_backend_new(keyfile->c_str(), "/", nullptr);
        else if (sessionKeyfileType != G_TYPE_INVALID)
            backend = G_SETTINGS_BACKEND(g_object_new(sessionKeyfileType, nullptr));
        ObjectRef made(G_OBJECT(g_settings_new_full(schema, backend, nullptr)));
        if (backend) g_object_unref(backend);
        g_main_context_pop_thread_default(own);
        g_main_context_unref(own);
        return made;
    }

    // The value `text` gives `key`, or why it gives none.
    std::variant<HeldVariant, std::string> value(GSettingsSchema* schema, const std::string& key,
                                                const std::string& text) const {
        if (!g_settings_schema_has_key(schema, key.c_str()))
            return "the schema " + std::string(g_settings_schema_get_id(schema)) + " has no such key";
        if (auto problem = gvariantTextProblem(text)) return *problem;
        KeyRef schemaKey(g_settings_schema_get_key(schema, key.c_str()));
        GError* failure = nullptr;
        const GVariantType* type = g_settings_schema_key_get_value_type(schemaKey.get());
        HeldVariant value(g_variant_parse(type, text.c_str(), nullptr, nullptr, &failure));
        if (!value) {
            ErrorRef owned(failure);
            return parseFailure(owned.get(), text);
        }
        if (!g_settings_schema_key_range_check(schemaKey.get(), value.get()))
            return "the value " + shortened(text, 120) + " is outside of the valid range" + rangeText(schemaKey.get());
        return value;
    }
};

GioSettings::GioSettings(std::unique_ptr<Source> source) : source_(std::move(source)) {}
GioSettings::~GioSettings() = default;

std::shared_ptr<GioSettings> GioSettings::session() {
    auto source = std::make_unique<Source>();
    if (GSettingsSchemaSource* schemas = g_settings_schema_source_get_default())
        source->schemas = g_settings_schema_source_ref(schemas);
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (g_strcmp0(G_OBJECT_TYPE_NAME(backend), "GKeyfileSettingsBackend") == 0)
        source->sessionKeyfileType = G_OBJECT_TYPE(backend);
    g_object_unref(backend);
    return std::shared_ptr<GioSettings>(new GioSettings(std::move(source)));
}

std::shared_ptr<GioSettings> GioSettings::keyfile(std::filesystem::path file,
                                                  std::optional<std::filesystem::path> schemaFolder) {
    auto source = std::make_unique<Source>();
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    source->schemas = schemas ? g_settings_schema_source_ref(schemas) : nullptr;
    if (schemaFolder)
        if (GSettingsSchemaSource* folder =
                g_settings_schema_source_new_from_directory(schemaFolder->c_str(), source->schemas, TRUE, nullptr)) {
            if (source->schemas) g_settings_schema_source_unref(source->schemas);
            source->schemas = folder;
        }
    source->keyfile = file.string();
    return std::shared_ptr<GioSettings>(new GioSettings(std::move(source)));
}

std::optional<std::set<std::string>> GioSettings::keys(const std::string& schema) const {
    auto found = source_->schema(schema);
    if (!found) return std::nullopt;
    StringListRef names(g_settings_schema_list_keys(found.get()));
    std::set<std::string> keys;
    for (gchar** name = names.get(); *name; ++name) keys.insert(*name);
    return keys;
}

Result<std::map<std::string, std::string>> GioSettings::printedValues(const std::string& schema) const {
    auto found = source_->schema(schema);
    if (!found) return Error{0, "no schema " + schema + " is installed", {}, {}};
    auto settings = source_->settings(found.get());
    std::map<std::string, std::string> values;
    StringListRef names(g_settings_schema_list_keys(found.get()));
    for (gchar** name = names.get(); *name; ++name) {
        const std::string key = *name;
        HeldVariant value(g_settings_get_value(G_SETTINGS(settings.get()), key.c_str()));
        values[key] = printedValue(value.get());
    }
    return values;
}

std::optional<std::string> GioSettings::refusal(const std::string& schema, const std::string& key,
                                                const std::string& text) const {
    auto found = source_->schema(schema);
    if (!found) return "no schema " + schema + " is installed";
    auto value = source_->value(found.get(), key, text);
    if (auto* reason = std::get_if<std::string>(&value)) return *reason;
    return std::nullopt;
}

std::map<std::string, std::string> GioSettings::write(const std::string& schema,
                                                      const std::map<std::string, std::string>& values) const {
    std::map<std::string, std::string> refused;
    auto found = source_->schema(schema);
    if (!found) {
        for (const auto& [key, text] : values) refused[key] = "no schema " + schema + " is installed";
        return refused;
    }
    auto settings = source_->settings(found.get());
    for (const auto& [key, text] : values) {
        auto value = source_->value(found.get(), key, text);
        if (auto* reason = std::get_if<std::string>(&value)) {
            refused[key] = *reason;
            continue;
        }
        if (!g_settings_set_value(G_SETTINGS(settings.get()), key.c_str(), std::get<HeldVariant>(value).get()))
            refused[key] = "the key is not writable";
    }
    // The keyfile backend writes its file at each change; the session's (dconf) sends them, and this waits until the
    // settings service holds them.
    g_settings_sync();
    return refused;
}

std::string GioSettings::printedStrings(const std::vector<std::string>& strings) {
    std::vector<const gchar*> items;
    for (const auto& s : strings) items.push_back(s.c_str());
    HeldVariant value(g_variant_ref_sink(g_variant_new_strv(items.data(), static_cast<gssize>(items.size()))));
    return printedValue(value.get());
}

std::optional<std::vector<std::string>> GioSettings::stringsOfPrinted(const std::string& text) {
    if (gvariantTextProblem(text)) return std::nullopt;
    HeldVariant value(g_variant_parse(G_VARIANT_TYPE_STRING_ARRAY, text.c_str(), nullptr, nullptr, nullptr));
    if (!value) return std::nullopt;
    std::vector<std::string> strings;
    gsize count = 0;
    const gchar** items = g_variant_get_strv(value.get(), &count);  // the strings stay the value's
    for (gsize i = 0; i < count; ++i) strings.emplace_back(items[i]);
    g_free(items);
    return strings;
}

}  // namespace nookery
