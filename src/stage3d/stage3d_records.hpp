#pragma once
// The records the 3D stage is built from: what loading makes of a stage (GPU meshes, model
// entries, placed instances, texture-animation images, sprite textures), the per-model states
// that live across frames (animation, effects) and the values one drawn frame computes
// (camera, lights, poses, sprites, the segmented body).

#include "core/math.hpp"
#include "stage3d/gltf_model_asset.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest::stage3d {

// The stage sequence's model types 1 to 4 are the actors, 5 to 8 the effect models.
inline bool is_actor(std::uint32_t model_type) { return model_type >= 1 && model_type <= 4; }
inline bool is_effect(std::uint32_t model_type) { return model_type >= 5 && model_type <= 8; }

// One range of stage-sequence frames that a chart cue (or the stage's ending) shows.
struct SceneFrameRange {
    float start = 0.0f;
    float end = 0.0f;     // never below start
    float length = 1.0f;  // max(end - start + 1, 1)
    std::string name;     // "win_a", "win_b", "lose_pre", "lose_post", "raw", a cue's name or "cue<i>"
    friend bool operator==(const SceneFrameRange&, const SceneFrameRange&) = default;
};

// The vertex of every 3D stage draw: 20 floats, the layout the stage3d shaders read.
struct StageVertex {
    float position[3];
    float uv[2];
    float color[4];
    float normal[3];
    float joints[4];  // joint numbers, as floats
    float weights[4];
};
static_assert(sizeof(StageVertex) == 80, "the shader layout expects 80-byte vertices");

StageVertex stage_vertex_from(const runtime::model::GltfVertex& vertex);

// The drawable form of one glTF primitive.
struct StageMesh {
    std::vector<StageVertex> vertices;  // dropped once uploaded
    std::vector<std::uint32_t> indices;  // dropped once uploaded
    std::uint64_t vertex_count = 0;
    std::uint64_t index_count = 0;
    std::uint32_t vao = 0;
    std::uint32_t vbo = 0;
    std::uint32_t ebo = 0;
    bool indexed = false;
    bool uploaded = false;
    math::Mat4 base_matrix{};
    std::uint64_t serial = 0;  // number for material focusing
    std::string model_name;
    std::string part_name;
    std::string geometry_name;
    std::string material_name;
    std::string texture_name;
    std::uint32_t texture = 0;  // texture manager handle, 0 for none
    bool has_material = false;
    bool has_texture = false;
    bool blended = false;
    bool repeat = true;
    std::int32_t blend_type = 0;
    std::int32_t shading_type = 0;
    std::int32_t flags = 0;
    std::int32_t texture_env = 0;
    std::int32_t u_tile = 0;
    std::int32_t v_tile = 0;
    std::int32_t cull_mode = 0;
    math::Vec4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    bool skinned = false;
    bool animates_positions = false;
    bool animates_normals = false;
    bool animates_texcoords = false;
    bool cpu_deformed = false;  // rebuilt on the CPU every frame, never uploaded
    std::int32_t primitive_index = -1;
    std::int32_t node = -1;
    std::int32_t skin = -1;
};

// One loaded model folder.
struct StageModelEntry {
    std::string name;
    std::shared_ptr<runtime::model::GltfModelAsset> asset;
    std::int32_t skin_index = -1;
    std::vector<runtime::model::GltfAnimationTiming> clip_timings;
    std::vector<std::string> joint_names;
    std::vector<StageMesh> meshes;
    std::uint64_t vertex_count = 0;
    bool has_animation = false;
    bool has_skins = false;
    bool has_geometry_animation = false;
};

// One placed model; the entry is owned by the stage's model cache.
struct StageInstance {
    StageModelEntry* model = nullptr;
    std::uint64_t model_index = 0;
    std::int32_t model_type = 0;
};

// The CPU copy of a texture that a texture animation repaints.
struct TexAnimImage {
    std::uint64_t animation_index = 0;
    std::uint32_t texture = 0;
    std::uint32_t gl_texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    std::vector<std::uint32_t> pixels;  // RGBA bytes per texel, rows top to bottom
    std::int32_t shown_cutout = -1;
    std::uint64_t repaint_count = 0;  // texture uploads made so far
};

