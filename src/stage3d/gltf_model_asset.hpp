#pragma once
// A converted model folder (model.gltf in glTF 2.0 text form, its model.bin and a textures/
// folder) flattened for the 3D stage: nodes with their static transforms and parents,
// materials with their texture files, indexed triangle primitives with flat vertices, skin
// weights and geometry tracks, skins, and animations reduced to translation, rotation and
// scale channels, together with the program's own settings from the extras object "kest".
//
// The asset is built once and never changed, so evaluating a pose each frame
// (gltf_model_evaluation.hpp) needs no lookups by name and no glTF document. Indices are i32
// into the asset's own vectors, -1 for none.

#include "core/math.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::runtime::model {

// One clip of an indexed-clip model: where its keyframes start and how long it plays.
struct GltfAnimationTiming {
    float playback_length = 0.0f;
    float keyframe_interval = 0.0f;
    float start_keyframe = 0.0f;
    std::int32_t speed_mode = 0;
    friend bool operator==(const GltfAnimationTiming&, const GltfAnimationTiming&) = default;
};

struct GltfNode {
    std::string name;
    std::int32_t parent = -1;
    std::vector<std::int32_t> children;  // as in the file, unchecked
    math::Vec3 translation{};
    math::Quat rotation{};
    math::Vec3 scale{1.0f, 1.0f, 1.0f};
    math::Mat4 matrix{};  // the node's matrix when it has one, else the identity
    bool has_matrix = false;
};

struct GltfMaterial {
    std::string name;
    std::filesystem::path texture_path;  // empty without a usable base-colour image
    math::Vec4 base_color{1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t blend_type = 0;
    std::int32_t shading_type = 0;
    std::int32_t flags = 0;
    std::int32_t texture_env = 0;
    std::int32_t u_tile = 0;
    std::int32_t v_tile = 0;
    bool uses_texture_alpha = false;
    bool wrap_texture = true;
};

struct GltfVertex {
    math::Vec3 position{};
    math::Vec3 normal{0.0f, 1.0f, 0.0f};
    math::Vec2 uv{};
    math::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<std::uint16_t, 4> joints{};
    std::array<float, 4> weights{};
    friend bool operator==(const GltfVertex&, const GltfVertex&) = default;
};

// Per-vertex keyframes: frame i holds one value per vertex of the primitive, shown from
// times[i] on. The times are in the unit of the frame later passed to the evaluation, not
// scaled by the model's frame rate.
template <typename Value>
struct GeometryTrack {
    std::int32_t interpolation_type = 0;  // 0 steps, anything else blends linearly
    std::vector<float> times;
    std::vector<std::vector<Value>> frames;  // as many as times
};

struct GltfPrimitive {
    std::string name;  // "<mesh name>:<index of the primitive in the mesh>"
    std::vector<GltfVertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle, each below the vertex count
    GeometryTrack<math::Vec3> position_track;
    GeometryTrack<math::Vec3> normal_track;
    GeometryTrack<math::Vec2> texcoord_track;
    std::int32_t node = -1;  // the node that instances the mesh
    std::int32_t skin = -1;  // that node's skin
    std::int32_t material = -1;
    std::int32_t cull_func = 0;
    bool skinned = false;
};

struct GltfSkin {
    std::string name;
    std::vector<std::int32_t> joints;  // node indices, as in the file
    std::vector<math::Mat4> inverse_bind_matrices;  // at least one per joint
};

inline constexpr std::int32_t channel_translation = 0;
inline constexpr std::int32_t channel_rotation = 1;
inline constexpr std::int32_t channel_scale = 2;

struct GltfChannel {
    std::int32_t node = -1;
    std::int32_t path = channel_translation;
    std::string interpolation;  // the sampler's, as written ("LINEAR", "STEP", ...)
    std::vector<float> times;   // seconds in glTF terms
    // x, y, z and 0 for translation and scale; a normalised x, y, z, w for rotation.
    std::vector<math::Vec4> values;
};

struct GltfAnimation {
    std::string name;
    float start_frame = 0.0f;
    float end_frame = 0.0f;
    float playback_rate = 0.0f;
    bool fixed_timing = false;
    bool model_speed = false;
    std::vector<GltfChannel> channels;
};

struct GltfModelAsset {
    std::filesystem::path path;  // of the model.gltf, lexically normalised
    // The game model the folder was converted from, as the bytes of its name on the disc.
    std::string source_model;
    float frame_rate = 30.0f;  // animation frames per second of the channels' times
    std::int32_t global_animation = 0;  // played when clips are not indexed
    bool indexed_clips = false;
    bool gmo_format = false;  // converted from the handheld edition's GMO format
    std::vector<GltfAnimationTiming> animation_timings;
    std::vector<GltfNode> nodes;
    std::vector<GltfMaterial> materials;
    std::vector<GltfPrimitive> primitives;
    std::vector<GltfSkin> skins;
    std::vector<GltfAnimation> animations;
};

// Loads one model.gltf. Throws std::runtime_error:
//   "glTF model was not found: <path>"
//   "Could not load glTF model: <path>[: <parser error>]"
//   "glTF references an invalid accessor", "glTF accessor has no valid buffer view",
//   "glTF buffer view has no valid buffer", "glTF accessor uses an unsupported type",
//   "glTF accessor extends beyond its buffer"
//   "glTF node hierarchy contains a cycle"
//   "Invalid GMO animation timing mode: <animation name>"
// Only files inside the model's own folder are read: a buffer that names anything else does
// not load, and an image outside it leaves the material without a texture.
GltfModelAsset load_gltf_model_asset(const std::filesystem::path& path);

// The asset's "source_model" alone, without loading the model, so the stage can index model
// folders cheaply; "" when the file cannot be read or has none. Never throws.
std::string read_source_model_name(const std::filesystem::path& path);

}  // namespace kest::runtime::model
