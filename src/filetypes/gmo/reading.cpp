/*
 * Provides the single GMO error formatter that every cursor shares, cursor placement at a file
 * offset, and the 16-byte four-float read.
 */
#include "filetypes/gmo/reading.hpp"

#include "filetypes/gmo/gmo_model.hpp"

namespace kest::filetypes::gmo {

namespace {

constexpr FormatCursorErrors<DecodeError> errors("GMO");

}  // namespace

const CursorErrors& gmo_cursor_errors() { return errors; }

BinaryCursor gmo_cursor_at(ByteSpan bytes, std::uint64_t offset, std::string_view label) {
    // An offset equal to the size passes this check; the first read from there then fails as an
    // end of file.
    if (offset > bytes.size) errors.out_of_bounds(CursorAccess::number, label, offset);
    BinaryCursor in(bytes, errors);
    in.seek(offset, label);
    return in;
}

math::Vec4 read_vec4_attribute(ByteSpan bytes, const GmoChunk& chunk) {
    // The length is tested first, so a short payload gets this message rather than an end-of-file
    // error.
    if (chunk.data_length < 16) throw DecodeError("GMO Vec4 attribute is too small");
    BinaryCursor in = gmo_cursor_at(bytes, chunk.data_offset, "Vec4 x");
    const float x = in.f32("Vec4 x");
    const float y = in.f32("Vec4 y");
    const float z = in.f32("Vec4 z");
    return {x, y, z, in.f32("Vec4 w")};
}

}  // namespace kest::filetypes::gmo
