/*
 * Implements the vector, quaternion and matrix operations declared in core/math.hpp as free
 * functions over plain values, with private helpers for quaternion length, dot product, negation
 * and clamping to [0, 1]. A length or determinant at or below the shared epsilon counts as
 * degenerate: normalisation then gives the identity quaternion and inversion the identity matrix.
 * The two quaternion blends share one path: quat_slerp hands nearly equal rotations to quat_nlerp,
 * and both normalise their inputs and flip one onto the shorter arc before blending.
 */
#include "core/math.hpp"

#include <algorithm>
#include <cmath>

namespace kest::math {
namespace {

// A length at or below this counts as zero.
constexpr float epsilon = 1e-6f;
// Above this cosine the spherical weights lose precision; slerp falls back to nlerp.
constexpr float slerp_linear_cosine = 0.9995f;

float quat_length(const Quat& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

float quat_dot(const Quat& a, const Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Negating every component keeps the same rotation; the interpolations use it to stay on the
// shorter arc.
Quat quat_negate(const Quat& q) {
    return {-q.x, -q.y, -q.z, -q.w};
}

float clamp_unit(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

Mat4 mat4_identity() {
    return Mat4{};
}

Quat quat_normalize(const Quat& q) {
    const float length = quat_length(q);
    if (length <= epsilon) {
        return Quat{};
    }
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Vec3 lerp_vec3(const Vec3& a, const Vec3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Vec3 lerp_vec3_clamped(const Vec3& a, const Vec3& b, float t) {
    return lerp_vec3(a, b, clamp_unit(t));
}

Vec2 lerp_vec2_clamped(const Vec2& a, const Vec2& b, float t) {
    t = clamp_unit(t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

float lerp_exact(float a, float b, float t) {
    return std::lerp(a, b, t);
}

// Row `row` of a is read at stride 4 (index 4k + row) and column `column` of b is read
// contiguously (index 4 column + k), as the column-major layout requires.
Mat4 mat4_multiply(const Mat4& a, const Mat4& b) {
    Mat4 result;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[4 * k + row] * b.m[4 * column + k];
            }
            result.m[4 * column + row] = sum;
        }
    }
    return result;
}

Mat4 mat4_inverse(const Mat4& source) {
    const auto& m = source.m;
    // d is the determinant of the upper-left 3×3 block, expanded along its top row (elements 0, 4
    // and 8).
    const float d = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                    m[8] * (m[1] * m[6] - m[2] * m[5]);
    if (!std::isfinite(d) || d == 0.0f) {
        return Mat4{};
    }
    // Singularity is judged relative to the block's scale: |d| never exceeds the product of
    // the column lengths, and equals it for orthogonal columns. An absolute threshold would
    // call a model uniformly scaled by 0.01 (determinant 1e-6) singular.
    const auto column_length = [&m](int c) {
        const double x = m[4 * c], y = m[4 * c + 1], z = m[4 * c + 2];
        return std::sqrt(x * x + y * y + z * z);
    };
    // Lengths are taken in double so their product keeps its range. For a uniform scale of 0.01,
    // scale and d are both 1e-6, and 1e-6 exceeds 1e-6 × 1e-6, so the block is inverted.
    const double scale = column_length(0) * column_length(1) * column_length(2);
    if (std::abs(static_cast<double>(d)) <= static_cast<double>(epsilon) * scale) {
        return Mat4{};
    }

    Mat4 result;
    auto& r = result.m;
    // The block's adjugate (transposed cofactors) divided by d, stored column-major, is its
    // inverse.
    r[0] = (m[5] * m[10] - m[6] * m[9]) / d;
    r[1] = -(m[1] * m[10] - m[2] * m[9]) / d;
    r[2] = (m[1] * m[6] - m[2] * m[5]) / d;
    r[4] = -(m[4] * m[10] - m[6] * m[8]) / d;
    r[5] = (m[0] * m[10] - m[2] * m[8]) / d;
    r[6] = -(m[0] * m[6] - m[2] * m[4]) / d;
    r[8] = (m[4] * m[9] - m[5] * m[8]) / d;
    r[9] = -(m[0] * m[9] - m[1] * m[8]) / d;
    r[10] = (m[0] * m[5] - m[1] * m[4]) / d;
    r[3] = r[7] = r[11] = 0.0f;
    r[15] = 1.0f;

    // A barely invertible block with subnormal elements can still overflow.
    for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
        if (!std::isfinite(r[i])) {
            return Mat4{};
        }
    }

    const float tx = m[12], ty = m[13], tz = m[14];
    // The inverse translation is minus the inverted block times t: for a pure translation by (1,
    // 2, 3) the block is the identity and elements 12 to 14 become (-1, -2, -3).
    r[12] = -(r[0] * tx + r[4] * ty + r[8] * tz);
    r[13] = -(r[1] * tx + r[5] * ty + r[9] * tz);
    r[14] = -(r[2] * tx + r[6] * ty + r[10] * tz);
    return result;
}

Mat4 compose_trs(const Vec3& translation, const Quat& rotation, const Vec3& scale) {
    // Normalised inline rather than through quat_normalize, so an all-zero quaternion stays zero;
    // every cross term then vanishes and the block reduces to plain scale.
    Quat q = rotation;
    const float length = quat_length(q);
    if (length > epsilon) {
        q = {q.x / length, q.y / length, q.z / length, q.w / length};
    }
    const float x = q.x, y = q.y, z = q.z, w = q.w;

    Mat4 result;
    auto& r = result.m;
    // Columns 0, 1 and 2 are the rotated x, y and z axes, each multiplied by its own scale
    // component, so the block is R times diag(scale).
    r[0] = (1.0f - 2.0f * (y * y + z * z)) * scale.x;
    r[1] = 2.0f * (x * y + w * z) * scale.x;
    r[2] = 2.0f * (x * z - w * y) * scale.x;
    r[3] = 0.0f;
    r[4] = 2.0f * (x * y - w * z) * scale.y;
    r[5] = (1.0f - 2.0f * (x * x + z * z)) * scale.y;
    r[6] = 2.0f * (y * z + w * x) * scale.y;
    r[7] = 0.0f;
    r[8] = 2.0f * (x * z + w * y) * scale.z;
    r[9] = 2.0f * (y * z - w * x) * scale.z;
    r[10] = (1.0f - 2.0f * (x * x + y * y)) * scale.z;
    r[11] = 0.0f;
    r[12] = translation.x;
    r[13] = translation.y;
    r[14] = translation.z;
    r[15] = 1.0f;
    return result;
}

Quat quat_nlerp(const Quat& from, const Quat& to, float t) {
    const Quat a = quat_normalize(from);
    Quat b = quat_normalize(to);
    // Negating b keeps its rotation but moves it into a's half of the 4D sphere, so the blend
    // follows the shorter arc.
    if (quat_dot(a, b) < 0.0f) {
        b = quat_negate(b);
    }
    // A straight-line blend between unit quaternions is shorter than unit length, so it is
    // normalised again.
    return quat_normalize({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                           a.w + (b.w - a.w) * t});
}

Quat quat_nlerp_clamped(const Quat& a, const Quat& b, float t) {
    return quat_nlerp(a, b, clamp_unit(t));
}

Quat quat_slerp(const Quat& from, const Quat& to, float t) {
    const Quat a = quat_normalize(from);
    Quat b = quat_normalize(to);
    float cosine = quat_dot(a, b);
    if (cosine < 0.0f) {
        b = quat_negate(b);
        cosine = -cosine;
    }
    // Rounding can push the dot product of two normalised quaternions just past 1, outside the
    // domain of acos.
    cosine = std::clamp(cosine, -1.0f, 1.0f);
    // 0.9995 corresponds to a half-angle of about 0.03 radians (1.8 degrees).
    if (cosine > slerp_linear_cosine) {
        return quat_nlerp(a, b, t);
    }
    const float theta = std::acos(cosine);
    const float sine = std::sin(theta);
    if (std::abs(sine) <= epsilon) {
        return a;
    }
    // At t = 0.5 and theta = pi/2, each weight is sin(pi/4) / 1, about 0.707, which gives the unit
    // midpoint.
    const float wa = std::sin((1.0f - t) * theta) / sine;
    const float wb = std::sin(t * theta) / sine;
    return quat_normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
                           a.w * wa + b.w * wb});
}

float smoothstep(float edge0, float edge1, float x) {
    // Equal edges would make the division below divide by zero; an x exactly at the edge gives 1.
    if (edge0 == edge1) return edge0 > x ? 0.0f : 1.0f;
    // smoothstep(0, 2, 0.5): t = 0.25, so the result is 0.0625 × 2.5 = 0.15625. Reversed edges
    // flip the signs of both numerator and denominator.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace kest::math
