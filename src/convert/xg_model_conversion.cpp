/*
 * Converts the XG models of an XGM package into glTF folders. convert_xgm_models parses the
 * package, gives each model a free folder name and calls convert_xg_model. That call parses one XG
 * scene and fills an XgModelBuild in a fixed order: materials (converting each texture to PNG on
 * first use), matrix nodes, the skin, then meshes. Each step reads the maps the earlier steps
 * filled. The build's parents list runs parallel to document.nodes, so the roots can be picked out
 * once every link is made, before the animation and both files are written.
 */
#include "convert/xg_model_conversion.hpp"

#include "convert/texture_conversion.hpp"
#include "convert/xg_animation.hpp"
#include "core/text.hpp"
#include "filetypes/xg/xg_reader.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace kest::convert {

namespace xg = filetypes::xg;
namespace xgm = filetypes::xgm;
using math::Vec3;

namespace {

// Allows a 1e-4 margin: 1.00005 counts as inside and 1.0002 as outside.
bool outside_unit(float c) { return c < -1e-4f || c > 1.0001f; }

// `base`, else "<base>_1", "<base>_2", ...: the first one not in `used`, which then holds it.
std::string unused_name(const std::string& base, std::set<std::string>& used) {
    // With "a" and "a_1" already used, this tries "a", then "a_1", and returns "a_2", which it
    // also records.
    std::string name = base;
    for (std::size_t n = 1; used.count(name) != 0; ++n) name = base + "_" + std::to_string(n);
    used.insert(name);
    return name;
}

// The reader keeps a mesh's indices as the file gives them; a triangle naming a vertex its
// geometry does not have cannot be drawn, and one such index makes the whole glTF invalid.
std::vector<std::uint32_t> triangles_inside(const std::vector<std::uint32_t>& triangles, std::size_t vertex_count) {
    std::vector<std::uint32_t> kept;
    kept.reserve(triangles.size());
    // Only whole triples are read, so one or two trailing indices are dropped. With vertex_count
    // 3, {0,1,2, 1,2,3} keeps only {0,1,2}.
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        if (triangles[t] < vertex_count && triangles[t + 1] < vertex_count && triangles[t + 2] < vertex_count) {
            kept.insert(kept.end(), {triangles[t], triangles[t + 1], triangles[t + 2]});
        }
    }
    return kept;
}

bool is_see_through(const xg::XgMaterial& m) {
    // Blend types 1 to 5 are always see-through. Blend type 0 is see-through only when the lowest
    // flag bit is set, and any other blend type never is.
    return (m.blend_type >= 1 && m.blend_type <= 5) || (m.blend_type == 0 && (m.flags & 1u) != 0);
}

// Everything one model conversion keeps while it fills its document.
struct XgModelBuild {
    // The bytes of the whole package; texture entries are offsets into it.
    ByteSpan package;
    // References into the caller's file and scene, so a build must not outlive them.
    const xgm::XgmFile& file;
    const xg::XgScene& scene;
    std::filesystem::path folder;
    XgGltfDocument document;
    // Texture file name to index in document.textures, so that each file is converted to PNG once.
    std::unordered_map<std::string, std::int32_t> texture_map;
    // Material name to document index; emplace keeps the first material of a repeated name.
    std::unordered_map<std::string, std::int32_t> material_map;
    // Matrix name to node index; the first matrix of a repeated name wins here too.
    std::unordered_map<std::string, std::int32_t> node_map;
    XgJointMap joint_map;
    // Names of materials drawn on geometry whose UVs leave [0, 1].
    std::unordered_set<std::string> wrap_set;
    // Parent node of each node, index for index with document.nodes; -1 marks a root.
    std::vector<std::int32_t> parents;
    std::set<std::string> used_texture_stems;

