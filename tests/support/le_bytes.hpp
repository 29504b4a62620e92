/*
 * Writes integers into a byte vector as little-endian bytes, for building binary test fixtures.
 * The functions either append to the end of the vector or overwrite bytes already in it.
 */
#pragma once
// Little-endian byte appenders shared by the tests' format builders.

#include <cstdint>
#include <string_view>
#include <vector>

namespace kest::test {

using Bytes = std::vector<std::uint8_t>;

// The low byte goes first, so 0x1234 appends 0x34 and then 0x12.
inline void append_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void append_u32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void append_text(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Overwrites four bytes that are already in `out`, so a field written earlier can be filled in
// later. offset + 4 must not exceed out.size(), because operator[] does not check bounds.
inline void put_u32(Bytes& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void append_bytes(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace kest::test
