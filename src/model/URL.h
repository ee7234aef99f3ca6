#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace nookery {

// A URL as the data file holds it: its absolute URL text, kept exactly as read so that it is written back
// unchanged. Local files are "file" URLs ("file:///Users/me/Pictures/My%20Picture.jpg").
class URL {
public:
    // The empty URL: a placeholder that no valid URL text produces.
    URL() = default;

    // Accepts a URL reference made only of the characters a URL may hold (letters, digits, "-._~",
    // ":/?#[]@!$&'()*+,;=" and percent escapes of two hexadecimal digits), with at most one "#" and, when it
    // starts with a scheme, a well-formed one. Empty text, spaces, other characters and broken escapes give no
    // value.
    static std::optional<URL> fromString(std::string_view text);

    // The "file" URL of an absolute path ("/a/b c" gives "file:///a/b%20c"). A relative path is taken relative
    // to the current folder first.
    static URL fileURL(std::string_view path);

    const std::string& absoluteString() const { return text_; }
    bool isEmpty() const { return text_.empty(); }

    // The scheme without its colon ("file", "https"); empty for a relative reference.
    std::string scheme() const;
    // True when the scheme is "file" in any letter case.
    bool isFileURL() const;

    // The path with its percent escapes decoded (bytes as they are, for a file system path) and without a
    // trailing "/" unless the path is "/" itself. "file:///a/b%20c/" gives "/a/b c".
    std::string path() const;

    // The last component of the path, split before decoding, so an escaped "%2F" stays inside the component
    // ("file:///a/b%2Fc" gives "b/c"). The path "/" gives "/", an empty path gives "". When decoding would not
    // give valid UTF-8 the component is returned still escaped.
    std::string lastPathComponent() const;

    friend bool operator==(const URL&, const URL&) = default;
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) { return a.text_ <=> b.text_; }

private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    // The still-escaped path part: after the scheme and authority, before any query or fragment.
    std::string_view rawPath() const;

    std::string text_;
};

// Decodes "%XX" escapes; other characters are kept. Escapes are assumed well-formed (a URL guarantees it).
std::string percentDecode(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool isValidUTF8(std::string_view text);

}  // namespace nookery
