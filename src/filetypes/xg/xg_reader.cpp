// The file's outer grammar: the header, the node loop with its dispatch by node type, the
// texture table, the dag section, and what is settled once the whole file is read.
#include "filetypes/xg/xg_reader.hpp"

#include "core/text.hpp"
#include "filetypes/xg/xg_nodes.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace kest::filetypes::xg {

namespace {

constexpr std::string_view magic = "XGBv1.00";

// Texture nodes only map a texture's name to its file; materials take the file once the
// whole scene is read. Both sides are normalised archive paths.
using TextureTable = std::unordered_map<std::string, std::string>;

void read_texture(BinaryCursor& in, const std::string& name, TextureTable& textures) {
    std::string url;
    read_properties(in, "xgTexture", [&](std::string_view property) {
        if (property == "url") {
            url = normalize_archive_path(read_string(in, "xgTexture url"));
        } else if (property == "mipmap_depth") {
            in.u32("xgTexture mipmap_depth");
        } else {
            return false;
        }
        return true;
    });
    textures.try_emplace(normalize_archive_path(name), std::move(url));
}

// What one file's definitions share while they are read.
struct ReadState {
    XgScene& scene;
    TextureTable textures;
    // Sequential meshes by their place in dag_meshes, with their primitive lists.
    std::vector<std::pair<std::size_t, MeshPrimitives>> sequential_meshes;
};

void read_definition(BinaryCursor& in, const std::string& type, std::string name, ReadState& state) {
    XgScene& scene = state.scene;
    if (type == "xgBgGeometry") {
        scene.bg_geometries.push_back(read_bg_geometry(in, std::move(name)));
    } else if (type == "xgBgMatrix") {
        XgBgMatrix matrix = read_bg_matrix(in, std::move(name));
        scene.local_matrices.try_emplace(matrix.name,
                                         mirror_z(math::compose_trs(matrix.position, matrix.rotation, matrix.scale)));
        scene.bg_matrices.push_back(std::move(matrix));
    } else if (type == "xgDagMesh") {
        MeshPrimitives sequential;
        scene.dag_meshes.push_back(read_dag_mesh(in, std::move(name), sequential));
        if (scene.dag_meshes.back().prim_type == sequential_prim_type) {
            state.sequential_meshes.emplace_back(scene.dag_meshes.size() - 1, std::move(sequential));
        }
    } else if (type == "xgDagTransform") {
        scene.dag_transforms.push_back(read_dag_transform(in, std::move(name)));
    } else if (type == "xgMaterial") {
        scene.materials.push_back(read_material(in, std::move(name)));
    } else if (type == "xgMultiPassMaterial") {
        std::vector<std::string> materials = read_multipass_material(in);
        scene.multi_pass_materials.push_back({std::move(name), std::move(materials)});
    } else if (type == "xgTexture") {
        read_texture(in, name, state.textures);
    } else if (type == "xgBone") {
        scene.bones.push_back(read_bone(in, std::move(name)));
    } else if (type == "xgEnvelope") {
        scene.envelopes.push_back(read_envelope(in, std::move(name)));
    } else if (type == "xgTime") {
        read_time(in);
    } else if (type == "xgQuatInterpolator") {
        scene.quat_interpolators.push_back(read_quat_interpolator(in, std::move(name)));
    } else if (type == "xgVec3Interpolator") {
        scene.vec3_interpolators.push_back(read_vec3_interpolator(in, std::move(name)));
    } else if (type == "xgVertexInterpolator") {
        scene.vertex_interpolators.push_back(read_vertex_interpolator(in, std::move(name)));
    } else if (type == "xgNormalInterpolator") {
        scene.normal_interpolators.push_back(read_normal_interpolator(in, std::move(name)));
    } else if (type == "xgTexCoordInterpolator") {
        scene.tex_coord_interpolators.push_back(read_texcoord_interpolator(in, std::move(name)));
    } else if (type == "xgShapeInterpolator") {
        scene.shape_interpolators.push_back(read_shape_interpolator(in, std::move(name)));
    } else {
        in.fail("Unhandled XG node type: " + type);
    }
}

}  // namespace

std::vector<XgDagNode> read_dag(BinaryCursor& in) {
    if (read_string(in, "dag open") != "{") in.fail("XG dag missing opening brace");
    std::vector<XgDagNode> dag;
    for (;;) {
        std::string name = read_string(in, "dag node");
        if (name == "}") return dag;
        if (read_string(in, "dag bracket") != "[") in.fail("XG dag node missing '['");
        XgDagNode node{std::move(name), {}};
        for (std::string child = read_string(in, "dag child"); child != "]"; child = read_string(in, "dag child")) {
            node.children.push_back(std::move(child));
        }
        dag.push_back(std::move(node));
    }
}

XgScene parse_xg(ByteSpan bytes) {
    BinaryCursor in(bytes, cursor_errors);
    if (!in.next_is(magic)) in.fail("XG file does not start with XGBv1.00");
    in.skip(magic.size(), "XG header");

    XgScene scene;
    ReadState state{scene, {}, {}};
    while (!in.at_end()) {
        const std::string type = read_string(in, "XG node type");
        if (type == "dag") {
            // The dag closes the scene; whatever follows it is not part of the model.
            scene.dag = read_dag(in);
            break;
        }
        std::string name = read_string(in, "XG node name");
        const std::string marker = read_string(in, "XG declaration/definition marker");
        if (marker == ";") continue;  // a forward declaration: the definition comes later
        if (marker != "{") in.fail("XG node definition missing opening brace for " + type + " " + name);
        read_definition(in, type, std::move(name), state);
    }

    // A material's texture is already normalised, which is how the table's keys are made.
    // A material without a texture keeps none, even when a texture node has an empty name.
    for (XgMaterial& material : scene.materials) {
        if (material.texture.empty()) continue;
        const auto texture = state.textures.find(material.texture);
        if (texture != state.textures.end()) material.texture = texture->second;
    }
    std::uint64_t most_vertices = 0;
    for (const XgBgGeometry& geometry : scene.bg_geometries) {
        most_vertices = std::max<std::uint64_t>(most_vertices, geometry.vertices.size());
    }
    for (const auto& [mesh, primitives] : state.sequential_meshes) {
        build_sequential_triangles(scene.dag_meshes[mesh], primitives, most_vertices);
    }
    check_matrix_parents(scene);
    return scene;
}

}  // namespace kest::filetypes::xg
