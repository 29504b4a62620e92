/*
 * Implements the key-track samplers. find_segment locates the key in force at a time and whether
 * it blends toward the next one. Each sampler turns that Segment into a vector, a quaternion or a
 * two-colour light key. key_fraction supplies the blend amount, using the key's stored reciprocal
 * when it is usable.
 */
#include "stage3d/key_tracks.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kest::stage3d {

namespace {

using filetypes::ssq::DualColorKey;

// The key in force at `t`, and whether and how far it blends toward the next one.
struct Segment {
    std::size_t index = 0;
    bool blend = false;
    float fraction = 0.0f;
};

// `keys` is not empty.
template <typename Key>
Segment find_segment(const std::vector<Key>& keys, float t) {
    // Returning {} selects key 0 without blending.
    if (keys.size() == 1 || t <= keys.front().frame) return {};
    // A linear scan: with keys at frames 0, 10 and 20 and t = 15, key 1 is in force, and it blends
    // toward key 2 when it interpolates.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (t < keys[i + 1].frame) {
            if (!keys[i].interpolate) return {i, false, 0.0f};
            return {i, true, key_fraction(t, keys[i].frame, keys[i + 1].frame, keys[i].reciprocal_frames_to_next)};
        }
    }
    return {keys.size() - 1, false, 0.0f};
}

math::Vec4 lerp_exact_vec4(const math::Vec4& a, const math::Vec4& b, float t) {
    return {math::lerp_exact(a.x, b.x, t), math::lerp_exact(a.y, b.y, t), math::lerp_exact(a.z, b.z, t),
            math::lerp_exact(a.w, b.w, t)};
}

}  // namespace

float key_fraction(float t, float a, float b, float reciprocal) {
    // Also guards a zero or negative gap, which the fallback formula would divide by.
    if (b <= a + 1e-4f) return 0.0f;
    const float fraction =
        std::isfinite(reciprocal) && std::fabs(reciprocal) > 1e-6f ? (t - a) * reciprocal : (t - a) / (b - a);
    return std::clamp(fraction, 0.0f, 1.0f);
}

math::Vec3 sample_vec3_keys(const std::vector<filetypes::ssq::Vec3Key>& keys, const math::Vec3& fallback, float t) {
    if (keys.empty()) return fallback;
    const Segment segment = find_segment(keys, t);
    const auto& key = keys[segment.index];
    if (!segment.blend) return key.value;
    return math::lerp_vec3(key.value, keys[segment.index + 1].value, segment.fraction);
}

math::Quat sample_rotation_keys(const std::vector<filetypes::ssq::RotationKey>& keys, const math::Quat& fallback,
                                float t) {
    if (keys.empty()) return fallback;
    const Segment segment = find_segment(keys, t);
    const auto& key = keys[segment.index];
    if (!segment.blend) return key.raw_value;
    return math::quat_nlerp(key.raw_value, keys[segment.index + 1].raw_value, segment.fraction);
}

DualColorKey sample_light_color_keys(const std::vector<DualColorKey>& keys, const math::Vec4& primary,
                                     const math::Vec4& secondary, float t) {
    if (keys.empty()) return DualColorKey{0.0f, 0.0f, primary, secondary, false};
    const float length = keys.back().frame;
    if (keys.size() >= 2 && length > 0.0f && std::isfinite(length)) {
        // With the last key at frame 40, t = 90 folds to 10 and negative times fold to 0. t = 40
        // itself folds to 0, so the first key is in force there.
        t = std::fmod(std::max(t, 0.0f), length);
        if (t < 0.0f) t += length;
    }
    const Segment segment = find_segment(keys, t);
    // The copy keeps key i's frames and flags; only its two colours are blended.
    DualColorKey result = keys[segment.index];
    if (segment.blend) {
        const DualColorKey& next = keys[segment.index + 1];
        const float f = std::clamp(segment.fraction, 0.0f, 1.0f);
        result.primary = lerp_exact_vec4(result.primary, next.primary, f);
        result.secondary = lerp_exact_vec4(result.secondary, next.secondary, f);
    }
    return result;
}

}  // namespace kest::stage3d
