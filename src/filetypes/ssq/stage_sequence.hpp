#pragma once
// The in-memory records of a stage sequence: the animated 3D backdrop of one stage (models
// and their tracks, the camera with its lights and fog, screen sprites and animated texture
// cut-outs). Filled from a disc's SSQ file at import and from the stage-sequence JSON at play
// time; each field carries the name of its key in that JSON document.
//
// Conventions shared by every record:
// - `frame` fields are sequence frames at 30 per second of stage time; tracks keep file order.
// - `reciprocal_frames_to_next` is 1 / (next frame - this frame) as stored; 0 means not given.
// - Values the runtime uses are mirrored on z from the disc's frame: positions become
//   (x, y, -z), quaternions (-x, -y, z, w). Fields named `raw_*` keep the disc's values.
//   Scales, sizes and colours are not converted.
// - Colours are RGBA in a Vec4 with 1.0 as full intensity.
//
// Records are plain values that own their strings and vectors; moving one leaves the source's
// strings and vectors empty, so a partly built list releases itself when a reader throws.

#include "core/math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kest::filetypes::ssq {

using math::Quat;
using math::Vec3;
using math::Vec4;

struct Vec3Key {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    Vec3 value{};  // (1, 1, 1) for a key read into a scale track
    bool interpolate = false;
    friend bool operator==(const Vec3Key&, const Vec3Key&) = default;
};

struct RotationKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    Quat value{};
    Quat raw_value{};
    bool interpolate = false;
    friend bool operator==(const RotationKey&, const RotationKey&) = default;
};

struct ColorKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    Vec4 value{1.0f, 1.0f, 1.0f, 1.0f};
    bool interpolate = false;
    friend bool operator==(const ColorKey&, const ColorKey&) = default;
};

struct DualColorKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    Vec4 primary{1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 secondary{1.0f, 1.0f, 1.0f, 1.0f};
    bool interpolate = false;
    friend bool operator==(const DualColorKey&, const DualColorKey&) = default;
};

struct ProjectionKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    float fov_degrees = 60.0f;  // vertical
    float aspect = 4.0f / 3.0f;
    float z_near = 1.0f;
    float z_far = 47000.0f;
    bool interpolate = false;
    friend bool operator==(const ProjectionKey&, const ProjectionKey&) = default;
};

// Which animation clip of a model applies from `frame` on.
struct ModelAnimKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    std::uint32_t animation_index = 0;
    bool use_current_player_time_origin = false;
    bool hidden = false;
    bool state_driven = false;  // the model's controllables choose the clip
    bool loop = false;
    std::uint32_t model_property = 0;
    bool transition = false;  // cross-fade from the clip that played before
    bool drop_shadow = false;
    std::uint32_t unknown_28 = 0;
    std::uint32_t frame_times_160 = 0;
    friend bool operator==(const ModelAnimKey&, const ModelAnimKey&) = default;
};

// One state of a player-controlled model (model types 1 to 3), chosen from the actor's cue.
struct ModelControllable {
    float min_angle = 0.0f;  // radians
    float max_angle = 0.0f;
    std::uint32_t descriptor = 0;
    std::uint32_t event_flag = 0;
    std::uint32_t animation_index = 0;
    std::uint32_t hold_last_frame_count = 0;
    bool forward_playback = true;
    bool loop_playback = true;
    bool use_current_global_time_origin = false;
    bool random_connection = false;
    std::vector<std::uint32_t> connections;  // indices into the same model's controllables
    std::int32_t default_event = -1;         // an index there; -1 or any other outsider: none
    friend bool operator==(const ModelControllable&, const ModelControllable&) = default;
};

// The effect-control block of an effect model (types 5 to 8), decoded.
struct ModelConnection {
    float reference_length = 0.0f;
    Vec3 source_offset{};
    Vec3 target_offset{};
    std::string source_model_name;
    std::string target_model_name;
    friend bool operator==(const ModelConnection&, const ModelConnection&) = default;
};

struct StageModel {
    std::string xg_name;  // the model's XG scene; names its converted model folder
    std::uint32_t is_clone = 0;
    std::uint32_t clone_id = 0;
    std::uint32_t model_type = 0;
    float xg_animation_length = 1.0f;
    float xg_animation_speed = 1.0f;
    float xg_animation_framerate = 60.0f;
    Vec3 position{};
    Quat rotation{};
    Quat raw_rotation{};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    bool visible = true;
    std::vector<Vec3Key> position_keys;
    std::vector<RotationKey> rotation_keys;
    std::vector<Vec3Key> scale_keys;
    std::vector<ModelAnimKey> anim_keys;
    std::vector<ModelControllable> controllables;
    std::array<std::uint32_t, 17> effect_control_words{};
    ModelConnection effect_control;
    bool has_effect_control = false;
    friend bool operator==(const StageModel&, const StageModel&) = default;
};

