/*
 * Computes what a loaded model looks like at a given frame: node world matrices, skinning matrices
 * and per-vertex keyframed geometry. evaluate_node_pose chooses an animation and a channel time,
 * samples every channel that targets the node with sample_channel, and lays the results over the
 * node's loaded transform. WorldMatrixCache climbs a node's parent chain and composes those local
 * poses from the root downward. It keeps every matrix it finishes, so skin_joint_matrices computes
 * shared ancestors once across all joints. Geometry tracks are sampled by frame, separately from
 * nodes, and written over a copy of the primitive's vertices.
 */
#include "stage3d/gltf_model_evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace kest::runtime::model {

namespace {

using math::Mat4;
using math::Quat;
using math::Vec2;
using math::Vec3;
using math::Vec4;
using math::normalized_or_up;

// Which pose a world matrix is asked for.
struct PoseRequest {
    // When blend is false only clip and frame are read; when it is true only the two clip/frame
    // pairs and factor are read.
    std::uint32_t clip = 0;
    float frame = 0.0f;
    bool blend = false;
    std::uint32_t clip_a = 0;
    float frame_a = 0.0f;
    std::uint32_t clip_b = 0;
    float frame_b = 0.0f;
    float factor = 0.0f;
};

// The world matrices computed during one call, so a chain shared by several joints is walked
// once.
class WorldMatrixCache {
public:
    // Holds one matrix slot and one visit state per node, all starting unvisited. A cache serves
    // one pose request, because a stored matrix does not record which request produced it.
    explicit WorldMatrixCache(std::size_t node_count) : matrices_(node_count), state_(node_count, unvisited) {}

    // The parent chain is climbed in a loop, not by recursion, so a deep hierarchy cannot
    // overflow the stack; a chain that comes back to a node still being climbed is a cycle.
    Mat4 world(const GltfModelAsset& asset, std::int32_t node, const PoseRequest& request) {
        const auto count = asset.nodes.size();
        if (node < 0 || static_cast<std::size_t>(node) >= count) return math::mat4_identity();
        chain_.clear();
        std::int32_t current = node;
        bool has_parent_matrix = false;
        Mat4 parent_world;
        // The climb stops at a node already done, whose matrix becomes the parent. It also stops
        // at an index past the list, which counts as an identity parent, or at a negative parent,
        // which marks a root: has_parent_matrix then stays false and the topmost local matrix is
        // used as is.
        while (current >= 0) {
            if (static_cast<std::size_t>(current) >= count) {
                has_parent_matrix = true;  // an unknown parent counts as the identity
                break;
            }
            const auto index = static_cast<std::size_t>(current);
            if (state_[index] == done) {
                has_parent_matrix = true;
                parent_world = matrices_[index];
                break;
            }
            // A node still marked climbing was pushed earlier in this same climb, so the chain
            // loops back on itself. Done nodes from earlier calls are exits, not cycles.
            if (state_[index] == climbing) throw std::runtime_error("glTF node hierarchy contains a cycle");
            state_[index] = climbing;
            chain_.push_back(index);
            current = asset.nodes[index].parent;
        }
        // Walking the chain in reverse goes root first, so each node is multiplied onto its
        // parent's finished world. For the chain [hand, arm, root] it computes root, then arm =
        // root x arm_local, then hand = arm x hand_local.
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const Mat4 local = local_matrix(asset, static_cast<std::int32_t>(*it), request);
            matrices_[*it] = has_parent_matrix ? math::mat4_multiply(parent_world, local) : local;
            state_[*it] = done;
            parent_world = matrices_[*it];
            has_parent_matrix = true;
        }
        return matrices_[static_cast<std::size_t>(node)];
    }

private:
    // climbing marks nodes of the climb in progress; done marks nodes whose world matrix in
    // matrices_ is final.
    enum : std::uint8_t { unvisited, climbing, done };

    // Blending mixes translation and scale linearly and rotation by clamped nlerp, with factor
    // clamped to [0, 1]. A blended pose never sets has_matrix, so a blended node is always
    // composed from TRS. An unblended node that no channel touches keeps its loaded matrix.
    static Mat4 local_matrix(const GltfModelAsset& asset, std::int32_t node, const PoseRequest& request) {
        NodePose pose;
        if (request.blend) {
            const NodePose a = evaluate_node_pose(asset, node, request.clip_a, request.frame_a);
            const NodePose b = evaluate_node_pose(asset, node, request.clip_b, request.frame_b);
            const float t = std::clamp(request.factor, 0.0f, 1.0f);
            pose.translation = math::lerp_vec3(a.translation, b.translation, t);
            pose.rotation = math::quat_nlerp_clamped(a.rotation, b.rotation, t);
            pose.scale = math::lerp_vec3(a.scale, b.scale, t);
        } else {
            pose = evaluate_node_pose(asset, node, request.clip, request.frame);
        }
        return pose.has_matrix ? pose.matrix : math::compose_trs(pose.translation, pose.rotation, pose.scale);
    }

