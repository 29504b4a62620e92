/*
 * Checks the quaternion, matrix, vector and smoothstep helpers, mostly as tables of precomputed
 * results compared with the relative tolerance in near(). Quat stores x, y, z, then w; Mat4 holds
 * 16 floats in column order with the translation in elements 12 to 14, as TranslationMovesPoints
 * shows. Inputs that cannot be used, such as zero quaternions or matrices that are singular,
 * non-finite or whose inverse overflows, give the identity. The last tests check extrapolation,
 * clamping, exact endpoints and defaults directly.
 */
#include "core/math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

// Expected values were computed in double precision outside the program; they are compared
// with a tolerance that covers single-precision rounding.

namespace {

using kest::math::Mat4;
using kest::math::Quat;
using kest::math::Vec2;
using kest::math::Vec3;

// The square root of one half, rounded to float: x90 and z90 use it as sin 45 and cos 45, a turn
// of 90 degrees.
constexpr float half_sqrt2 = 0.70710678f;
constexpr Quat identity_q{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quat x90{half_sqrt2, 0.0f, 0.0f, half_sqrt2};
constexpr Quat z90{0.0f, 0.0f, half_sqrt2, half_sqrt2};
// Every component of z90 negated, which is the same rotation; used to check that blending takes
// the shorter arc.
constexpr Quat minus_z90{0.0f, 0.0f, -half_sqrt2, -half_sqrt2};

bool near(float actual, float expected) {
    // Absolute tolerance 2e-6 when the expected value is at most 1 in size, relative beyond that:
    // an expected 100 allows 2e-4.
    return std::abs(actual - expected) <= 2e-6f * std::max(1.0f, std::abs(expected));
}

Mat4 matrix(std::array<float, 16> m) {
    return Mat4{m};
}

// A general affine matrix: translation (-1, 0.5, 2), rotation normalise(1, 2, 3, 4), scale
// (0.5, 1.5, -2).
Mat4 general_trs() {
    // The rotation is passed unnormalised; compose_trs normalises it, as trs_unnormalised_rotation
    // confirms.
    return kest::math::compose_trs({-1.0f, 0.5f, 2.0f}, {1.0f, 2.0f, 3.0f, 4.0f}, {0.5f, 1.5f, -2.0f});
}

struct QuatCase {
    std::string name;
    std::function<Quat()> compute;
    Quat expected;
};

void PrintTo(const QuatCase& c, std::ostream* os) {
    *os << c.name;
}

class QuatTable : public testing::TestWithParam<QuatCase> {};

TEST_P(QuatTable, MatchesReference) {
    const QuatCase& c = GetParam();
    const Quat q = c.compute();
    EXPECT_TRUE(near(q.x, c.expected.x) && near(q.y, c.expected.y) && near(q.z, c.expected.z) &&
                near(q.w, c.expected.w))
        << "got (" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

using namespace kest::math;

INSTANTIATE_TEST_SUITE_P(
    Math, QuatTable,
    testing::Values(
        QuatCase{"normalize", [] { return quat_normalize({1, 2, 3, 4}); },
                 {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f}},
        QuatCase{"normalize_negative_w", [] { return quat_normalize({-0.5f, 0.25f, 0, -1}); },
                 {-0.4364358f, 0.2182179f, 0, -0.8728716f}},
        QuatCase{"normalize_zero", [] { return quat_normalize({0, 0, 0, 0}); }, identity_q},
        QuatCase{"normalize_scaled_identity", [] { return quat_normalize({0, 0, 0, 2}); }, identity_q},
        QuatCase{"normalize_below_threshold", [] { return quat_normalize({1e-7f, 0, 0, 0}); }, identity_q},
        QuatCase{"nlerp_halfway", [] { return quat_nlerp(identity_q, z90, 0.5f); },
                 {0, 0, 0.3826834f, 0.9238795f}},
        QuatCase{"nlerp_extrapolates", [] { return quat_nlerp(identity_q, z90, 2.0f); },
                 {0, 0, 0.959683f, 0.2810846f}},
        QuatCase{"nlerp_shorter_arc", [] { return quat_nlerp(identity_q, minus_z90, 0.25f); },
                 {0, 0, 0.1873656f, 0.9822903f}},
        QuatCase{"nlerp_normalises_inputs", [] { return quat_nlerp({0, 0, 0, 3}, {0, 2, 0, 0}, 0.5f); },
                 {0, half_sqrt2, 0, half_sqrt2}},
        QuatCase{"nlerp_zero_input_is_identity", [] { return quat_nlerp({0, 0, 0, 0}, {0, 0, 0, 0}, 0.3f); },
                 identity_q},
        QuatCase{"nlerp_opposite_signs_halfway", [] { return quat_nlerp(x90, {-half_sqrt2, 0, 0, -half_sqrt2}, 0.5f); },
                 x90},
        QuatCase{"nlerp_clamped_above", [] { return quat_nlerp_clamped(identity_q, z90, 2.0f); }, z90},
        QuatCase{"nlerp_clamped_below", [] { return quat_nlerp_clamped(identity_q, z90, -1.0f); }, identity_q},
        QuatCase{"slerp_quarter", [] { return quat_slerp(identity_q, z90, 0.25f); },
                 {0, 0, 0.1950903f, 0.9807853f}},
        QuatCase{"slerp_half_turn", [] { return quat_slerp(identity_q, {0, 0, 1, 0}, 0.5f); },
                 {0, 0, half_sqrt2, half_sqrt2}},
        QuatCase{"slerp_shorter_arc", [] { return quat_slerp(identity_q, minus_z90, 0.75f); },
                 {0, 0, 0.5555702f, 0.8314696f}},
        QuatCase{"slerp_general", [] { return quat_slerp({1, 2, 3, 4}, {-4, 1, 0.5f, 2}, 0.3f); },
                 {-0.1893196f, 0.3812112f, 0.487389f, 0.7624225f}},
        QuatCase{"slerp_extrapolates", [] { return quat_slerp(identity_q, z90, 1.5f); },
                 {0, 0, 0.9238795f, 0.3826834f}},
        QuatCase{"slerp_same_rotation", [] { return quat_slerp(z90, z90, 0.4f); }, z90}),
    [](const testing::TestParamInfo<QuatCase>& info) { return info.param.name; });

struct MatCase {
    std::string name;
    std::function<Mat4()> compute;
    std::array<float, 16> expected;
};

void PrintTo(const MatCase& c, std::ostream* os) {
    *os << c.name;
}

class MatTable : public testing::TestWithParam<MatCase> {};

TEST_P(MatTable, MatchesReference) {
    const MatCase& c = GetParam();
    const Mat4 m = c.compute();
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(near(m.m[i], c.expected[i])) << "element " << i << ": " << m.m[i] << " != " << c.expected[i];
    }
}

const std::array<float, 16> identity_m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const std::array<float, 16> general_trs_m{0.06666667f, 0.4666667f, -0.1666667f, 0, -1, 0.5f, 1, 0,
                                          -1.466667f, -0.2666667f, -1.333333f, 0, -1, 0.5f, 2, 1};
const std::array<float, 16> general_inverse_m{0.2666667f, -0.4444444f, -0.3666667f, 0, 1.866667f, 0.2222222f,
                                              -0.06666667f, 0, -0.6666667f, 0.4444444f, -0.3333333f, 0,
                                              0.6666667f, -1.444444f, 0.3333333f, 1};
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// trs_x90: the rotation sends y to z and z to -y, giving columns (2,0,0), (0,0,3), (0,-4,0) and
// translation (1,2,3). In multiply_columns, result column 0 is 0.5, -1, 2 and 0 times the left
// columns: (13.5, 15, 16.5, 18). The inverse ignores the bottom row and keeps a small but
// well-conditioned scale: -3 / 0.01 = -300. The remaining inverse cases all fall back to identity.
INSTANTIATE_TEST_SUITE_P(
    Math, MatTable,
    testing::Values(
        MatCase{"identity", [] { return mat4_identity(); }, identity_m},
        MatCase{"trs_x90", [] { return compose_trs({1, 2, 3}, x90, {2, 3, 4}); },
                {2, 0, 0, 0, 0, 0, 3, 0, 0, -4, 0, 0, 1, 2, 3, 1}},
        MatCase{"trs_general", general_trs, general_trs_m},
        MatCase{"trs_unnormalised_rotation", [] { return compose_trs({}, {0, 0, 2, 2}, {1, 1, 1}); },
                {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        MatCase{"trs_zero_rotation_is_none", [] { return compose_trs({0, 0, 0}, {0, 0, 0, 0}, {2, 2, 2}); },
                {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
        MatCase{"multiply_columns",
                [] {
                    return mat4_multiply(matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
                                         matrix({0.5f, -1, 2, 0, 3, 0.25f, -2, 1, 0, 1, 1, -1, 4, -3, 2, 0.5f}));
                },
                {13.5f, 15, 16.5f, 18, -0.75f, 1.5f, 3.75f, 6, 1, 2, 3, 4, 13.5f, 17, 20.5f, 24}},
        MatCase{"multiply_applies_right_first",
                [] { return mat4_multiply(general_trs(), compose_trs({1, 2, 3}, x90, {2, 3, 4})); },
                {0.1333333f, 0.9333333f, -0.3333333f, 0, -4.4f, -0.8f, -4, 0, 4, -2, -4, 0, -7.333333f, 1.166667f,
                 -0.1666667f, 1}},
        MatCase{"inverse_general", [] { return mat4_inverse(general_trs()); }, general_inverse_m},
        MatCase{"inverse_ignores_bottom_row",
                [] {
                    Mat4 m = general_trs();
                    m.m[3] = 7;
                    m.m[7] = -2;
                    m.m[11] = 9;
                    m.m[15] = 0;
                    return mat4_inverse(m);
                },
                general_inverse_m},
        // Uniformly scaled by 0.01: the determinant is 1e-6, yet the matrix is well-conditioned.
        MatCase{"inverse_small_uniform_scale",
                [] { return mat4_inverse(compose_trs({3, -4, 5}, identity_q, {0.01f, 0.01f, 0.01f})); },
                {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, -300, 400, -500, 1}},
        MatCase{"inverse_scale_by_zero", [] { return mat4_inverse(compose_trs({1, 2, 3}, z90, {1, 0, 1})); },
                identity_m},
        MatCase{"inverse_nearly_parallel_columns",
                [] { return mat4_inverse(matrix({1, 0, 0, 0, 1, 1e-7f, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1})); }, identity_m},
        MatCase{"inverse_infinite_element",
                [] { return mat4_inverse(matrix({1, 0, 0, 0, 0, inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})); }, identity_m},
        MatCase{"inverse_nan_element",
                [] { return mat4_inverse(matrix({1, 0, 0, 0, 0, 1, 0, 0, nan, 0, 1, 0, 0, 0, 0, 1})); }, identity_m},
        // Invertible in exact arithmetic, but the inverse does not fit in a float.
        MatCase{"inverse_overflowing_block",
                [] { return mat4_inverse(matrix({1e-39f, 0, 0, 0, 0, 1e19f, 0, 0, 0, 0, 1e19f, 0, 0, 0, 0, 1})); },
                identity_m}),
    [](const testing::TestParamInfo<MatCase>& info) { return info.param.name; });

TEST(Math, InverseUndoesComposition) {
    const Mat4 m = compose_trs({10, -20, 30}, {0.3f, -0.2f, 0.9f, 0.1f}, {0.05f, 2, 7});
    // The rotation is unnormalised and the scales run from 0.05 to 7, yet inverse times matrix
    // stays within 1e-4 of identity.
    const Mat4 product = mat4_multiply(mat4_inverse(m), m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(product.m[i], identity_m[i], 1e-4f) << "element " << i;
    }
}

TEST(Math, TranslationMovesPoints) {
    const Mat4 moved = compose_trs({1, 2, 3}, identity_q, {1, 1, 1});
    Mat4 point{};
    // The point (4, 5, 6, 1) sits in column 0, so the product moves it by the translation to (5,
    // 7, 9, 1).
    point.m = {4, 5, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Mat4 result = mat4_multiply(moved, point);
    EXPECT_EQ(result.m[0], 5.0f);
    EXPECT_EQ(result.m[1], 7.0f);
    EXPECT_EQ(result.m[2], 9.0f);
    EXPECT_EQ(result.m[3], 1.0f);
    EXPECT_EQ(moved.m[12], 1.0f);
    EXPECT_EQ(moved.m[13], 2.0f);
    EXPECT_EQ(moved.m[14], 3.0f);
}

TEST(Math, SlerpOfCloseRotationsIsNlerp) {
    const Quat a{1, 2, 3, 4};
    // A and b differ slightly, with a cosine of 0.99999 between them; for rotations this close,
    // slerp must match nlerp, including at t outside 0..1.
    const Quat b{1.02f, 2, 3, 4};  // cosine 0.99999
    for (const float t : {-0.5f, 0.0f, 0.3f, 1.0f, 1.7f}) {
        const Quat s = quat_slerp(a, b, t);
        const Quat n = quat_nlerp(a, b, t);
        EXPECT_TRUE(near(s.x, n.x) && near(s.y, n.y) && near(s.z, n.z) && near(s.w, n.w)) << t;
    }
}

TEST(Math, VectorInterpolation) {
    const Vec3 a{1, -2, 3};
    const Vec3 b{2, 4, -1};
    // lerp_vec3 extrapolates: at t=2, x is 1 + (2 - 1) * 2 = 3. The clamped variants hold t to
    // 0..1 and so return an end point.
    EXPECT_EQ(lerp_vec3(a, b, 2.0f), (Vec3{3, 10, -5}));
    EXPECT_EQ(lerp_vec3(a, b, -1.0f), (Vec3{0, -8, 7}));
    EXPECT_EQ(lerp_vec3(a, b, 0.25f), (Vec3{1.25f, -0.5f, 2}));
    EXPECT_EQ(lerp_vec3_clamped(a, b, 2.0f), b);
    EXPECT_EQ(lerp_vec3_clamped(a, b, -3.0f), a);
    EXPECT_EQ(lerp_vec2_clamped({1, 2}, {3, -2}, 0.5f), (Vec2{2, 0}));
    EXPECT_EQ(lerp_vec2_clamped({1, 2}, {3, -2}, 5.0f), (Vec2{3, -2}));
    EXPECT_EQ(lerp_vec2_clamped({1, 2}, {3, -2}, -1.0f), (Vec2{1, 2}));
}

TEST(Math, LerpExactHitsBothEnds) {
    // 1 + (1e-8 - 1) * 1 rounds to 0 in single precision; the exact form must give b.
    const float a = 1.0f;
    const float b = 1e-8f;
    // The naive formula a + (b - a) * t, with t read at run time through volatile, misses b;
    // lerp_exact must reach both ends exactly.
    volatile float t = 1.0f;
    ASSERT_NE(a + (b - a) * t, b);
    EXPECT_EQ(lerp_exact(a, b, 1.0f), b);
    EXPECT_EQ(lerp_exact(a, b, 0.0f), a);
    EXPECT_EQ(lerp_exact(0.25f, 0.75f, 0.5f), 0.5f);
    float previous = lerp_exact(-3.0f, 7.0f, 0.0f);
    // Over 101 evenly spaced values of t the results never decrease.
    for (int i = 1; i <= 100; ++i) {
        const float value = lerp_exact(-3.0f, 7.0f, static_cast<float>(i) / 100.0f);
        EXPECT_GE(value, previous);
        previous = value;
    }
}

TEST(Math, DefaultsAreIdentities) {
    // A default Quat and a default Mat4 are both identities.
    EXPECT_EQ(Quat{}, identity_q);
    EXPECT_EQ(Mat4{}.m, identity_m);
}

TEST(Smoothstep, EdgesInEitherOrderAndAHardStepForEqualEdges) {
    // With equal edges the step is hard: x at the edge gives 1, below it 0. For reversed edges (2,
    // 0) and x=0.5, t = (0.5-2)/(0-2) = 0.75 and 3t² - 2t³ = 0.84375; for edges (0, 2), x=1 gives
    // t=0.5 and 0.5. Values outside the edges clamp.
    EXPECT_EQ(kest::math::smoothstep(1, 1, 1), 1.0f);
    EXPECT_EQ(kest::math::smoothstep(1, 1, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(kest::math::smoothstep(0, 2, 1), 0.5f);
    EXPECT_FLOAT_EQ(kest::math::smoothstep(2, 0, 0.5f), 0.84375f);
    EXPECT_EQ(kest::math::smoothstep(0, 1, -3), 0.0f);
    EXPECT_EQ(kest::math::smoothstep(0, 1, 7), 1.0f);
}

}  // namespace
