#pragma once
// XG animation in glTF: matrix interpolators become node channels; geometry interpolators
// (shape, vertex, normal, texture coordinate) become three things at once: complete arrays
// per key time in the primitive's extras (what the 3D stage plays), morph targets of position
// and normal differences, and a step animation of the morph weights showing one target per
// key. XG counts time in frames at 30 per second; glTF times are seconds.

#include "convert/xg_gltf_document.hpp"
#include "filetypes/xg/xg_scene.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest::convert {

inline constexpr float xg_frames_per_second = 30.0f;

struct XgGeometrySample {
    std::vector<math::Vec3> positions;
    std::vector<math::Vec3> normals;
    std::vector<math::Vec2> texcoords;
};

// The interpolator's times when it has one per key, else 0, 1, ..., k-1.
std::vector<float> xg_key_times_frames(const std::vector<float>& times, std::size_t key_count);
std::vector<float> xg_key_times_seconds(const std::vector<float>& times, std::size_t key_count);

// The key array at frame t: clamped to the first and last key, stepped or linear between.
std::vector<filetypes::xg::XgVertex> sample_shape_interpolator(const std::vector<std::vector<filetypes::xg::XgVertex>>& keys,
                                                               const std::vector<float>& times, std::uint32_t type,
                                                               float t);
std::vector<math::Vec3> sample_vec3_key_arrays(const std::vector<std::vector<math::Vec3>>& keys,
                                               const std::vector<float>& times, std::uint32_t type, float t);
std::vector<math::Vec2> sample_texcoord_key_arrays(const std::vector<std::vector<math::Vec2>>& keys,
                                                   const std::vector<float>& times, std::uint32_t type, float t);

filetypes::xg::XgVertex lerp_xg_vertex(const filetypes::xg::XgVertex& a, const filetypes::xg::XgVertex& b, float f);

// The geometry with every interpolator of its input list applied at frame t.
XgGeometrySample sample_xg_geometry(const filetypes::xg::XgScene& scene, const filetypes::xg::XgBgGeometry& geometry,
                                    float t);

std::vector<math::Vec3> xg_base_positions(const filetypes::xg::XgBgGeometry& geometry);
std::vector<math::Vec3> xg_base_normals(const filetypes::xg::XgBgGeometry& geometry);

void build_xg_geometry_animation(XgGltfDocument& document, const filetypes::xg::XgScene& scene,
                                 const filetypes::xg::XgBgGeometry& geometry, XgGltfPrimitive& primitive);

// Sorted position and normal channel times, a time within 1e-4 of the last kept one dropped.
std::vector<float> merge_morph_times(const XgGltfPrimitive& primitive);

// Morph targets of the mesh's first primitive, the mesh's weights and target names, and one
// weight track for the node the mesh will get (`node`).
void build_xg_morph_targets(XgGltfDocument& document, const filetypes::xg::XgScene& scene,
                            const filetypes::xg::XgBgGeometry& geometry, XgGltfMesh& mesh, std::int32_t node);

// (x, y, -z, w) divided by its length; the identity when that length is at most 1e-6.
std::array<double, 4> xg_rotation_to_gltf(const math::Quat& rotation);

// The "KEST_GLOBAL_XG" animation: the channels of every matrix (node i is xgBgMatrix i),
// then the morph weight tracks. Appended only when it has a channel.
void build_xg_animation(XgGltfDocument& document, const filetypes::xg::XgScene& scene,
                        const std::unordered_map<std::string, std::int32_t>& node_map);

}  // namespace kest::convert
