/*
 * Converts XG interpolators into glTF data and samples animated geometry. sample_keys finds the
 * two keys around a frame time and either holds the earlier one or blends them, and
 * sample_xg_geometry uses it on a copy of the base vertices, applying whole-vertex shape
 * interpolators before the per-attribute ones. build_xg_geometry_animation gathers each
 * attribute's key frames, samples the full geometry at each and stores one accessor per frame;
 * build_xg_morph_targets reads those channel times, so it must run afterwards. build_xg_animation
 * emits matrix node channels plus the weight tracks already in the document, so morph targets must
 * be built first for their weights to be animated.
 */
#include "convert/xg_animation.hpp"

#include <algorithm>
#include <cmath>

namespace kest::convert {

namespace xg = filetypes::xg;
using math::Vec2;
using math::Vec3;

namespace {

// Plain linear blend: f = 0 gives a and f = 1 gives b; f is not clamped here, because sample_keys
// clamps it before calling.
Vec3 lerp(const Vec3& a, const Vec3& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}
Vec2 lerp(const Vec2& a, const Vec2& b, float f) { return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}; }
xg::XgVertex lerp(const xg::XgVertex& a, const xg::XgVertex& b, float f) { return lerp_xg_vertex(a, b, f); }

// Samples a list of key arrays at frame t. With times {0, 10, 20} and t = 15, neither end clamp
// applies and the search stops at j = 1 because 15 < 20, so i = 1; a stepped interpolator (type 0)
// returns keys[1], and any other type blends keys[1] and keys[2] with f = (15 - 10) / 10 = 0.5.
template <typename Element>
std::vector<Element> sample_keys(const std::vector<std::vector<Element>>& keys, const std::vector<float>& raw_times,
                                 std::uint32_t type, float t) {
    if (keys.empty()) return {};
    if (keys.size() == 1) return keys[0];
    const std::size_t k = keys.size();
    // When the interpolator's time count differs from its key count, the key indices 0, 1, ... are
    // used as frames.
    const std::vector<float> times = xg_key_times_frames(raw_times, k);
    // Outside the key range the nearest end key is held, so nothing is extrapolated.
    if (t <= times[0]) return keys[0];
    if (t >= times[k - 1]) return keys[k - 1];
    // After the end clamps t < times[k - 1], so the search always breaks; i is the first j whose
    // next time exceeds t.
    std::size_t i = 0;
    for (std::size_t j = 0; j + 1 < k; ++j) {
        if (t < times[j + 1]) {
            i = j;
            break;
        }
    }
    if (type == 0) return keys[i];
    const float span = times[i + 1] - times[i];
    // Two keys with nearly equal times (span at most 1e-6) give f = 0 and return the earlier key
    // instead of dividing by zero.
    const float f = std::clamp(span > 1e-6f ? (t - times[i]) / span : 0.0f, 0.0f, 1.0f);
    const std::vector<Element>& a = keys[i];
    const std::vector<Element>& b = keys[i + 1];
    // Starting from a copy of a keeps a's extra elements unblended when the arrays differ in
    // length; elements only b has are dropped.
    std::vector<Element> result = a;
    const std::size_t shared = std::min(a.size(), b.size());
    for (std::size_t j = 0; j < shared; ++j) result[j] = lerp(a[j], b[j], f);
    return result;
}

// Sorted ascending; a value within 1e-4 of the last one kept is dropped.
std::vector<float> sorted_unique(std::vector<float> times) {
    std::sort(times.begin(), times.end());
    std::vector<float> kept;
    for (const float t : times) {
        // Each value is compared with the last kept one, not the previous input: 0, 0.00008,
        // 0.00016 keeps 0 and 0.00016, since only 0.00008 is within 1e-4 of 0.
        if (kept.empty() || std::fabs(t - kept.back()) > 1e-4f) kept.push_back(t);
    }
    return kept;
}

// Appends one time in frames per key, so the list grows by exactly the key count.
template <typename Keys>
void append_key_times(std::vector<float>& out, const Keys& interpolator) {
    const std::vector<float> times = xg_key_times_frames(interpolator.times, interpolator.keys.size());
    out.insert(out.end(), times.begin(), times.end());
}

// Views the vector's storage as a flat x, y, z, ... float array; the span is valid only while the
// vector lives unchanged.
std::span<const float> floats_of(const std::vector<Vec3>& values) {
    return {reinterpret_cast<const float*>(values.data()), values.size() * 3};
}
std::span<const float> floats_of(const std::vector<Vec2>& values) {
    return {reinterpret_cast<const float*>(values.data()), values.size() * 2};
}

// Writes sample i to vertex i, or to vertex targets[i] when a target list exists, over the shorter
// of the targets (or vertices) and the samples, skipping out-of-range indices: targets {4, 9} with
// five vertices and three samples write sample 0 to vertex 4 and nothing else.
template <typename Value, typename Field>
void apply_targeted(std::vector<xg::XgVertex>& vertices, const std::vector<std::uint32_t>& targets,
                    const std::vector<Value>& sampled, Field field) {
    const std::size_t c = targets.empty() ? vertices.size() : targets.size();
    const std::size_t n = std::min(c, sampled.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t index = targets.empty() ? i : targets[i];
        if (index < vertices.size()) field(vertices[index], sampled[i]);
    }
}

// Each channel gets a sampler of its own; the index taken before the push is the one the new
// sampler lands at.
void add_channel(XgGltfAnimation& animation, std::int32_t input, std::int32_t output, const char* interpolation,
                 std::int32_t node, const char* path) {
    const auto sampler = static_cast<std::int32_t>(animation.samplers.size());
    animation.samplers.push_back({input, output, interpolation});
    animation.channels.push_back({sampler, node, path});
}

// Returns the index of a scalar accessor of key times in seconds, with the min and max bounds glTF
// requires on sampler inputs.
template <typename Interpolator>
std::int32_t add_key_times(GltfBuilder& builder, const Interpolator& interpolator) {
    const std::vector<float> seconds = xg_key_times_seconds(interpolator.times, interpolator.keys.size());
    return builder.add_floats(seconds, "SCALAR", 0, compute_scalar_accessor_bounds(seconds));
}

}  // namespace

