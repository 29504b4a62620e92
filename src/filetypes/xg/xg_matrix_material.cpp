// xgBgMatrix, xgDagTransform, xgMaterial and xgMultiPassMaterial.
#include "filetypes/xg/xg_nodes.hpp"

#include "core/text.hpp"

namespace kest::filetypes::xg {

namespace {

// The game blends with the texture's alpha in blend type 5 whatever the flags say.
constexpr std::uint32_t texture_alpha_blend_type = 5;
// Setting bit 1 of the material flags also turns on texture alpha, whatever the blend type.
constexpr std::uint32_t texture_alpha_flag = 1;

}  // namespace

XgBgMatrix read_bg_matrix(BinaryCursor& in, std::string name) {
    XgBgMatrix matrix;
    matrix.name = std::move(name);
    read_properties(in, "xgBgMatrix", [&](std::string_view property) {
        if (property == "position") {
            // Position and scale are kept as read, with no z mirroring here.
            matrix.position = read_vec3(in, "xgBgMatrix position");
        } else if (property == "rotation") {
            const math::Vec4 q = read_vec4(in, "xgBgMatrix rotation");
            // The rotation is stored as read, in x, y, z, w order.
            matrix.rotation = {q.x, q.y, q.z, q.w};
        } else if (property == "scale") {
            matrix.scale = read_vec3(in, "xgBgMatrix scale");
        } else if (property == "inputPosition") {
            matrix.input_position =
                read_reference(in, "xgBgMatrix position interpolator", "xgBgMatrix position output");
        } else if (property == "inputRotation") {
            matrix.input_rotation =
                read_reference(in, "xgBgMatrix rotation interpolator", "xgBgMatrix rotation output");
        } else if (property == "inputScale") {
            matrix.input_scale = read_reference(in, "xgBgMatrix scale interpolator", "xgBgMatrix scale output");
        } else if (property == "inputParentMatrix") {
            // check_matrix_parents resolves this name to the first matrix of that name. An empty
            // name or one that matches no matrix leaves this matrix a root.
            matrix.input_parent_matrix = read_reference(in, "xgBgMatrix parent", "xgBgMatrix output");
        } else {
            return false;
        }
        return true;
    });
    return matrix;
}

XgDagTransform read_dag_transform(BinaryCursor& in, std::string name) {
    XgDagTransform transform;
    transform.name = std::move(name);
    read_properties(in, "xgDagTransform", [&](std::string_view property) {
        // Only inputMatrix is handled. A repeat overwrites the earlier reference.
        if (property != "inputMatrix") return false;
        transform.input_matrix = read_reference(in, "xgDagTransform matrix", "xgDagTransform output");
        return true;
    });
    return transform;
}

XgMaterial read_material(BinaryCursor& in, std::string name) {
    XgMaterial material;
    material.name = std::move(name);
    read_properties(in, "xgMaterial", [&](std::string_view property) {
        if (property == "blendType") {
            material.blend_type = in.u32("xgMaterial blendType");
        } else if (property == "shadingType") {
            material.shading_type = in.u32("xgMaterial shadingType");
        } else if (property == "diffuse") {
            material.diffuse.x = in.f32("xgMaterial diffuse r");
            material.diffuse.y = in.f32("xgMaterial diffuse g");
            material.diffuse.z = in.f32("xgMaterial diffuse b");
            material.diffuse.w = in.f32("xgMaterial diffuse a");
        } else if (property == "specular") {
            // The specular values are read only to move past them and are not stored.
            in.f32("xgMaterial specular r");
            in.f32("xgMaterial specular g");
            in.f32("xgMaterial specular b");
            in.f32("xgMaterial specular exponent");
        } else if (property == "flags") {
            material.flags = in.u32("xgMaterial flags");
        } else if (property == "textureEnv") {
            material.texture_env = in.u32("xgMaterial textureEnv");
        } else if (property == "uTile") {
            material.u_tile = in.u32("xgMaterial uTile");
        } else if (property == "vTile") {
            material.v_tile = in.u32("xgMaterial vTile");
        } else if (property == "inputTexture") {
            // The referenced texture name is passed through normalize_archive_path before it is
            // stored.
            material.texture =
                normalize_archive_path(read_reference(in, "xgMaterial texture", "xgMaterial texture output"));
        } else {
            return false;
        }
        return true;
    });
    // This is computed after all properties are read, so the file's order of blendType and flags
    // does not matter. Blend type 5 with flags 0 gives true, blend 2 with flags 1 gives true, and
    // blend 2 with flags 0 gives false.
    material.uses_texture_alpha =
        material.blend_type == texture_alpha_blend_type || (material.flags & texture_alpha_flag) != 0;
    return material;
}

// Returns material names in file order, one per inputMaterial property, keeping repeats.
std::vector<std::string> read_multipass_material(BinaryCursor& in) {
    std::vector<std::string> materials;
    read_properties(in, "xgMultiPassMaterial", [&](std::string_view property) {
        if (property != "inputMaterial") return false;
        materials.push_back(read_reference(in, "xgMultiPassMaterial material", "xgMultiPassMaterial output"));
        return true;
    });
    return materials;
}

}  // namespace kest::filetypes::xg
