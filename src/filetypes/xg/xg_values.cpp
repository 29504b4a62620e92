/*
 * The format's shared value readers: strings, fixed vectors, u32 lists, node references and the z
 * mirror of matrices. Each reads its fields in file order and fails through cursor_errors when the
 * data runs out.
 */
#include "filetypes/xg/xg_nodes.hpp"

namespace kest::filetypes::xg {

// Defined once here and declared extern in the header, so every node reader reports errors under
// the "XG" format name.
const FormatCursorErrors<DecodeError> cursor_errors("XG");

std::string read_string(BinaryCursor& in, std::string_view label) {
    // The length is a single byte, so a string holds at most 255 bytes. The text is copied out of
    // the span.
    const std::uint8_t length = in.u8(label);
    const ByteSpan text = in.bytes(length, label);
    return std::string(reinterpret_cast<const char*>(text.data), text.size);
}

math::Vec3 read_vec3(BinaryCursor& in, std::string_view label) {
    math::Vec3 v;
    v.x = in.f32(label);
    v.y = in.f32(label);
    v.z = in.f32(label);
    return v;
}

math::Vec4 read_vec4(BinaryCursor& in, std::string_view label) {
    math::Vec4 v;
    v.x = in.f32(label);
    v.y = in.f32(label);
    v.z = in.f32(label);
    v.w = in.f32(label);
    return v;
}

std::vector<std::uint32_t> read_u32_list(BinaryCursor& in, std::string_view label) {
    const std::uint32_t count = in.u32(label);
    return in.read_records(count, 4, [&] { return in.u32(label); });
}

std::string read_reference(BinaryCursor& in, std::string_view node_label, std::string_view output_label) {
    std::string node = read_string(in, node_label);
    // The output name is read only to move the cursor past it, and is then dropped.
    read_string(in, output_label);
    return node;
}

math::Mat4 mirror_z(math::Mat4 m) {
    // Column-major index = column * 4 + row. These are the entries where exactly one of row and
    // column is 2. Entry 10 is negated twice and so keeps its value. For example, a translation
    // (1, 2, 3) becomes (1, 2, -3).
    for (const int i : {2, 6, 8, 9, 11, 14}) m.m[i] = -m.m[i];
    return m;
}

}  // namespace kest::filetypes::xg
