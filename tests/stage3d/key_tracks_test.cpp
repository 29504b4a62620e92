/*
 * Table tests for the stage's keyframe samplers. key_fraction turns a time between two keys into a
 * fraction from 0 to 1, and the vec3, rotation and dual-colour samplers use it to pick and blend
 * the keys around a time. Each case traces one time through a small track and checks the exact
 * result. The tables pin down clamping, step keys, per-key slopes, empty tracks and, for light
 * colours, looping over the last key's frame.
 */
#include "stage3d/key_tracks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kest::filetypes::ssq::DualColorKey;
using kest::filetypes::ssq::RotationKey;
using kest::filetypes::ssq::Vec3Key;
using kest::math::Quat;
using kest::math::Vec3;
using kest::math::Vec4;
using kest::stage3d::key_fraction;
using kest::stage3d::sample_light_color_keys;
using kest::stage3d::sample_rotation_keys;
using kest::stage3d::sample_vec3_keys;

// Infinity and NaN go into the slope column to show that a non-finite reciprocal falls back to the
// frames' distance.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(KeyFraction, Table) {
    struct Case {
        float t, a, b, reciprocal, expected;
    };
    // Without a reciprocal the fraction is (t - a) / (b - a), here 5 / 10 = 0.5. With one it is (t
    // - a) * reciprocal, so 2 * 0.5 = 1 and 1 * 0.5 = 0.5.
    for (const Case& c : {
             Case{5, 0, 10, 0, 0.5f},        // no reciprocal: the frames' distance
             Case{2, 0, 10, 0.5f, 1.0f},     // the key's own slope reaches 1 after 2 frames
             Case{1, 0, 10, 0.5f, 0.5f},
             Case{5, 0, 10, 1e-7f, 0.5f},    // a slope this small counts as none
             Case{5, 0, 10, inf, 0.5f},      // so does an infinite one
             Case{5, 0, 10, nan, 0.5f},
             Case{-3, 0, 10, 0, 0.0f},       // clamped below
             Case{30, 0, 10, 0, 1.0f},       // and above
             Case{5, 0, 0.00005f, 0, 0.0f},  // keys closer than 1e-4: the earlier key holds
             Case{5, 10, 0, 0, 0.0f},        // keys out of order
         }) {
        // The streamed text names the failing row, since the table has no case names.
        EXPECT_FLOAT_EQ(key_fraction(c.t, c.a, c.b, c.reciprocal), c.expected)
            << "t " << c.t << " a " << c.a << " b " << c.b << " reciprocal " << c.reciprocal;
    }
}

// Brace order of Vec3Key as used here: frame, reciprocal, value, interpolate. The interpolate flag
// of the earlier key of a pair decides whether the pair blends, as the linear and step tracks
// show.
Vec3Key vec3_key(float frame, Vec3 value, bool interpolate, float reciprocal = 0) {
    return {frame, reciprocal, value, interpolate};
}

