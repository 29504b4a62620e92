/*
 * Implements the bounded reads that the header declares. Every read goes through take, which first
 * calls require. When the count does not fit, require hands the format's CursorErrors the label
 * and the current offset, and out_of_bounds never returns, so offset_ moves only after a check has
 * passed. load builds each number byte by byte in the cursor's order; the signed and float readers
 * reinterpret those unsigned bits. require_records and reservable divide the bytes left by the
 * record size instead of multiplying, so a huge count cannot overflow.
 */
#include "core/binary_cursor.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace kest {

namespace {

// A uint64 has at most 16 hex digits, so the buffer always fits. to_chars writes lowercase digits
// with no prefix, and 0 gives "0".
std::string hex(std::uint64_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    return std::string(digits, result.ptr);
}

}  // namespace

std::string hex_lower(std::uint64_t value) { return hex(value); }

std::string hex_upper(std::uint64_t value) {
    std::string text = hex(value);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void BinaryCursor::require(std::uint64_t count, std::string_view label, CursorAccess access) const {
    if (!has(count)) errors_->out_of_bounds(access, label, offset_);
}

void BinaryCursor::require_records(std::uint64_t count, std::uint64_t record_size, std::string_view label) const {
    // count * record_size could overflow for a hostile count, so the count is compared with how
    // many records the rest can hold. With 10 bytes left and 4-byte records, 10 / 4 = 2, so a
    // count of 3 fails. A record size of 0 needs no bytes and always passes.
    if (record_size != 0 && count > remaining() / record_size) {
        errors_->out_of_bounds(CursorAccess::bytes, label, offset_);
    }
}

void BinaryCursor::seek(std::uint64_t offset, std::string_view label) {
    // An offset equal to the size is accepted (the end). A failing seek reports its target, not
    // the current offset.
    if (offset > bytes_.size) errors_->out_of_bounds(CursorAccess::seek, label, offset);
    offset_ = offset;
}

void BinaryCursor::skip(std::uint64_t count, std::string_view label) { take(count, label, CursorAccess::skip); }

BinaryCursor BinaryCursor::at(std::uint64_t offset, std::string_view label) const {
    // Only the copy moves; this cursor keeps its position.
    BinaryCursor moved = *this;
    moved.seek(offset, label);
    return moved;
}

const std::uint8_t* BinaryCursor::take(std::uint64_t count, std::string_view label, CursorAccess access) {
    // require throws before the pointer is formed or offset_ advances, so a failed read leaves the
    // cursor where it was.
    require(count, label, access);
    const std::uint8_t* start = bytes_.data + offset_;
    offset_ += count;
    return start;
}

template <typename Unsigned>
Unsigned BinaryCursor::load(std::string_view label) {
    const std::uint8_t* p = take(sizeof(Unsigned), label, CursorAccess::number);
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        // For little-endian the last byte is shifted in first and ends up most significant. Bytes
        // 01 02 read as a u16 give 0x0201 little-endian and 0x0102 big-endian.
        const std::size_t byte = order_ == ByteOrder::little ? sizeof(Unsigned) - 1 - i : i;
        value = static_cast<Unsigned>(value << 8 | p[byte]);
    }
    return value;
}

std::uint8_t BinaryCursor::u8(std::string_view label) { return load<std::uint8_t>(label); }
std::uint16_t BinaryCursor::u16(std::string_view label) { return load<std::uint16_t>(label); }
std::uint32_t BinaryCursor::u32(std::string_view label) { return load<std::uint32_t>(label); }
std::uint64_t BinaryCursor::u64(std::string_view label) { return load<std::uint64_t>(label); }
// bit_cast keeps the two's-complement bits: a byte 0xFF reads as -1.
std::int8_t BinaryCursor::i8(std::string_view label) { return std::bit_cast<std::int8_t>(u8(label)); }
std::int16_t BinaryCursor::i16(std::string_view label) { return std::bit_cast<std::int16_t>(u16(label)); }
std::int32_t BinaryCursor::i32(std::string_view label) { return std::bit_cast<std::int32_t>(u32(label)); }
std::int64_t BinaryCursor::i64(std::string_view label) { return std::bit_cast<std::int64_t>(u64(label)); }
float BinaryCursor::f32(std::string_view label) { return std::bit_cast<float>(u32(label)); }

std::string BinaryCursor::text(std::uint64_t width, std::string_view label) {
    const auto* start = reinterpret_cast<const char*>(take(width, label, CursorAccess::text));
    // The whole width is consumed even when the text is shorter. An 8-byte field holding "AB", a
    // zero and padding gives "AB".
    return std::string(start, std::find(start, start + width, '\0'));
}

ByteSpan BinaryCursor::bytes(std::uint64_t count, std::string_view label) {
    const std::uint8_t* start = take(count, label, CursorAccess::bytes);
    // take has checked that count is at most the bytes left, so the cast to size_t cannot
    // truncate.
    return ByteSpan(start, static_cast<std::size_t>(count));
}

ByteSpan BinaryCursor::table(std::uint64_t count, std::uint64_t record_size, std::string_view label) {
    require_records(count, record_size, label);
    // After require_records passes, the product is at most the bytes left, so it cannot overflow.
    return bytes(count * record_size, label);
}

bool BinaryCursor::next_is(std::string_view tag) const {
    // has runs first so memcmp never reads past the end. An empty tag is always true.
    return has(tag.size()) && std::memcmp(bytes_.data + offset_, tag.data(), tag.size()) == 0;
}

std::size_t BinaryCursor::reservable(std::uint64_t count, std::uint64_t record_size) const {
    // A record size of 0 would divide by zero, so nothing is reserved.
    if (record_size == 0) return 0;
    return static_cast<std::size_t>(std::min(count, remaining() / record_size));
}

}  // namespace kest
