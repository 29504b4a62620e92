/*
 * Converts GMO motions into glTF animations on an already built GmoGltfDocument. Each motion
 * channel picks a bone node and a curve, and the curve becomes one or three linear sampler and
 * channel pairs. Frame times are divided by gmo_frames_per_second to get seconds. Rotation keys
 * are normalized, and 4x4 matrix keys are split into translation, rotation and scale. Channels
 * pointing at a missing node or curve are skipped silently. Unsupported target and dimension pairs
 * add a warning, and a motion left with no channel adds no animation.
 */
#include "convert/gmo_animation.hpp"

#include <cmath>
#include <stdexcept>

namespace kest::convert {

namespace gmo = filetypes::gmo;

namespace {

// These are the curve target codes the converter handles; every other code is reported as skipped.
constexpr std::uint32_t target_matrix = 71;
constexpr std::uint32_t target_translation = 72;
constexpr std::uint32_t target_rotation = 75;
constexpr std::uint32_t target_scale = 76;

// A quaternion of length 1e-6 or less becomes identity rather than being divided by almost zero.
// For example, (0,0,0,2) becomes (0,0,0,1).
void append_unit_quaternion(std::vector<float>& out, float x, float y, float z, float w) {
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length <= 1e-6f) {
        out.insert(out.end(), {0, 0, 0, 1});
    } else {
        out.insert(out.end(), {x / length, y / length, z / length, w / length});
    }
}

}  // namespace

// The branch is chosen by the trace and then the largest diagonal entry, which keeps s well away
// from zero. For identity, the trace is 3, s = 2·sqrt(4) = 4, w = 1 and x = y = z = 0.
std::array<float, 4> rotation_to_quaternion(const std::array<std::array<float, 3>, 3>& r) {
    float x, y, z, w;
    const float trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0) {
        const float s = 2 * std::sqrt(trace + 1);
        w = s / 4;
        x = (r[2][1] - r[1][2]) / s;
        y = (r[0][2] - r[2][0]) / s;
        z = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const float s = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
        x = s / 4;
        y = (r[0][1] + r[1][0]) / s;
        z = (r[0][2] + r[2][0]) / s;
        w = (r[2][1] - r[1][2]) / s;
    } else if (r[1][1] > r[2][2]) {
        const float s = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
        y = s / 4;
        x = (r[0][1] + r[1][0]) / s;
        z = (r[1][2] + r[2][1]) / s;
        w = (r[0][2] - r[2][0]) / s;
    } else {
        const float s = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
        z = s / 4;
        x = (r[0][2] + r[2][0]) / s;
        y = (r[1][2] + r[2][1]) / s;
        w = (r[1][0] - r[0][1]) / s;
    }
    // The result is normalized again to absorb rounding when the matrix is not exactly
    // orthonormal.
    std::vector<float> q;
    append_unit_quaternion(q, x, y, z, w);
    return {q[0], q[1], q[2], q[3]};
}

void add_gmo_animation_channel(GmoGltfDocument& document, GmoGltfAnimation& animation, std::int32_t node,
                               const std::string& path, const std::vector<float>& times,
                               const std::vector<float>& values, int components) {
    // Other dimensions throw. A curve with no keys, or with a value count other than times ×
    // components, is dropped silently. For example, 5 times with 3 components need exactly 15
    // values.
    if (components != 3 && components != 4) throw std::runtime_error("Unsupported GMO animation output dimension");
    if (times.empty() || values.size() != times.size() * static_cast<std::size_t>(components)) return;
    GltfBuilder& builder = document.builder;
    // Only the time accessor gets bounds, because glTF requires min and max on sampler inputs.
    // Target 0 means the view's target is not written.
    const std::int32_t input = builder.add_floats(times, "SCALAR", 0, compute_scalar_accessor_bounds(times));
    const std::int32_t output = builder.add_floats(values, components == 3 ? "VEC3" : "VEC4", 0);
    // The sampler's index is the sampler count before the push.
    const auto sampler = static_cast<std::int32_t>(animation.samplers.size());
    animation.samplers.push_back({input, output, "LINEAR"});
    animation.channels.push_back({sampler, node, path});
}