// floats_of depends on these vector types holding exactly their float components with no padding.
static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(Vec2) == 2 * sizeof(float));

// Three keys with two times, or with none, yield frames 0, 1, 2.
std::vector<float> xg_key_times_frames(const std::vector<float>& times, std::size_t key_count) {
    if (times.size() == key_count) return times;
    std::vector<float> frames(key_count);
    for (std::size_t i = 0; i < key_count; ++i) frames[i] = static_cast<float>(i);
    return frames;
}

// Frame 45 becomes 1.5 seconds.
std::vector<float> xg_key_times_seconds(const std::vector<float>& times, std::size_t key_count) {
    std::vector<float> seconds = xg_key_times_frames(times, key_count);
    for (float& t : seconds) t /= xg_frames_per_second;
    return seconds;
}

std::vector<xg::XgVertex> sample_shape_interpolator(const std::vector<std::vector<xg::XgVertex>>& keys,
                                                    const std::vector<float>& times, std::uint32_t type, float t) {
    return sample_keys(keys, times, type, t);
}

std::vector<Vec3> sample_vec3_key_arrays(const std::vector<std::vector<Vec3>>& keys, const std::vector<float>& times,
                                         std::uint32_t type, float t) {
    return sample_keys(keys, times, type, t);
}

std::vector<Vec2> sample_texcoord_key_arrays(const std::vector<std::vector<Vec2>>& keys,
                                             const std::vector<float>& times, std::uint32_t type, float t) {
    return sample_keys(keys, times, type, t);
}

// Blends every component; has_uv is set when either side has uv, and the uv blend still uses the
// other side's value.
xg::XgVertex lerp_xg_vertex(const xg::XgVertex& a, const xg::XgVertex& b, float f) {
    xg::XgVertex v;
    v.position = lerp(a.position, b.position, f);
    v.normal = lerp(a.normal, b.normal, f);
    v.color = {a.color.x + (b.color.x - a.color.x) * f, a.color.y + (b.color.y - a.color.y) * f,
               a.color.z + (b.color.z - a.color.z) * f, a.color.w + (b.color.w - a.color.w) * f};
    v.uv = lerp(a.uv, b.uv, f);
    v.has_uv = a.has_uv || b.has_uv;
    return v;
}