    std::vector<Mat4> matrices_;
    std::vector<std::uint8_t> state_;
    // Nodes climbed in the current call, child first; the vector is a member so its storage is
    // reused between calls.
    std::vector<std::size_t> chain_;
};

// Computes a + (b - a) t per component without clamping t; the only caller passes a fraction
// already in [0, 1].
Vec4 lerp_vec4(const Vec4& a, const Vec4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// The fraction between two times; 0 when they are too close to divide by.
float segment_fraction(float t, float a, float b) {
    // For example, t = 1.5 between 1 and 2 gives 0.5; a t before a clamps to 0 and a t after b
    // clamps to 1.
    const float span = b - a;
    return span > 1e-6f ? std::clamp((t - a) / span, 0.0f, 1.0f) : 0.0f;
}

// The channel time of an indexed clip: a fixed-timing clip counts seconds from its start
// frame; any other plays its channels once across its frame span and then holds.
float indexed_clip_time(const GltfModelAsset& asset, std::size_t k, float frame, float default_time) {
    // animation_timings entries line up with animations by index k.
    const GltfAnimation& animation = asset.animations[k];
    // For example, start_frame 10, frame 40 and frame_rate 30 give 1 second into the channels. A
    // frame rate at or below 1e-4 leaves the value in frames.
    if (animation.fixed_timing) {
        const float since_start = frame - animation.start_frame;
        return asset.frame_rate <= 1e-4f ? since_start : since_start / asset.frame_rate;
    }
    // first and last become the earliest first key and the latest last key over all non-empty
    // channels, which is the clip's whole time range.
    float first = std::numeric_limits<float>::infinity();
    float last = -std::numeric_limits<float>::infinity();
    bool any = false;
    for (const GltfChannel& channel : animation.channels) {
        if (channel.times.empty()) continue;
        first = std::min(first, channel.times.front());
        last = std::max(last, channel.times.back());
        any = true;
    }
    // With no keys at all, the caller's frame / frame_rate time is kept.
    if (!any) return default_time;

    float start = animation.start_frame;
    float length = animation.end_frame - animation.start_frame;
    // A timing entry replaces the animation's own span. Its length is playback_length divided by
    // keyframe_interval, and an interval whose size is at or below 1e-4 counts as 1.
    if (k < asset.animation_timings.size()) {
        const GltfAnimationTiming& timing = asset.animation_timings[k];
        start = timing.start_keyframe;
        const float interval = std::fabs(timing.keyframe_interval) <= 1e-4f ? 1.0f : timing.keyframe_interval;
        length = timing.playback_length / interval;
    }
    length = std::max(length, 0.0f);
    // For example, keys from 0 to 2, start 10 and length 20 at frame 15 give progress 0.25 and
    // time 0.5. Frames before start give the first key and frames past start + length give the
    // last. A zero length pins the time to the first key.
    const float progress = length > 1e-4f ? std::clamp((frame - start) / length, 0.0f, 1.0f) : 0.0f;
    return first + (last - first) * progress;
}

// Any Value other than Vec3 goes to the Vec2 interpolation; only Vec3 and Vec2 tracks are
// instantiated.
template <typename Value>
Value lerp_clamped(const Value& a, const Value& b, float t) {
    if constexpr (std::is_same_v<Value, Vec3>) return math::lerp_vec3_clamped(a, b, t);
    else return math::lerp_vec2_clamped(a, b, t);
}

// Uses the same segment search as sample_channel, but each key is a whole frame of values.
// Interpolation type 0 holds frame i. Any other type blends the two frames element by element,
// trimmed to the shorter frame.
template <typename Value>
std::vector<Value> sample_track(const GeometryTrack<Value>& track, float frame) {
    const auto& frames = track.frames;
    const auto& times = track.times;
    if (frames.empty()) return {};
    // Before the first time, with no times, or with a single frame, the first frame is held.
    if (times.empty() || frames.size() == 1 || frame <= times.front()) return frames.front();
    if (frame >= times.back()) return frames.back();
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        if (!(frame < times[i + 1])) continue;
        if (i >= frames.size()) return frames.back();
        if (track.interpolation_type == 0 || i + 1 >= frames.size()) return frames[i];
        const float f = segment_fraction(frame, times[i], times[i + 1]);
        const std::vector<Value>& a = frames[i];
        const std::vector<Value>& b = frames[i + 1];
        std::vector<Value> result(std::min(a.size(), b.size()));
        for (std::size_t k = 0; k < result.size(); ++k) result[k] = lerp_clamped(a[k], b[k], f);
        return result;
    }
    return frames.back();  // a time that compares with nothing (NaN)
}

}  // namespace

