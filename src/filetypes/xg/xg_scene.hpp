#pragma once
// The records of an XG scene graph, the PS2 edition's model format: typed node lists in file
// order, the dag that hangs meshes under transforms, and the static local matrix of every
// matrix node. The glTF model writer walks these records.
//
// Handedness: the game's z axis points the other way. Vertex positions and normals, vertex
// and normal interpolator keys, bone rest matrices and `local_matrices` are stored mirrored
// (z negated; for matrices elements 2, 6, 8, 9, 11 and 14). Matrix positions and rotations and
// vec3 and quaternion interpolator keys keep the file's values: code that builds a matrix from
// them mirrors it itself.

#include "core/binary_cursor.hpp"
#include "core/math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kest::filetypes::xg {

class DecodeError : public kest::DecodeError {
public:
    using kest::DecodeError::DecodeError;
};

struct XgVertex {
    math::Vec3 position;                       // z mirrored
    math::Vec3 normal{0.0f, 1.0f, 0.0f};       // z mirrored
    math::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};  // r, g, b, a
    math::Vec2 uv;                             // s, t
    bool has_uv = false;
    friend bool operator==(const XgVertex&, const XgVertex&) = default;
};

struct XgBgGeometry {
    std::string name;
    std::vector<XgVertex> vertices;
    // The nodes that feed or animate the geometry (envelopes, interpolators), by name.
    std::vector<std::string> input_geometries;
};

struct XgDagMesh {
    std::string name;
    std::string input_geometry;
    std::string input_material;  // an xgMaterial or an xgMultiPassMaterial
    std::uint32_t prim_type = 0;
    std::uint32_t cull_func = 0;
    // Indices into the geometry's vertices, three per triangle: the fans, then the strips,
    // then the lists. Not checked against any vertex count.
    std::vector<std::uint32_t> triangles;
};

struct XgBgMatrix {
    std::string name;
    math::Vec3 position;  // as stored, not mirrored
    math::Quat rotation;  // as stored, not normalised or mirrored
    math::Vec3 scale{1.0f, 1.0f, 1.0f};
    std::string input_position;       // a vec3 interpolator
    std::string input_rotation;       // a quaternion interpolator
    std::string input_scale;          // a vec3 interpolator
    std::string input_parent_matrix;  // the parent xgBgMatrix
};

struct XgDagTransform {
    std::string name;
    std::string input_matrix;  // an xgBgMatrix
};

struct XgMaterial {
    std::string name;
    // The texture's archive path, normalised; the url of the xgTexture node of that name
    // when the file has one.
    std::string texture;
    math::Vec4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t blend_type = 0;
    std::uint32_t shading_type = 0;
    std::uint32_t flags = 0;
    std::uint32_t texture_env = 0;
    std::uint32_t u_tile = 0;
    std::uint32_t v_tile = 0;
    bool uses_texture_alpha = false;  // blend type 5, or bit 0 of the flags
};

struct XgMultiPassMaterial {
    std::string name;
    std::vector<std::string> materials;  // the passes' xgMaterial names, in order
};

// Key lists over time, in frames. `type` 0 steps from key to key; any other value is linear.
// The reader does not require as many times as keys.
template <typename Key>
struct XgInterpolator {
    std::string name;
    std::uint32_t type = 0;
    std::vector<float> times;
    std::vector<Key> keys;
};

// Interpolators whose keys address geometry vertices: entry i of a key belongs to vertex
// `targets`[i] (the vertices in order when `targets` is empty).
template <typename Key>
struct XgTargetedInterpolator : XgInterpolator<Key> {
    std::vector<std::uint32_t> targets;
};

using XgVec3Interpolator = XgTargetedInterpolator<math::Vec3>;                 // keys as stored
using XgQuatInterpolator = XgInterpolator<math::Quat>;                         // keys as stored
using XgVertexInterpolator = XgTargetedInterpolator<std::vector<math::Vec3>>;  // z mirrored
using XgNormalInterpolator = XgTargetedInterpolator<std::vector<math::Vec3>>;  // z mirrored
using XgTexCoordInterpolator = XgTargetedInterpolator<std::vector<math::Vec2>>;
using XgShapeInterpolator = XgInterpolator<std::vector<XgVertex>>;

struct XgEnvelope {
    std::string name;
    std::uint32_t start_vertex = 0;
    // One entry per envelope vertex: the weights of the four matrix slots, and the vertices of
    // the skinned geometry that take it. Vertex i of the envelope is vertex start_vertex + i
    // of `input_geometry`. None of these relations is checked.
    std::vector<math::Vec4> weights;
    std::vector<std::vector<std::uint32_t>> vertex_targets;
    std::string input_geometry;
    std::array<std::string, 4> input_matrices;
};

struct XgBone {
    std::string name;
    math::Mat4 rest_matrix;  // z mirrored
    std::string input_matrix;
};

struct XgDagNode {
    std::string name;
    std::vector<std::string> children;  // dag transforms and meshes hanging under it
};

// Every list keeps file order, duplicates included. Lookups give the first record of a name.
struct XgScene {
    std::vector<XgBgGeometry> bg_geometries;
    std::vector<XgMaterial> materials;
    std::vector<XgMultiPassMaterial> multi_pass_materials;
    std::vector<XgVec3Interpolator> vec3_interpolators;
    std::vector<XgQuatInterpolator> quat_interpolators;
    std::vector<XgVertexInterpolator> vertex_interpolators;
    std::vector<XgNormalInterpolator> normal_interpolators;
    std::vector<XgTexCoordInterpolator> tex_coord_interpolators;
    std::vector<XgShapeInterpolator> shape_interpolators;
    std::vector<XgBgMatrix> bg_matrices;
    std::vector<XgBone> bones;
    std::vector<XgEnvelope> envelopes;
    std::vector<XgDagMesh> dag_meshes;
    std::vector<XgDagTransform> dag_transforms;
    std::vector<XgDagNode> dag;
    // The static local matrix (T R S, z mirrored) of the first xgBgMatrix of each name.
    std::unordered_map<std::string, math::Mat4> local_matrices;

    const XgBgGeometry* find_bg_geometry(std::string_view name) const;
    const XgMultiPassMaterial* find_multi_pass_material(std::string_view name) const;
    const XgVec3Interpolator* find_vec3_interpolator(std::string_view name) const;
    const XgQuatInterpolator* find_quat_interpolator(std::string_view name) const;
    const XgVertexInterpolator* find_vertex_interpolator(std::string_view name) const;
    const XgNormalInterpolator* find_normal_interpolator(std::string_view name) const;
    const XgTexCoordInterpolator* find_tex_coord_interpolator(std::string_view name) const;
    const XgShapeInterpolator* find_shape_interpolator(std::string_view name) const;
    const XgBgMatrix* find_bg_matrix(std::string_view name) const;
    const XgBone* find_bone(std::string_view name) const;
    const XgEnvelope* find_envelope(std::string_view name) const;
};

}  // namespace kest::filetypes::xg
