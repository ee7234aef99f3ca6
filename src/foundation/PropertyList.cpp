#include "foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>

namespace nookery::plist {

namespace {

// ---- Owning handles for what libplist allocates -------------------------------------------------------------

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// ---- Bytes of a binary property list ------------------------------------------------------------------------

constexpr size_t kTrailerSize = 32;
constexpr std::string_view kBinaryMagic = "bplist00";

uint64_t readBigEndian(const uint8_t* p, size_t size) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

void appendBigEndian(std::string& out, uint64_t v, size_t size) {
    for (size_t i = size; i-- > 0;) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// libplist 2.2 offers no exact way to make two kinds of node: a date (its setter takes whole seconds and
// microseconds in 32 bits) and an integer above INT64_MAX (its setter always makes an 8-byte integer, which
// binary readers take as negative). Both are made by handing its binary reader a property list of one object.
Node nodeFromSingleObject(const std::string& object) {
    std::string bytes(kBinaryMagic);
    bytes += object;
    const size_t offsetTable = bytes.size();
    bytes.push_back(static_cast<char>(kBinaryMagic.size()));  // object 0 starts right after the magic
    bytes.append(6, '\0');
    bytes.push_back(1);  // offset size
    bytes.push_back(1);  // object reference size
    appendBigEndian(bytes, 1, 8);  // number of objects
    appendBigEndian(bytes, 0, 8);  // top object
    appendBigEndian(bytes, offsetTable, 8);
    plist_t node = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    return Node(node);
}

Node makeDateNode(Date date) {
    std::string object(1, '\x33');
    double seconds = date.timeIntervalSinceReferenceDate();
    uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    appendBigEndian(object, bits, 8);
    return nodeFromSingleObject(object);
}

Node makeUnsignedNode(uint64_t value) {
    std::string object(1, '\x14');  // a 16-byte integer: binary readers take it as unsigned
    appendBigEndian(object, 0, 8);
    appendBigEndian(object, value, 8);
    return nodeFromSingleObject(object);
}

// The object bytes that libplist writes for a single scalar node. The reading side of the work-around above:
// libplist 2.2 reports dates only as 32-bit seconds with an unsigned microsecond part (wrong for dates before
// 2001 and out of range after 2069), and reports integers without saying whether they were signed.
std::string objectBytesOf(plist_t node) {
    Node copy(plist_copy(node));
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(copy.get(), &out, &length);
    std::string bytes;
    if (out != nullptr) {
        if (length > kBinaryMagic.size() + kTrailerSize) bytes.assign(out + kBinaryMagic.size(), length - kBinaryMagic.size() - kTrailerSize);
        plist_to_bin_free(out);
    }
    return bytes;
}

// ---- Checks before libplist sees the bytes ------------------------------------------------------------------

// Checks the object graph of a binary property list before libplist parses it. libplist 2.2 recurses once
// per level of nesting and copies an object each time it is referred to, so a small crafted file could
// exhaust the stack or, through objects shared by reference, expand to billions of nodes.
class BinaryShapeCheck {
public:
    BinaryShapeCheck(const uint8_t* p, size_t n) : p_(p), n_(n) {}

    // Empty when the graph is sound, no deeper than kMaxDepth and no larger than kMaxValues once expanded;
    // otherwise the reason.
    std::string run() {
        if (n_ < kBinaryMagic.size() + kTrailerSize) return "the file is too short to be a binary property list";
        const uint8_t* trailer = p_ + n_ - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objects_ = readBigEndian(trailer + 8, 8);
        const uint64_t top = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        const uint64_t end = n_ - kTrailerSize;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return "the trailer is damaged";
        if (objects_ == 0 || top >= objects_) return "the trailer is damaged";
        if (tableOffset_ < kBinaryMagic.size() || tableOffset_ > end) return "the offset table is out of bounds";
        if (objects_ > (end - tableOffset_) / offsetSize_) return "the offset table is out of bounds";
        shapes_.assign(objects_, Shape{});
        if (!visit(top, 0)) return error_;
        return {};
    }

private:
    struct Shape {
        int height = -1;  // -1: not yet seen; -2: being visited; else 0 for a scalar, 1 + deepest member
        uint64_t values = 0;  // the object and everything it holds, counted as often as it is referred to
    };
    static constexpr int kUnseen = -1;
    static constexpr int kInProgress = -2;

    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    // `depth` is the number of containers above the object.
    bool visit(uint64_t index, int depth) {
        if (shapes_[index].height == kInProgress) return fail("a container contains itself");
        if (shapes_[index].height != kUnseen) {
            if (depth + shapes_[index].height > kMaxDepth) return fail("containers are nested too deeply");
            return true;
        }
        const uint64_t offset = readBigEndian(p_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < kBinaryMagic.size() || offset >= tableOffset_) return fail("an object offset is out of bounds");
        const uint8_t marker = p_[offset];
        const int kind = marker >> 4;
        // 0x5 ASCII and 0x6 UTF-16 texts: libplist 2.2 aborts on a UTF-16 text holding U+0000 and cuts an ASCII
        // one short at its NUL, so a text holding NUL is refused, as our writer refuses to write one.
        if (kind == 0x5 || kind == 0x6) {
            uint64_t count = 0;
            uint64_t at = 0;
            if (!readCount(offset, count, at)) return fail("a text's length is damaged");
            const uint64_t unit = kind == 0x5 ? 1 : 2;
            if (count > (tableOffset_ - at) / unit) return fail("a text is cut short");
            for (uint64_t i = 0; i < count; ++i) {
                const uint8_t* c = p_ + at + i * unit;
                if (c[0] == 0 && (unit == 1 || c[1] == 0)) return fail("a text holds a NUL character");
            }
            shapes_[index] = Shape{0, 1};
            return true;
        }
        // 0xA array, 0xB ordered set, 0xC set, 0xD dictionary: the containers, whose members are references.
        if (kind < 0xA || kind > 0xD) {
            shapes_[index] = Shape{0, 1};
            return true;
        }
        if (depth + 1 > kMaxDepth) return fail("containers are nested too deeply");
        uint64_t count = 0;
        uint64_t refs = 0;
        if (!readCount(offset, count, refs)) return fail("a container's size is damaged");
        const uint64_t members = kind == 0xD ? 2 : 1;
        if (count > (tableOffset_ - refs) / refSize_ / members) return fail("a container is cut short");
        shapes_[index].height = kInProgress;
        Shape shape{1, 1};
        for (uint64_t i = 0; i < count * members; ++i) {
            const uint64_t child = readBigEndian(p_ + refs + i * refSize_, refSize_);
            if (child >= objects_) return fail("an object reference is out of bounds");
            if (!visit(child, depth + 1)) return false;
            shape.height = std::max(shape.height, shapes_[child].height + 1);
            shape.values += shapes_[child].values;
            if (shape.values > kMaxValues) return fail("it holds too many values");
        }
        shapes_[index] = shape;
        return true;
    }

    // The member count of the object at `offset` (the marker's low four bits, or an integer object after it
    // when they are all set) and where its members start.
    bool readCount(uint64_t offset, uint64_t& count, uint64_t& start) const {
        count = p_[offset] & 0x0f;
        start = offset + 1;
        if (count != 0x0f) return true;
        if (start >= tableOffset_) return false;
        const uint8_t intMarker = p_[start];
        if ((intMarker >> 4) != 0x1) return false;
        const uint64_t size = uint64_t{1} << (intMarker & 0x0f);
        if (size > 8 || start + 1 + size > tableOffset_) return false;
        count = readBigEndian(p_ + start + 1, size);
        start += 1 + size;
        return true;
    }

    const uint8_t* p_;
    size_t n_;
    uint8_t offsetSize_ = 0;
    uint8_t refSize_ = 0;
    uint64_t objects_ = 0;
    uint64_t tableOffset_ = 0;
    std::vector<Shape> shapes_;
    std::string error_;
};

bool startsWithAt(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Counts the nesting of <array> and <dict> elements. Comments, CDATA and processing instructions are skipped,
// so a tag name inside them counts for nothing; an empty element (<array/>) adds no level.
bool xmlDepthWithinLimit(std::string_view text) {
    int depth = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        std::string_view close;
        if (startsWithAt(text, i, "<!--")) close = "-->";
        else if (startsWithAt(text, i, "<![CDATA[")) close = "]]>";
        else if (startsWithAt(text, i, "<?")) close = "?>";
        if (!close.empty()) {
            const size_t end = text.find(close, i);
            if (end == std::string_view::npos) return true;  // the parser will refuse the text
            i = end + close.size();
            continue;
        }
        const size_t end = text.find('>', i);
        if (end == std::string_view::npos) return true;
        const std::string_view tag = text.substr(i + 1, end - i - 1);
        auto named = [&](std::string_view t, std::string_view name) {
            return t.substr(0, name.size()) == name &&
                   (t.size() == name.size() || t[name.size()] == '/' || std::isspace(static_cast<unsigned char>(t[name.size()])));
        };
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        if (named(tag, "array") || named(tag, "dict")) {
            if (!selfClosing && ++depth > kMaxDepth) return false;
        } else if (named(tag, "/array") || named(tag, "/dict")) {
            --depth;
        }
        i = end + 1;
    }
    return true;
}

// ---- libplist nodes to values and back ----------------------------------------------------------------------

// `fromXML`: XML has no UID type; a UID is written there as a dictionary whose only key is "CF$UID", holding an
// integer, and is read back as a UID.
Result<Value> toValue(plist_t node, int depth, bool fromXML) {
    if (depth > kMaxDepth) return Error{0, "containers are nested too deeply"};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Value(static_cast<int64_t>(v));
        // Above INT64_MAX the node is either a negative 8-byte integer or a 16-byte unsigned one.
        const std::string bytes = objectBytesOf(node);
        if (!bytes.empty() && static_cast<uint8_t>(bytes[0]) == 0x14) return Value(v);
        return Value(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        return Value(std::string(p != nullptr ? p : "", p != nullptr ? length : 0));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        Data data;
        if (p != nullptr) data.assign(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + length);
        return Value(std::move(data));
    }
    case PLIST_DATE: {
        const std::string bytes = objectBytesOf(node);
        if (bytes.size() < 9 || static_cast<uint8_t>(bytes[0]) != 0x33) return Error{0, "a date cannot be read"};
        const uint64_t bits = readBigEndian(reinterpret_cast<const uint8_t*>(bytes.data()) + 1, 8);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        return Value(Date::fromReferenceDate(seconds));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return Value(Uid{v});
    }
    case PLIST_ARRAY: {
        // Through the iterator, which steps from item to item: asking for item i walks the list from its start.
        Array array;
        array.reserve(plist_array_get_size(node));
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        std::unique_ptr<void, FreeDeleter> iterOwner(it);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (item == nullptr) break;
            auto converted = toValue(item, depth + 1, fromXML);
            if (!converted) return converted.error();
            array.push_back(std::move(converted).value());
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dictionary dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::unique_ptr<void, FreeDeleter> iterOwner(it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            std::unique_ptr<char, FreeDeleter> keyOwner(key);
            if (item == nullptr) break;
            auto converted = toValue(item, depth + 1, fromXML);
            if (!converted) return converted.error();
            dict.insert_or_assign(std::string(key != nullptr ? key : ""), std::move(converted).value());
        }
        if (fromXML && dict.size() == 1 && dict.begin()->first == "CF$UID") {
            const Value& ref = dict.begin()->second;
            if (const int64_t* i = ref.getIf<int64_t>(); i != nullptr && *i >= 0) return Value(Uid{static_cast<uint64_t>(*i)});
            if (const uint64_t* u = ref.getIf<uint64_t>()) return Value(Uid{*u});
        }
        return Value(std::move(dict));
    }
    default:
        return Error{0, "the property list holds an object of an unknown type"};
    }
}

Result<Node> toNode(const Value& value) {
    switch (value.type()) {
    case Value::Type::boolean:
        return Node(plist_new_bool(*value.getIf<bool>() ? 1 : 0));
    case Value::Type::integer:
        // An 8-byte integer node: binary readers take it as signed, and libplist's XML writer prints it so.
        return Node(plist_new_uint(static_cast<uint64_t>(*value.getIf<int64_t>())));
    case Value::Type::unsignedInteger: {
        Node node = makeUnsignedNode(*value.getIf<uint64_t>());
        if (!node) return Error{0, "an unsigned integer cannot be written"};
        return node;
    }
    case Value::Type::real:
        return Node(plist_new_real(*value.getIf<double>()));
    case Value::Type::string: {
        const std::string& s = *value.getIf<std::string>();
        if (s.find('\0') != std::string::npos) return Error{0, "a text holds a NUL character"};
        return Node(plist_new_string(s.c_str()));
    }
    case Value::Type::data: {
        const Data& d = *value.getIf<Data>();
        return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::date: {
        const Date date = *value.getIf<Date>();
        if (!std::isfinite(date.timeIntervalSinceReferenceDate())) return Error{0, "a date is not a finite time"};
        Node node = makeDateNode(date);
        if (!node) return Error{0, "a date cannot be written"};
        return node;
    }
    case Value::Type::uid:
        return Node(plist_new_uid(value.getIf<Uid>()->value));
    case Value::Type::array: {
        Node node(plist_new_array());
        for (const Value& item : *value.getIf<Array>()) {
            auto child = toNode(item);
            if (!child) return child.error();
            plist_array_append_item(node.get(), child.value().release());
        }
        return node;
    }
    case Value::Type::dictionary: {
        Node node(plist_new_dict());
        for (const auto& [key, item] : *value.getIf<Dictionary>()) {
            if (key.find('\0') != std::string::npos) return Error{0, "a dictionary key holds a NUL character"};
            auto child = toNode(item);
            if (!child) return child.error();
            plist_dict_set_item(node.get(), key.c_str(), child.value().release());
        }
        return node;
    }
    }
    return Error{0, "unknown value type"};
}

Result<Node> checkedNode(const Value& value) {
    if (value.depth(kMaxDepth) > kMaxDepth) return Error{0, "containers are nested too deeply"};
    return toNode(value);
}

}  // namespace

const Value* Value::find(std::string_view key) const {
    const Dictionary* dict = getIf<Dictionary>();
    if (dict == nullptr) return nullptr;
    auto it = dict->find(std::string(key));
    return it == dict->end() ? nullptr : &it->second;
}

int Value::depth(int limit) const {
    if (limit < 0) return 0;
    int deepest = 0;
    if (const Array* a = getIf<Array>()) {
        for (const Value& v : *a) {
            deepest = std::max(deepest, v.depth(limit - 1));
            if (deepest >= limit) break;
        }
    } else if (const Dictionary* d = getIf<Dictionary>()) {
        for (const auto& [key, v] : *d) {
            deepest = std::max(deepest, v.depth(limit - 1));
            if (deepest >= limit) break;
        }
    } else {
        return 0;
    }
    return deepest + 1;
}

Result<Value> read(std::string_view bytes) {
    if (bytes.empty()) return Error{0, "the file is empty"};
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return Error{0, "the file is too large"};
    const auto length = static_cast<uint32_t>(bytes.size());
    plist_t root = nullptr;
    const bool binary = plist_is_binary(bytes.data(), length) != 0;
    if (binary) {
        std::string why = BinaryShapeCheck(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).run();
        if (!why.empty()) return Error{0, "not a readable binary property list: " + why};
        plist_from_bin(bytes.data(), length, &root);
    } else {
        if (!xmlDepthWithinLimit(bytes)) return Error{0, "not a readable property list: containers are nested too deeply"};
        plist_from_xml(bytes.data(), length, &root);
    }
    if (root == nullptr) return Error{0, "not a property list"};
    Node owner(root);
    auto value = toValue(root, 0, !binary);
    if (!value) return Error{0, "not a readable property list: " + value.error().message};
    return value;
}

Result<std::string> writeBinary(const Value& value) {
    auto node = checkedNode(value);
    if (!node) return node.error();
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.value().get(), &out, &length);
    if (out == nullptr) return Error{0, "the property list cannot be written"};
    std::string bytes(out, length);
    plist_to_bin_free(out);
    return bytes;
}

Result<std::string> writeXML(const Value& value) {
    auto node = checkedNode(value);
    if (!node) return node.error();
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.value().get(), &out, &length);
    if (out == nullptr) return Error{0, "the property list cannot be written"};
    std::string text(out, length);
    plist_to_xml_free(out);
    return text;
}

std::ostream& operator<<(std::ostream& os, const Value& value) {
    auto xml = writeXML(value);
    return os << (xml.ok() ? xml.value() : "<" + xml.error().message + ">");
}

}  // namespace nookery::plist