void add_gmo_animation(GmoGltfDocument& document, const gmo::GmoMotion& motion, std::vector<std::string>& warnings) {
    GmoGltfAnimation animation;
    animation.name = motion.name;
    animation.start_frame = motion.start_frame;
    animation.end_frame = motion.end_frame;
    animation.playback_rate = motion.playback_rate;
    animation.has_playback_rate = motion.has_playback_rate;
    for (const gmo::GmoMotionChannel& channel : motion.channels) {
        // The channel's bone number is used directly as the node index, so it must fall inside the
        // document's nodes.
        if (channel.bone < 0 || static_cast<std::size_t>(channel.bone) >= document.nodes.size()) continue;
        if (channel.curve < 0 || static_cast<std::size_t>(channel.curve) >= motion.curves.size()) continue;
        const gmo::GmoCurve& curve = motion.curves[static_cast<std::size_t>(channel.curve)];
        // The times are copied so the GMO curve itself stays in frames.
        std::vector<float> times = curve.times;
        for (float& t : times) t /= gmo_frames_per_second;
        const std::int32_t node = channel.bone;
        if (channel.target == target_translation && curve.dimensions == 3) {
            add_gmo_animation_channel(document, animation, node, "translation", times, curve.values, 3);
        } else if (channel.target == target_rotation && curve.dimensions == 4) {
            std::vector<float> values;
            values.reserve(curve.values.size());
            // A trailing partial quaternion is dropped. The count check in
            // add_gmo_animation_channel then discards the whole curve, because values and times no
            // longer match.
            for (std::size_t i = 0; i + 3 < curve.values.size(); i += 4) {
                append_unit_quaternion(values, curve.values[i], curve.values[i + 1], curve.values[i + 2], curve.values[i + 3]);
            }
            add_gmo_animation_channel(document, animation, node, "rotation", times, values, 4);
        } else if (channel.target == target_scale && curve.dimensions == 3) {
            add_gmo_animation_channel(document, animation, node, "scale", times, curve.values, 3);
        } else if (channel.target == target_matrix && curve.dimensions == 16) {
            std::vector<float> translations, rotations, scales;
            // Each key is 16 floats read as a column-major matrix: the columns start at 0, 4 and
            // 8, and the translation sits at 12 to 14. A column's length is its scale, with 1 used
            // for a near-zero column to avoid dividing by zero. For example, diag(2,2,2) gives
            // scale {2,2,2} and the identity quaternion.
            for (std::size_t k = 0; k + 15 < curve.values.size(); k += 16) {
                const float* m = curve.values.data() + k;
                float s[3];
                for (int axis = 0; axis < 3; ++axis) {
                    const float* c = m + axis * 4;
                    const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
                    s[axis] = length <= 1e-6f ? 1.0f : length;
                }
                const std::array<std::array<float, 3>, 3> rows{{{m[0] / s[0], m[4] / s[1], m[8] / s[2]},
                                                                {m[1] / s[0], m[5] / s[1], m[9] / s[2]},
                                                                {m[2] / s[0], m[6] / s[1], m[10] / s[2]}}};
                const auto q = rotation_to_quaternion(rows);
                translations.insert(translations.end(), {m[12], m[13], m[14]});
                rotations.insert(rotations.end(), q.begin(), q.end());
                scales.insert(scales.end(), {s[0], s[1], s[2]});
            }
            // Each of these calls appends its own copy of the time accessor, so a matrix curve
            // writes three time arrays into the buffer.
            add_gmo_animation_channel(document, animation, node, "translation", times, translations, 3);
            add_gmo_animation_channel(document, animation, node, "rotation", times, rotations, 4);
            add_gmo_animation_channel(document, animation, node, "scale", times, scales, 3);
        } else {
            warnings.push_back("Skipped animation curve target " + std::to_string(channel.target) + " with " +
                               std::to_string(curve.dimensions) + " values");
        }
    }
    // A motion whose channels were all skipped or dropped adds no animation.
    if (!animation.channels.empty()) document.animations.push_back(std::move(animation));
}

}  // namespace kest::convert