    std::int32_t texture_of(const std::string& texture);
    void add_materials();
    void add_matrix_nodes();
    void add_skeleton();
    void add_meshes();
    void add_mesh(const xg::XgDagMesh& dag_mesh, const xg::XgBgGeometry& geometry,
                  const std::vector<std::uint32_t>& triangles, const std::map<std::string, std::string>& mesh_parents);
    // The caller must ensure the child has no parent yet, or it would appear under two nodes.
    void link(std::int32_t child, std::int32_t parent) {
        document.nodes[static_cast<std::size_t>(parent)].children.push_back(child);
        parents[static_cast<std::size_t>(child)] = parent;
    }
};

std::int32_t XgModelBuild::texture_of(const std::string& texture) {
    // The XG reader has already normalised the texture path once (dropping its first folder);
    // normalising again would drop a second folder and lose textures kept deeper. Package
    // textures are stored by bare file name, so the lookup goes by the file-name part.
    const auto slash = texture.find_last_of('/');
    const std::string key = slash == std::string::npos ? texture : texture.substr(slash + 1);
    // Files of one name in different folders share the first texture made for that name.
    if (const auto found = texture_map.find(key); found != texture_map.end()) return found->second;
    const std::int32_t index = file.find_texture(key);
    // A missing texture, or one whose data lies outside the package, gives -1 and is not cached,
    // so a later material with that name tries again.
    if (index < 0) return -1;
    const xgm::XgmTexture& entry = file.textures[static_cast<std::size_t>(index)];
    if (!package.fits(entry.data_offset, entry.size)) return -1;
    // Package names that sanitise alike ("a b.imx", "a_b.imx") must not share one PNG.
    const std::string stem = unused_name(xg_texture_file_stem(entry.filename), used_texture_stems);
    convert_imx_to_png(package.subspan(entry.data_offset, entry.size), folder / "textures" / (stem + ".png"),
                       entry.filename, {});
    // Each texture uses sampler 0 and points at the image pushed just before it.
    document.images.push_back({entry.filename, "textures/" + stem + ".png"});
    document.textures.push_back({static_cast<std::int32_t>(document.images.size() - 1), 0});
    const auto texture_index = static_cast<std::int32_t>(document.textures.size() - 1);
    texture_map.emplace(key, texture_index);
    return texture_index;
}

void XgModelBuild::add_materials() {
    // First pass: a mesh whose geometry has wrapping UVs marks its material, or every pass of its
    // multi-pass material, for wrapping.
    for (const xg::XgDagMesh& mesh : scene.dag_meshes) {
        const xg::XgBgGeometry* geometry = scene.find_bg_geometry(mesh.input_geometry);
        if (!geometry || !geometry_has_wrapping_uvs(scene, *geometry)) continue;
        if (const auto* passes = scene.find_multi_pass_material(mesh.input_material)) {
            wrap_set.insert(passes->materials.begin(), passes->materials.end());
        } else {
            wrap_set.insert(mesh.input_material);
        }
    }
    for (const xg::XgMaterial& source : scene.materials) {
        XgGltfMaterial m;
        m.name = source.name;
        m.base_color = {source.diffuse.x, source.diffuse.y, source.diffuse.z, source.diffuse.w};
        m.blend_type = source.blend_type;
        m.shading_type = source.shading_type;
        m.flags = source.flags;
        m.texture_env = source.texture_env;
        m.u_tile = source.u_tile;
        m.v_tile = source.v_tile;
        m.uses_texture_alpha = source.uses_texture_alpha;
        // The first matching rule decides. A nonzero texture_env never wraps, and nonzero tiling
        // wraps. A see-through material wraps only if it is in wrap_set, and any other material
        // wraps. For example, blend type 2 with no tiling, texture_env 0 and UVs inside [0, 1]
        // gives false.
        if (m.texture_env != 0) m.wrap_texture = false;
        else if (m.u_tile != 0 || m.v_tile != 0) m.wrap_texture = true;
        else if (is_see_through(source)) m.wrap_texture = wrap_set.count(source.name) != 0;
        else m.wrap_texture = true;
        // base_color_texture stays -1 when there is no texture or texture_of cannot find it.
        if (!source.texture.empty()) m.base_color_texture = texture_of(source.texture);
        document.materials.push_back(std::move(m));
        material_map.emplace(source.name, static_cast<std::int32_t>(document.materials.size() - 1));
    }
}