// Shape interpolators run in a first pass and the per-attribute ones in a second, so vertex,
// normal and uv interpolators override shape results whatever the input order. A shape key
// overwrites only the leading vertices; when its array is shorter, the remaining vertices keep
// their base values.
XgGeometrySample sample_xg_geometry(const xg::XgScene& scene, const xg::XgBgGeometry& geometry, float t) {
    std::vector<xg::XgVertex> vertices = geometry.vertices;
    for (const std::string& name : geometry.input_geometries) {
        if (const auto* shape = scene.find_shape_interpolator(name)) {
            const auto sampled = sample_shape_interpolator(shape->keys, shape->times, shape->type, t);
            const std::size_t m = std::min(sampled.size(), vertices.size());
            std::copy_n(sampled.begin(), m, vertices.begin());
        }
    }
    // Each name goes to the first matching kind in vertex, normal, texture coordinate order.
    for (const std::string& name : geometry.input_geometries) {
        if (const auto* vertex = scene.find_vertex_interpolator(name)) {
            apply_targeted(vertices, vertex->targets, sample_vec3_key_arrays(vertex->keys, vertex->times, vertex->type, t),
                           [](xg::XgVertex& v, const Vec3& p) { v.position = p; });
        } else if (const auto* normal = scene.find_normal_interpolator(name)) {
            apply_targeted(vertices, normal->targets, sample_vec3_key_arrays(normal->keys, normal->times, normal->type, t),
                           [](xg::XgVertex& v, const Vec3& n) { v.normal = n; });
        } else if (const auto* uv = scene.find_tex_coord_interpolator(name)) {
            apply_targeted(vertices, uv->targets, sample_texcoord_key_arrays(uv->keys, uv->times, uv->type, t),
                           [](xg::XgVertex& v, const Vec2& c) {
                               v.uv = c;
                               v.has_uv = true;
                           });
        }
    }
    XgGeometrySample sample;
    sample.positions.reserve(vertices.size());
    sample.normals.reserve(vertices.size());
    sample.texcoords.reserve(vertices.size());
    for (const xg::XgVertex& v : vertices) {
        sample.positions.push_back(v.position);
        sample.normals.push_back(v.normal);
        // Vertices without uv get (0, 0), keeping all three arrays as long as the vertex list.
        sample.texcoords.push_back(v.has_uv ? v.uv : Vec2{});
    }
    return sample;
}

std::vector<Vec3> xg_base_positions(const xg::XgBgGeometry& geometry) {
    std::vector<Vec3> out;
    out.reserve(geometry.vertices.size());
    for (const auto& v : geometry.vertices) out.push_back(v.position);
    return out;
}

std::vector<Vec3> xg_base_normals(const xg::XgBgGeometry& geometry) {
    std::vector<Vec3> out;
    out.reserve(geometry.vertices.size());
    for (const auto& v : geometry.vertices) out.push_back(v.normal);
    return out;
}

