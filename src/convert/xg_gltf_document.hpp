#pragma once
// The glTF document of one converted XG model and its two files: model.bin (the buffer) and
// model.gltf (JSON written by hand in a fixed key order, pretty at the top level and compact
// inside each element, with the 3D stage's extras under "kest").

#include "convert/gltf_builder.hpp"
#include "convert/gltf_elements.hpp"
#include "filetypes/xgm/xgm_reader.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::convert {

struct XgGltfImage {
    std::string name;
    std::string uri;
};

struct XgGltfTexture {
    std::int32_t source = -1;
    std::int32_t sampler = 0;
};

struct XgGltfMaterial {
    std::string name;
    std::int32_t base_color_texture = -1;
    std::array<double, 4> base_color{1, 1, 1, 1};
    std::uint32_t blend_type = 0;
    std::uint32_t shading_type = 0;
    std::uint32_t flags = 0;
    std::uint32_t texture_env = 0;
    std::uint32_t u_tile = 0;
    std::uint32_t v_tile = 0;
    bool uses_texture_alpha = false;
    bool wrap_texture = false;
};

// Complete arrays sampled at each key time, in frames: the 3D stage plays them directly.
struct XgGeometryChannel {
    std::uint32_t interpolation_type = 0;  // 0 step, 1 linear
    std::vector<float> times;
    std::vector<std::int32_t> accessors;  // one per time
};

struct XgMorphTarget {
    std::int32_t position = -1;  // accessor of position differences
    std::int32_t normal = -1;    // accessor of normal differences
};

struct XgGltfPrimitive {
    std::int32_t position = -1;
    std::int32_t normal = -1;
    std::int32_t texcoord0 = -1;
    std::int32_t color0 = -1;
    std::int32_t joints0 = -1;
    std::int32_t weights0 = -1;
    std::int32_t indices = -1;
    std::int32_t material = -1;
    std::uint32_t cull_func = 0;
    bool skinned = false;
    XgGeometryChannel position_animation;
    XgGeometryChannel normal_animation;
    XgGeometryChannel texcoord_animation;
    std::vector<XgMorphTarget> targets;
};

struct XgGltfMesh {
    std::string name;
    std::vector<XgGltfPrimitive> primitives;
    std::vector<double> weights;            // one per morph target
    std::vector<std::string> target_names;  // one per morph target
};

using XgGltfNode = GltfNode;
using XgGltfSkin = GltfSkin;
using XgGltfAnimationSampler = GltfAnimationSampler;
using XgGltfAnimationChannel = GltfAnimationChannel;

struct XgGltfAnimation {
    std::string name;
    std::vector<XgGltfAnimationSampler> samplers;
    std::vector<XgGltfAnimationChannel> channels;
};

// One key per time; key i shows morph target i alone.
struct XgMorphWeightTrack {
    std::int32_t node = -1;
    std::vector<float> times;  // seconds
    std::vector<float> weights;
};

struct XgGltfDocument {
    GltfBuilder builder;
    std::vector<XgGltfImage> images;
    std::vector<XgGltfTexture> textures;
    std::vector<XgGltfMaterial> materials;
    std::vector<XgGltfMesh> meshes;
    std::vector<XgGltfNode> nodes;
    std::vector<XgGltfSkin> skins;            // at most one
    std::vector<XgGltfAnimation> animations;  // at most one
    std::vector<std::int32_t> scene_nodes;
    // Working list, turned into "weights" channels of the animation; not written itself.
    std::vector<XgMorphWeightTrack> morph_weight_tracks;
};

// model.bin. Throws std::runtime_error "Could not create glTF binary buffer: <path>" or
// "Could not write glTF binary buffer: <path>"; nothing is left under the final name then.
void write_xg_gltf_buffer(const std::filesystem::path& path, const XgGltfDocument& document);

// The text of model.gltf. The model entry gives the source name and the animation timings.
std::string xg_gltf_text(const XgGltfDocument& document, const filetypes::xgm::XgmModel& model);

// model.gltf. Throws std::runtime_error "Could not create glTF file: <path>" or "Could not
// write glTF file: <path>".
void write_xg_gltf(const XgGltfDocument& document, const filetypes::xgm::XgmModel& model,
                   const std::filesystem::path& path);

}  // namespace kest::convert