// One light of the camera ("GMLT" block). The raw blocks are kept beside what is decoded
// from them.
struct LightSetup {
    std::uint32_t version = 0;
    std::uint32_t num20 = 0;  // 32-byte rotation entries
    std::uint32_t num30 = 0;  // 48-byte colour entries
    std::vector<std::uint8_t> prelude;  // the 80 bytes before the block
    std::vector<std::uint8_t> block20;
    std::vector<std::uint8_t> block30;
    std::uint32_t light_type = 0;
    bool enabled = false;
    Vec4 primary_color{1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 secondary_color{1.0f, 1.0f, 1.0f, 1.0f};
    Vec3 raw_direction{0.0f, 0.0f, -1.0f};
    Vec3 direction{0.0f, 0.0f, 1.0f};
    Quat rotation{};
    Quat raw_rotation{};
    std::vector<RotationKey> rotation_keys;
    std::vector<DualColorKey> color_keys;
    friend bool operator==(const LightSetup&, const LightSetup&) = default;
};

struct CameraSetup {
    Vec3 position{};
    Quat rotation{};
    Quat raw_rotation{};
    float fov_degrees = 60.0f;
    float aspect = 4.0f / 3.0f;
    float z_near = 1.0f;
    float z_far = 47000.0f;
    Vec4 fog_color{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 base_ambient_color{0.45f, 0.45f, 0.45f, 1.0f};  // when the ambient track is empty
    Vec4 base_diffuse_color{0.7f, 0.7f, 0.7f, 1.0f};
    Vec4 ambient_color{0.45f, 0.45f, 0.45f, 1.0f};
    std::vector<Vec3Key> position_keys;
    std::vector<RotationKey> rotation_keys;
    std::vector<ProjectionKey> projection_keys;
    std::vector<ColorKey> ambient_keys;
    std::vector<LightSetup> light_setups;
    friend bool operator==(const CameraSetup&, const CameraSetup&) = default;
};

// Where and what a fixed sprite draws (one "GMF0" entry).
struct SpriteDescriptor {
    std::uint32_t texture_index = 0;  // into StageSequence::imx_entries
    float source_x = 0.0f;
    float source_y = 0.0f;
    float source_width = 0.0f;
    float source_height = 0.0f;
    Vec3 position{};
    float width = 0.0f;
    float height = 0.0f;
    std::array<std::uint32_t, 10> render_words{};
    std::uint32_t owner_selector = 0;  // a copy of render_words[7]
    friend bool operator==(const SpriteDescriptor&, const SpriteDescriptor&) = default;
};

struct SpritePlacementKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    Vec3 position{};
    float width = 0.0f;
    float height = 0.0f;
    bool hidden = false;
    std::uint32_t unknown_20 = 0;
    bool interpolate = false;
    bool external_visibility_control = false;
    std::uint32_t frame_times_160 = 0;
    friend bool operator==(const SpritePlacementKey&, const SpritePlacementKey&) = default;
};

// Which part of the texture a fixed sprite shows.
struct SpriteSourceKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    float source_x = 0.0f;
    float source_y = 0.0f;
    float source_width = 0.0f;
    float source_height = 0.0f;
    bool interpolate = false;
    std::uint32_t frame_times_160 = 0;
    friend bool operator==(const SpriteSourceKey&, const SpriteSourceKey&) = default;
};

struct FixedSprite {
    std::uint32_t version = 0;
    SpriteDescriptor descriptor;
    std::array<std::uint32_t, 16> base_words{};
    std::vector<SpritePlacementKey> transform_keys;
    std::vector<ColorKey> color_keys;
    std::vector<SpriteSourceKey> frame_keys;
    friend bool operator==(const FixedSprite&, const FixedSprite&) = default;
};

struct CutoutKey {
    float frame = 0.0f;
    float reciprocal_frames_to_next = 0.0f;
    std::uint32_t cutout_index = 0;  // into TexAnim::cutouts
    std::uint32_t interpolate = 0;   // the file's whole word, kept as a number
    friend bool operator==(const CutoutKey&, const CutoutKey&) = default;
};

// An animated region of a texture: cut-outs pasted in turn at one place.
struct TexAnim {
    std::uint32_t version = 0;
    std::uint32_t paste_x = 0;
    std::uint32_t paste_y = 0;
    std::string texture_name;
    std::array<std::uint32_t, 2> texture_words{};
    std::vector<Vec4> cutouts;  // (x0, y0, x1, y1)
    std::vector<CutoutKey> frames;
    friend bool operator==(const TexAnim&, const TexAnim&) = default;
};

struct StageSequence {
    std::uint32_t version = 0;  // of the SSQ "GMSX" stage block
    std::vector<std::string> imx_entries;
    std::vector<StageModel> models;
    std::vector<FixedSprite> fixed_sprites;
    std::vector<TexAnim> texture_animations;
    CameraSetup camera;
    friend bool operator==(const StageSequence&, const StageSequence&) = default;
};

}  // namespace kest::filetypes::ssq
