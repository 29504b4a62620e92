#pragma once
// The SSQ key records and the tracks made of them. Every record begins with its frame and
// the reciprocal of the frames to the next key; positions and quaternions are mirrored on z
// as they are read (see stage_sequence.hpp).

#include "filetypes/ssq/reader.hpp"
#include "filetypes/ssq/stage_sequence.hpp"

#include <cstdint>
#include <vector>

namespace kest::filetypes::ssq {

// Record sizes in the file.
inline constexpr std::uint64_t position_key_size = 32;
inline constexpr std::uint64_t rotation_key_size = 32;
inline constexpr std::uint64_t scale_key_size = 32;
inline constexpr std::uint64_t ambient_color_key_size = 32;
inline constexpr std::uint64_t model_anim_key_size = 48;
inline constexpr std::uint64_t v1000_model_anim_key_size = 32;
inline constexpr std::uint64_t projection_key_size = 32;
inline constexpr std::uint64_t light_rotation_entry_size = 32;
inline constexpr std::uint64_t light_color_entry_size = 48;
inline constexpr std::uint64_t sprite_transform_key_size = 48;
inline constexpr std::uint64_t sprite_color_key_size = 32;
inline constexpr std::uint64_t sprite_frame_key_size = 32;
inline constexpr std::uint64_t texanim_frame_key_size = 16;

Vec3Key read_position_key(Reader& reader);
RotationKey read_rotation_key(Reader& reader);
Vec3Key read_scale_key(Reader& reader);
ColorKey read_ambient_color_key(Reader& reader);
ModelAnimKey read_model_anim_key(Reader& reader);
ModelAnimKey read_v1000_model_anim_key(Reader& reader);
ProjectionKey read_projection_key(Reader& reader);
SpritePlacementKey read_sprite_transform_key(Reader& reader);
ColorKey read_sprite_color_key(Reader& reader);
SpriteSourceKey read_sprite_frame_key(Reader& reader);
CutoutKey read_texanim_frame_key(Reader& reader);

// Light entries are decoded from the light's raw blocks after the block was consumed.
RotationKey decode_light_rotation_entry(ByteSpan entry);
DualColorKey decode_light_color_entry(ByteSpan entry);

// Red, green and blue as three f32; alpha 1.
Vec4 read_rgb(Reader& reader, std::string_view label);

// A disc quaternion (x, y, z, w) in the runtime's frame.
inline Quat mirror_quat(const Quat& raw) {
    return {-raw.x, -raw.y, raw.z, raw.w};
}

inline Vec3 mirror_vec3(const Vec3& raw) {
    return {raw.x, raw.y, -raw.z};
}

// Counts are u32 and may announce far more records than the file holds: room is reserved only
// for what remains, and the first record that does not fit fails with its own label.
template <typename ReadRecord>
auto read_records(Reader& reader, std::uint32_t count, std::uint64_t record_size, ReadRecord read_record)
    -> std::vector<decltype(read_record(reader))> {
    return reader.read_records(count, record_size, [&] { return read_record(reader); });
}

// A track is a count followed by that many records. Position and rotation tracks hold
// records from a count of 1; every other track only from a count of 2 (`min_count`), and a
// smaller count is followed directly by the next field.
template <typename ReadRecord>
auto read_track(Reader& reader, std::uint32_t count, std::uint32_t min_count, std::uint64_t record_size,
                ReadRecord read_record) -> std::vector<decltype(read_record(reader))> {
    if (count < min_count) {
        return {};
    }
    return read_records(reader, count, record_size, read_record);
}

}  // namespace kest::filetypes::ssq