void XgModelBuild::add_matrix_nodes() {
    // Every node is created before any link is made, so a parent listed after its child can still
    // be found.
    for (const xg::XgBgMatrix& matrix : scene.bg_matrices) {
        XgGltfNode node;
        node.name = matrix.name;
        node.translation = {matrix.position.x, matrix.position.y, -static_cast<double>(matrix.position.z)};
        node.rotation = xg_rotation_to_gltf(matrix.rotation);
        node.scale = {matrix.scale.x, matrix.scale.y, matrix.scale.z};
        document.nodes.push_back(std::move(node));
        // document.nodes is still empty when this runs, so node i is matrix i and parents[i]
        // belongs to it.
        parents.push_back(-1);
        node_map.emplace(matrix.name, static_cast<std::int32_t>(document.nodes.size() - 1));
    }
    for (std::size_t i = 0; i < scene.bg_matrices.size(); ++i) {
        const xg::XgBgMatrix& matrix = scene.bg_matrices[i];
        if (matrix.input_parent_matrix.empty()) continue;
        const auto child = node_map.find(matrix.name);
        const auto parent = node_map.find(matrix.input_parent_matrix);
        if (child == node_map.end() || parent == node_map.end()) continue;
        // A later matrix of an earlier one's name has a node of its own, but its name finds
        // the earlier node: linking through the name would list that child twice, so the
        // later one stays a root.
        if (child->second != static_cast<std::int32_t>(i) || parents[i] >= 0) continue;
        link(child->second, parent->second);
    }
}

void XgModelBuild::add_skeleton() {
    // The skin is named after the model folder, e.g. folder "body_1" gives "body_1_Skeleton". It
    // must run after add_matrix_nodes, because joints are matrix nodes.
    joint_map = build_xg_skeleton(document, scene, node_map, folder.filename().string() + "_Skeleton");
}

void XgModelBuild::add_meshes() {
    const std::map<std::string, std::string> mesh_parents = build_xg_mesh_parents(scene);
    for (const xg::XgDagMesh& dag_mesh : scene.dag_meshes) {
        const xg::XgBgGeometry* geometry = scene.find_bg_geometry(dag_mesh.input_geometry);
        // A mesh with no geometry, no vertices, or no triangle left after filtering gets neither a
        // mesh nor a node.
        if (!geometry || geometry->vertices.empty()) continue;
        const std::vector<std::uint32_t> triangles = triangles_inside(dag_mesh.triangles, geometry->vertices.size());
        if (triangles.empty()) continue;
        add_mesh(dag_mesh, *geometry, triangles, mesh_parents);
    }
}

