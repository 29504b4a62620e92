// Where each stage model stands at a scene frame, the animation key in force, and the
// segmented body: a chain of six segments and a tail laid out behind a front model.
#include "stage3d/key_tracks.hpp"
#include "stage3d/stage3d.hpp"

#include <cmath>

namespace kest::stage3d {

namespace {

using filetypes::ssq::StageModel;
using math::Mat4;
using math::Quat;
using math::Vec3;
using math::transform_point;

// The segmented body is made of these two converted models and drawn with the type-9 model.
const char* const body_front_name = "thumpa_f.xg";
const char* const body_back_name = "thumpa_b.xg";
constexpr float segment_spacing = 40.0f;
constexpr std::size_t segment_count = 6;

// The sequence's quaternions turn into the renderer's frame by this swizzle of the raw
// rotation (z and y exchanged, x and the new y mirrored).
Quat model_orientation(const Quat& raw) {
    const float length = std::sqrt(raw.x * raw.x + raw.y * raw.y + raw.z * raw.z + raw.w * raw.w);
    if (!(length > 1e-6f)) return {};
    return {-raw.x / length, -raw.z / length, raw.y / length, raw.w / length};
}

}  // namespace

const filetypes::ssq::ModelAnimKey* find_anim_key_looped(const StageModel& model, float time) {
    const auto& keys = model.anim_keys;
    if (keys.empty()) return nullptr;
    float t = time;
    const float period = keys.back().frame;
    if (period != 0.0f && std::isfinite(period) && t != 0.0f) {
        const float n = std::trunc(t / period);
        if (n != 0.0f) t = std::fabs(t - n * period);
    }
    if (keys.size() == 1 || t <= keys.front().frame) return &keys.front();
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (t < keys[i + 1].frame) return &keys[i];
    }
    return &keys.back();
}

StageModel Stage3D::evaluate_model_transform(const StageModel& model, float t) const {
    // Only the pose is evaluated: the copy carries no tracks, which the callers never read
    // from it, so a frame of many models does not copy every key list.
    StageModel m;
    m.xg_name = model.xg_name;
    m.model_type = model.model_type;
    m.position = sample_vec3_keys(model.position_keys, model.position, t);
    m.raw_rotation = sample_rotation_keys(model.rotation_keys, model.raw_rotation, t);
    m.rotation = model_orientation(m.raw_rotation);
    m.scale = sample_vec3_keys(model.scale_keys, model.scale, t);
    m.visible = model.visible;
    if (const auto* key = find_anim_key_looped(model, t)) m.visible = !key->hidden;
    return m;
}

SegmentedBody Stage3D::build_segmented_body(const StageModel& body, float t) const {
    SegmentedBody result;
    if (body.model_type != 9) return result;
    const StageModel* front = nullptr;
    const StageModel* back = nullptr;
    for (const StageModel& model : sequence.models) {
        const std::string name = stage_file_name_key(model.xg_name);
        if (name == body_front_name) front = &model;
        if (name == body_back_name) back = &model;
    }
    if (front == nullptr || back == nullptr) return result;
    const StageModel f = evaluate_model_transform(*front, t);
    const StageModel b = evaluate_model_transform(*back, t);
    const Mat4 front_matrix = math::compose_trs(f.position, f.rotation, {1.0f, 1.0f, 1.0f});
    for (std::size_t i = 0; i < segment_count; ++i) {
        const Vec3 at = transform_point(front_matrix, {0.0f, 0.0f, -segment_spacing * static_cast<float>(i)});
        result.segments[i] = math::compose_trs(at, f.rotation, body.scale);
    }
    result.back = math::compose_trs(
        transform_point(front_matrix, {0.0f, 0.0f, -segment_spacing * static_cast<float>(segment_count)}), Quat{},
        b.scale);
    result.built = true;
    return result;
}

Mat4 Stage3D::root_matrix() const { return math::mat4_identity(); }

}  // namespace kest::stage3d