// Finds the first segment i with time < times[i + 1]. With times [0, 1, 2] and time 1.5 that is i
// = 1 with fraction 0.5. Times past either end hold the first or last value.
Vec4 sample_channel(const GltfChannel& channel, float time) {
    const auto& values = channel.values;
    const auto& times = channel.times;
    if (values.empty()) return {};
    if (times.empty() || values.size() == 1 || time <= times.front()) return values.front();
    if (time >= times.back()) return values.back();
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        if (!(time < times[i + 1])) continue;
        // A channel with more times than values holds its last value past the values' end.
        if (i >= values.size()) return values.back();
        if (channel.interpolation == "STEP" || i + 1 >= values.size()) return values[i];
        const float f = segment_fraction(time, times[i], times[i + 1]);
        // Rotations stored as x, y, z, w are interpolated as quaternions by clamped nlerp, not
        // component by component.
        if (channel.path == channel_rotation) {
            const Quat q = math::quat_nlerp_clamped({values[i].x, values[i].y, values[i].z, values[i].w},
                                                    {values[i + 1].x, values[i + 1].y, values[i + 1].z, values[i + 1].w}, f);
            return {q.x, q.y, q.z, q.w};
        }
        // Every other interpolation, "CUBICSPLINE" included, is sampled linearly.
        return lerp_vec4(values[i], values[i + 1], f);
    }
    return values.back();
}

// A node outside the list gives the default NodePose. Otherwise the pose starts from the node's
// loaded TRS and matrix. Each channel of the chosen animation that targets this node overrides one
// component, and any such channel turns the static matrix off.
NodePose evaluate_node_pose(const GltfModelAsset& asset, std::int32_t node, std::uint32_t clip, float frame) {
    if (node < 0 || static_cast<std::size_t>(node) >= asset.nodes.size()) return {};
    const GltfNode& source = asset.nodes[static_cast<std::size_t>(node)];
    NodePose pose{source.translation, source.rotation, source.scale, source.matrix, source.has_matrix};

    // Sets the default channel time in seconds: frame 45 at 30 frames per second gives 1.5. A
    // frame rate at or below 1e-4 uses the frame itself.
    float time = asset.frame_rate <= 1e-4f ? frame : frame / asset.frame_rate;
    std::size_t k = 0;
    if (asset.indexed_clips && !asset.animations.empty()) {
        // A clip past the end falls back to the last animation: clip 7 of 3 plays animations[2].
        k = std::min<std::size_t>(clip, asset.animations.size() - 1);
        time = indexed_clip_time(asset, k, frame, time);
    } else {
        // Without indexed clips the clip argument is ignored, and an invalid global_animation
        // leaves the loaded pose.
        if (asset.global_animation < 0 || static_cast<std::size_t>(asset.global_animation) >= asset.animations.size())
            return pose;
        k = static_cast<std::size_t>(asset.global_animation);
    }

    for (const GltfChannel& channel : asset.animations[k].channels) {
        if (channel.node != node) continue;
        const Vec4 v = sample_channel(channel, time);
        // Any path other than translation or rotation is treated as scale; the loader keeps only
        // those three paths.
        if (channel.path == channel_translation) pose.translation = {v.x, v.y, v.z};
        else if (channel.path == channel_rotation) pose.rotation = math::quat_normalize({v.x, v.y, v.z, v.w});
        else pose.scale = {v.x, v.y, v.z};
        // When several channels target the same path, the later one in the list wins.
        pose.has_matrix = false;
    }
    return pose;
}

// Builds a fresh cache on each call, so nothing from another frame or clip is reused.
Mat4 node_world_matrix(const GltfModelAsset& asset, std::int32_t node, std::uint32_t clip, float frame) {
    WorldMatrixCache cache(asset.nodes.size());
    PoseRequest request;
    request.clip = clip;
    request.frame = frame;
    return cache.world(asset, node, request);
}