void XgModelBuild::add_mesh(const xg::XgDagMesh& dag_mesh, const xg::XgBgGeometry& geometry,
                            const std::vector<std::uint32_t>& triangles,
                            const std::map<std::string, std::string>& mesh_parents) {
    const std::vector<XgSkinnedVertex> records = compute_envelope_skin(scene, geometry, joint_map);
    // If any vertex is skinned, every vertex gets JOINTS_0 and WEIGHTS_0 so the arrays stay one
    // entry per vertex. Unskinned vertices bind fully to joint 0.
    const bool skinned = any_vertex_skinned(records);
    const std::size_t n = geometry.vertices.size();
    std::vector<float> positions, normals, texcoords, colors, weights;
    std::vector<std::uint16_t> joints;
    positions.reserve(n * 3);
    normals.reserve(n * 3);
    texcoords.reserve(n * 2);
    colors.reserve(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const xg::XgVertex& v = geometry.vertices[i];
        const XgSkinnedVertex& r = records[i];
        // A skinned vertex takes its position from the envelope source's bind-pose vertex.
        // Normals, UVs and colours always come from this geometry.
        const Vec3& p = r.skinned ? r.vertex.position : v.position;
        positions.insert(positions.end(), {p.x, p.y, p.z});
        normals.insert(normals.end(), {v.normal.x, v.normal.y, v.normal.z});
        // Vertices without UVs get (0, 0), keeping one pair per vertex.
        texcoords.insert(texcoords.end(), {v.has_uv ? v.uv.x : 0.0f, v.has_uv ? v.uv.y : 0.0f});
        colors.insert(colors.end(), {v.color.x, v.color.y, v.color.z, v.color.w});
        if (!skinned) continue;
        if (r.skinned) {
            joints.insert(joints.end(), r.joints.begin(), r.joints.end());
            weights.insert(weights.end(), r.weights.begin(), r.weights.end());
        } else {
            joints.insert(joints.end(), {0, 0, 0, 0});
            weights.insert(weights.end(), {1, 0, 0, 0});
        }
    }
    GltfBuilder& builder = document.builder;
    XgGltfPrimitive primitive;
    // Only positions get bounds, since glTF requires min and max on POSITION accessors.
    primitive.position = builder.add_floats(positions, "VEC3", gltf_array_buffer, compute_vec3_accessor_bounds(positions));
    primitive.normal = builder.add_floats(normals, "VEC3", gltf_array_buffer);
    primitive.texcoord0 = builder.add_floats(texcoords, "VEC2", gltf_array_buffer);
    primitive.color0 = builder.add_floats(colors, "VEC4", gltf_array_buffer);
    if (skinned) {
        primitive.joints0 = builder.add_joints(joints);
        primitive.weights0 = builder.add_floats(weights, "VEC4", gltf_array_buffer);
    }
    primitive.indices = builder.add_indices(triangles);
    primitive.cull_func = dag_mesh.cull_func;
    primitive.skinned = skinned;

    std::vector<std::int32_t> materials;
    // Each pass of a multi-pass material whose name is known adds a material. A plain material of
    // unknown name falls back to material 0, and so does a multi-pass material with no known pass.
    if (const auto* passes = scene.find_multi_pass_material(dag_mesh.input_material)) {
        for (const std::string& name : passes->materials) {
            if (const auto found = material_map.find(name); found != material_map.end()) materials.push_back(found->second);
        }
    } else {
        const auto found = material_map.find(dag_mesh.input_material);
        materials.push_back(found != material_map.end() ? found->second : 0);
    }
    if (materials.empty()) materials.push_back(0);
    primitive.material = materials.front();
    // Geometry animation goes onto the first primitive before it is copied, so every pass copy
    // carries the same channels.
    build_xg_geometry_animation(document, scene, geometry, primitive);

    XgGltfMesh mesh;
    mesh.name = dag_mesh.name;
    mesh.primitives.push_back(std::move(primitive));
    // The index the mesh's node will get when it is pushed below; morph targets need it before
    // that node exists.
    const auto node_index = static_cast<std::int32_t>(document.nodes.size());
    build_xg_morph_targets(document, scene, geometry, mesh, node_index);
    // Copies are made after the morph targets are built, so each pass shares accessors, targets
    // and animation and differs only in material.
    for (std::size_t i = 1; i < materials.size(); ++i) {
        XgGltfPrimitive copy = mesh.primitives.front();
        copy.material = materials[i];
        mesh.primitives.push_back(std::move(copy));
    }
    document.meshes.push_back(std::move(mesh));

    XgGltfNode node;
    node.name = dag_mesh.name;
    node.mesh = static_cast<std::int32_t>(document.meshes.size() - 1);
    // The document holds at most one skin, so a skinned mesh always uses skin 0. Without a skin,
    // node.skin is left unset.
    if (skinned && !document.skins.empty()) node.skin = 0;
    document.nodes.push_back(std::move(node));
    parents.push_back(-1);
    // The mesh node goes under the matrix node of its nearest transform; otherwise it stays a
    // root.
    if (const auto parent = mesh_parents.find(dag_mesh.name); parent != mesh_parents.end()) {
        if (const auto matrix = node_map.find(parent->second); matrix != node_map.end()) link(node_index, matrix->second);
    }
}

}  // namespace