TEST(SampleVec3Keys, Table) {
    const Vec3 fallback{9, 9, 9};
    const std::vector<Vec3Key> linear{vec3_key(0, {0, 0, 0}, true), vec3_key(10, {10, 20, 30}, false)};
    const std::vector<Vec3Key> step{vec3_key(0, {0, 0, 0}, false), vec3_key(10, {10, 20, 30}, false)};
    // paced: reciprocal 0.5 on key 0 means a fraction of 1 after 2 frames, so at t = 3 the
    // fraction 1.5 clamps to 1 and the sample is the second key.
    const std::vector<Vec3Key> paced{vec3_key(0, {0, 0, 0}, true, 0.5f), vec3_key(10, {10, 20, 30}, false)};
    // three: at t = 15 the segment runs from key 1 to key 2 with fraction 0.5, so x = 10 + 0.5 *
    // (30 - 10) = 20.
    const std::vector<Vec3Key> three{vec3_key(0, {0, 0, 0}, true), vec3_key(10, {10, 0, 0}, true),
                                     vec3_key(20, {30, 0, 0}, true)};
    // close: keys at 0 and 0.00005 are under the 1e-4 limit, so between them the earlier key's (1,
    // 1, 1) holds.
    const std::vector<Vec3Key> close{vec3_key(0, {1, 1, 1}, true), vec3_key(0.00005f, {5, 5, 5}, true),
                                     vec3_key(10, {5, 5, 5}, false)};
    struct Case {
        std::string name;
        // A reference: the tracks it names, none and one among them, are locals that outlive the
        // loop.
        const std::vector<Vec3Key>& keys;
        float t;
        Vec3 expected;
    };
    const std::vector<Vec3Key> none;
    const std::vector<Vec3Key> one{vec3_key(5, {1, 2, 3}, true)};
    for (const Case& c : {
             Case{"empty track: the fallback", none, 3, fallback},
             Case{"one key, whatever the time", one, 100, {1, 2, 3}},
             Case{"linear midpoint", linear, 5, {5, 10, 15}},
             Case{"step holds the first key", step, 5, {0, 0, 0}},
             Case{"at the last key", linear, 10, {10, 20, 30}},
             Case{"after the last key", linear, 25, {10, 20, 30}},
             Case{"before the first key", linear, -3, {0, 0, 0}},
             Case{"the key's own slope, clamped", paced, 3, {10, 20, 30}},
             Case{"second segment", three, 15, {20, 0, 0}},
             Case{"keys too close to blend", close, 0.00002f, {1, 1, 1}},
         }) {
        // Compared exactly; every expected value here is exact in float, for example 0.5 * (10,
        // 20, 30).
        EXPECT_EQ(sample_vec3_keys(c.keys, fallback, c.t), c.expected) << c.name;
    }
}

TEST(SampleRotationKeys, UsesTheRawValuesAndBlendsOnTheShorterArc) {
    const Quat fallback{0, 0, 0, 1};
    // An empty track returns whatever fallback it is given, here (1, 0, 0, 0) rather than the
    // identity.
    EXPECT_EQ(sample_rotation_keys({}, Quat{1, 0, 0, 0}, 4), (Quat{1, 0, 0, 0}));

    // `value` is the mirrored rotation; the track is sampled from `raw_value`.
    const float s = std::sqrt(0.5f);
    // value is (9, 9, 9, 9), so a result read from it instead of raw_value would show up as 9s.
    const std::vector<RotationKey> keys{{0, 0, {9, 9, 9, 9}, {0, 0, 0, 1}, true},
                                        {10, 0, {9, 9, 9, 9}, {0, 0, s, s}, false}};
    EXPECT_EQ(sample_rotation_keys(keys, fallback, 0), (Quat{0, 0, 0, 1}));
    EXPECT_EQ(sample_rotation_keys(keys, fallback, 10), (Quat{0, 0, s, s}));
    const Quat half = sample_rotation_keys(keys, fallback, 5);
    // The midpoint is the keys' normalised component mean, (0, 0, 0.5s, 0.5 + 0.5s) / n with n
    // about 0.924. That gives z about 0.383 and w about 0.924, a 45 degree turn about z, halfway
    // along the 90 degree arc.
    const float n = std::sqrt(0.25f * s * s + (0.5f + 0.5f * s) * (0.5f + 0.5f * s));
    EXPECT_NEAR(half.z, 0.5f * s / n, 1e-6f);
    EXPECT_NEAR(half.w, (0.5f + 0.5f * s) / n, 1e-6f);

    // -q is the same rotation as q: blending toward it goes nowhere.
    const std::vector<RotationKey> opposite{{0, 0, {}, {0, 0, 0, 1}, true}, {10, 0, {}, {0, 0, 0, -1}, false}};
    // The two keys have a dot product of -1, so the second is negated to (0, 0, 0, 1) before
    // blending and the midpoint stays the identity.
    EXPECT_EQ(sample_rotation_keys(opposite, fallback, 5), (Quat{0, 0, 0, 1}));
}

// Reciprocal fixed at 0, so fractions come from the frames' distance.
DualColorKey color_key(float frame, Vec4 primary, Vec4 secondary, bool interpolate) {
    return {frame, 0, primary, secondary, interpolate};
}

