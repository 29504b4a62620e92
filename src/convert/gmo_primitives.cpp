/*
 * Turns one GMO draw into at most two glTF primitives. The draw is first triangulated by primitive
 * type. Triangles with out-of-range indices or coinciding corner positions are dropped. When the
 * material tests alpha coverage, each triangle is sorted as opaque or translucent by sampling its
 * texture. Both lists then pass through a single GmoVertexEmitter, which numbers vertices by a
 * bitwise key, so the opaque and alpha primitives share the same attribute accessors in the
 * document builder.
 */
#include "convert/gmo_primitives.hpp"

#include <cstring>

namespace kest::convert {

namespace gmo = filetypes::gmo;

namespace {

// Compares bit patterns, so 0.0 and -0.0 differ, while two NaNs with identical bits are equal.
std::uint32_t float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Catches triangles that are degenerate in space even when their three indices differ.
bool same_position(const gmo::GmoVertex& a, const gmo::GmoVertex& b) {
    return float_bits(a.position.x) == float_bits(b.position.x) && float_bits(a.position.y) == float_bits(b.position.y) &&
           float_bits(a.position.z) == float_bits(b.position.z);
}

void add_triangle_if_distinct(std::vector<std::uint32_t>& out, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (a == b || b == c || a == c) return;
    out.insert(out.end(), {a, b, c});
}

}  // namespace

// Absent attributes keep the GmoGltfVertex defaults (normal 0,1,0 and white colour), so the key
// stays deterministic. A vertex is unskinned when it has no weights or there is no joint map.
// Weight slot s maps through palette[s] into joint_map. Example: with palette {4,7} and a joint
// map of size 6, slot 0 takes joint_map[4], while slot 1 keeps joint 0 and sets invalid_joint. The
// flag is only ever set here, so it accumulates across calls.
GmoGltfVertex make_gmo_vertex(const gmo::GmoVertex& vertex, std::span<const std::uint32_t> palette,
                              std::span<const std::uint16_t> joint_map, bool& invalid_joint) {
    GmoGltfVertex out;
    out.position = vertex.position;
    if (vertex.has_normal) out.normal = vertex.normal;
    if (vertex.has_uv) out.uv = vertex.uv;
    if (vertex.has_color) out.color = vertex.color;
    out.has_normal = vertex.has_normal;
    out.has_uv = vertex.has_uv;
    out.has_color = vertex.has_color;
    if (vertex.weight_count == 0 || joint_map.empty()) return out;
    out.skinned = true;
    out.uses_second_set = vertex.weight_count >= 5;
    for (std::size_t s = 0; s < vertex.weight_count && s < 8; ++s) {
        out.weights[s] = vertex.weights[s];
        if (s < palette.size() && palette[s] < joint_map.size()) {
            out.joints[s] = joint_map[palette[s]];
        } else {
            invalid_joint = true;
        }
    }
    return out;
}

// Byte layout: 0–79 hold twenty floats, 80–95 hold eight uint16 joints, and byte 96 holds the flag
// bits. The flags keep apart two vertices whose defaults match but whose presence of an attribute
// differs.
GmoVertexKey make_gmo_vertex_key(const GmoGltfVertex& v) {
    GmoVertexKey key;
    const float words[20] = {v.position.x, v.position.y, v.position.z, v.normal.x,  v.normal.y,  v.normal.z,  v.uv.x,
                             v.uv.y,       v.color.x,    v.color.y,    v.color.z,   v.color.w,   v.weights[0], v.weights[1],
                             v.weights[2], v.weights[3], v.weights[4], v.weights[5], v.weights[6], v.weights[7]};
    std::memcpy(key.bytes.data(), words, sizeof words);
    std::memcpy(key.bytes.data() + 80, v.joints.data(), 16);
    key.bytes[96] = static_cast<std::uint8_t>((v.has_normal ? 1 : 0) | (v.has_uv ? 2 : 0) | (v.has_color ? 4 : 0) |
                                              (v.skinned ? 8 : 0) | (v.uses_second_set ? 16 : 0));
    return key;
}

// Mixes each whole 32-bit word, each joint and the flag byte, 29 values in all, rather than single
// bytes. The 32-bit FNV constants are used inside 64-bit arithmetic.
std::uint64_t hash_gmo_vertex_key(const GmoVertexKey& key) {
    std::uint64_t hash = 2166136261u;
    const auto mix = [&](std::uint64_t value) { hash = (hash ^ value) * 16777619u; };
    for (std::size_t w = 0; w < 20; ++w) {
        std::uint32_t word;
        std::memcpy(&word, key.bytes.data() + w * 4, 4);
        mix(word);
    }
    for (std::size_t j = 0; j < 8; ++j) {
        std::uint16_t joint;
        std::memcpy(&joint, key.bytes.data() + 80 + j * 2, 2);
        mix(joint);
    }
    mix(key.bytes[96]);
    return hash;
}

// cache_ has one slot per source vertex, where -1 means not yet emitted. The key map is sized for
// the expected count so inserts rarely rehash.
GmoVertexEmitter::GmoVertexEmitter(const gmo::GmoVertexArray& array, std::span<const std::uint32_t> palette,
                                   std::span<const std::uint16_t> joint_map, std::size_t expected_vertices)
    : array_(array), palette_(palette), joint_map_(joint_map), cache_(array.vertices.size(), -1) {
    keys_.max_load_factor(1.0f);
    keys_.reserve(expected_vertices);
}

// source_index must be below the array's vertex count. build_gmo_primitives checks this before
// calling. The cache skips rebuilding a key for a repeated source index, while the key map merges
// distinct source vertices whose bits are equal.
std::uint32_t GmoVertexEmitter::emit(std::uint32_t source_index) {
    std::int64_t& cached = cache_[source_index];
    if (cached >= 0) return static_cast<std::uint32_t>(cached);
    const GmoGltfVertex v = make_gmo_vertex(array_.vertices[source_index], palette_, joint_map_, invalid_joint);
    const auto [entry, added] = keys_.try_emplace(make_gmo_vertex_key(v), count_);
    // Every stream receives a value for each new vertex, whether or not the attribute is present,
    // so all streams keep the same length. The any_* flags later decide which accessors are
    // written.
    if (added) {
        ++count_;
        positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
        normals.insert(normals.end(), {v.normal.x, v.normal.y, v.normal.z});
        texcoords.insert(texcoords.end(), {v.uv.x, v.uv.y});
        colors.insert(colors.end(), {v.color.x, v.color.y, v.color.z, v.color.w});
        joints0.insert(joints0.end(), v.joints.begin(), v.joints.begin() + 4);
        weights0.insert(weights0.end(), v.weights.begin(), v.weights.begin() + 4);
        joints1.insert(joints1.end(), v.joints.begin() + 4, v.joints.end());
        weights1.insert(weights1.end(), v.weights.begin() + 4, v.weights.end());
        any_normal = any_normal || v.has_normal;
        any_uv = any_uv || v.has_uv;
        any_color = any_color || v.has_color;
        any_skinned = any_skinned || v.skinned;
        any_second_set = any_second_set || v.uses_second_set;
    }
    cached = entry->second;
    return entry->second;
}

std::vector<std::uint32_t> emit_gmo_triangles(GmoVertexEmitter& emitter, std::span<const std::uint32_t> triangles) {
    std::vector<std::uint32_t> out;
    out.reserve(triangles.size());
    // A trailing incomplete triple is ignored. Merged corners can still make a triangle
    // degenerate, which add_triangle_if_distinct drops.
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const std::uint32_t a = emitter.emit(triangles[t]);
        const std::uint32_t b = emitter.emit(triangles[t + 1]);
        const std::uint32_t c = emitter.emit(triangles[t + 2]);
        add_triangle_if_distinct(out, a, b, c);
    }
    return out;
}

