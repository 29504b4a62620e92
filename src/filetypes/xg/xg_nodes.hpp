#pragma once
// The reader's inner parts, shared by the node readers: the format's value shapes, the
// property loop every definition runs, and one reader per node type. Each node reader takes
// the cursor just after a definition's "{" and leaves it just after the closing "}".

#include "core/binary_cursor.hpp"
#include "filetypes/xg/xg_scene.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kest::filetypes::xg {

// End-of-data errors read "Unexpected end of XG while reading <label>".
extern const FormatCursorErrors<DecodeError> cursor_errors;

// A one-byte length, then that many bytes taken as they are. A missing length byte and a
// length past the end fail alike.
std::string read_string(BinaryCursor& in, std::string_view label);
// Three or four f32 under one label.
math::Vec3 read_vec3(BinaryCursor& in, std::string_view label);
math::Vec4 read_vec4(BinaryCursor& in, std::string_view label);
// A u32 count, then that many u32, all under one label.
std::vector<std::uint32_t> read_u32_list(BinaryCursor& in, std::string_view label);
// A reference names a node, then one of its outputs; only the node matters to the scene.
std::string read_reference(BinaryCursor& in, std::string_view node_label, std::string_view output_label);

// Runs a definition's property loop: reads property names until "}", handing each to
// `read_value(name)`, which reads the value and returns true, or returns false for a name the
// node type does not have (then the loop fails with "Unhandled <type> property: <name>").
template <typename ReadValue>
void read_properties(BinaryCursor& in, std::string_view node_type, ReadValue read_value) {
    const std::string label = std::string(node_type) + " property";
    for (;;) {
        const std::string name = read_string(in, label);
        if (name == "}") return;
        if (!read_value(std::string_view(name))) {
            in.fail("Unhandled " + std::string(node_type) + " property: " + name);
        }
    }
}

std::vector<XgVertex> read_vertices(BinaryCursor& in);
XgBgGeometry read_bg_geometry(BinaryCursor& in, std::string name);
// The primType of the sequential encoding; every other primitive type is indexed.
inline constexpr std::uint32_t sequential_prim_type = 5;

// A mesh's fan, strip and list counts and data, as its properties give them.
struct MeshPrimitives {
    std::array<std::uint32_t, 3> counts{};
    std::array<std::vector<std::uint32_t>, 3> data;
};

// Indexed primitives become the mesh's triangles at its "}". Sequential ones (primType 5)
// are handed back in `sequential` instead: a run names only its length, and a damaged length
// would expand four bytes into billions of indices. The runs of one list draw consecutive
// vertices of one geometry, so together they are no longer than the file's longest vertex
// list, which is known only once the whole file is read (a mesh may come before its
// geometry): build_sequential_triangles follows then.
XgDagMesh read_dag_mesh(BinaryCursor& in, std::string name, MeshPrimitives& sequential);
// Fails the file when the runs of one list cover more than `most_vertices` vertices.
void build_sequential_triangles(XgDagMesh& mesh, const MeshPrimitives& sequential, std::uint64_t most_vertices);

XgBgMatrix read_bg_matrix(BinaryCursor& in, std::string name);
XgDagTransform read_dag_transform(BinaryCursor& in, std::string name);
XgMaterial read_material(BinaryCursor& in, std::string name);
std::vector<std::string> read_multipass_material(BinaryCursor& in);

XgVec3Interpolator read_vec3_interpolator(BinaryCursor& in, std::string name);
XgQuatInterpolator read_quat_interpolator(BinaryCursor& in, std::string name);
XgVertexInterpolator read_vertex_interpolator(BinaryCursor& in, std::string name);
XgNormalInterpolator read_normal_interpolator(BinaryCursor& in, std::string name);
XgTexCoordInterpolator read_texcoord_interpolator(BinaryCursor& in, std::string name);
XgShapeInterpolator read_shape_interpolator(BinaryCursor& in, std::string name);

XgEnvelope read_envelope(BinaryCursor& in, std::string name);
XgBone read_bone(BinaryCursor& in, std::string name);
void read_time(BinaryCursor& in);

// The dag section, after its "dag" node type.
std::vector<XgDagNode> read_dag(BinaryCursor& in);

// Fails when the matrix parent chains loop or nest past max_hierarchy_depth. Each matrix is a
// node of its own whose parent is the first matrix of its parent's name.
void check_matrix_parents(const XgScene& scene);

// The z mirror of a column-major matrix: S M S with S = diag(1, 1, -1, 1).
math::Mat4 mirror_z(math::Mat4 m);

}  // namespace kest::filetypes::xg
