#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace nookery {

// Bytes that are never changed in place, so that copies share them. A context's captured Dock is copied with
// every copy of the context list (each edit makes one), and contexts captured from the same Dock hold the same
// bytes: with many contexts, a copy each would cost as much as everything else the contexts hold.
class SharedBytes {
public:
    using Bytes = std::vector<std::uint8_t>;

    SharedBytes() = default;
    SharedBytes(Bytes bytes)  // NOLINT: bytes are taken as they are
        : bytes_(bytes.empty() ? nullptr : std::make_shared<const Bytes>(std::move(bytes))) {}
    SharedBytes(std::initializer_list<std::uint8_t> bytes) : SharedBytes(Bytes(bytes)) {}

    const Bytes& get() const { return bytes_ ? *bytes_ : noBytes(); }
    operator const Bytes&() const { return get(); }  // NOLINT: read wherever bytes are read

    bool empty() const { return !bytes_; }
    std::size_t size() const { return get().size(); }
    const std::uint8_t* data() const { return get().data(); }
    Bytes::const_iterator begin() const { return get().begin(); }
    Bytes::const_iterator end() const { return get().end(); }
    void clear() { bytes_.reset(); }

    // The bytes themselves, shared: their address is their identity while any copy holds them.
    const std::shared_ptr<const Bytes>& shared() const { return bytes_; }

    // Whether both hold the very same bytes, not only equal ones.
    bool sharesWith(const SharedBytes& other) const { return bytes_ == other.bytes_; }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
        return a.bytes_ == b.bytes_ || a.get() == b.get();
    }

private:
    static const Bytes& noBytes() {
        static const Bytes none;
        return none;
    }

    std::shared_ptr<const Bytes> bytes_;
};

}  // namespace nookery