// A shape interpolator replaces whole vertices, so its times feed the position, normal and uv
// lists, while the others feed only their own. A channel is linear when any contributing
// interpolator has a non-zero type, otherwise stepped.
void build_xg_geometry_animation(XgGltfDocument& document, const xg::XgScene& scene, const xg::XgBgGeometry& geometry,
                                 XgGltfPrimitive& primitive) {
    std::vector<float> p, n, uv;
    bool linear_p = false, linear_n = false, linear_uv = false;
    for (const std::string& name : geometry.input_geometries) {
        if (const auto* shape = scene.find_shape_interpolator(name)) {
            append_key_times(p, *shape);
            append_key_times(n, *shape);
            append_key_times(uv, *shape);
            if (shape->type != 0) linear_p = linear_n = linear_uv = true;
        } else if (const auto* vertex = scene.find_vertex_interpolator(name)) {
            append_key_times(p, *vertex);
            linear_p = linear_p || vertex->type != 0;
        } else if (const auto* normal = scene.find_normal_interpolator(name)) {
            append_key_times(n, *normal);
            linear_n = linear_n || normal->type != 0;
        } else if (const auto* coords = scene.find_tex_coord_interpolator(name)) {
            append_key_times(uv, *coords);
            linear_uv = linear_uv || coords->type != 0;
        }
    }
    // For every distinct frame the whole geometry is sampled with all interpolators applied, and
    // the picked attribute array becomes an accessor without bounds; an attribute with no key
    // frames gets no times and no accessors.
    const auto fill = [&](XgGeometryChannel& channel, std::vector<float> frames, bool linear, auto pick,
                          const char* type) {
        channel.interpolation_type = linear ? 1 : 0;
        channel.times = sorted_unique(std::move(frames));
        for (const float frame : channel.times) {
            const XgGeometrySample sample = sample_xg_geometry(scene, geometry, frame);
            channel.accessors.push_back(document.builder.add_floats(floats_of(pick(sample)), type, 0));
        }
    };
    fill(primitive.position_animation, std::move(p), linear_p, [](const XgGeometrySample& s) -> const auto& { return s.positions; }, "VEC3");
    fill(primitive.normal_animation, std::move(n), linear_n, [](const XgGeometrySample& s) -> const auto& { return s.normals; }, "VEC3");
    fill(primitive.texcoord_animation, std::move(uv), linear_uv, [](const XgGeometrySample& s) -> const auto& { return s.texcoords; }, "VEC2");
}

// Texture coordinate times are left out because the morph targets hold only positions and normals.
std::vector<float> merge_morph_times(const XgGltfPrimitive& primitive) {
    std::vector<float> times = primitive.position_animation.times;
    times.insert(times.end(), primitive.normal_animation.times.begin(), primitive.normal_animation.times.end());
    return sorted_unique(std::move(times));
}

// Needs at least one primitive in the mesh. Each merged frame becomes one morph target holding the
// sampled geometry minus the base vertices.
void build_xg_morph_targets(XgGltfDocument& document, const xg::XgScene& scene, const xg::XgBgGeometry& geometry,
                            XgGltfMesh& mesh, std::int32_t node) {
    XgGltfPrimitive& primitive = mesh.primitives.front();
    const std::vector<float> frames = merge_morph_times(primitive);
    if (frames.empty()) return;
    const std::vector<Vec3> base_positions = xg_base_positions(geometry);
    const std::vector<Vec3> base_normals = xg_base_normals(geometry);
    // Sampled minus base per vertex, cut to the shorter array.
    const auto differences = [](const std::vector<Vec3>& sampled, const std::vector<Vec3>& base) {
        const std::size_t n = std::min(sampled.size(), base.size());
        std::vector<float> out;
        out.reserve(n * 3);
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(sampled[i].x - base[i].x);
            out.push_back(sampled[i].y - base[i].y);
            out.push_back(sampled[i].z - base[i].z);
        }
        return out;
    };
    for (const float frame : frames) {
        const XgGeometrySample sample = sample_xg_geometry(scene, geometry, frame);
        XgMorphTarget target;
        // A target holds POSITION only when positions animate and NORMAL only when normals do; a
        // frame taken from the normal times still gets a position delta when positions also
        // animate.
        if (!primitive.position_animation.times.empty()) {
            // glTF requires bounds on every POSITION accessor, morph targets included.
            const std::vector<float> deltas = differences(sample.positions, base_positions);
            target.position = document.builder.add_floats(deltas, "VEC3", 0, compute_vec3_accessor_bounds(deltas));
        }
        if (!primitive.normal_animation.times.empty()) {
            target.normal = document.builder.add_floats(differences(sample.normals, base_normals), "VEC3", 0);
        }
        primitive.targets.push_back(target);
        mesh.weights.push_back(0.0);
        mesh.target_names.push_back("frame_" + gltf_number(frame, 6));
    }
    XgMorphWeightTrack track;
    track.node = node;
    for (const float frame : frames) track.times.push_back(frame / xg_frames_per_second);
    // A frames-by-frames identity matrix, one row of weights per key time: three frames give
    // 1,0,0, 0,1,0, 0,0,1, so at key i only target i is fully on.
    track.weights.assign(frames.size() * frames.size(), 0.0f);
    for (std::size_t i = 0; i < frames.size(); ++i) track.weights[i * frames.size() + i] = 1.0f;
    document.morph_weight_tracks.push_back(std::move(track));
}

