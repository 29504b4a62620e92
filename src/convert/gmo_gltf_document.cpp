/*
 * Builds the in-memory glTF document for one parsed GMO model. Embedded textures are decoded into
 * images and textures, and a per-texture index map links materials to them. Each bone becomes one
 * node, and the nodes are linked into a loop-free tree. Each bone's parts then become one mesh,
 * with a skin when a drawn vertex carries weights, and each motion becomes an animation. Materials
 * read the decoded images to judge alpha coverage, and meshes are attached to nodes by bone index,
 * so the steps run in that order. Problems that still leave a usable model are appended to the
 * warnings list.
 */
#include "convert/gmo_gltf_document.hpp"

#include "convert/gmo_animation.hpp"
#include "convert/gmo_primitives.hpp"
#include "core/text.hpp"

#include <cmath>
#include <set>

namespace kest::convert {

namespace gmo = filetypes::gmo;

namespace {

// True when any state has `key` and a value that is nonzero (when `nonzero_value`) or zero
// (otherwise); one matching entry is enough, so duplicate keys with mixed values make both queries
// true.
bool has_state(const gmo::GmoMaterial& material, std::uint32_t key, bool nonzero_value) {
    for (const auto& state : material.states) {
        if (state.key == key && (nonzero_value ? state.value != 0 : state.value == 0)) return true;
    }
    return false;
}

void add_images(GmoGltfDocument& document, const gmo::GmoModel& model, std::vector<std::int32_t>& texture_of,
                std::vector<std::string>& warnings) {
    // File names already given out in this model; a collision gets a numbered suffix, e.g. two
    // textures that both sanitize to "wood" become wood.png and wood_1.png.
    std::set<std::string> used;
    // Every model texture starts at -1 (no glTF texture); only textures whose image decodes get an
    // index, which is how materials tell a missing image apart.
    texture_of.assign(model.textures.size(), -1);
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const gmo::GmoTexture& texture = model.textures[i];
        // A texture with no embedded bytes gets no file name and no image, and keeps -1.
        if (texture.data.empty()) continue;
        // The file name prefers the source name over the name; the texture's index supplies the
        // fallback identifier passed to sanitize_identifier.
        const std::string base = sanitize_identifier(texture.source_name.empty() ? texture.name : texture.source_name,
                                                     "texture_" + std::to_string(i), false);
        std::string file = base + ".png";
        for (std::size_t n = 1; used.count(file) != 0; ++n) file = base + "_" + std::to_string(n) + ".png";
        // The name is reserved before decoding, so even when decoding fails a later texture never
        // takes it.
        used.insert(file);
        try {
            document.images.push_back(decode_embedded_gmo_image(texture, "textures/" + file));
        } catch (const std::exception& error) {
            // A failed decode is counted and warned about, and the texture keeps -1; the rest of
            // the model still converts.
            warnings.push_back("Could not decode texture " + texture.source_name + ": " + error.what());
            ++document.undecoded_textures;
            continue;
        }
        // Images and textures are appended together here, so texture j refers to image j; the
        // texture name prefers `name`, the reverse of the file-name order.
        document.textures.push_back({texture.name.empty() ? texture.source_name : texture.name,
                                     static_cast<std::int32_t>(document.images.size() - 1)});
        texture_of[i] = static_cast<std::int32_t>(document.textures.size() - 1);
    }
}

// True when at least one alpha is below 255 and either alpha testing is on, some pixel is fully
// transparent, fewer than 90% are opaque, or fewer than 1% are non-opaque. E.g. 100 pixels with 5
// at alpha 128 and none at 0 qualify only under alpha testing (95*10 >= 900, and 500 is not <
// 100), while 20 such pixels qualify because 80*10 < 900.
bool image_needs_alpha_coverage(const GmoTextureImage& image, bool alpha_test) {
    std::uint64_t pixels = 0, non_opaque = 0, transparent = 0;
    // Pixels are taken as RGBA bytes, so every fourth byte from offset 3 is an alpha; a trailing
    // partial pixel is never read.
    for (std::size_t p = 3; p < image.pixels.size(); p += 4) {
        ++pixels;
        if (image.pixels[p] != 255) ++non_opaque;
        if (image.pixels[p] == 0) ++transparent;
    }
    // Integer form of "at least 90% opaque", which avoids rounding; an empty image is neither
    // mostly opaque nor sparse.
    const bool mostly_opaque = pixels > 0 && (pixels - non_opaque) * 10 >= pixels * 9;
    const bool sparse = pixels > 0 && non_opaque * 100 < pixels;
    return non_opaque > 0 && (alpha_test || transparent > 0 || !mostly_opaque || sparse);
}

void add_materials(GmoGltfDocument& document, const gmo::GmoModel& model, const std::vector<std::int32_t>& texture_of,
                   std::vector<std::string>& warnings) {
    // With no GMO materials a single "Default" material is still added, so the document always has
    // at least one material.
    if (model.materials.empty()) {
        GmoGltfMaterial fallback;
        fallback.name = "Default";
        document.materials.push_back(std::move(fallback));
        return;
    }
    // Each texture with no image is warned about once, however many materials use it.
    std::set<std::string> warned_textures;
    for (const gmo::GmoMaterial& source : model.materials) {
        GmoGltfMaterial m;
        m.name = source.name;
        m.base_color = {source.color.x, source.color.y, source.color.z, source.color.w};
        for (const auto& state : source.states) m.states.emplace_back(state.key, state.value);
        // State key 6 with a nonzero value is taken as alpha testing; it makes any non-opaque
        // texture need alpha coverage.
        const bool alpha_test = has_state(source, 6, true);
        // An out-of-range texture index is passed over with no warning: the material keeps texture
        // -1 and an empty source_texture.
        if (source.texture >= 0 && static_cast<std::size_t>(source.texture) < model.textures.size()) {
            const gmo::GmoTexture& texture = model.textures[static_cast<std::size_t>(source.texture)];
            m.source_texture = texture.source_name.empty() ? texture.name : texture.source_name;
            m.texture = texture_of[static_cast<std::size_t>(source.texture)];
            // The texture exists but has no decoded image, either because nothing was embedded or
            // because decoding failed; an empty source name is not warned about.
            if (m.texture < 0) {
                if (!m.source_texture.empty() && warned_textures.insert(m.source_texture).second) {
                    warnings.push_back("Texture reference has no embedded image: " + m.source_texture);
                }
            } else {
                // texture_of holds only indices made by add_images, so this texture and its image
                // index are in range.
                const auto image = document.textures[static_cast<std::size_t>(m.texture)].image;
                m.alpha_coverage = image_needs_alpha_coverage(document.images[static_cast<std::size_t>(image)], alpha_test);
            }
        }
        // A zero-valued state with key 0 selects shading type 3; without one the type is 2.
        m.shading_type = has_state(source, 0, false) ? 3 : 2;
        m.gmo_blend = source.has_blend;
        m.gmo_blend_op = static_cast<std::int32_t>(source.blend_operation);
        m.gmo_blend_src = static_cast<std::int32_t>(source.blend_source);
        m.gmo_blend_dst = static_cast<std::int32_t>(source.blend_destination);
        // The GMO function (op 0, src 6, dst 1) maps to blend type 1 (additive per the header).
        // Every other function becomes alpha blending, type 5, with a warning unless it is (0, 6,
        // 7). Texture alpha is used only when a decoded texture is attached.
        if (m.gmo_blend) {
            m.blended = true;
            m.uses_texture_alpha = m.texture != -1;
            if (m.gmo_blend_op == 0 && m.gmo_blend_src == 6 && m.gmo_blend_dst == 1) {
                m.blend_type = 1;
            } else {
                m.blend_type = 5;
                if (!(m.gmo_blend_op == 0 && m.gmo_blend_src == 6 && m.gmo_blend_dst == 7)) {
                    warnings.push_back("Unsupported GMO blend function on material " + m.name + ": " +
                                       std::to_string(source.blend_operation) + "," + std::to_string(source.blend_source) +
                                       "," + std::to_string(source.blend_destination));
                }
            }
        } else if (m.base_color[3] < 0.999) {
            // Without a GMO blend, a base colour alpha below 0.999 still makes the material
            // alpha-blended; e.g. alpha 0.5 gives blend type 5.
            m.blended = true;
            m.blend_type = 5;
        }
        document.materials.push_back(std::move(m));
    }
}

void add_nodes(GmoGltfDocument& document, const gmo::GmoModel& model) {
    for (const gmo::GmoBone& bone : model.bones) {
        GmoGltfNode node;
        node.name = bone.name;
        node.translation = {bone.translation.x, bone.translation.y, bone.translation.z};
        node.scale = {bone.scale.x, bone.scale.y, bone.scale.z};
        const math::Quat& q = bone.rotation;
        // The rotation is normalized in double precision; a near-zero quaternion (length <= 1e-6)
        // leaves node.rotation as GltfNode's default.
        const double length = std::sqrt(double{q.x} * q.x + double{q.y} * q.y + double{q.z} * q.z + double{q.w} * q.w);
        if (length > 1e-6) node.rotation = {q.x / length, q.y / length, q.z / length, q.w / length};
        document.nodes.push_back(std::move(node));
    }
    // glTF needs a tree: a parent link that would close a loop leaves the bone a root. Each
    // tree is tracked by its root (union-find), so linking bone i under p loops exactly when
    // p's root is i.
    std::vector<std::size_t> up(model.bones.size());
    for (std::size_t i = 0; i < up.size(); ++i) up[i] = i;
    const auto root_of = [&](std::size_t b) {
        while (up[b] != b) b = up[b] = up[up[b]];
        return b;
    };
    for (std::size_t i = 0; i < model.bones.size(); ++i) {
        const std::int32_t parent = model.bones[i].parent;
        // Bones are linked in index order. A bone becomes a scene root when its parent is
        // negative, out of range, or would close a loop. E.g. with bones 0->1 and 1->0, bone 0
        // goes under 1 (the root of 1 is 1). Bone 1's parent 0 then has root 1, which equals 1, so
        // bone 1 stays a root. A bone that is its own parent also stays a root, since it is still
        // its own root.
        if (parent >= 0 && static_cast<std::size_t>(parent) < model.bones.size() &&
            root_of(static_cast<std::size_t>(parent)) != i) {
            up[i] = static_cast<std::size_t>(parent);
            document.nodes[static_cast<std::size_t>(parent)].children.push_back(static_cast<std::int32_t>(i));
        } else {
            document.scene_nodes.push_back(static_cast<std::int32_t>(i));
        }
    }
}

// True as soon as one vertex of an array that some draw references has weights; arrays no draw
// uses are not looked at, matching the arrays add_bone_mesh converts.
bool part_is_weighted(const gmo::GmoPart& part) {
    for (const gmo::GmoMesh& mesh : part.meshes) {
        for (const gmo::GmoDraw& draw : mesh.draws) {
            if (draw.array < 0 || static_cast<std::size_t>(draw.array) >= part.vertex_arrays.size()) continue;
            for (const gmo::GmoVertex& v : part.vertex_arrays[static_cast<std::size_t>(draw.array)].vertices) {
                if (v.weight_count != 0) return true;
            }
        }
    }
    return false;
}

void add_bone_mesh(GmoGltfDocument& document, const gmo::GmoModel& model, std::size_t bone_index,
                   std::vector<std::string>& warnings, std::uint64_t& primitive_count) {
    const gmo::GmoBone& bone = model.bones[bone_index];
    // The list of part references wins; the single `part` field is used only when the list is
    // empty and the field is not -1.
    std::vector<std::int32_t> references = bone.part_references;
    if (references.empty() && bone.part != -1) references.push_back(bone.part);
    std::vector<const gmo::GmoPart*> parts;
    for (const std::int32_t r : references) {
        // Out-of-range part references are dropped without a warning, and a bone with no valid
        // part gets no mesh.
        if (r >= 0 && static_cast<std::size_t>(r) < model.parts.size()) parts.push_back(&model.parts[static_cast<std::size_t>(r)]);
    }
    if (parts.empty()) return;
    GmoGltfMesh mesh;
    // One part keeps its own name; several parts share the bone name plus "_Parts".
    mesh.name = parts.size() == 1 ? parts[0]->name : bone.name + "_Parts";
    bool weighted = false;
    for (const gmo::GmoPart* part : parts) weighted = weighted || part_is_weighted(*part);
    std::vector<std::uint16_t> joint_map;
    // The skin must exist before the primitives are built, because joint_map (bone-table position
    // to joint number) goes into them. On failure add_skin returns -1 and leaves the map empty.
    const std::int32_t skin = weighted ? document.add_skin(bone, bone.name + "_Skin", joint_map, warnings) : -1;
    for (const gmo::GmoPart* part : parts) {
        for (const gmo::GmoMesh& gmo_mesh : part->meshes) {
            for (const gmo::GmoDraw& draw : gmo_mesh.draws) {
                if (draw.array < 0 || static_cast<std::size_t>(draw.array) >= part->vertex_arrays.size()) continue;
                for (GmoGltfPrimitive& p : build_gmo_primitives(document, part->vertex_arrays[static_cast<std::size_t>(draw.array)],
                                                                gmo_mesh, draw, joint_map, warnings)) {
                    mesh.primitives.push_back(p);
                    ++primitive_count;
                }
            }
        }
    }
    // A bone whose draws yield no primitives gets no mesh, and its node's mesh is left unset.
    if (mesh.primitives.empty()) return;
    bool skinned = false;
    for (const GmoGltfPrimitive& p : mesh.primitives) skinned = skinned || p.skinned;
    document.meshes.push_back(std::move(mesh));
    GmoGltfNode& node = document.nodes[bone_index];
    node.mesh = static_cast<std::int32_t>(document.meshes.size() - 1);
    // The skin goes on the node only when at least one built primitive is skinned.
    if (skinned && skin != -1) node.skin = skin;
}

}  // namespace

