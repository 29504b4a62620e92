#include "filetypes/ssq/reader.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace kest::filetypes::ssq {

void throw_end_of_data(std::string_view label) {
    throw DecodeError("Unexpected end of SSQ while reading " + std::string(label));
}

void Reader::require(std::uint64_t count, std::string_view label) const {
    if (!has(count)) {
        throw_end_of_data(label);
    }
}

std::uint32_t Reader::u32(std::string_view label) {
    require(4, label);
    const std::uint8_t* p = bytes_.data + position_;
    position_ += 4;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t Reader::i32(std::string_view label) {
    return std::bit_cast<std::int32_t>(u32(label));
}

float Reader::f32(std::string_view label) {
    return std::bit_cast<float>(u32(label));
}

bool Reader::flag(std::string_view label) {
    return u32(label) != 0;
}

math::Vec3 Reader::vec3(std::string_view label) {
    math::Vec3 v;
    v.x = f32(label);
    v.y = f32(label);
    v.z = f32(label);
    return v;
}

std::string Reader::name(std::string_view label) {
    constexpr std::size_t field_size = 16;
    require(field_size, label);
    const auto* first = reinterpret_cast<const char*>(bytes_.data + position_);
    position_ += field_size;
    return std::string(first, std::find(first, first + field_size, '\0'));
}

void Reader::skip(std::uint64_t count, std::string_view label) {
    require(count, label);
    position_ += static_cast<std::size_t>(count);
}

std::vector<std::uint8_t> Reader::bytes(std::uint64_t count, std::string_view label) {
    require(count, label);
    const std::uint8_t* first = bytes_.data + position_;
    position_ += static_cast<std::size_t>(count);
    return std::vector<std::uint8_t>(first, first + count);
}

bool Reader::next_is(std::string_view tag) const {
    return has(tag.size()) && std::memcmp(bytes_.data + position_, tag.data(), tag.size()) == 0;
}

void expect_tag(Reader& reader, std::string_view tag, std::string_view name) {
    reader.require(tag.size(), name);
    if (!reader.next_is(tag)) {
        char hex[2 * sizeof(std::size_t)];
        const auto end = std::to_chars(hex, hex + sizeof hex, reader.position(), 16).ptr;
        throw DecodeError("SSQ expected " + std::string(tag) + " while reading " + std::string(name) + " at 0x" +
                          std::string(hex, end));
    }
    reader.skip(tag.size(), name);
}

std::uint32_t read_gmpx_header(Reader& reader, std::string_view name) {
    expect_tag(reader, "GMPX", name);
    const std::uint32_t version = reader.u32("GMPX version");
    reader.skip(4, "GMPX size-ish");
    reader.skip(8, "GMPX zero/ignored");
    reader.skip(16, "GMPX garbage/ignored");
    return version;
}

}  // namespace kest::filetypes::ssq
