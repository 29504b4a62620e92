// The camera, view, projection and lights of one scene frame, and the sky backdrop's texture.
#include "stage3d/key_tracks.hpp"
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kest::stage3d {

namespace {

using filetypes::ssq::ColorKey;
using filetypes::ssq::ProjectionKey;
using filetypes::ssq::RotationKey;
using math::Quat;
using math::Vec3;
using math::Vec4;
using math::normalized_or_up;

// The key in force at t and, when it blends, how far toward the next key.
template <typename Key>
std::size_t key_in_force(const std::vector<Key>& keys, float t, bool& blend, float& fraction) {
    // Outputs are reset so a held key reports no blend. With keys at frames 0, 10 and 20 and t =
    // 15 the loop returns 1, and only if key 1 interpolates is the fraction set from frames 10 and
    // 20; t of 20 or later returns the last key unblended. The track must not be empty.
    blend = false;
    fraction = 0.0f;
    if (keys.size() == 1 || t <= keys.front().frame) return 0;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (t < keys[i + 1].frame) {
            if (keys[i].interpolate) {
                blend = true;
                fraction = key_fraction(t, keys[i].frame, keys[i + 1].frame, keys[i].reciprocal_frames_to_next);
            }
            return i;
        }
    }
    return keys.size() - 1;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Rotates v by the unit quaternion q as v + 2w(u×v) + 2u×(u×v), with u the vector part of q.
Vec3 rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 uv = cross(u, v);
    const Vec3 uuv = cross(u, uv);
    return {v.x + 2.0f * (q.w * uv.x + uuv.x), v.y + 2.0f * (q.w * uv.y + uuv.y), v.z + 2.0f * (q.w * uv.z + uuv.z)};
}

// A light without rotation keys keeps its fixed direction. With two or more keys and a finite
// positive last-key frame, time repeats over that frame: with a period of 120, t = 250 folds to
// 10, and a negative t is clamped to 0 first.
Vec3 light_direction(const filetypes::ssq::LightSetup& light, float t) {
    if (light.rotation_keys.empty()) return normalized_or_up(light.direction);
    const auto& keys = light.rotation_keys;
    float tau = t;
    const float period = keys.back().frame;
    if (keys.size() >= 2 && period > 0.0f && std::isfinite(period)) {
        tau = std::fmod(std::max(t, 0.0f), period);
        if (tau < 0.0f) tau += period;
    }
    bool blend = false;
    float fraction = 0.0f;
    const std::size_t i = key_in_force(keys, tau, blend, fraction);
    const Quat q = blend ? math::quat_slerp(keys[i].value, keys[i + 1].value, fraction) : keys[i].value;
    // The conjugate is the inverse rotation, so the light direction is local +z carried through
    // the inverse of the keyed orientation.
    const Quat conjugate = math::quat_normalize({-q.x, -q.y, -q.z, q.w});
    return normalized_or_up(rotate(conjugate, {0.0f, 0.0f, 1.0f}));
}

}  // namespace

// The raw keyed rotation is kept beside its normalized copy, which view_matrix uses. Without
// projection keys the static field of view, aspect and planes are taken as they stand.
CameraState Stage3D::evaluate_camera() const {
    const auto& c = sequence.camera;
    const float t = scene_frame();
    CameraState camera;
    camera.position = sample_vec3_keys(c.position_keys, c.position, t);
    camera.raw_rotation = sample_rotation_keys(c.rotation_keys, c.raw_rotation, t);
    camera.rotation = math::quat_normalize(camera.raw_rotation);
    if (c.projection_keys.empty()) {
        camera.fov_degrees = c.fov_degrees;
        camera.aspect = c.aspect;
        camera.z_near = c.z_near;
        camera.z_far = c.z_far;
        return camera;
    }
    bool blend = false;
    float f = 0.0f;
    // Without a blend f stays 0 and b aliases a, so each lerp below returns a's value unchanged.
    const std::size_t i = key_in_force(c.projection_keys, t, blend, f);
    const ProjectionKey& a = c.projection_keys[i];
    const ProjectionKey& b = blend ? c.projection_keys[i + 1] : a;
    camera.fov_degrees = a.fov_degrees + (b.fov_degrees - a.fov_degrees) * f;
    camera.aspect = a.aspect + (b.aspect - a.aspect) * f;
    camera.z_near = a.z_near + (b.z_near - a.z_near) * f;
    camera.z_far = a.z_far + (b.z_far - a.z_far) * f;
    return camera;
}

