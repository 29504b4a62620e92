#pragma once
// Builds SSQ stage-sequence files for tests, field by field in the file's own layout: all
// numbers little-endian, flags as 32-bit words, names in 16-byte fields. Values are given as
// the file stores them (z not yet mirrored). Named marks remember offsets, so a test can cut
// a file at a chosen field.

#include "support/byte_writer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kest::test {

namespace ssq {

struct ModelEntry {
    std::string name;
    std::uint32_t is_clone = 0;
    std::uint32_t clone_id = 0;
    std::uint32_t model_type = 0;
    float anim_length = 1.0f;
    float anim_speed = 1.0f;
    float framerate = 60.0f;
};

struct AnimKey {
    float frame = 0.0f;
    float reciprocal = 0.0f;
    std::uint32_t index = 0;
    std::uint32_t time_origin = 0;
    std::uint32_t hidden = 0;
    std::uint32_t state_driven = 0;
    std::uint32_t loop = 0;
    std::uint32_t property = 0;
    // Not in version-0x1000 files:
    std::uint32_t transition = 0;
    std::uint32_t drop_shadow = 0;
    std::uint32_t unknown_28 = 0;
    std::uint32_t frame160 = 0;
};

struct Controllable {
    float min_angle = 0.0f;
    float max_angle = 0.0f;
    std::uint32_t descriptor = 0;
    std::uint32_t event_flag = 0;
    std::uint32_t anim_index = 0;
    std::uint32_t hold_frames = 0;
    std::uint32_t direction = 1;
    std::uint32_t loop = 1;
    std::uint32_t time_origin = 0;
    std::uint32_t random = 0;
};

// Items 2 to 7 of the camera setup, after its "GMPX" header.
struct CameraBase {
    std::array<float, 4> fog{0, 0, 0, 1};
    std::array<std::uint32_t, 3> ambient{115, 115, 115};
    std::array<std::uint32_t, 3> diffuse{179, 179, 179};
    float fov = 60.0f;
    float aspect = 4.0f / 3.0f;
    float z_near = 1.0f;
    float z_far = 47000.0f;
};

// The first ten words of a light's 80-byte prelude; the other ten are filled with `filler`.
struct LightPrelude {
    std::uint32_t type = 1;
    std::array<float, 3> primary{1, 1, 1};
    std::array<float, 3> secondary{1, 1, 1};
    std::array<float, 3> direction{0, 0, -1};
    std::uint32_t filler = 0;
};

struct SpriteDescriptor {
    std::uint32_t texture_index = 0;
    std::array<float, 4> source{0, 0, 0, 0};  // x, y, width, height
    std::array<float, 3> position{0, 0, 0};
    float width = 0.0f;
    float height = 0.0f;
    std::array<std::uint32_t, 10> render_words{};
};

struct SpriteTransformKey {
    float frame = 0.0f;
    float reciprocal = 0.0f;
    std::array<float, 3> position{0, 0, 0};
    float width = 0.0f;
    float height = 0.0f;
    std::uint32_t hidden = 0;
    std::uint32_t unknown_20 = 0;
    std::uint32_t interpolate = 0;
    std::uint32_t external_visibility = 0;
    std::uint32_t frame160 = 0;
};

}  // namespace ssq

class SsqBuilder {
public:
    // Raw fields.
    SsqBuilder& u32(std::uint32_t value);
    SsqBuilder& f32(float value);
    SsqBuilder& tag(std::string_view tag);
    SsqBuilder& name(std::string_view name);  // 16 bytes, zero-padded; all 16 may be used
    SsqBuilder& fill(std::size_t count, std::uint8_t byte = 0);

    // Headers. Skipped header bytes are written as 0xEE garbage so that a reader which takes
    // them for data shows it.
    SsqBuilder& stage_header(std::uint32_t version, const std::vector<std::string>& imx_names);
    SsqBuilder& model_entry(const ssq::ModelEntry& entry);
    SsqBuilder& gmpx_header(std::uint32_t version);
    SsqBuilder& camera_base(const ssq::CameraBase& base);
    SsqBuilder& light_header(const ssq::LightPrelude& prelude, std::uint32_t version, std::uint32_t num20,
                             std::uint32_t num30);
    SsqBuilder& sprites_header(std::uint32_t fixed_count, std::uint32_t other_count_1 = 0,
                               std::uint32_t other_count_2 = 0);
    SsqBuilder& fixed_sprite_list_header(std::uint32_t count);
    SsqBuilder& sprite_descriptor(const ssq::SpriteDescriptor& descriptor);
    // Up to the three track counts.
    SsqBuilder& fixed_sprite_header(std::uint32_t version, const std::array<std::uint32_t, 16>& base_words);
    // Up to the cut-out count.
    SsqBuilder& texanim_header(std::uint32_t magic, std::uint32_t version, std::uint32_t paste_x,
                               std::uint32_t paste_y, std::string_view texture_name, std::uint32_t word0,
                               std::uint32_t word1);
    SsqBuilder& psetup(std::uint32_t count);

    // Key records.
    SsqBuilder& position_key(float frame, float reciprocal, float x, float y, float z, std::uint32_t interpolate);
    SsqBuilder& rotation_key(float frame, float reciprocal, float x, float y, float z, float w,
                             std::uint32_t interpolate);
    SsqBuilder& scale_key(float frame, float reciprocal, float x, float y, float z, std::uint32_t interpolate);
    SsqBuilder& ambient_key(float frame, float reciprocal, float r, float g, float b, std::uint32_t interpolate);
    SsqBuilder& model_anim_key(const ssq::AnimKey& key);
    SsqBuilder& v1000_model_anim_key(const ssq::AnimKey& key);
    SsqBuilder& controllable(const ssq::Controllable& state);
    SsqBuilder& projection_key(float frame, float reciprocal, float fov, float aspect, float z_near, float z_far,
                               std::uint32_t interpolate);
    SsqBuilder& light_rotation_entry(float frame, float reciprocal, float x, float y, float z, float w,
                                     std::uint32_t interpolate);
    SsqBuilder& light_color_entry(float frame, float reciprocal, std::array<float, 3> primary,
                                  std::array<float, 3> secondary, std::uint32_t interpolate);
    SsqBuilder& sprite_transform_key(const ssq::SpriteTransformKey& key);
    SsqBuilder& sprite_color_key(float frame, float reciprocal, float r, float g, float b, float a,
                                 std::uint32_t interpolate, std::uint32_t frame160);
    SsqBuilder& sprite_frame_key(float frame, float reciprocal, float x, float y, float width, float height,
                                 std::uint32_t interpolate, std::uint32_t frame160);
    SsqBuilder& cutout(float x0, float y0, float x1, float y1);
    SsqBuilder& texanim_frame_key(float frame, float reciprocal, std::uint32_t cutout_index,
                                  std::uint32_t interpolate);

    // The smallest valid tails: a camera setup of block version 0x1100 with no keys and no
    // lights, and a sprites setup without sprites.
    SsqBuilder& empty_camera();
    SsqBuilder& empty_sprites();

    // Remembers the current offset under `label`.
    SsqBuilder& mark(const std::string& label);
    std::size_t at(const std::string& label) const;

    std::size_t size() const { return writer_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return writer_.data(); }
    // The first `length` bytes.
    std::vector<std::uint8_t> prefix(std::size_t length) const;
    // Overwrites the word at `offset`.
    void patch_u32(std::size_t offset, std::uint32_t value);

private:
    ByteWriter writer_;
    std::map<std::string, std::size_t> marks_;
};

}  // namespace kest::test