TEST(SampleLightColorKeys, LoopsOverTheTrackAndReturnsWholeKeys) {
    // p and q are the fallback primary and secondary colours, returned only for an empty track.
    const Vec4 p{0.5f, 0.5f, 0.5f, 1}, q{0.25f, 0.25f, 0.25f, 1};
    // The track's length is the last key's frame, 60. At 15 the fraction is 15 / 60 = 0.25, giving
    // primary 0.25 * (1, 0.5, 0) and secondary 1 - 0.25 = 0.75.
    const std::vector<DualColorKey> track{color_key(0, {0, 0, 0, 1}, {1, 1, 1, 1}, true),
                                          color_key(60, {1, 0.5f, 0, 1}, {0, 0, 0, 1}, false)};
    struct Case {
        std::string name;
        float t;
        Vec4 primary;
        Vec4 secondary;
    };
    for (const Case& c : {
             Case{"start", 0, {0, 0, 0, 1}, {1, 1, 1, 1}},
             Case{"a quarter", 15, {0.25f, 0.125f, 0, 1}, {0.75f, 0.75f, 0.75f, 1}},
             Case{"75 folds to 15", 75, {0.25f, 0.125f, 0, 1}, {0.75f, 0.75f, 0.75f, 1}},
             Case{"negative times start at 0", -5, {0, 0, 0, 1}, {1, 1, 1, 1}},
             Case{"60 folds to 0", 60, {0, 0, 0, 1}, {1, 1, 1, 1}},
         }) {
        const DualColorKey key = sample_light_color_keys(track, p, q, c.t);
        EXPECT_EQ(key.primary, c.primary) << c.name;
        EXPECT_EQ(key.secondary, c.secondary) << c.name;
        // An interpolated result carries key 0's own frame, slope and flag.
        EXPECT_EQ(key.frame, 0.0f) << c.name;
        EXPECT_TRUE(key.interpolate) << c.name;
    }

    // Exactly the next key's colours at a fraction of 1, whatever the rounding of a + (b - a).
    const std::vector<DualColorKey> exact{{0, 0.5f, {0.1f, 0.7f, 0.3f, 1}, {}, true},
                                          color_key(10, {0.3f, 0.1f, 0.9f, 1}, {}, false),
                                          color_key(20, {}, {}, false)};
    // Key 0's reciprocal 0.5 turns t = 5 into 2.5, which clamps to 1, and the result must equal
    // key 1's colour bit for bit.
    EXPECT_EQ(sample_light_color_keys(exact, p, q, 5).primary, (Vec4{0.3f, 0.1f, 0.9f, 1}));

    // With no keys the result is a key built from the fallback colours, at frame 0 and not
    // interpolating.
    const DualColorKey empty = sample_light_color_keys({}, p, q, 12);
    EXPECT_EQ(empty.primary, p);
    EXPECT_EQ(empty.secondary, q);
    EXPECT_EQ(empty.frame, 0.0f);
    EXPECT_FALSE(empty.interpolate);

    // A track whose last key is at frame 0 does not loop: after it, the last key itself.
    const std::vector<DualColorKey> flat{color_key(-10, {0, 0, 0, 1}, {}, true), color_key(0, {1, 1, 1, 1}, {}, false)};
    // t = 50 lies past the last key at frame 0, so that key comes back as stored, including its
    // false interpolate flag.
    const DualColorKey after = sample_light_color_keys(flat, p, q, 50);
    EXPECT_EQ(after.primary, (Vec4{1, 1, 1, 1}));
    EXPECT_FALSE(after.interpolate);

    // A step key is returned whole.
    const std::vector<DualColorKey> step{color_key(0, {0, 0, 0, 1}, {}, false), color_key(60, {1, 1, 1, 1}, {}, true)};
    // Key 0 does not interpolate, so at t = 30, halfway to key 1, the result is key 0's colour
    // unchanged.
    EXPECT_EQ(sample_light_color_keys(step, p, q, 30).primary, (Vec4{0, 0, 0, 1}));
}

}  // namespace