std::array<double, 4> xg_rotation_to_gltf(const math::Quat& q) {
    // The z flip matches the translation z; (0, 0, 1, 1) becomes about (0, 0, -0.7071, 0.7071),
    // and the length check avoids dividing by nearly zero.
    const double x = q.x, y = q.y, z = -static_cast<double>(q.z), w = q.w;
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length <= 1e-6) return {0, 0, 0, 1};
    return {x / length, y / length, z / length, w / length};
}

// Position, rotation and scale interpolators each become one channel on the matrix's node when
// found with at least one key; type 0 maps to STEP and any other type to LINEAR.
void build_xg_animation(XgGltfDocument& document, const xg::XgScene& scene,
                        const std::unordered_map<std::string, std::int32_t>& node_map) {
    XgGltfAnimation animation;
    animation.name = "KEST_GLOBAL_XG";
    GltfBuilder& builder = document.builder;
    for (std::size_t i = 0; i < scene.bg_matrices.size(); ++i) {
        const xg::XgBgMatrix& matrix = scene.bg_matrices[i];
        // A later matrix of the same name shares the first one's node; animating that node
        // twice would give it two channels of one path, which glTF forbids.
        const auto node = node_map.find(matrix.name);
        // Skips matrices missing from the map and those whose mapped node is not their own index.
        if (node == node_map.end() || node->second != static_cast<std::int32_t>(i)) continue;
        const auto interpolation = [](std::uint32_t type) { return type != 0 ? "LINEAR" : "STEP"; };
        if (const auto* position = scene.find_vec3_interpolator(matrix.input_position); position && !position->keys.empty()) {
            std::vector<float> values;
            for (const Vec3& k : position->keys) values.insert(values.end(), {k.x, k.y, -k.z});
            const std::int32_t input = add_key_times(builder, *position);
            add_channel(animation, input, builder.add_floats(values, "VEC3", 0), interpolation(position->type),
                        node->second, "translation");
        }
        if (const auto* rotation = scene.find_quat_interpolator(matrix.input_rotation); rotation && !rotation->keys.empty()) {
            std::vector<float> values;
            for (const math::Quat& k : rotation->keys) {
                const auto q = xg_rotation_to_gltf(k);
                values.insert(values.end(), {static_cast<float>(q[0]), static_cast<float>(q[1]),
                                             static_cast<float>(q[2]), static_cast<float>(q[3])});
            }
            const std::int32_t input = add_key_times(builder, *rotation);
            add_channel(animation, input, builder.add_floats(values, "VEC4", 0), interpolation(rotation->type),
                        node->second, "rotation");
        }
        if (const auto* scale = scene.find_vec3_interpolator(matrix.input_scale); scale && !scale->keys.empty()) {
            std::vector<float> values;
            // Scale keeps its z sign, unlike translation and rotation.
            for (const Vec3& k : scale->keys) values.insert(values.end(), {k.x, k.y, k.z});
            const std::int32_t input = add_key_times(builder, *scale);
            add_channel(animation, input, builder.add_floats(values, "VEC3", 0), interpolation(scale->type),
                        node->second, "scale");
        }
    }
    for (const XgMorphWeightTrack& track : document.morph_weight_tracks) {
        // Tracks without a node or without data are skipped; STEP makes each key time show exactly
        // one target.
        if (track.node < 0 || track.times.empty() || track.weights.empty()) continue;
        const std::int32_t input = builder.add_floats(track.times, "SCALAR", 0, compute_scalar_accessor_bounds(track.times));
        add_channel(animation, input, builder.add_floats(track.weights, "SCALAR", 0), "STEP", track.node, "weights");
    }
    // glTF requires at least one channel per animation, so an empty one is not appended.
    if (!animation.channels.empty()) document.animations.push_back(std::move(animation));
}

}  // namespace kest::convert
