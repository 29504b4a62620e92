#pragma once
// The small single-precision vector, quaternion and matrix library shared by the model
// readers and the 3D stage. Plain value types and free functions: nothing allocates, throws
// or keeps state; degenerate inputs have defined fallbacks instead of errors.
//
// Matrices are column-major, as the shaders take them: element (row r, column c) is at index
// 4c + r, so the translation sits in elements 12, 13 and 14. Points are column vectors
// (p' = M p), so a product A B applies B first.

#include <array>
#include <cmath>
#include <numbers>

namespace kest::math {

inline constexpr float pi = std::numbers::pi_v<float>;
inline constexpr float two_pi = 2.0f * pi;
inline constexpr float degrees_per_radian = 180.0f / pi;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Colours are RGBA in x, y, z, w.
struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    friend bool operator==(const Vec4&, const Vec4&) = default;
};

// Not required to be unit length; the operations below normalise where they need to.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    friend bool operator==(const Quat&, const Quat&) = default;
};

struct Mat4 {
    std::array<float, 16> m{1.0f, 0.0f, 0.0f, 0.0f,  //
                            0.0f, 1.0f, 0.0f, 0.0f,  //
                            0.0f, 0.0f, 1.0f, 0.0f,  //
                            0.0f, 0.0f, 0.0f, 1.0f};
    friend bool operator==(const Mat4&, const Mat4&) = default;
};

Mat4 mat4_identity();

// q divided by its length; the identity when the length is at or below 1e-6.
Quat quat_normalize(const Quat& q);

// a + (b - a) t per component; t is not clamped, so t outside [0, 1] extrapolates.
Vec3 lerp_vec3(const Vec3& a, const Vec3& b, float t);
Vec3 lerp_vec3_clamped(const Vec3& a, const Vec3& b, float t);
Vec2 lerp_vec2_clamped(const Vec2& a, const Vec2& b, float t);

// a + (b - a) t; t is not clamped. Cheaper than lerp_exact, but not always exactly b at t = 1.
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Exactly a at t = 0, exactly b at t = 1, monotonic in t.
float lerp_exact(float a, float b, float t);

// The product a b: column c of the result is a times column c of b.
Mat4 mat4_multiply(const Mat4& a, const Mat4& b);

// m p for the point p (w = 1); the bottom row of m is ignored.
inline Vec3 transform_point(const Mat4& m, const Vec3& p) {
    const auto& a = m.m;
    return {a[0] * p.x + a[4] * p.y + a[8] * p.z + a[12], a[1] * p.x + a[5] * p.y + a[9] * p.z + a[13],
            a[2] * p.x + a[6] * p.y + a[10] * p.z + a[14]};
}

// v divided by its length; straight up (0, 1, 0) when the length is at or below 1e-6 or not a
// number.
inline Vec3 normalized_or_up(const Vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 1e-6f)) return {0.0f, 1.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// Inverts the affine part only: elements 3, 7, 11 and 15 are ignored and the result's bottom
// row is (0, 0, 0, 1). A singular or non-finite matrix gives the identity.
Mat4 mat4_inverse(const Mat4& m);

// T R S. The rotation is normalised first; a zero quaternion gives no rotation.
Mat4 compose_trs(const Vec3& translation, const Quat& rotation, const Vec3& scale);

// Normalised linear interpolation on the shorter arc; t is not clamped.
Quat quat_nlerp(const Quat& a, const Quat& b, float t);
Quat quat_nlerp_clamped(const Quat& a, const Quat& b, float t);

// Spherical interpolation on the shorter arc; falls back to quat_nlerp for nearly equal
// rotations, where the spherical weights lose precision.
Quat quat_slerp(const Quat& a, const Quat& b, float t);

// The cubic Hermite step: 0 at or below edge0, 1 at or beyond edge1, smooth between (the
// edges may be given in either order). Equal edges give a hard step at the edge.
float smoothstep(float edge0, float edge1, float x);

}  // namespace kest::math
