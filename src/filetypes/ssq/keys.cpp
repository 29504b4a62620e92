/*
 * Turns each fixed-size SSQ key record into its in-memory key, reading the words in file order
 * from the shared Reader and labelling every read so a short file names the field that ran out.
 * Each reader consumes exactly the record size declared in keys.hpp, skipping words it does not
 * keep, so a track of records stays aligned. Positions and rotations are mirrored into the runtime
 * frame as they are read. The two light decoders instead read one entry already cut from a light
 * block, with a Reader of their own.
 */
#include "filetypes/ssq/keys.hpp"

namespace kest::filetypes::ssq {
namespace {

// The four quaternion words of a rotation key or light rotation entry.
Quat read_raw_quat(Reader& reader, std::string_view label) {
    // All four words share one label, so an error names the record rather than the component.
    Quat q;
    q.x = reader.f32(label);
    q.y = reader.f32(label);
    q.z = reader.f32(label);
    q.w = reader.f32(label);
    return q;
}

}  // namespace

Vec4 read_rgb(Reader& reader, std::string_view label) {
    // Alpha is set to 1 here and is never taken from the file.
    Vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    color.x = reader.f32(label);
    color.y = reader.f32(label);
    color.z = reader.f32(label);
    return color;
}

// 32 bytes: frame, reciprocal, three position words, the interpolate flag and two skipped words (4
// + 4 + 12 + 4 + 4 + 4). The z is negated, so a stored (1, 2, 3) becomes (1, 2, -3).
Vec3Key read_position_key(Reader& reader) {
    Vec3Key key;
    key.frame = reader.f32("position frame");
    key.reciprocal_frames_to_next = reader.f32("position reciprocal");
    key.value = mirror_vec3(reader.vec3("position xyz"));
    key.interpolate = reader.flag("position interpolate");
    reader.skip(4, "position frame160");
    reader.skip(4, "position unknown");
    return key;
}

RotationKey read_rotation_key(Reader& reader) {
    RotationKey key;
    key.frame = reader.f32("rotation frame");
    key.reciprocal_frames_to_next = reader.f32("rotation reciprocal");
    // The stored quaternion is kept beside the mirrored one; mirroring negates x and y, so a
    // stored (0.1, 0.2, 0.3, 0.9) becomes (-0.1, -0.2, 0.3, 0.9).
    key.raw_value = read_raw_quat(reader, "rotation quat");
    key.value = mirror_quat(key.raw_value);
    key.interpolate = reader.flag("rotation interpolate");
    reader.skip(4, "rotation frame160");
    return key;
}

// Scale is not mirrored, and here the interpolate flag comes after a skipped word rather than
// directly after the vector, still 32 bytes in all.
Vec3Key read_scale_key(Reader& reader) {
    Vec3Key key;
    key.frame = reader.f32("scale frame");
    key.reciprocal_frames_to_next = reader.f32("scale reciprocal");
    key.value = reader.vec3("scale xyz");
    reader.skip(4, "scale unknown0");
    key.interpolate = reader.flag("scale interpolate");
    reader.skip(4, "scale unknown1");
    return key;
}

ColorKey read_ambient_color_key(Reader& reader) {
    ColorKey key;
    // Only red, green and blue are read; the fourth component keeps whatever ColorKey starts with.
    key.frame = reader.f32("ambient color frame");
    key.reciprocal_frames_to_next = reader.f32("ambient color reciprocal");
    key.value.x = reader.f32("ambient color red");
    key.value.y = reader.f32("ambient color green");
    key.value.z = reader.f32("ambient color blue");
    key.interpolate = reader.flag("ambient color interpolate");
    reader.skip(4, "ambient color frame160");
    reader.skip(4, "ambient color unknown");
    return key;
}

// 48 bytes: two f32, the index, four flags, the property word, two more flags and two trailing u32
// that are kept rather than skipped.
ModelAnimKey read_model_anim_key(Reader& reader) {
    ModelAnimKey key;
    key.frame = reader.f32("model anim frame");
    key.reciprocal_frames_to_next = reader.f32("model anim reciprocal");
    key.animation_index = reader.u32("model anim index");
    key.use_current_player_time_origin = reader.flag("model anim current-player-time origin");
    key.hidden = reader.flag("model anim hide flag");
    key.state_driven = reader.flag("model anim state driven");
    key.loop = reader.flag("model anim loop");
    key.model_property = reader.u32("model anim runtime property");
    key.transition = reader.flag("model anim transition");
    key.drop_shadow = reader.flag("model anim drop shadow");
    key.unknown_28 = reader.u32("model anim unknown 28");
    key.frame_times_160 = reader.u32("model anim frame160");
    return key;
}

// The 32-byte layout ends after the property word, so transition, drop_shadow, unknown_28 and
// frame_times_160 keep their defaults.
ModelAnimKey read_v1000_model_anim_key(Reader& reader) {
    ModelAnimKey key;
    key.frame = reader.f32("v1000 model anim frame");
    key.reciprocal_frames_to_next = reader.f32("v1000 model anim reciprocal");
    key.animation_index = reader.u32("v1000 model anim index");
    key.use_current_player_time_origin = reader.flag("v1000 model anim time origin");
    key.hidden = reader.flag("v1000 model anim hidden");
    key.state_driven = reader.flag("v1000 model anim state");
    key.loop = reader.flag("v1000 model anim loop");
    key.model_property = reader.u32("v1000 model anim property");
    return key;
}

// Six f32, then a skipped word, then the interpolate flag: 32 bytes.
ProjectionKey read_projection_key(Reader& reader) {
    ProjectionKey key;
    key.frame = reader.f32("projection frame");
    key.reciprocal_frames_to_next = reader.f32("projection reciprocal");
    key.fov_degrees = reader.f32("projection fov");
    key.aspect = reader.f32("projection aspect");
    key.z_near = reader.f32("projection znear");
    key.z_far = reader.f32("projection zfar");
    reader.skip(4, "projection unknown");
    key.interpolate = reader.flag("projection interpolate");
    return key;
}

SpritePlacementKey read_sprite_transform_key(Reader& reader) {
    SpritePlacementKey key;
    key.frame = reader.f32("fixed sprite transform frame");
    key.reciprocal_frames_to_next = reader.f32("fixed sprite transform reciprocal");
    // Only the position is mirrored; width and height are taken as stored.
    key.position = mirror_vec3(reader.vec3("fixed sprite transform position"));
    key.width = reader.f32("fixed sprite transform width");
    key.height = reader.f32("fixed sprite transform height");
    key.hidden = reader.flag("fixed sprite transform hidden");
    key.unknown_20 = reader.u32("fixed sprite transform unknown 20");
    key.interpolate = reader.flag("fixed sprite transform interpolate");
    key.external_visibility_control = reader.flag("fixed sprite transform external visibility");
    key.frame_times_160 = reader.u32("fixed sprite transform frame160");
    return key;
}

// Unlike the ambient colour key, alpha is read from the file; the trailing frame160 word is
// skipped to reach 32 bytes.
ColorKey read_sprite_color_key(Reader& reader) {
    ColorKey key;
    key.frame = reader.f32("fixed sprite color frame");
    key.reciprocal_frames_to_next = reader.f32("fixed sprite color reciprocal");
    key.value.x = reader.f32("fixed sprite color red");
    key.value.y = reader.f32("fixed sprite color green");
    key.value.z = reader.f32("fixed sprite color blue");
    key.value.w = reader.f32("fixed sprite color alpha");
    key.interpolate = reader.flag("fixed sprite color interpolate");
    reader.skip(4, "fixed sprite color frame160");
    return key;
}

SpriteSourceKey read_sprite_frame_key(Reader& reader) {
    SpriteSourceKey key;
    key.frame = reader.f32("fixed sprite frame position");
    key.reciprocal_frames_to_next = reader.f32("fixed sprite frame reciprocal");
    key.source_x = reader.f32("fixed sprite frame source x");
    key.source_y = reader.f32("fixed sprite frame source y");
    key.source_width = reader.f32("fixed sprite frame source width");
    key.source_height = reader.f32("fixed sprite frame source height");
    key.interpolate = reader.flag("fixed sprite frame interpolate");
    key.frame_times_160 = reader.u32("fixed sprite frame frame160");
    return key;
}

CutoutKey read_texanim_frame_key(Reader& reader) {
    CutoutKey key;
    key.frame = reader.f32("texanim frame");
    key.reciprocal_frames_to_next = reader.f32("texanim reciprocal");
    key.cutout_index = reader.u32("texanim cutout index");
    // The word is taken whole as a u32 rather than through flag(), so a stored 2 stays 2 instead
    // of becoming true.
    key.interpolate = reader.u32("texanim interpolate");
    return key;
}

// The entries were checked as a whole when their block was read, so these reads cannot run
// out; the labels name that block should the sizes ever disagree.
RotationKey decode_light_rotation_entry(ByteSpan entry) {
    // Read like a rotation key without its trailing word: 4 + 4 + 16 + 4 = 28 of the entry's 32
    // bytes.
    Reader reader(entry);
    constexpr std::string_view label = "light num20 entries";
    RotationKey key;
    key.frame = reader.f32(label);
    key.reciprocal_frames_to_next = reader.f32(label);
    key.raw_value = read_raw_quat(reader, label);
    key.value = mirror_quat(key.raw_value);
    key.interpolate = reader.flag(label);
    return key;
}

DualColorKey decode_light_color_entry(ByteSpan entry) {
    // Two RGB triples follow frame and reciprocal, each with alpha 1 from read_rgb; 36 of the
    // entry's 48 bytes are read.
    Reader reader(entry);
    constexpr std::string_view label = "light num30 entries";
    DualColorKey key;
    key.frame = reader.f32(label);
    key.reciprocal_frames_to_next = reader.f32(label);
    key.primary = read_rgb(reader, label);
    key.secondary = read_rgb(reader, label);
    key.interpolate = reader.flag(label);
    return key;
}

}  // namespace kest::filetypes::ssq