std::string xg_model_folder_name(const std::string& model_filename) {
    return sanitize_identifier(model_filename, "model", false);
}

std::string xg_texture_file_stem(const std::string& texture_filename) {
    return sanitize_identifier(texture_filename, "texture", true);
}

std::map<std::string, std::string> build_xg_mesh_parents(const xg::XgScene& scene) {
    std::unordered_map<std::string_view, std::string_view> parent_of;
    for (const xg::XgDagNode& node : scene.dag) {
        // A name listed as a child of several dag nodes keeps the last one as its parent.
        for (const std::string& child : node.children) parent_of[child] = node.name;
    }
    std::unordered_map<std::string_view, const std::string*> transform_matrix;
    for (const xg::XgDagTransform& transform : scene.dag_transforms) {
        // try_emplace keeps the first transform of a repeated name.
        transform_matrix.try_emplace(transform.name, &transform.input_matrix);
    }
    // Meshes share their chains, which may be long or loop: the nearest transform above each
    // name is found once (null for none) and every name met on the way takes the same answer.
    std::unordered_map<std::string_view, const std::string*> nearest;
    // Walks up from start and stops at a transform, at a name already answered, at a name seen
    // twice (a loop), or at a name with no parent.
    const auto nearest_transform = [&](std::string_view start) -> const std::string* {
        std::vector<std::string_view> path;
        std::unordered_set<std::string_view> on_path;
        const std::string* found = nullptr;
        for (std::string_view current = start;;) {
            if (const auto transform = transform_matrix.find(current); transform != transform_matrix.end()) {
                found = transform->second;
                break;
            }
            if (const auto known = nearest.find(current); known != nearest.end()) {
                found = known->second;
                break;
            }
            // A loop ends the walk with found still null, and every name on it is remembered as
            // having no transform.
            if (!on_path.insert(current).second) break;  // a loop without a transform on it
            path.push_back(current);
            const auto parent = parent_of.find(current);
            if (parent == parent_of.end()) break;
            current = parent->second;
        }
        // emplace leaves earlier answers alone. Example: mesh M under A, and A under transform B
        // with matrix "X". The walk from A records A, moves to B, finds "X" and stores nearest[A]
        // = "X".
        for (const std::string_view name : path) nearest.emplace(name, found);
        return found;
    };
    std::map<std::string, std::string> mesh_parents;
    for (const xg::XgDagMesh& mesh : scene.dag_meshes) {
        const auto parent = parent_of.find(mesh.name);
        // The walk starts at the mesh's parent, so a mesh that is itself named as a transform does
        // not count.
        if (parent == parent_of.end()) continue;
        if (const std::string* matrix = nearest_transform(parent->second)) mesh_parents[mesh.name] = *matrix;
    }
    return mesh_parents;
}

