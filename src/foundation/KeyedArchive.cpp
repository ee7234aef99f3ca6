/*
 * Reads and writes keyed archives, property lists whose "$objects" table holds entries that point
 * at one another by index. To read, open checks the outer dictionary and takes over the table,
 * then decodeObject looks up a key in "$top" and has a new Decoder turn the entry it names, and
 * what that entry refers to, into plain property list values. To write, archivedData has an
 * Encoder flatten a value into such a table and then adds the outer dictionary. Both directions
 * apply the nesting and count limits of KeyedUnarchiver. Inside both classes a failure is an empty
 * optional, with the reason left in the error field.
 */
#include "foundation/KeyedArchive.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace nookery {

namespace {

constexpr int64_t kArchiveVersion = 100000;
constexpr std::string_view kArchiverName = "NSKeyedArchiver";
// The text of entry 0 in the object table. A reference to index 0 means "no object", so real
// entries start at index 1.
constexpr std::string_view kNull = "$null";

const std::string kDomain = "NSCocoaErrorDomain";

// The error for values that cannot be written; keyedArchiveReadError is its counterpart for
// reading. The sentence for people is fixed, and the specific reason goes into the debug
// description.
Error invalidValueError(std::string debugDescription) {
    return Error{kCoderInvalidValueError,
                 "The data couldn\u2019t be written because it isn\u2019t in the correct format.", kDomain,
                 "NSDebugDescription=" + std::move(debugDescription)};
}

// Well-formed UTF-8 without NUL characters: no stray continuation bytes, overlong forms, surrogates or values
// beyond U+10FFFF. A text that is not cannot be written back faithfully, so an archive holding one is not
// readable.
bool isWritableText(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t value;
        if (c == 0) return false;
        if (c < 0x80) { ++i; continue; }
        // A lead byte gives the sequence length and the top bits of the value. 0xC0 and 0xC1 could
        // only start overlong forms, so the range begins at 0xC2 and two-byte sequences need no
        // minimum check further down.
        if (c >= 0xC2 && c <= 0xDF) { length = 2; value = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { length = 3; value = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { length = 4; value = c & 0x07; }
        else return false;
        // A sequence cut short by the end of the text is refused here, before the loop reads its
        // continuation bytes.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six low bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // These forms have valid lead and continuation bytes but a forbidden value: E0 80 80 gives
        // 0 (overlong), ED A0 80 gives 0xD800 (a surrogate) and F4 90 80 80 gives 0x110000 (too
        // large).
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The ways an instance can be read, chosen by class name. The number kind is listed although no
// instance can be read as one; decodeKind answers it with a failure.
enum class Kind { array, dictionary, string, number, data, date, url };

// Matches exact names and knows nothing of subclasses; decodeInstance gets from a subclass to its
// ancestor by walking the class chain. No result means the class has no reading here, even if the
// caller allows it.
std::optional<Kind> kindOf(std::string_view className) {
    if (className == archived_class::array) return Kind::array;
    if (className == archived_class::dictionary) return Kind::dictionary;
    if (className == archived_class::string) return Kind::string;
    if (className == archived_class::number) return Kind::number;
    if (className == archived_class::data) return Kind::data;
    if (className == archived_class::date) return Kind::date;
    if (className == archived_class::url) return Kind::url;
    return std::nullopt;
}

// One decode of one top-level key: the state that a recursive walk over the object table needs.
class Decoder {
public:
    // The object table and the allowed list are held by reference, so both must outlive the
    // decoder. There is one in-progress flag for each table entry.
    Decoder(const plist::Array& objects, const std::vector<std::string>& allowed, std::string_view key)
        : objects_(objects), allowed_(allowed), key_(key), inProgress_(objects.size(), false) {}

    // Follows one reference: enter checks and marks the entry, decodeEntry reads it, and
    // collections come back here for their elements with nesting one higher.
    std::optional<plist::Value> object(const plist::Uid& ref, int nesting) {
        if (!enter(ref, nesting)) return std::nullopt;
        auto result = decodeEntry(ref.value, nesting);
        // Cleared on success and failure alike. Only entries still open further up count as a
        // cycle, so two elements of an array may refer to the same entry.
        inProgress_[ref.value] = false;
        return result;
    }

    // Set by the time object returns nothing; decodeObject hands it to its caller.
    std::optional<Error> error;

private:
    // Keeps the first reason, which comes from the place where decoding stopped, and ignores later
    // ones. It returns false so that enter can fail in a single statement.
    bool fail(std::string why) {
        if (!error) error = keyedArchiveReadError(std::move(why));
        return false;
    }

    bool allowed(std::string_view className) const {
        return std::find(allowed_.begin(), allowed_.end(), className) != allowed_.end();
    }

    // Checks a reference before following it: in range, not the null object, not already being decoded
    // further up (a cycle), within the nesting and size limits. Marks it as being decoded.
    bool enter(const plist::Uid& ref, int nesting) {
        // The range check has to come first, because the reference is used below as an index into
        // inProgress_.
        if (ref.value >= objects_.size())
            return fail("object reference " + std::to_string(ref.value) + " is out of range (" +
                        std::to_string(objects_.size()) + " objects)");
        // A zero reference at the top level means "no value" and a zero URL base means "no base";
        // their callers deal with both before calling enter.
        if (ref.value == 0) return fail("a collection holds the null object");
        if (inProgress_[ref.value])
            return fail("object reference " + std::to_string(ref.value) + " refers back to itself (a cycle)");
        // The root has nesting 0, and a nesting equal to the limit is still accepted.
        if (nesting > KeyedUnarchiver::kMaxNesting) return fail("objects are nested too deeply");
        // Counts references followed, not table entries, and never goes down. A small table can
        // expand enormously: 20 arrays that each name the next one twice lead to 2^20, over a
        // million, visits of the last entry.
        if (++decodedValues_ > KeyedUnarchiver::kMaxDecodedValues) return fail("the archive expands to too many objects");
        inProgress_[ref.value] = true;
        return true;
    }

    // Plain string entries and the contents of string instances both pass through here. URL text
    // is checked separately in urlText, after it has been resolved.
    std::optional<plist::Value> text(const std::string& value) {
        if (isWritableText(value)) return plist::Value(value);
        fail("a text is not well-formed UTF-8 or holds a NUL character");
        return std::nullopt;
    }

    // A plain entry carries no class of its own, so decodeEntry passes the class its type stands
    // for, and that class must be allowed just as an instance's must.
    std::optional<plist::Value> plainValue(const plist::Value& entry, std::string_view className) {
        if (allowed(className)) {
            if (const auto* value = entry.getIf<std::string>()) return text(*value);
            return entry;
        }
        fail("value for key '" + key_ + "' was of unexpected class '" + std::string(className) + "'");
        return std::nullopt;
    }

    std::optional<plist::Value> decodeEntry(uint64_t index, int nesting) {
        const plist::Value& entry = objects_[index];
        switch (entry.type()) {
            case plist::Value::Type::string:
                return plainValue(entry, archived_class::string);
            // Booleans, integers and reals all count as the one number class, so a caller cannot
            // allow some of them and refuse the others.
            case plist::Value::Type::boolean:
            case plist::Value::Type::integer:
            case plist::Value::Type::unsignedInteger:
            case plist::Value::Type::real:
                return plainValue(entry, archived_class::number);
            case plist::Value::Type::data:
                return plainValue(entry, archived_class::data);
            case plist::Value::Type::date:
                // A date that is no finite time has no archived form to write back, as an instance's "NS.time"
                // that is none is not read either.
                if (!std::isfinite(entry.getIf<Date>()->timeIntervalSinceReferenceDate())) {
                    fail("a date is not a finite time");
                    return std::nullopt;
                }
                return plainValue(entry, archived_class::date);
            // A dictionary in the table is an instance with a "$class" reference; an archived
            // dictionary is itself such an instance, with key and value lists.
            case plist::Value::Type::dictionary:
                return decodeInstance(*entry.getIf<plist::Dictionary>(), nesting);
            // Archived arrays are instances too, so a bare array or a bare reference standing as a
            // table entry is refused.
            case plist::Value::Type::array:
            case plist::Value::Type::uid:
                break;
        }
        fail("object " + std::to_string(index) + " is not an archived object");
        return std::nullopt;
    }

    // The class chain of an instance: "$classes" when it is a list of texts, else "$classname" alone.
    std::optional<std::vector<std::string>> classChain(const plist::Dictionary& instance) {
        auto classRef = instance.find("$class");
        if (classRef == instance.end() || !classRef->second.is<plist::Uid>()) {
            fail("an archived object has no class");
            return std::nullopt;
        }
        // The class description is looked up directly and not through enter, so it uses up none of
        // the value count and is not marked as being decoded.
        uint64_t index = classRef->second.getIf<plist::Uid>()->value;
        if (index == 0 || index >= objects_.size()) {
            fail("class reference " + std::to_string(index) + " is out of range");
            return std::nullopt;
        }
        const auto* description = objects_[index].getIf<plist::Dictionary>();
        if (!description) {
            fail("class reference " + std::to_string(index) + " is not a class description");
            return std::nullopt;
        }
        std::vector<std::string> chain;
        // A "$classes" that is missing, not a list, or an empty list leaves the chain empty, and
        // the "$classname" fallback below then applies.
        if (const auto* classes = description->count("$classes") ? description->at("$classes").getIf<plist::Array>()
                                                                 : nullptr) {
            for (const auto& name : *classes) {
                const auto* text = name.getIf<std::string>();
                if (!text) {
                    fail("a class chain holds something other than class names");
                    return std::nullopt;
                }
                chain.push_back(*text);
            }
        }
        if (chain.empty()) {
            if (auto name = description->find("$classname");
                name != description->end() && name->second.is<std::string>())
                chain.push_back(*name->second.getIf<std::string>());
        }
        if (chain.empty()) {
            fail("class description " + std::to_string(index) + " names no class");
            return std::nullopt;
        }
        return chain;
    }

    std::optional<plist::Value> decodeInstance(const plist::Dictionary& instance, int nesting) {
        auto chain = classChain(instance);
        if (!chain) return std::nullopt;
        // The first allowed class of the chain decides how the instance is read, so a subclass the archive
        // names (NSMutableArray, NSMutableString, ...) reads as the allowed class it descends from.
        for (const auto& name : *chain) {
            // Names that are not allowed are passed over. The first allowed one settles the
            // matter: if kindOf does not know it, decoding fails without trying the ancestors
            // after it.
            if (!allowed(name)) continue;
            auto kind = kindOf(name);
            if (!kind) {
                fail("class '" + name + "' cannot be decoded");
                return std::nullopt;
            }
            // The chain's first name, the object's own class, is passed along for the error text,
            // even when an ancestor decided the kind.
            return decodeKind(*kind, instance, nesting, chain->front());
        }
        fail("value for key '" + key_ + "' was of unexpected class '" + chain->front() + "'");
        return std::nullopt;
    }

    const plist::Value* member(const plist::Dictionary& instance, const char* name) {
        auto it = instance.find(name);
        return it == instance.end() ? nullptr : &it->second;
    }

    // Collects the whole reference list before anything in it is decoded. One item that is not a
    // reference makes the collection unreadable; an empty list is fine.
    std::optional<std::vector<plist::Uid>> references(const plist::Dictionary& instance, const char* name) {
        const auto* list = member(instance, name);
        const auto* array = list ? list->getIf<plist::Array>() : nullptr;
        if (!array) {
            fail(std::string("an archived collection has no \"") + name + "\" list");
            return std::nullopt;
        }
        std::vector<plist::Uid> refs;
        refs.reserve(array->size());
        for (const auto& item : *array) {
            const auto* ref = item.getIf<plist::Uid>();
            if (!ref) {
                fail(std::string("\"") + name + "\" holds something other than object references");
                return std::nullopt;
            }
            refs.push_back(*ref);
        }
        return refs;
    }

    std::optional<plist::Value> decodeKind(Kind kind, const plist::Dictionary& instance, int nesting,
                                           const std::string& className) {
        // Leaving the switch by break leads to the general "no readable contents" failure at the
        // end. The cases that return nothing directly do so after a more specific reason has been
        // recorded.
        switch (kind) {
            case Kind::array: {
                auto refs = references(instance, "NS.objects");
                if (!refs) return std::nullopt;
                plist::Array array;
                array.reserve(refs->size());
                for (const auto& ref : *refs) {
                    auto element = object(ref, nesting + 1);
                    // One unreadable element fails the whole array; elements are not skipped,
                    // since that would shift the positions of those after it.
                    if (!element) return std::nullopt;
                    array.push_back(std::move(*element));
                }
                return plist::Value(std::move(array));
            }
            case Kind::dictionary: {
                auto keys = references(instance, "NS.keys");
                if (!keys) return std::nullopt;
                auto values = references(instance, "NS.objects");
                if (!values) return std::nullopt;
                // Keys and values are paired by position, so the lengths must agree before the
                // loop indexes both lists with the same i.
                if (keys->size() != values->size()) {
                    fail("an archived dictionary has " + std::to_string(keys->size()) + " keys and " +
                         std::to_string(values->size()) + " values");
                    return std::nullopt;
                }
                plist::Dictionary dictionary;
                for (size_t i = 0; i < keys->size(); ++i) {
                    // Keys are decoded like any other object, so their class must be allowed as
                    // well, and each takes its share of the value count.
                    auto key = object((*keys)[i], nesting + 1);
                    if (!key) return std::nullopt;
                    const auto* text = key->getIf<std::string>();
                    if (!text) {
                        fail("an archived dictionary has a key that is not text");
                        return std::nullopt;
                    }
                    auto value = object((*values)[i], nesting + 1);
                    if (!value) return std::nullopt;
                    // When a key occurs twice the later value wins: keys "a", "a" with values 1, 2
                    // give "a" = 2.
                    dictionary.insert_or_assign(*text, std::move(*value));
                }
                return plist::Value(std::move(dictionary));
            }
            case Kind::string: {
                const auto* value = member(instance, "NS.string");
                if (!value || !value->is<std::string>()) break;
                return text(*value->getIf<std::string>());
            }
            case Kind::data: {
                const auto* data = member(instance, "NS.data");
                if (!data || !data->is<plist::Data>()) break;
                return *data;
            }
            case Kind::date: {
                const auto* time = member(instance, "NS.time");
                if (!time) break;
                double seconds;
                // The time may be stored as a real or as a signed integer, so 0 and 0.0 give the
                // same date. Other types count as unreadable.
                if (const auto* real = time->getIf<double>()) seconds = *real;
                else if (const auto* integer = time->getIf<int64_t>()) seconds = static_cast<double>(*integer);
                else break;
                // NaN and the infinities are refused, matching the check on plain dates in
                // decodeEntry and the one in Encoder.
                if (!std::isfinite(seconds)) break;
                return plist::Value(Date::fromReferenceDate(seconds));
            }
            case Kind::url: {
                auto text = urlText(instance, nesting);
                if (!text) return std::nullopt;
                // A URL comes back as an ordinary text value. Nothing marks it as a URL any more,
                // so archiving it again writes a string.
                return plist::Value(std::move(*text));
            }
            case Kind::number:
                break;  // numbers are always plain values; an instance claiming to be one is not readable
        }
        fail("an archived '" + className + "' has no readable contents");
        return std::nullopt;
    }

    // A URL's absolute text: its relative text, resolved against its base when it has one. The parts of a
    // URL are read as the URL class reads them, whatever the caller allows.
    std::optional<std::string> urlText(const plist::Dictionary& instance, int nesting) {
        const auto* relativeRef = member(instance, "NS.relative");
        if (!relativeRef || !relativeRef->is<plist::Uid>()) {
            fail("an archived URL has no text");
            return std::nullopt;
        }
        const plist::Uid rel = *relativeRef->getIf<plist::Uid>();
        // Goes through enter but not object: the cycle, depth and count checks hold, while the
        // allowed classes are not consulted.
        if (!enter(rel, nesting + 1)) return std::nullopt;
        std::optional<std::string> relative;
        const plist::Value& entry = objects_[rel.value];
        // The text is either a plain string entry or an instance with an "NS.string" member, whose
        // class is not looked at.
        if (const auto* text = entry.getIf<std::string>()) relative = *text;
        else if (const auto* inst = entry.getIf<plist::Dictionary>()) {
            if (const auto* s = member(*inst, "NS.string"); s && s->is<std::string>()) relative = *s->getIf<std::string>();
        }
        // Unmarked before the result is checked, so the failure below does not leave the entry
        // flagged.
        inProgress_[rel.value] = false;
        if (!relative) {
            fail("an archived URL's text is not text");
            return std::nullopt;
        }

        std::optional<std::string> base;
        // A base that is missing, not a reference, or a reference to the null object means the
        // relative text is used as it stands.
        if (const auto* baseRef = member(instance, "NS.base"); baseRef && baseRef->is<plist::Uid>() &&
                                                               baseRef->getIf<plist::Uid>()->value != 0) {
            const plist::Uid ref = *baseRef->getIf<plist::Uid>();
            // The base stays marked while urlText works through its own base, so a chain of bases
            // that leads back to an earlier one ends here as a cycle.
            if (!enter(ref, nesting + 1)) return std::nullopt;
            const auto* baseInstance = objects_[ref.value].getIf<plist::Dictionary>();
            if (baseInstance) base = urlText(*baseInstance, nesting + 1);
            else fail("an archived URL's base is not a URL");
            inProgress_[ref.value] = false;
            if (!base) return std::nullopt;
        }
        // The base has already been resolved against its own base by the recursive call, so a
        // single step is enough here.
        std::string result = base ? resolve(*relative, *base) : *relative;
        if (!isWritableText(result)) {
            fail("a text is not well-formed UTF-8 or holds a NUL character");
            return std::nullopt;
        }
        return result;
    }

    static bool hasScheme(const std::string& text) {
        auto colon = text.find(':');
        // A scheme is what stands before the first colon: a letter, then letters, digits, '+', '-'
        // or '.'. "a/b:c" has none, because the slash comes before the colon, and neither has
        // ":x".
        if (colon == std::string::npos || colon == 0) return false;
        for (size_t i = 0; i < colon; ++i) {
            char c = text[i];
            // The casts matter, since the character tests are undefined for negative values, which
            // a plain char can hold for bytes from 0x80 up.
            bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                      (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
            if (!ok) return false;
        }
        return true;
    }

    static std::string resolve(const std::string& relative, const std::string& base) {
        // A text with a scheme of its own is already absolute, so the base plays no part.
        if (hasScheme(relative)) return relative;
        if (!relative.empty() && relative[0] == '/') {
            // Keep the base's scheme and authority ("file://host").
            auto scheme = base.find("://");
            if (scheme == std::string::npos) return relative;
            auto pathStart = base.find('/', scheme + 3);
            return (pathStart == std::string::npos ? base : base.substr(0, pathStart)) + relative;
        }
        // Replaces what follows the base's last slash: "c" against "a/b" gives "a/c". A base
        // without a slash gets one added, so "c" against "a" also gives "a/c".
        auto slash = base.find_last_of('/');
        return (slash == std::string::npos ? base + "/" : base.substr(0, slash + 1)) + relative;
    }

    const plist::Array& objects_;
    const std::vector<std::string>& allowed_;
    // Used in error texts only; decoding does not depend on it.
    std::string key_;
    std::vector<bool> inProgress_;
    // The running total that enter compares with kMaxDecodedValues.
    size_t decodedValues_ = 0;
};

// Builds the object table of one archive.
class Encoder {
public:
    // The null object takes index 0 first, so append never hands out the reference that means "no
    // object".
    Encoder() { objects_.emplace_back(std::string(kNull)); }

    // Adds a value and what it contains to the table and returns a reference to it. After a
    // failure the table may hold half-finished entries, so it must not be used.
    std::optional<plist::Uid> encode(const plist::Value& value, int nesting) {
        // The same comparison as in Decoder's enter, with the root at 0 in both, so the depth
        // accepted here is the depth that can be read back.
        if (nesting > KeyedUnarchiver::kMaxNesting) {
            error = invalidValueError("objects are nested too deeply to be archived");
            return std::nullopt;
        }
        // Each call stands for one reference the unarchiver follows: what it would refuse is not written.
        if (++references_ > KeyedUnarchiver::kMaxDecodedValues) {
            error = invalidValueError(tooManyObjectsText());
            return std::nullopt;
        }
        switch (value.type()) {
            case plist::Value::Type::string: {
                const auto& text = *value.getIf<std::string>();
                // Equal texts share one entry. Index 0 is never shared: a text that reads "$null" gets an
                // entry of its own, since reference 0 means "no object".
                if (auto it = strings_.find(text); it != strings_.end()) return plist::Uid{it->second};
                auto index = append(value);
                // Dictionary keys come through here too, so a key and a value with the same text
                // share an entry, though each still counts as a reference.
                strings_.emplace(text, index);
                return plist::Uid{index};
            }
            case plist::Value::Type::boolean:
            case plist::Value::Type::integer:
            case plist::Value::Type::unsignedInteger:
            case plist::Value::Type::real:
            case plist::Value::Type::data:
                // Numbers and data are not shared: two equal numbers get two entries.
                return plist::Uid{append(value)};
            case plist::Value::Type::date: {
                if (!std::isfinite(value.getIf<Date>()->timeIntervalSinceReferenceDate())) {
                    error = invalidValueError("a date is not a finite time");
                    return std::nullopt;
                }
                // Reserves the date's place, since classReference may append a class description
                // before the instance is stored.
                auto index = append(plist::Value());
                plist::Dictionary instance;
                instance["NS.time"] = value.getIf<Date>()->timeIntervalSinceReferenceDate();
                instance["$class"] = classReference(archived_class::date);
                objects_[index] = std::move(instance);
                return plist::Uid{index};
            }
            case plist::Value::Type::array: {
                // Takes the array's index before its elements are added, so containers come ahead
                // of their contents. For ["a", "a"] the table becomes: 0 the null object, 1 the
                // array, 2 the text, 3 the class description, with both references being 2.
                auto index = append(plist::Value());
                plist::Array refs;
                for (const auto& element : *value.getIf<plist::Array>()) {
                    auto ref = encode(element, nesting + 1);
                    if (!ref) return std::nullopt;
                    refs.emplace_back(*ref);
                }
                plist::Dictionary instance;
                instance["NS.objects"] = std::move(refs);
                instance["$class"] = classReference(archived_class::array);
                // Stored through the index and not through a reference kept from earlier, because
                // adding the elements may have moved the table's storage.
                objects_[index] = std::move(instance);
                return plist::Uid{index};
            }
            case plist::Value::Type::dictionary: {
                auto index = append(plist::Value());
                plist::Array keys, values;
                for (const auto& [key, element] : *value.getIf<plist::Dictionary>()) {
                    auto keyRef = encode(plist::Value(key), nesting + 1);
                    if (!keyRef) return std::nullopt;
                    auto valueRef = encode(element, nesting + 1);
                    if (!valueRef) return std::nullopt;
                    // Both lists grow together, which keeps each key at the position of its value,
                    // as the decoder expects.
                    keys.emplace_back(*keyRef);
                    values.emplace_back(*valueRef);
                }
                plist::Dictionary instance;
                instance["NS.keys"] = std::move(keys);
                instance["NS.objects"] = std::move(values);
                instance["$class"] = classReference(archived_class::dictionary);
                objects_[index] = std::move(instance);
                return plist::Uid{index};
            }
            // A reference has meaning only within one object table, so one found inside a value to
            // be archived is an error.
            case plist::Value::Type::uid:
                break;
        }
        error = invalidValueError("an object reference cannot be archived as a value");
        return std::nullopt;
    }

    // Moves the table out and leaves the encoder without it, so call it once, after encode has
    // succeeded.
    plist::Array takeObjects() { return std::move(objects_); }

    std::optional<Error> error;

private:
    uint64_t append(plist::Value value) {
        objects_.push_back(std::move(value));
        return objects_.size() - 1;
    }

    // Writes one description per class and reuses it for later instances. It holds both forms that
    // Decoder's classChain can read, the chain and the single name.
    plist::Uid classReference(std::string_view className) {
        std::string name(className);
        if (auto it = classes_.find(name); it != classes_.end()) return plist::Uid{it->second};
        plist::Dictionary description;
        description["$classname"] = name;
        description["$classes"] = plist::Array{plist::Value(name), plist::Value("NSObject")};
        auto index = append(std::move(description));
        classes_.emplace(name, index);
        return plist::Uid{index};
    }

    plist::Array objects_;
    // Counts calls of encode, not entries, so a shared text adds one each time it is used, just as
    // the decoder will count it.
    size_t references_ = 0;
    // Maps texts, and in the next field class names, to the index of the entry already written for
    // them. They are kept apart because a text may happen to equal a class name.
    std::map<std::string, uint64_t> strings_;
    std::map<std::string, uint64_t> classes_;
};

}  // namespace

Error keyedArchiveReadError(std::string debugDescription) {
    return Error{kCoderReadCorruptError,
                 "The data couldn\u2019t be read because it isn\u2019t in the correct format.", kDomain,
                 "NSDebugDescription=" + std::move(debugDescription)};
}

Result<std::unique_ptr<KeyedUnarchiver>> KeyedUnarchiver::open(std::span<const uint8_t> bytes) {
    auto parsed = plist::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed) return keyedArchiveReadError("the data is not a property list: " + parsed.error().message);
    // Not const, because the object table and the top level are moved out of the parsed archive at
    // the end.
    auto* archive = parsed->getIf<plist::Dictionary>();
    if (!archive) return keyedArchiveReadError("the property list is not a keyed archive");
    const auto* archiver = parsed->find("$archiver");
    if (!archiver || !archiver->is<std::string>() || *archiver->getIf<std::string>() != kArchiverName)
        return keyedArchiveReadError("the property list was not written by a keyed archiver");
    const auto* version = parsed->find("$version");
    if (!version || !version->is<int64_t>() || *version->getIf<int64_t>() != kArchiveVersion)
        return keyedArchiveReadError("the archive's version is not one this reader knows");
    auto objects = archive->find("$objects");
    auto top = archive->find("$top");
    if (objects == archive->end() || !objects->second.is<plist::Array>() || top == archive->end() ||
        !top->second.is<plist::Dictionary>())
        return keyedArchiveReadError("the archive has no object table or no top level");
    auto& table = *objects->second.getIf<plist::Array>();
    // The rest of the reader treats reference 0 as "no object" without looking at the entry, which
    // holds only if the table really starts with the null marker.
    if (table.empty() || !table.front().is<std::string>() || *table.front().getIf<std::string>() != kNull)
        return keyedArchiveReadError("the archive's object table does not start with the null object");
    return std::unique_ptr<KeyedUnarchiver>(new KeyedUnarchiver(
        std::move(table), std::move(*top->second.getIf<plist::Dictionary>())));
}

// Has three outcomes: an empty optional when the key is absent or refers to the null object, an
// error when the entry cannot be read, and otherwise the value.
Result<std::optional<plist::Value>> KeyedUnarchiver::decodeObject(const std::vector<std::string>& allowedClasses,
                                                                  std::string_view key) const {
    using Decoded = std::optional<plist::Value>;
    auto entry = top_.find(std::string(key));
    if (entry == top_.end()) return Decoded();
    const auto* ref = entry->second.getIf<plist::Uid>();
    if (!ref) return keyedArchiveReadError("the top-level entry '" + std::string(key) + "' is not an object reference");
    if (ref->value == 0) return Decoded();
    // A new decoder for each call starts with a fresh count and clear flags, so earlier calls,
    // failed ones included, have no effect on this one.
    Decoder decoder(objects_, allowedClasses, key);
    auto value = decoder.object(*ref, 0);
    if (!value) return decoder.error ? *decoder.error : keyedArchiveReadError("the object cannot be decoded");
    return Decoded(std::move(value));
}

std::string tooManyObjectsText() {
    return "the value expands to more than " + std::to_string(KeyedUnarchiver::kMaxDecodedValues) +
           " objects, more than an archive may hold to be read back";
}

// Counts as Encoder counts references, one for each value and one for each dictionary key: {"a":
// [1, 2]} gives 5, for the dictionary, the key, the array and two numbers.
size_t archivedObjectCount(const plist::Value& root, size_t limit) {
    size_t count = 0;
    std::vector<const plist::Value*> pending{&root};
    // Uses its own stack instead of recursion, so deep nesting does not use up the call stack. It
    // stops once the count passes the limit, so a result above the limit means "too many" and not
    // an exact total.
    while (!pending.empty() && count <= limit) {
        const plist::Value* value = pending.back();
        pending.pop_back();
        ++count;
        if (const auto* array = value->getIf<plist::Array>())
            for (const auto& element : *array) pending.push_back(&element);
        else if (const auto* dictionary = value->getIf<plist::Dictionary>())
            for (const auto& [key, element] : *dictionary) {
                ++count;  // the key
                pending.push_back(&element);
            }
    }
    return count;
}

Result<plist::Data> archivedData(const plist::Value& root) {
    Encoder encoder;
    // Encoding must be complete before takeObjects is called below, and a failure here returns
    // before any archive is put together.
    auto rootRef = encoder.encode(root, 0);
    if (!rootRef) return encoder.error ? *encoder.error : invalidValueError("the value cannot be archived");
    plist::Dictionary archive;
    archive["$archiver"] = std::string(kArchiverName);
    archive["$version"] = kArchiveVersion;
    // The value is filed under "root", the key to pass to decodeObject when reading it back.
    archive["$top"] = plist::Dictionary{{"root", plist::Value(*rootRef)}};
    archive["$objects"] = encoder.takeObjects();
    auto bytes = plist::writeBinary(plist::Value(std::move(archive)));
    if (!bytes) return invalidValueError(bytes.error().message);
    return plist::Data(bytes->begin(), bytes->end());
}

}  // namespace nookery
