/*
 * Builds a GmoBone from a bone chunk's direct child attribute chunks. read_bone takes the first
 * child of each type for the parent, the rest pose, the bone table and the bind matrices, and it
 * reads every part-reference child. A missing attribute leaves the record's default in place.
 * reference_position turns references into list positions, so a reference of the wrong kind
 * becomes -1.
 */
#include "filetypes/gmo/bone.hpp"

#include "filetypes/gmo/reading.hpp"

#include <algorithm>

namespace kest::filetypes::gmo {

namespace {

// 16 four-byte floats per bind matrix.
constexpr std::uint64_t matrix_size = 64;

// Unlike the tables below, a vector attribute that is too short throws instead of being ignored.
math::Vec3 read_vec3(ByteSpan bytes, const GmoChunk& chunk) {
    if (chunk.data_length < 12) throw DecodeError("GMO Vec3 attribute is too small");
    BinaryCursor in = gmo_cursor_at(bytes, chunk.data_offset, "Vec3 x");
    const float x = in.f32("Vec3 x");
    const float y = in.f32("Vec3 y");
    return {x, y, in.f32("Vec3 z")};
}

// A table shorter than its own count says is dropped whole, giving an empty table rather than an
// error. Entries that are not bone references are kept as -1, so the later entries keep their
// positions.
std::vector<std::int32_t> read_bone_table(ByteSpan bytes, const GmoChunk& chunk) {
    if (chunk.data_length < 4) return {};
    BinaryCursor in = gmo_cursor_at(bytes, chunk.data_offset, "bone table count");
    const std::uint32_t count = in.u32("bone table count");
    if (chunk.data_length < 4 + 4 * std::uint64_t{count}) return {};
    return in.read_records(count, 4,
                           [&] { return reference_position(in.u32("bone node reference"), Reference::bone); });
}

std::vector<math::Mat4> read_bind_matrices(ByteSpan bytes, const GmoChunk& chunk) {
    if (chunk.data_length <= 3) return {};
    BinaryCursor in = gmo_cursor_at(bytes, chunk.data_offset, "bind matrix count");
    const std::uint32_t count = in.u32("bind matrix count");
    // matrix_size is 64-bit, so a large count cannot wrap the check. Example: 2 matrices need 4 +
    // 128 = 132 bytes.
    if (chunk.data_length < 4 + matrix_size * count) return {};
    return in.read_records(count, matrix_size, [&] {
        math::Mat4 matrix;
        for (float& element : matrix.m) element = in.f32("bind matrix component");
        return matrix;
    });
}

}  // namespace

GmoBone read_bone(ByteSpan bytes, const GmoChunk& chunk) {
    GmoBone bone;
    bone.name = chunk.name;
    const GmoChunk* parent = first_child_chunk(chunk, chunk_type::bone_parent);
    // A first parent child shorter than 4 bytes leaves parent at -1; later parent children are not
    // consulted.
    if (parent != nullptr && parent->data_length >= 4) {
        const std::uint32_t reference =
            gmo_cursor_at(bytes, parent->data_offset, "parent reference").u32("parent reference");
        bone.parent = reference_position(reference, Reference::bone);
    }
    if (const GmoChunk* c = first_child_chunk(chunk, chunk_type::bone_translation)) {
        bone.translation = read_vec3(bytes, *c);
    }
    if (const GmoChunk* c = first_child_chunk(chunk, chunk_type::bone_rotation)) {
        const math::Vec4 q = read_vec4_attribute(bytes, *c);
        // The stored x, y, z, w order is kept.
        bone.rotation = {q.x, q.y, q.z, q.w};
    }
    if (const GmoChunk* c = first_child_chunk(chunk, chunk_type::bone_scale)) bone.scale = read_vec3(bytes, *c);

    // Duplicate references and references that are not parts are dropped. Example: references to
    // parts 2, 2 and 0 give part_references [2, 0] and part 2.
    for (const GmoChunk* c : find_child_chunks(chunk, chunk_type::bone_part)) {
        if (c->data_length < 4) continue;
        const std::uint32_t reference = gmo_cursor_at(bytes, c->data_offset, "part reference").u32("part reference");
        const std::int32_t part = reference_position(reference, Reference::part);
        const auto& seen = bone.part_references;
        if (part >= 0 && std::find(seen.begin(), seen.end(), part) == seen.end()) bone.part_references.push_back(part);
    }
    if (!bone.part_references.empty()) bone.part = bone.part_references.front();

    if (const GmoChunk* c = first_child_chunk(chunk, chunk_type::bone_table)) {
        bone.bone_table = read_bone_table(bytes, *c);
    }
    if (const GmoChunk* c = first_child_chunk(chunk, chunk_type::bind_matrices)) {
        bone.bind_matrices = read_bind_matrices(bytes, *c);
    }
    return bone;
}

}  // namespace kest::filetypes::gmo
