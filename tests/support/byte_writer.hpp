#pragma once
// Appends little- or big-endian numbers and fixed-size text fields to a byte vector; the byte
// builders of the game formats are written with it.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace kest::test {

class ByteWriter {
public:
    explicit ByteWriter(bool big_endian = false) : big_endian_(big_endian) {}

    ByteWriter& u8(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    ByteWriter& u16(std::uint16_t value) { return number(value, 2); }
    ByteWriter& u32(std::uint32_t value) { return number(value, 4); }
    ByteWriter& f32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        return number(bits, 4);
    }
    ByteWriter& bytes(const std::vector<std::uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    ByteWriter& text(std::string_view text) {
        for (const char c : text) bytes_.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    // `text` cut or zero-padded to exactly `size` bytes.
    ByteWriter& fixed_text(std::string_view text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) bytes_.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        return *this;
    }
    ByteWriter& zeros(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    // Overwrites 4 bytes at `offset` in the writer's byte order.
    void patch_u32(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = big_endian_ ? 8 * (3 - i) : 8 * i;
            bytes_[offset + i] = static_cast<std::uint8_t>(value >> shift);
        }
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& data() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    ByteWriter& number(std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = big_endian_ ? 8 * (size - 1 - i) : 8 * i;
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        return *this;
    }

    bool big_endian_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kest::test