XgJointMap build_xg_skeleton(XgGltfDocument& document, const xg::XgScene& scene,
                             const std::unordered_map<std::string, std::int32_t>& node_map, std::string skin_name) {
    XgJointMap joint_map;
    XgGltfSkin skin;
    skin.name = std::move(skin_name);
    std::vector<float> inverse_binds;
    // glTF lets a node be a joint of a skin once. Bones on one matrix share its bind pose, so
    // they share its joint; the first bone's rest matrix stands for all of them.
    std::unordered_map<std::int32_t, std::uint16_t> joint_of_node;
    // Bones whose matrix has no node are skipped and get no joint, so envelope slots naming them
    // are dropped later.
    for (const xg::XgBone& bone : scene.bones) {
        const auto node = node_map.find(bone.input_matrix);
        if (node == node_map.end()) continue;
        if (const auto shared = joint_of_node.find(node->second); shared != joint_of_node.end()) {
            joint_map.emplace(bone.name, shared->second);
            continue;
        }
        // The check comes before adding, so joint numbers stop at 65,534 and always fit the
        // uint16_t.
        if (skin.joints.size() >= max_xg_skin_joints) {
            throw std::runtime_error("R-9 has too many bones for glTF JOINTS_0");
        }
        const auto joint = static_cast<std::uint16_t>(skin.joints.size());
        joint_of_node.emplace(node->second, joint);
        joint_map.emplace(bone.name, joint);
        skin.joints.push_back(node->second);
        // Rest matrices are appended in joint order, so inverse bind matrix i belongs to joint i.
        inverse_binds.insert(inverse_binds.end(), bone.rest_matrix.m.begin(), bone.rest_matrix.m.end());
    }
    // With no joints, no accessor and no skin are added.
    if (skin.joints.empty()) return joint_map;
    // Target 0 means the accessor's view is not a vertex array buffer.
    skin.inverse_bind_matrices = document.builder.add_floats(inverse_binds, "MAT4", 0);
    document.skins.push_back(std::move(skin));
    return joint_map;
}

std::vector<XgSkinnedVertex> compute_envelope_skin(const xg::XgScene& scene, const xg::XgBgGeometry& geometry,
                                                   const XgJointMap& joint_map) {
    std::vector<XgSkinnedVertex> records(geometry.vertices.size());
    // Envelopes are reached through the geometry's inputs. A later envelope overwrites the records
    // an earlier one wrote for the same vertex.
    for (const std::string& name : geometry.input_geometries) {
        const xg::XgEnvelope* envelope = scene.find_envelope(name);
        if (!envelope) continue;
        const xg::XgBgGeometry* source = scene.find_bg_geometry(envelope->input_geometry);
        if (!source) continue;
        // Only indices present in both the weights and vertex_targets lists are read.
        const std::size_t k = std::min(envelope->weights.size(), envelope->vertex_targets.size());
        for (std::size_t i = 0; i < k; ++i) {
            // 64-bit addition keeps start_vertex + i from wrapping before the bounds check.
            const std::uint64_t source_index = std::uint64_t{envelope->start_vertex} + i;
            if (source_index >= source->vertices.size()) continue;
            const math::Vec4& w = envelope->weights[i];
            const std::array<float, 4> slots{w.x, w.y, w.z, w.w};
            XgSkinnedVertex record;
            float sum = 0.0f;
            for (std::size_t j = 0; j < 4; ++j) {
                // A slot counts only if its weight is not near zero, it names a matrix, and that
                // matrix's bone has a joint.
                if (std::fabs(slots[j]) <= 1e-6f || envelope->input_matrices[j].empty()) continue;
                const auto joint = joint_map.find(envelope->input_matrices[j]);
                if (joint == joint_map.end()) continue;
                record.joints[j] = joint->second;
                record.weights[j] = slots[j];
                sum += slots[j];
            }
            if (sum <= 1e-6f) continue;
            // Normalises the kept weights: slots 0.2 and 0.6 with the others dropped sum to 0.8,
            // giving 0.25 and 0.75.
            for (float& weight : record.weights) weight /= sum;
            record.vertex = source->vertices[source_index];
            record.skinned = true;
            // One envelope entry can skin several geometry vertices; targets past the geometry's
            // end are ignored.
            for (const std::uint32_t target : envelope->vertex_targets[i]) {
                if (target < records.size()) records[target] = record;
            }
        }
    }
    return records;
}

bool any_vertex_skinned(const std::vector<XgSkinnedVertex>& records) {
    return std::any_of(records.begin(), records.end(), [](const XgSkinnedVertex& r) { return r.skinned; });
}