// Codes 3, 4 and 5 are list, strip and fan. A list is cut to a multiple of three. A strip swaps
// the first two corners on odd steps to keep winding: {0,1,2,3} gives (0,1,2) then (2,1,3). A fan
// pivots on i[0]. Only strips and fans drop repeated indices at this stage.
std::vector<std::uint32_t> triangulate_gmo_draw(const gmo::GmoDraw& draw) {
    const std::vector<std::uint32_t>& i = draw.indices;
    std::vector<std::uint32_t> out;
    switch (draw.primitive) {
    case 3: out.assign(i.begin(), i.begin() + static_cast<std::ptrdiff_t>(i.size() / 3 * 3)); break;
    case 4:
        for (std::size_t k = 2; k < i.size(); ++k) {
            if (k % 2 == 0) add_triangle_if_distinct(out, i[k - 2], i[k - 1], i[k]);
            else add_triangle_if_distinct(out, i[k - 1], i[k - 2], i[k]);
        }
        break;
    case 5:
        for (std::size_t k = 2; k < i.size(); ++k) add_triangle_if_distinct(out, i[0], i[k - 1], i[k]);
        break;
    default: break;
    }
    return out;
}

std::vector<GmoGltfPrimitive> build_gmo_primitives(GmoGltfDocument& document, const gmo::GmoVertexArray& array,
                                                   const gmo::GmoMesh& mesh, const gmo::GmoDraw& draw,
                                                   std::span<const std::uint16_t> joint_map,
                                                   std::vector<std::string>& warnings) {
    // An out-of-range material falls back to 0. If the document has no materials, 0 is still out
    // of range, which the check below guards.
    const std::int32_t material =
        mesh.material >= 0 && static_cast<std::size_t>(mesh.material) < document.materials.size() ? mesh.material : 0;
    const std::vector<std::uint32_t> triangles = triangulate_gmo_draw(draw);
    if (triangles.empty()) {
        warnings.push_back("Skipped unsupported or empty primitive type " + std::to_string(draw.primitive));
        return {};
    }
    const std::vector<gmo::GmoVertex>& vertices = array.vertices;
    const GmoTextureImage* image = nullptr;
    if (static_cast<std::size_t>(material) < document.materials.size()) {
        const GmoGltfMaterial& m = document.materials[static_cast<std::size_t>(material)];
        // Only an unblended material with alpha coverage and a valid texture and image gets the
        // per-triangle test. Otherwise every triangle counts as opaque.
        if (m.alpha_coverage && !m.blended && m.texture >= 0 && static_cast<std::size_t>(m.texture) < document.textures.size()) {
            const std::int32_t i = document.textures[static_cast<std::size_t>(m.texture)].image;
            if (i >= 0 && static_cast<std::size_t>(i) < document.images.size()) image = &document.images[static_cast<std::size_t>(i)];
        }
    }
    std::vector<std::uint32_t> opaque, alpha;
    opaque.reserve(triangles.size());
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const std::uint32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        if (same_position(vertices[a], vertices[b]) || same_position(vertices[b], vertices[c]) ||
            same_position(vertices[a], vertices[c])) {
            continue;
        }
        auto& list = image && image->triangle_has_translucent_texels(vertices[a], vertices[b], vertices[c]) ? alpha : opaque;
        list.insert(list.end(), {a, b, c});
    }
    if (opaque.empty() && alpha.empty()) return {};

    // One emitter serves both lists, so both primitives index the same vertex streams. Opaque
    // triangles are emitted first and take the low vertex numbers.
    GmoVertexEmitter emitter(array, mesh.bone_palette, joint_map, opaque.size() + alpha.size());
    const std::vector<std::uint32_t> opaque_indices = emit_gmo_triangles(emitter, opaque);
    const std::vector<std::uint32_t> alpha_indices = emit_gmo_triangles(emitter, alpha);
    // Merging can still leave every triangle degenerate.
    if (opaque_indices.empty() && alpha_indices.empty()) return {};
    if (emitter.invalid_joint) {
        warnings.push_back("Mesh bone palette contains an invalid skin joint reference; joint zero was used");
    }

    GltfBuilder& builder = document.builder;
    GmoGltfPrimitive shared;
    // Only POSITION carries min/max bounds, which glTF requires for that attribute.
    shared.position = builder.add_floats(emitter.positions, "VEC3", gltf_array_buffer,
                                         compute_vec3_accessor_bounds(emitter.positions));
    // An attribute is written when at least one vertex has it. Vertices without it contribute
    // their default values.
    if (emitter.any_normal) shared.normal = builder.add_floats(emitter.normals, "VEC3", gltf_array_buffer);
    if (emitter.any_uv) shared.texcoord0 = builder.add_floats(emitter.texcoords, "VEC2", gltf_array_buffer);
    if (emitter.any_color) shared.color0 = builder.add_floats(emitter.colors, "VEC4", gltf_array_buffer);
    if (emitter.any_skinned) {
        shared.joints0 = builder.add_joints(emitter.joints0);
        shared.weights0 = builder.add_floats(emitter.weights0, "VEC4", gltf_array_buffer);
        // The second joint and weight set is written only when some vertex has five or more
        // weights.
        if (emitter.any_second_set) {
            shared.joints1 = builder.add_joints(emitter.joints1);
            shared.weights1 = builder.add_floats(emitter.weights1, "VEC4", gltf_array_buffer);
        }
        shared.skinned = true;
    }
    shared.gmo_primitive = static_cast<std::int32_t>(draw.primitive);
    shared.gmo_flags = static_cast<std::int32_t>(draw.flags);
    std::vector<GmoGltfPrimitive> out;
    if (!opaque_indices.empty()) {
        GmoGltfPrimitive p = shared;
        p.material = material;
        p.indices = builder.add_indices(opaque_indices);
        out.push_back(p);
    }
    if (!alpha_indices.empty()) {
        GmoGltfPrimitive p = shared;
        p.material = document.alpha_variant_of(material);
        p.indices = builder.add_indices(alpha_indices);
        out.push_back(p);
    }
    return out;
}

}  // namespace kest::convert