// Inverts the camera's world transform as a rigid transform: the 3×3 rotation block is transposed
// and the translation becomes minus the transposed rotation times the camera position, which is
// exact because the scale is 1.
math::Mat4 Stage3D::view_matrix(const CameraState& camera) {
    const Quat& r = camera.rotation;
    const math::Mat4 world = math::compose_trs(camera.position, {-r.x, -r.y, -r.z, r.w}, {1.0f, 1.0f, 1.0f});
    const auto& m = world.m;
    math::Mat4 view;
    auto& v = view.m;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) v[4 * column + row] = m[4 * row + column];
    }
    for (int row = 0; row < 3; ++row) {
        v[12 + row] = -(v[row] * m[12] + v[4 + row] * m[13] + v[8 + row] * m[14]);
    }
    v[3] = v[7] = v[11] = 0.0f;
    v[15] = 1.0f;
    return view;
}

math::Mat4 Stage3D::projection_matrix(const CameraState& camera, float aspect) const {
    // s is the cotangent of half the field of view; 60 degrees gives about 1.732. The near plane
    // is raised to near_floor and to at least 0.01, and far stays at least one unit beyond near so
    // the divisions below never hit zero.
    const float s = 1.0f / std::tan(camera.fov_degrees * 3.14159265f / 180.0f * 0.5f);
    float near_plane = near_floor > camera.z_near ? near_floor : camera.z_near;
    near_plane = std::max(0.01f, near_plane);
    const float far_plane = std::max(near_plane + 1.0f, camera.z_far);
    math::Mat4 p;
    p.m.fill(0.0f);
    p.m[0] = s / aspect;
    p.m[5] = s;
    p.m[11] = -1.0f;
    // Reverse depth: the near plane maps to 1 and the far plane to 0, which keeps the
    // precision of a float depth buffer where the stage's huge far planes need it.
    p.m[10] = (near_plane + far_plane) / (far_plane - near_plane);
    // With near 1 and far 47000, m[10] is about 1.0000426 and m[14] about 2.0000426; an eye-space
    // point at z = -1 then gets clip z 1 and w 1.
    p.m[14] = 2.0f * far_plane * near_plane / (far_plane - near_plane);
    return p;
}

// Only enabled setups become lights, and setup_index keeps each one's place in light_setups: with
// setup 0 disabled and setup 1 enabled, lights[0] refers to setup 1. Ambient and diffuse alpha are
// forced to 1.
SceneLighting Stage3D::evaluate_lighting(float t) const {
    const auto& c = sequence.camera;
    SceneLighting lighting;
    if (c.ambient_keys.empty()) {
        lighting.ambient = c.ambient_color;
    } else {
        bool blend = false;
        float f = 0.0f;
        const std::size_t i = key_in_force(c.ambient_keys, t, blend, f);
        const Vec4& a = c.ambient_keys[i].value;
        if (blend) {
            const Vec4& b = c.ambient_keys[i + 1].value;
            const float k = std::clamp(f, 0.0f, 1.0f);
            lighting.ambient = {math::lerp_exact(a.x, b.x, k), math::lerp_exact(a.y, b.y, k),
                                math::lerp_exact(a.z, b.z, k), math::lerp_exact(a.w, b.w, k)};
        } else {
            lighting.ambient = a;
        }
    }
    lighting.ambient.w = 1.0f;
    lighting.diffuse = c.base_diffuse_color;
    lighting.diffuse.w = 1.0f;

    for (std::size_t i = 0; i < c.light_setups.size() && lighting.light_count < max_stage_lights; ++i) {
        const auto& light = c.light_setups[i];
        if (!light.enabled) continue;
        const auto colors = sample_light_color_keys(light.color_keys, light.primary_color, light.secondary_color, t);
        GmltLightState& state = lighting.lights[lighting.light_count++];
        state.setup_index = static_cast<std::int32_t>(i);
        state.primary = {colors.primary.x, colors.primary.y, colors.primary.z, 1.0f};
        state.secondary = {colors.secondary.x, colors.secondary.y, colors.secondary.z, 1.0f};
        state.direction = light_direction(light, t);
    }
    return lighting;
}

// Both outputs are cleared first so a failed lookup leaves no stale sky. Stage 3 looks up
// ST03SKY.png through stage_model_key, and a handle of 0 counts as absent.
void Stage3D::choose_sky_texture() {
    sky_texture = 0;
    sky_texture_name.clear();
    if (!sky_requested || stage_number < 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "ST%02dSKY.png", stage_number);
    const std::string key = stage_model_key(name);
    if (const auto it = texture_handles.find(key); it != texture_handles.end() && it->second != 0) {
        sky_texture = it->second;
        sky_texture_name = key;
    }
}

}  // namespace kest::stage3d
