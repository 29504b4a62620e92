/*
 * Name lookups for XgScene. Each find_* runs a linear search over one of the scene's typed lists
 * and returns the first record whose name matches, or null when none does. The lists keep file
 * order and duplicates, so a repeated name resolves to its earliest definition. The pointers point
 * into the scene's vectors and stay valid only while those vectors are not grown or replaced.
 */
#include "filetypes/xg/xg_scene.hpp"

#include <algorithm>

namespace kest::filetypes::xg {

namespace {

// Compares names by plain equality, in list order, so each call costs one pass over the list;
// callers that resolve names inside loops pay that cost for each name.
template <typename Record>
const Record* find_named(const std::vector<Record>& records, std::string_view name) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.name == name; });
    return found == records.end() ? nullptr : &*found;
}

}  // namespace

// Materials, dag meshes and dag transforms have no lookup here; the eleven lookups below cover the
// other lists.
const XgBgGeometry* XgScene::find_bg_geometry(std::string_view name) const { return find_named(bg_geometries, name); }
const XgMultiPassMaterial* XgScene::find_multi_pass_material(std::string_view name) const {
    return find_named(multi_pass_materials, name);
}
const XgVec3Interpolator* XgScene::find_vec3_interpolator(std::string_view name) const {
    return find_named(vec3_interpolators, name);
}
const XgQuatInterpolator* XgScene::find_quat_interpolator(std::string_view name) const {
    return find_named(quat_interpolators, name);
}
const XgVertexInterpolator* XgScene::find_vertex_interpolator(std::string_view name) const {
    return find_named(vertex_interpolators, name);
}
const XgNormalInterpolator* XgScene::find_normal_interpolator(std::string_view name) const {
    return find_named(normal_interpolators, name);
}
const XgTexCoordInterpolator* XgScene::find_tex_coord_interpolator(std::string_view name) const {
    return find_named(tex_coord_interpolators, name);
}
const XgShapeInterpolator* XgScene::find_shape_interpolator(std::string_view name) const {
    return find_named(shape_interpolators, name);
}
const XgBgMatrix* XgScene::find_bg_matrix(std::string_view name) const { return find_named(bg_matrices, name); }
const XgBone* XgScene::find_bone(std::string_view name) const { return find_named(bones, name); }
const XgEnvelope* XgScene::find_envelope(std::string_view name) const { return find_named(envelopes, name); }

}  // namespace kest::filetypes::xg
