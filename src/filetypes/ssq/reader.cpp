/*
 * Builds the SSQ Reader on the shared bounded cursor, adding flag, vector, name and copy reads,
 * plus the tag check and GMPX header that block readers call before their bodies.
 */
#include "filetypes/ssq/reader.hpp"

namespace kest::filetypes::ssq {

namespace {

constexpr FormatCursorErrors<DecodeError> cursor_errors("SSQ");

}  // namespace

Reader::Reader(ByteSpan bytes) : BinaryCursor(bytes, cursor_errors) {}

bool Reader::flag(std::string_view label) { return u32(label) != 0; }

math::Vec3 Reader::vec3(std::string_view label) {
    math::Vec3 v;
    v.x = f32(label);
    v.y = f32(label);
    v.z = f32(label);
    return v;
}

std::string Reader::name(std::string_view label) { return text(16, label); }

std::vector<std::uint8_t> Reader::copy(std::uint64_t count, std::string_view label) {
    const ByteSpan taken = bytes(count, label);
    return std::vector<std::uint8_t>(taken.begin(), taken.end());
}

void expect_tag(Reader& reader, std::string_view tag, std::string_view name) {
    reader.require(tag.size(), name);
    // Requiring the bytes first makes a short file fail as end of data, not as a wrong tag; the
    // offset reported is where the tag starts.
    if (!reader.next_is(tag)) {
        throw DecodeError("SSQ expected " + std::string(tag) + " while reading " + std::string(name) + " at 0x" +
                          hex_lower(reader.offset()));
    }
    reader.skip(tag.size(), name);
}

std::uint32_t read_gmpx_header(Reader& reader, std::string_view name) {
    expect_tag(reader, "GMPX", name);
    const std::uint32_t version = reader.u32("GMPX version");
    // 4 tag + 4 version + 4 + 8 + 16 skipped bytes make the 36-byte header.
    reader.skip(4, "GMPX size-ish");
    reader.skip(8, "GMPX zero/ignored");
    reader.skip(16, "GMPX garbage/ignored");
    return version;
}

}  // namespace kest::filetypes::ssq
