/*
 * Builds the asset's primitive list from a loaded glTF model. build_gltf_primitives walks every
 * node that names a valid mesh. For each triangle-mode primitive with positions, it reads all
 * vertex streams once into a VertexStreams, then cuts the index list down to whole triangles whose
 * indices are in range. Only after that does it build flat GltfVertex records from the streams.
 * The two joint/weight sets are merged per vertex, and the primitive's "kest" extras add its cull
 * function, its skinned flag and optional per-vertex geometry tracks keyed by time.
 */
#include "stage3d/gltf_primitives.hpp"

#include "stage3d/gltf_accessors.hpp"
#include "stage3d/gltf_extras.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>

namespace kest::runtime::model {

namespace {

// The vertex streams of one primitive, each read once; an absent attribute is an empty list.
struct VertexStreams {
    // Flat float arrays as the accessor reader returns them: three floats per vertex for positions
    // and normals, two for texcoords, color_components for colours, and four per vertex for each
    // weight and joint set.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texcoords;
    std::vector<float> colors;
    // Either 3 or 4; read_streams lowers it to 3 only for an RGB COLOR_0 accessor, and
    // build_vertices strides the colour array by it.
    std::size_t color_components = 4;
    std::vector<float> weights0;
    std::vector<float> weights1;
    std::vector<std::uint32_t> joints0;
    std::vector<std::uint32_t> joints1;
};

// The attribute's accessor index, or -1 when the primitive does not have it.
int attribute_accessor(const tinygltf::Primitive& primitive, const char* name) {
    const auto it = primitive.attributes.find(name);
    return it == primitive.attributes.end() ? -1 : it->second;
}

// An attribute that names an unusable accessor fails the load; an absent one is empty.
std::vector<float> floats_of(const tinygltf::Model& model, const tinygltf::Primitive& primitive, const char* name) {
    // Checked before reading, so a missing attribute never reaches the accessor reader with index
    // -1.
    if (primitive.attributes.count(name) == 0) return {};
    return read_accessor_floats(model, attribute_accessor(primitive, name));
}

std::vector<std::uint32_t> uints_of(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                    const char* name) {
    if (primitive.attributes.count(name) == 0) return {};
    return read_accessor_uints(model, attribute_accessor(primitive, name));
}

VertexStreams read_streams(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
    VertexStreams streams;
    streams.positions = floats_of(model, primitive, "POSITION");
    streams.normals = floats_of(model, primitive, "NORMAL");
    streams.texcoords = floats_of(model, primitive, "TEXCOORD_0");
    streams.colors = floats_of(model, primitive, "COLOR_0");
    // glTF allows RGB colours as well as RGBA; an RGB stream has opaque vertices.
    if (!streams.colors.empty() &&
        accessor_component_count(model.accessors[static_cast<std::size_t>(attribute_accessor(primitive, "COLOR_0"))]) == 3)
        streams.color_components = 3;
    // Each weight and joint set is read whole here; merge_skin_weights checks per vertex that a
    // set is long enough before using it.
    streams.weights0 = floats_of(model, primitive, "WEIGHTS_0");
    streams.weights1 = floats_of(model, primitive, "WEIGHTS_1");
    streams.joints0 = uints_of(model, primitive, "JOINTS_0");
    streams.joints1 = uints_of(model, primitive, "JOINTS_1");
    return streams;
}

// Up to eight (joint, weight) pairs from the two sets, one entry per joint with its weights
// summed; the four heaviest are kept and scaled to sum to 1.
void merge_skin_weights(const VertexStreams& streams, std::size_t k, GltfVertex& vertex) {
    struct Entry {
        std::uint32_t joint = 0;
        float weight = 0.0f;
    };
    std::array<Entry, 8> entries{};
    std::size_t count = 0;
    const auto add_set = [&](const std::vector<std::uint32_t>& joints, const std::vector<float>& weights) {
        // A set too short for vertex k is skipped as a whole, so a vertex with only
        // JOINTS_0/WEIGHTS_0 merges just four slots.
        if (joints.size() < 4 * (k + 1) || weights.size() < 4 * (k + 1)) return;
        for (std::size_t slot = 0; slot < 4; ++slot) {
            const std::uint32_t joint = joints[4 * k + slot];
            const float weight = weights[4 * k + slot];
            // Zero, negative, tiny, NaN and infinite weights are dropped before merging, so an
            // unused slot naming joint 0 never adds joint 0.
            if (!(std::isfinite(weight) && weight > 1e-6f)) continue;
            Entry* const end = entries.data() + count;
            // Duplicate joints, within a set or across both, are summed: joints (3, 5, 3, 0) with
            // weights (0.4, 0.3, 0.2, 0) give joint 3 at 0.6 and joint 5 at 0.3, and the zero slot
            // is dropped.
            Entry* const same = std::find_if(entries.data(), end, [joint](const Entry& e) { return e.joint == joint; });
            if (same != end) same->weight += weight;
            else entries[count++] = {joint, weight};
        }
    };
    add_set(streams.joints0, streams.weights0);
    add_set(streams.joints1, streams.weights1);

    // Heaviest first; equal weights keep the order in which their joints first appeared.
    std::stable_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
    // Continuing the example, the sum is 0.9 and the vertex gets weights 0.667 and 0.333; slots
    // past `kept` keep the vertex's default joints and weights.
    const std::size_t kept = std::min<std::size_t>(count, 4);
    float sum = 0.0f;
    for (std::size_t i = 0; i < kept; ++i) sum += entries[i].weight;
    // When nothing usable remains, the vertex is left untouched rather than divided by a near-zero
    // sum.
    if (!(sum > 1e-6f)) return;
    for (std::size_t i = 0; i < kept; ++i) {
        // Joint indices above 65535 are clamped to fit the 16-bit field.
        vertex.joints[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(entries[i].joint, 65535));
        vertex.weights[i] = entries[i].weight / sum;
    }
}

// Here n is positions.size() / 3, so positions always cover every vertex. Any other stream shorter
// than n vertices leaves the remaining vertices at GltfVertex's defaults for that attribute.
std::vector<GltfVertex> build_vertices(const VertexStreams& s, std::size_t n) {
    std::vector<GltfVertex> vertices(n);
    for (std::size_t k = 0; k < n; ++k) {
        GltfVertex& v = vertices[k];
        v.position = {s.positions[3 * k], s.positions[3 * k + 1], s.positions[3 * k + 2]};
        if (s.normals.size() >= 3 * (k + 1)) v.normal = {s.normals[3 * k], s.normals[3 * k + 1], s.normals[3 * k + 2]};
        if (s.texcoords.size() >= 2 * (k + 1)) v.uv = {s.texcoords[2 * k], s.texcoords[2 * k + 1]};
        const std::size_t c = s.color_components;
        if (s.colors.size() >= c * (k + 1)) {
            // An RGB stream gets alpha 1; with c = 3, vertex k reads floats 3k to 3k + 2.
            v.color = {s.colors[c * k], s.colors[c * k + 1], s.colors[c * k + 2], c == 4 ? s.colors[c * k + 3] : 1.0f};
        }
        merge_skin_weights(s, k, v);
    }
    return vertices;
}

// Consecutive triples whose indices all name a vertex; a trailing partial triple is ignored.
std::vector<std::uint32_t> checked_triangles(const std::vector<std::uint32_t>& indices, std::size_t n) {
    std::vector<std::uint32_t> triangles;
    // Room for every whole triple, which is the most that can pass the check.
    triangles.reserve(indices.size() - indices.size() % 3);
    // Indices (0, 1, 2, 0, 5, 1, 2) with n = 3 keep only (0, 1, 2): the second triple names vertex
    // 5, and the lone trailing 2 never forms a triple.
    for (std::size_t i = 0; i + 3 <= indices.size(); i += 3) {
        if (indices[i] < n && indices[i + 1] < n && indices[i + 2] < n)
            triangles.insert(triangles.end(), indices.begin() + static_cast<std::ptrdiff_t>(i),
                             indices.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    return triangles;
}

// Gives value k of a flat array as a Vec3 or a Vec2. An array too short for k gives a
// default-constructed value instead of reading past its end.
template <typename Value>
Value value_at(const std::vector<float>& floats, std::size_t k) {
    if constexpr (std::is_same_v<Value, math::Vec3>) {
        if (floats.size() < 3 * (k + 1)) return {};
        return {floats[3 * k], floats[3 * k + 1], floats[3 * k + 2]};
    } else {
        if (floats.size() < 2 * (k + 1)) return {};
        return {floats[2 * k], floats[2 * k + 1]};
    }
}

// One geometry track of the "geometry_animation" extras: frame i is accessor i of
// "accessors", one value per vertex, shown from "times"[i] on.
template <typename Value>
GeometryTrack<Value> read_geometry_track(const tinygltf::Model& model, const nlohmann::json& animation,
                                         const char* member, std::size_t n) {
    GeometryTrack<Value> track;
    const auto it = animation.find(member);
    if (it == animation.end() || !it->is_object()) return track;
    const nlohmann::json& object = *it;
    // Stored as read, 0 when absent; this reader does not interpret it.
    track.interpolation_type = extra_count(object, "interpolation_type", 0);
    if (const auto times = object.find("times"); times != object.end() && times->is_array()) {
        // A non-numeric time becomes 0 instead of being skipped, so later times do not shift onto
        // the wrong accessor.
        for (const nlohmann::json& time : *times) track.times.push_back(time.is_number() ? time.get<float>() : 0.0f);
    }
    std::vector<std::int32_t> accessors;
    if (const auto list = object.find("accessors"); list != object.end() && list->is_array()) {
        // A non-integer entry is kept as -1, so the list stays aligned with times.
        for (const nlohmann::json& index : *list) accessors.push_back(json_integer(index, -1));
    }
    // Only pairs with both a time and an accessor become frames: 3 times and 2 accessors give 2
    // frames, and times is cut to 2 to stay parallel with frames.
    const std::size_t m = std::min(track.times.size(), accessors.size());
    track.times.resize(m);
    track.frames.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        const std::vector<float> floats = read_accessor_floats(model, accessors[i]);
        // Each frame holds exactly n values, the primitive's vertex count, whatever the accessor's
        // length.
        std::vector<Value> frame(n);
        for (std::size_t k = 0; k < n; ++k) frame[k] = value_at<Value>(floats, k);
        track.frames.push_back(std::move(frame));
    }
    return track;
}

void read_primitive_extras(const tinygltf::Model& model, const tinygltf::Primitive& source,
                           const VertexStreams& streams, std::size_t n, GltfPrimitive& primitive) {
    const nlohmann::json kest = kest_extras(source.extras_json_string);
    // cull_func and skinned are assigned before the object check below; a negative cull_func is
    // raised to 0.
    primitive.cull_func = std::max(extra_integer(kest, "cull_func", 0), 0);
    // Without an explicit flag, a primitive counts as skinned when it has both JOINTS_0 and
    // WEIGHTS_0.
    primitive.skinned = extra_flag(kest, "skinned", !streams.joints0.empty() && !streams.weights0.empty());
    if (!kest.is_object()) return;
    const auto animation = kest.find("geometry_animation");
    if (animation == kest.end() || !animation->is_object()) return;
    primitive.position_track = read_geometry_track<math::Vec3>(model, *animation, "position", n);
    primitive.normal_track = read_geometry_track<math::Vec3>(model, *animation, "normal", n);
    primitive.texcoord_track = read_geometry_track<math::Vec2>(model, *animation, "texcoord", n);
}

}  // namespace

std::vector<GltfPrimitive> build_gltf_primitives(const tinygltf::Model& model) {
    std::vector<GltfPrimitive> primitives;
    for (std::size_t node_index = 0; node_index < model.nodes.size(); ++node_index) {
        const tinygltf::Node& node = model.nodes[node_index];
        // Nodes with no mesh or an out-of-range mesh index are skipped. A mesh used by several
        // nodes yields one record per node, each with its own node index.
        if (node.mesh < 0 || static_cast<std::size_t>(node.mesh) >= model.meshes.size()) continue;
        const tinygltf::Mesh& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            const tinygltf::Primitive& source = mesh.primitives[p];
            if (source.mode != TINYGLTF_MODE_TRIANGLES || source.attributes.count("POSITION") == 0) continue;

            const VertexStreams streams = read_streams(model, source);
            // Floats left over past a whole triple of positions are ignored.
            const std::size_t n = streams.positions.size() / 3;
            std::vector<std::uint32_t> indices;
            if (source.indices >= 0) {
                indices = read_accessor_uints(model, source.indices);
            } else {
                // A primitive without indices draws its vertices in order, so the list 0 to n - 1
                // is taken three at a time.
                indices.resize(n);
                std::iota(indices.begin(), indices.end(), 0u);
            }
            GltfPrimitive primitive;
            primitive.indices = checked_triangles(indices, n);
            // Checked before any vertex is built, so a primitive with no valid triangle costs no
            // vertex work.
            if (primitive.indices.empty()) continue;

            // The name joins the mesh name and the primitive's position, e.g. "body:1"; two nodes
            // sharing one mesh give records with the same name.
            primitive.name = mesh.name + ":" + std::to_string(p);
            primitive.vertices = build_vertices(streams, n);
            primitive.node = static_cast<std::int32_t>(node_index);
            // Skin and material are copied as tinygltf gives them, -1 when absent.
            primitive.skin = node.skin;
            primitive.material = source.material;
            read_primitive_extras(model, source, streams, n, primitive);
            primitives.push_back(std::move(primitive));
        }
    }
    return primitives;
}

}  // namespace kest::runtime::model