Mat4 node_world_matrix_blended(const GltfModelAsset& asset, std::int32_t node, std::uint32_t clip_a, float frame_a,
                               std::uint32_t clip_b, float frame_b, float factor) {
    WorldMatrixCache cache(asset.nodes.size());
    // clip_b and frame_b also fill the unblended fields, which world ignores while blend is set.
    return cache.world(asset, node, {clip_b, frame_b, true, clip_a, frame_a, clip_b, frame_b, factor});
}

// Expresses each joint in the mesh node's space: inverse(world of mesh_node) x joint world x
// inverse bind. One cache serves the mesh node and every joint, so a shared ancestor chain is
// computed once per call. An invalid joint or mesh_node index contributes an identity world.
std::vector<Mat4> skin_joint_matrices(const GltfModelAsset& asset, std::int32_t skin, std::int32_t mesh_node,
                                      std::uint32_t clip, float frame, bool blend, std::uint32_t clip_a, float frame_a,
                                      std::uint32_t clip_b, float frame_b, float factor) {
    if (skin < 0 || static_cast<std::size_t>(skin) >= asset.skins.size()) return {};
    const GltfSkin& s = asset.skins[static_cast<std::size_t>(skin)];
    const PoseRequest request{clip, frame, blend, clip_a, frame_a, clip_b, frame_b, factor};
    WorldMatrixCache cache(asset.nodes.size());
    const Mat4 to_mesh = math::mat4_inverse(cache.world(asset, mesh_node, request));

    std::vector<Mat4> matrices;
    matrices.reserve(s.joints.size());
    for (std::size_t i = 0; i < s.joints.size(); ++i) {
        const Mat4 joint = math::mat4_multiply(to_mesh, cache.world(asset, s.joints[i], request));
        // A joint beyond the inverse-bind list uses its bare mesh-space matrix; the loader pads
        // the list to the joint count.
        matrices.push_back(i < s.inverse_bind_matrices.size() ? math::mat4_multiply(joint, s.inverse_bind_matrices[i])
                                                              : joint);
    }
    return matrices;
}

// Public entry points to sample_track, for position and normal tracks (Vec3) and texture tracks
// (Vec2).
std::vector<Vec3> sample_geometry_track(const GeometryTrack<Vec3>& track, float frame) {
    return sample_track(track, frame);
}

std::vector<Vec2> sample_geometry_track(const GeometryTrack<Vec2>& track, float frame) {
    return sample_track(track, frame);
}

// Works on a copy of the vertices. Each track overwrites only as many leading vertices as it has
// values, so an empty or short track leaves the rest as loaded. Sampled normals pass through
// normalized_or_up.
std::vector<GltfVertex> evaluate_geometry_animation(const GltfPrimitive& primitive, float frame) {
    std::vector<GltfVertex> vertices = primitive.vertices;
    const std::vector<Vec3> positions = sample_track(primitive.position_track, frame);
    const std::vector<Vec3> normals = sample_track(primitive.normal_track, frame);
    const std::vector<Vec2> uvs = sample_track(primitive.texcoord_track, frame);
    for (std::size_t k = 0; k < std::min(vertices.size(), positions.size()); ++k) vertices[k].position = positions[k];
    for (std::size_t k = 0; k < std::min(vertices.size(), normals.size()); ++k)
        vertices[k].normal = normalized_or_up(normals[k]);
    for (std::size_t k = 0; k < std::min(vertices.size(), uvs.size()); ++k) vertices[k].uv = uvs[k];
    return vertices;
}

// Evaluates each side fully first. Positions and normals are then mixed linearly and texture
// coordinates with lerp_vec2_clamped, using factor clamped to [0, 1]. Mixed normals are
// renormalised because a linear mix can shorten them. Both lists are copies of the same primitive,
// so they have equal length.
std::vector<GltfVertex> evaluate_geometry_animation_blended(const GltfPrimitive& primitive, float frame_a,
                                                            float frame_b, float factor) {
    std::vector<GltfVertex> a = evaluate_geometry_animation(primitive, frame_a);
    const std::vector<GltfVertex> b = evaluate_geometry_animation(primitive, frame_b);
    const float t = std::clamp(factor, 0.0f, 1.0f);
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        a[k].position = math::lerp_vec3(a[k].position, b[k].position, t);
        a[k].uv = math::lerp_vec2_clamped(a[k].uv, b[k].uv, t);
        a[k].normal = normalized_or_up(math::lerp_vec3(a[k].normal, b[k].normal, t));
    }
    return a;
}

}  // namespace kest::runtime::model
