#pragma once
// The GMO chunk grammar. A file is a 16-byte header and one root chunk; every chunk is either
// a full chunk (type, name, argument area, data, then child chunks) or a short attribute chunk
// (type with bit 15 set, size, payload). The tree is parsed whole before any record is built,
// so the record readers only ever look at bytes a chunk's bounds have already vouched for.

#include "core/byte_span.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kest::filetypes::gmo {

namespace chunk_type {
inline constexpr std::uint16_t root = 0x0002;
inline constexpr std::uint16_t model = 0x0003;
inline constexpr std::uint16_t bone = 0x0004;
inline constexpr std::uint16_t part = 0x0005;
inline constexpr std::uint16_t mesh = 0x0006;
inline constexpr std::uint16_t vertex_array = 0x0007;
inline constexpr std::uint16_t material = 0x0008;
inline constexpr std::uint16_t layer = 0x0009;
inline constexpr std::uint16_t texture = 0x000A;
inline constexpr std::uint16_t motion = 0x000B;
inline constexpr std::uint16_t curve = 0x000C;
inline constexpr std::uint16_t texture_source_name = 0x8012;
inline constexpr std::uint16_t texture_image = 0x8013;
inline constexpr std::uint16_t dequantization = 0x8015;
inline constexpr std::uint16_t bone_parent = 0x8041;
inline constexpr std::uint16_t bone_table = 0x8044;
inline constexpr std::uint16_t bind_matrices = 0x8045;
inline constexpr std::uint16_t bone_translation = 0x8048;
inline constexpr std::uint16_t bone_rotation = 0x804B;
inline constexpr std::uint16_t bone_scale = 0x804C;
inline constexpr std::uint16_t bone_part = 0x804E;
inline constexpr std::uint16_t mesh_material = 0x8061;
inline constexpr std::uint16_t mesh_bone_palette = 0x8062;
inline constexpr std::uint16_t mesh_draw = 0x8066;
inline constexpr std::uint16_t material_state = 0x8081;
inline constexpr std::uint16_t material_color = 0x8082;
inline constexpr std::uint16_t layer_texture = 0x8091;
inline constexpr std::uint16_t layer_blend = 0x8094;
inline constexpr std::uint16_t motion_frame_range = 0x80B1;
inline constexpr std::uint16_t motion_playback_rate = 0x80B2;
inline constexpr std::uint16_t motion_channel = 0x80B3;
}  // namespace chunk_type

inline constexpr std::uint16_t short_chunk_bit = 0x8000;

// Deeper than any model the format describes (a draw sits five levels below the root); the
// bound keeps a hostile file of nested empty chunks from exhausting the stack.
inline constexpr int max_chunk_depth = 64;

// One parsed chunk. Offsets are from the start of the file. A short chunk has no name,
// argument area or children; its payload is its data.
struct GmoChunk {
    std::uint16_t type = 0;  // bit 15 kept
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string name;
    std::uint32_t args_offset = 0;
    std::uint32_t args_length = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_length = 0;
    std::vector<GmoChunk> children;

    bool is_short() const { return (type & short_chunk_bit) != 0; }
};

// The chunk at `offset` with all its descendants; its end must not pass `limit`.
// Throws DecodeError.
GmoChunk parse_chunk(ByteSpan bytes, std::uint64_t offset, std::uint64_t limit);

// The direct children of exactly `type`, in file order.
std::vector<const GmoChunk*> find_child_chunks(const GmoChunk& chunk, std::uint16_t type);
// The first direct child of `type`, or null. Where a record takes one attribute from a chunk,
// only the first such child counts, even when it is too short to give a value.
const GmoChunk* first_child_chunk(const GmoChunk& chunk, std::uint16_t type);

// Chunks point at each other with 32-bit references: the upper bits give the kind, the low
// 12 bits the position in the list of that kind. Each kind's references lie in
// [first, first + 0xFFF].
enum class Reference : std::uint32_t {
    bone = 0x41000,
    part = 0x51000,
    vertex_array = 0x71000,  // within the same part
    material = 0x82000,
    texture = 0xA2000,
    curve = 0xC0000,  // within the same motion
};

// The position a reference carries, or -1 when it is not a reference of `kind`.
std::int32_t reference_position(std::uint32_t reference, Reference kind);

// IEEE 754 half precision to single precision; exact for every value, subnormals,
// infinities and NaN included.
float half_to_float(std::uint16_t half);

}  // namespace kest::filetypes::gmo