std::int32_t GmoGltfDocument::add_skin(const gmo::GmoBone& bone, std::string name, std::vector<std::uint16_t>& joint_map,
                                       std::vector<std::string>& warnings) {
    joint_map.clear();
    if (bone.bone_table.empty()) return -1;
    // joint_of maps a node index to its joint number, so a node listed twice in the bone table
    // shares one joint; e.g. table [4, 7, 4] gives joints [4, 7] and joint_map [0, 1, 0].
    std::vector<std::int32_t> joint_of(nodes.size(), -1);
    GmoGltfSkin skin;
    skin.name = std::move(name);
    std::vector<math::Mat4> inverse_binds;
    // Bind matrices are used only when there is exactly one per table entry. Otherwise each joint
    // gets a default-constructed Mat4, and one warning reports identity matrices.
    const bool exact = bone.bind_matrices.size() == bone.bone_table.size();
    bool warned_duplicate = false;
    for (std::size_t i = 0; i < bone.bone_table.size(); ++i) {
        const std::int32_t k = bone.bone_table[i];
        if (k < 0 || static_cast<std::size_t>(k) >= nodes.size()) {
            warnings.push_back("Skin contains an invalid bone node reference");
            joint_map.clear();
            return -1;
        }
        std::int32_t& joint = joint_of[static_cast<std::size_t>(k)];
        if (joint < 0) {
            // Joint numbers are stored as 16-bit joint_map entries, so the unique-joint count is
            // capped at max_gmo_skin_joints and going past it drops the whole skin.
            if (skin.joints.size() >= max_gmo_skin_joints) {
                warnings.push_back("Skin has too many unique joints for unsigned short joint indices");
                joint_map.clear();
                return -1;
            }
            joint = static_cast<std::int32_t>(skin.joints.size());
            skin.joints.push_back(k);
            inverse_binds.push_back(exact ? bone.bind_matrices[i] : math::Mat4{});
        } else if (exact && !warned_duplicate) {
            const math::Mat4& kept = inverse_binds[static_cast<std::size_t>(joint)];
            for (std::size_t e = 0; e < 16; ++e) {
                if (std::fabs(kept.m[e] - bone.bind_matrices[i].m[e]) > 1e-5f) {
                    warnings.push_back("Duplicate skin joint has a different inverse bind matrix; the first matrix was kept");
                    warned_duplicate = true;
                    break;
                }
            }
        }
        joint_map.push_back(static_cast<std::uint16_t>(joint));
    }
    if (!exact) warnings.push_back("Skin is missing exact GMO inverse bind matrices; identity matrices were used");
    std::vector<float> floats;
    floats.reserve(inverse_binds.size() * 16);
    for (const math::Mat4& m : inverse_binds) floats.insert(floats.end(), m.m.begin(), m.m.end());
    // The matrices are flattened in joint order, 16 floats each, into one MAT4 accessor, so
    // accessor element j belongs to joint j.
    skin.inverse_bind_matrices = builder.add_floats(floats, "MAT4", 0);
    skins.push_back(std::move(skin));
    return static_cast<std::int32_t>(skins.size() - 1);
}

