#pragma once
// The glTF document of one GMO model (the handheld edition's format): decoded texture images,
// materials (with an alpha-blended copy where a texture's alpha needs one), one node per
// bone, one mesh per bone that owns parts, skins for weighted meshes, and animations. Problems
// that still leave a usable model become warnings.

#include "convert/gltf_builder.hpp"
#include "convert/gltf_elements.hpp"
#include "convert/gmo_texture_image.hpp"
#include "filetypes/gmo/gmo_model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kest::convert {

struct GmoGltfMaterial {
    std::string name;
    std::array<double, 4> base_color{1, 1, 1, 1};
    std::string source_texture;
    std::int32_t texture = -1;
    // The texture's alpha calls for an opaque and an alpha-blended primitive per draw.
    bool alpha_coverage = false;
    bool uses_texture_alpha = false;
    bool blended = false;
    std::int32_t blend_type = 0;  // 0 none, 1 additive, 5 alpha blending
    std::int32_t shading_type = 2;
    bool gmo_blend = false;
    std::int32_t gmo_blend_op = 0;
    std::int32_t gmo_blend_src = 0;
    std::int32_t gmo_blend_dst = 0;
    std::int32_t alpha_variant = -1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> states;
};

struct GmoGltfTexture {
    std::string name;
    std::int32_t image = -1;
};

struct GmoGltfPrimitive {
    std::int32_t position = -1;
    std::int32_t normal = -1;
    std::int32_t texcoord0 = -1;
    std::int32_t color0 = -1;
    std::int32_t joints0 = -1;
    std::int32_t weights0 = -1;
    std::int32_t joints1 = -1;
    std::int32_t weights1 = -1;
    std::int32_t indices = -1;
    std::int32_t material = -1;
    std::int32_t gmo_primitive = 0;
    std::int32_t gmo_flags = 0;
    bool skinned = false;
};

struct GmoGltfMesh {
    std::string name;
    std::vector<GmoGltfPrimitive> primitives;
};

using GmoGltfNode = GltfNode;
using GmoGltfSkin = GltfSkin;
using GmoGltfAnimationSampler = GltfAnimationSampler;
using GmoGltfAnimationChannel = GltfAnimationChannel;

struct GmoGltfAnimation {
    std::string name;
    float start_frame = 0.0f;
    float end_frame = 0.0f;
    float playback_rate = 0.0f;
    bool has_playback_rate = false;
    std::vector<GmoGltfAnimationSampler> samplers;  // interpolation always "LINEAR"
    std::vector<GmoGltfAnimationChannel> channels;
};

struct GmoGltfDocument {
    GltfBuilder builder;
    std::vector<GmoGltfMaterial> materials;
    std::vector<GmoTextureImage> images;
    std::vector<GmoGltfTexture> textures;  // one per image, same order
    std::vector<GmoGltfMesh> meshes;
    std::vector<GmoGltfNode> nodes;  // one per GMO bone, same order
    std::vector<GmoGltfSkin> skins;
    std::vector<GmoGltfAnimation> animations;
    std::vector<std::int32_t> scene_nodes;
    // Embedded textures that could not be decoded (each with a warning): they have no image.
    std::size_t undecoded_textures = 0;

    // A skin over the bone's bone table; fills `joint_map` (bone-table position to joint
    // number). -1, with a warning, when the table names no node or too many joints.
    std::int32_t add_skin(const filetypes::gmo::GmoBone& bone, std::string name, std::vector<std::uint16_t>& joint_map,
                          std::vector<std::string>& warnings);
    // The material to draw alpha-blended triangles of material `material` with: itself when
    // it blends already, else its "_Alpha" copy, made on first use.
    std::int32_t alpha_variant_of(std::int32_t material);
};

// Appends warnings; adds one to `primitive_count` per primitive placed in a mesh.
GmoGltfDocument build_gmo_gltf(const filetypes::gmo::GmoModel& model, std::vector<std::string>& warnings,
                               std::uint64_t& primitive_count);

}  // namespace kest::convert