bool geometry_has_wrapping_uvs(const xg::XgScene& scene, const xg::XgBgGeometry& geometry) {
    for (const xg::XgVertex& v : geometry.vertices) {
        if (v.has_uv && (outside_unit(v.uv.x) || outside_unit(v.uv.y))) return true;
    }
    for (const std::string& name : geometry.input_geometries) {
        const auto* interpolator = scene.find_tex_coord_interpolator(name);
        if (!interpolator) continue;
        for (const auto& key : interpolator->keys) {
            for (const math::Vec2& c : key) {
                if (outside_unit(c.x) || outside_unit(c.y)) return true;
            }
        }
    }
    return false;
}

bool convert_xg_model(ByteSpan package, const xgm::XgmFile& file, const xgm::XgmModel& model,
                      const std::filesystem::path& model_folder) {
    if (!package.fits(model.data_offset, model.size)) {
        throw std::runtime_error("XG model extends beyond its XGM package");
    }
    const xg::XgScene scene = xg::parse_xg(package.subspan(model.data_offset, model.size));
    // Returns false before any folder is created.
    if (scene.bg_geometries.empty() || scene.dag_meshes.empty()) return false;
    std::filesystem::create_directories(model_folder / "textures");

    // Every map and list starts empty, including parents, so node indices start at 0.
    XgModelBuild build{package, file, scene, model_folder, {}, {}, {}, {}, {}, {}, {}, {}};
    build.add_materials();
    build.add_matrix_nodes();
    build.add_skeleton();
    build.add_meshes();
    XgGltfDocument& document = build.document;
    // Roots are taken only after all meshes are linked, since add_mesh can give nodes parents.
    for (std::size_t i = 0; i < document.nodes.size(); ++i) {
        if (build.parents[i] < 0) document.scene_nodes.push_back(static_cast<std::int32_t>(i));
    }
    build_xg_animation(document, scene, build.node_map);
    // The buffer is padded before the buffer file is written.
    document.builder.pad_buffer();
    write_xg_gltf_buffer(model_folder / "model.bin", document);
    write_xg_gltf(document, model, model_folder / "model.gltf");
    return true;
}

namespace {

// "body" for the first model of a name, then "body_1", "body_2", ...
std::string unused_model_folder(const std::string& model_filename, const std::set<std::string>& used_folders) {
    const std::string base = xg_model_folder_name(model_filename);
    std::string folder = base;
    for (std::size_t n = 1; used_folders.count(folder) != 0; ++n) folder = base + "_" + std::to_string(n);
    return folder;
}

}  // namespace

std::vector<std::string> xgm_model_folder_names(const xgm::XgmFile& file) {
    std::vector<std::string> folders;
    std::set<std::string> used_folders;
    for (const xgm::XgmModel& model : file.models) {
        // Every name is reserved here. convert_xgm_models reserves one only for a model that
        // converted or threw, so a model without geometry shifts later names there.
        folders.push_back(unused_model_folder(model.filename, used_folders));
        used_folders.insert(folders.back());
    }
    return folders;
}

ModelConversionResult convert_xgm_models(ByteSpan package, const std::filesystem::path& output_folder) {
    const xgm::XgmFile file = xgm::parse_xgm(package);
    ModelConversionResult result;
    std::set<std::string> used_folders;
    for (const xgm::XgmModel& model : file.models) {
        const std::string folder = unused_model_folder(model.filename, used_folders);
        try {
            // A false return leaves nothing on disk, so its folder name stays free for the next
            // model of that name.
            if (convert_xg_model(package, file, model, output_folder / path_from_utf8(folder))) {
                result.converted.push_back(model.filename);
                used_folders.insert(folder);
            }
        } catch (const std::exception& error) {
            // Files of a model that failed part-way may be on disk: never write another
            // model over them.
            used_folders.insert(folder);
            result.warnings.push_back(model.filename + ": " + error.what());
            result.failed_folders.push_back(output_folder / path_from_utf8(folder));
        }
    }
    return result;
}

}  // namespace kest::convert
