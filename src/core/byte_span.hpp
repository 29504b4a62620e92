#pragma once
// A read-only view of bytes that every reader of the game's binary formats takes. Readers
// record offsets into it and never copy it: the caller keeps the bytes alive.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kest {

struct ByteSpan {
    static constexpr std::size_t all = static_cast<std::size_t>(-1);

    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    ByteSpan() = default;
    ByteSpan(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    ByteSpan(const std::vector<std::uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
    ByteSpan(std::string_view bytes)
        : data(reinterpret_cast<const std::uint8_t*>(bytes.data())), size(bytes.size()) {}

    // `length` bytes at `offset`, or the rest when `length` is `all`. Checks nothing: callers
    // test the bounds first (see `fits`).
    ByteSpan subspan(std::size_t offset, std::size_t length = all) const {
        return ByteSpan(data + offset, length == all ? size - offset : length);
    }

    // True when `length` bytes at `offset` lie inside the view (no overflow).
    bool fits(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size && length <= size - offset;
    }

    const std::uint8_t& operator[](std::size_t i) const { return data[i]; }
    const std::uint8_t* begin() const { return data; }
    const std::uint8_t* end() const { return data + size; }
    bool empty() const { return size == 0; }
};

// Little-endian integers at `offset` of a view whose bounds the caller has checked (`fits`).
inline std::uint16_t load_u16_le(ByteSpan bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t load_u32_le(ByteSpan bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) |
           (std::uint32_t(bytes[offset + 2]) << 16) | (std::uint32_t(bytes[offset + 3]) << 24);
}

}  // namespace kest