struct FixedSpriteTexture {
    std::uint64_t sprite_index = 0;
    std::uint32_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct SamplerState {
    bool repeat = false;
    std::int32_t filter = 0;
};

// One animation state per stage model.
struct ModelAnimState {
    bool active = false;
    bool state_mode = true;
    std::uint64_t controllable = 0;
    std::uint32_t clip = 0xFFFFFFFFu;
    std::int64_t anim_key = -1;
    float time_origin = 0.0f;
    float last_time = -1.0f;
    float last_scene_frame = -1.0f;
    float frame = 0.0f;
    float rate = 1.0f;
    float length = 0.0f;
    float duration = 0.0f;
    float start_keyframe = 0.0f;
    float tempo_factor = 0.0f;
    std::uint32_t clip_mode = 0;
    bool handheld_driven = false;
    bool tempo_synced = false;
    bool playing = false;
    bool forward = true;
    bool loop = true;
    bool snap_pending = false;
    bool fading = false;
    float fade_duration = 0.0f;
    float fade_start = 0.0f;
    std::uint32_t fade_from_clip = 0;
    std::uint32_t fade_to_clip = 0;
    float fade_from_frame = 0.0f;
    float fade_to_frame = 0.0f;
    float fade_weight = 0.0f;
    float prev_time_origin = 0.0f;
    float prev_rate = 1.0f;
    float prev_length = 0.0f;
    float prev_start_keyframe = 0.0f;
    float prev_tempo_factor = 0.0f;
    std::uint32_t prev_clip_mode = 0;
    bool prev_tempo_synced = false;
    bool prev_forward = true;
    bool prev_loop = true;
    std::uint64_t last_event_serial = 0;
    std::uint64_t last_effect_serial = 0;
    std::vector<std::uint32_t> selected_bits;
    std::vector<std::int32_t> hold_counts;
};

// Which clip, or which blend of two clips, a model shows this frame.
struct ModelPose {
    std::uint32_t clip = 0;
    float frame = 0.0f;
    bool blend = false;
    std::uint32_t clip_a = 0;
    std::uint32_t clip_b = 0;
    float frame_a = 0.0f;
    float frame_b = 0.0f;
    float weight = 0.0f;
};

// The clip parameters that turn a time into a clip frame: a state's current clip or the one
// fading out of it.
struct ClipParams {
    float time_origin = 0.0f;
    float rate = 1.0f;
    float length = 0.0f;
    float start_keyframe = 0.0f;
    float tempo_factor = 0.0f;
    std::uint32_t clip_mode = 0;
    bool tempo_synced = false;
    bool forward = true;
    bool loop = true;
};

// One effect state per stage model (used by types 5 to 8).
struct EffectState {
    bool active = false;
    float start_time = 0.0f;
    float end_time = 0.0f;
    float key_frame = -1.0f;
    float last_time = -1.0f;
    std::uint64_t last_effect_serial = 0;
    std::uint64_t effect_serial = 0;
};

struct CameraState {
    math::Vec3 position{};
    math::Quat rotation{};
    math::Quat raw_rotation{};
    float fov_degrees = 60.0f;
    float aspect = 4.0f / 3.0f;
    float z_near = 1.0f;
    float z_far = 47000.0f;
};

inline constexpr std::size_t max_stage_lights = 8;

struct GmltLightState {
    std::int32_t setup_index = 0;
    math::Vec4 primary{};
    math::Vec4 secondary{};
    math::Vec3 direction{0.0f, 1.0f, 0.0f};
};

struct SceneLighting {
    math::Vec4 ambient{};
    math::Vec4 diffuse{};
    std::uint64_t light_count = 0;
    std::array<GmltLightState, max_stage_lights> lights{};
};

struct SpriteState {
    bool visible = true;
    math::Vec3 position{};
    float width = 0.0f;
    float height = 0.0f;
    math::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float source_x = 0.0f;
    float source_y = 0.0f;
    float source_width = 0.0f;
    float source_height = 0.0f;
};

struct SegmentedBody {
    std::array<math::Mat4, 6> segments{};
    math::Mat4 back{};
    bool built = false;
};

// A texture as the stage lists it for the texture inspector.
struct StageTextureInfo {
    std::string name;
    std::uint32_t handle = 0;
    friend bool operator==(const StageTextureInfo&, const StageTextureInfo&) = default;
};

}  // namespace kest::stage3d