std::int32_t GmoGltfDocument::alpha_variant_of(std::int32_t material) {
    // Out-of-range indices, -1 included, are returned unchanged.
    if (material < 0 || static_cast<std::size_t>(material) >= materials.size()) return material;
    const auto index = static_cast<std::size_t>(material);
    if (materials[index].blended) return material;
    // The copy's index is cached on the original, so repeated calls share one "_Alpha" material.
    if (materials[index].alpha_variant >= 0) return materials[index].alpha_variant;
    // The copy is taken by value before push_back, which may reallocate `materials`; the original
    // is then reached again by index, not by reference.
    GmoGltfMaterial copy = materials[index];
    copy.name += "_Alpha";
    copy.uses_texture_alpha = true;
    copy.blended = true;
    copy.blend_type = 5;
    // The copy is already blended, so a later call on it returns it unchanged; its alpha_variant
    // is reset so it never points at a variant of its own.
    copy.alpha_variant = -1;
    materials.push_back(std::move(copy));
    materials[index].alpha_variant = static_cast<std::int32_t>(materials.size() - 1);
    return materials[index].alpha_variant;
}

GmoGltfDocument build_gmo_gltf(const gmo::GmoModel& model, std::vector<std::string>& warnings,
                               std::uint64_t& primitive_count) {
    GmoGltfDocument document;
    std::vector<std::int32_t> texture_of;
    add_images(document, model, texture_of, warnings);
    add_materials(document, model, texture_of, warnings);
    add_nodes(document, model);
    // Meshes and skins are attached to nodes by bone index, so add_nodes must have filled every
    // node before this loop.
    for (std::size_t i = 0; i < model.bones.size(); ++i) add_bone_mesh(document, model, i, warnings, primitive_count);
    for (const gmo::GmoMotion& motion : model.motions) add_gmo_animation(document, motion, warnings);
    return document;
}

}  // namespace kest::convert
