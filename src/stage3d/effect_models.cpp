// Effect models (types 5 to 8): shown while the actors' one-shot or held effects of their
// kind run, and placed as stretched links between two other models when they carry an
// effect-control block.
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage3d {

namespace {

using filetypes::ssq::StageModel;
using math::Vec3;
using math::normalized_or_up;
using math::transform_point;

// Duration in frames used when the model has no cached entry or no clip timings.
constexpr float default_effect_frames = 12.0f;
constexpr float longest_effect_frames = 120.0f;

float length_of(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Names are compared through stage_file_name_key, so two spellings with the same key match; gives
// the first matching model, or nullptr.
const StageModel* find_model_named(const std::vector<StageModel>& models, const std::string& name) {
    const std::string wanted = stage_file_name_key(name);
    for (const StageModel& model : models) {
        if (stage_file_name_key(model.xg_name) == wanted) return &model;
    }
    return nullptr;
}

}  // namespace

// Decides at frame x, for each effect model, whether its effect shows: a new one-shot serial of
// the model's kind starts a timed run, a held kind keeps it on, and otherwise it stays on until
// end_time. effect_states is indexed like sequence.models and only grows.
void Stage3D::update_effect_states(float x) {
    if (effect_states.size() < sequence.models.size()) effect_states.resize(sequence.models.size());
    for (std::size_t i = 0; i < sequence.models.size(); ++i) {
        const StageModel& model = sequence.models[i];
        if (!is_effect(model.model_type)) continue;
        EffectState& s = effect_states[i];
        const auto* key = find_anim_key_looped(model, x);
        // Without a state-driven key the model is off; last_time still advances, so a later key
        // does not see a backward jump.
        if (key == nullptr || !key->state_driven) {
            s.active = false;
            s.last_time = x;
            continue;
        }
        // Time moving backward or a different key resets the whole state, so an old serial or end
        // time does not carry over: last_time 50 with x 10 clears it.
        if (s.last_time > x + 1e-4f || std::fabs(s.key_frame - key->frame) > 1e-4f) {
            s = EffectState{};
            s.key_frame = key->frame;
        }
        // Model types 5 to 8 map to effect kinds 1 to 4, the numbering of ActorCue's effect_kind.
        const std::int32_t kind = static_cast<std::int32_t>(model.model_type) - 4;
        const ActorCue* trigger = nullptr;
        bool held = false;
        for (const ActorCue& cue : actor_cues) {
            // When several cues carry a new serial of this kind, the last one in actor_cues wins.
            if (cue.effect_serial != 0 && cue.effect_kind == kind && cue.effect_serial != s.last_effect_serial) {
                trigger = &cue;
            }
            // Either the held kind or its mask bit counts: for kind 3 the bit is 1u << 2, that is
            // 4.
            if (cue.held_effect_kind == kind || (cue.held_effect_mask & (1u << (kind - 1))) != 0) held = true;
        }
        if (trigger != nullptr) {
            const auto entry = model_cache.find(stage_model_key(model.xg_name));
            const float duration = entry != model_cache.end()
                                       ? effect_duration(&entry->second, model, key->animation_index)
                                       : default_effect_frames;
            s.active = true;
            s.start_time = x;
            s.end_time = x + duration;
            s.last_effect_serial = trigger->effect_serial;
            // Each start takes a fresh serial from next_effect_serial, even when it restarts a run
            // that is still active.
            s.effect_serial = next_effect_serial++;
        }
        if (held) {
            // A held effect gets a new start time and serial only when it was off. Held runs set
            // no end_time, so after release the effect turns off once x reaches the end_time left
            // from the last reset or one-shot.
            if (!s.active) {
                s.start_time = x;
                s.effect_serial = next_effect_serial++;
            }
            s.active = true;
        } else if (x >= s.end_time) {
            s.active = false;
        }
        s.last_time = x;
    }
}

// Gives the clip's duration in frames, clamped to 1..120, taking the last timing when the clip
// index runs past the list. Speed mode 0 with playback length 30 at tempo 150 gives 30 * 900 / 600
// = 45 frames.
float Stage3D::effect_duration(const StageModelEntry* entry, const StageModel& model, std::uint32_t clip) const {
    if (entry == nullptr || entry->clip_timings.empty()) return default_effect_frames;
    const auto& timing = entry->clip_timings[std::min<std::size_t>(clip, entry->clip_timings.size() - 1)];
    const float e = std::max(timing.playback_length, 1.0f);
    const float g = std::fabs(timing.keyframe_interval) <= 1e-4f ? 1.0f : timing.keyframe_interval;
    // A tempo that is not finite or not positive falls back to 120.
    const float t = std::isfinite(tempo) && tempo > 0.0f ? tempo : 120.0f;
    float frames = e;
    // Length 25 at tempo 120 gives 24 / (960 / 1800) = 45 frames.
    if (portable && (!model.anim_keys.empty() || !model.controllables.empty()) && timing.speed_mode == 2) {
        frames = std::max(e - 1.0f, 1.0f) / std::max(t * 8.0f / 1800.0f, 1e-4f);
    } else if (timing.speed_mode == 2 || timing.speed_mode == 3) {
        // Modes 2 and 3 divide by 2 / g: length 30 with an interval of 0.5 gives 30 / 4 = 7.5
        // frames. Any other mode keeps the playback length.
        frames = e / std::max(2.0f / g, 1e-4f);
    } else if (timing.speed_mode == 0) {
        frames = e * 900.0f / (t * 4.0f);
    }
    return std::clamp(frames, 1.0f, longest_effect_frames);
}

// Builds a world matrix whose origin is the source point and whose z axis reaches the target
// point. It returns false and leaves world untouched when the link is incomplete, either model is
// missing or the two points coincide.
bool Stage3D::evaluate_model_connection(const StageModel& model, float x, math::Mat4& world) const {
    const auto& link = model.effect_control;
    if (!model.has_effect_control || link.source_model_name.empty() || link.target_model_name.empty() ||
        !std::isfinite(link.reference_length) || !(link.reference_length > 1e-4f)) {
        return false;
    }
    const StageModel* source = find_model_named(sequence.models, link.source_model_name);
    const StageModel* target = find_model_named(sequence.models, link.target_model_name);
    if (source == nullptr || target == nullptr) return false;
    const StageModel s = evaluate_model_transform(*source, x);
    const StageModel t = evaluate_model_transform(*target, x);
    // Offsets are taken in each model's translated and rotated frame, without its scale.
    const Vec3 a = transform_point(math::compose_trs(s.position, s.rotation, {1.0f, 1.0f, 1.0f}), link.source_offset);
    const Vec3 b = transform_point(math::compose_trs(t.position, t.rotation, {1.0f, 1.0f, 1.0f}), link.target_offset);
    const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    const float len = length_of(d);
    if (!std::isfinite(len) || len <= 1e-4f) return false;
    const Vec3 dir{d.x / len, d.y / len, d.z / len};
    // x_axis is perpendicular to dir in the horizontal plane. When dir points almost straight up
    // or down this is near zero, so a perpendicular in the y-z plane is used instead.
    Vec3 x_axis{dir.z, 0.0f, -dir.x};
    if (x_axis.x * x_axis.x + x_axis.z * x_axis.z <= 1e-6f) x_axis = {0.0f, -dir.z, dir.y};
    x_axis = normalized_or_up(x_axis);
    // dir crossed with x_axis completes the basis.
    const Vec3 y_axis = normalized_or_up({dir.y * x_axis.z - dir.z * x_axis.y, dir.z * x_axis.x - dir.x * x_axis.z,
                                          dir.x * x_axis.y - dir.y * x_axis.x});
    // Maps the model's reference length onto the actual span: a span of 6 with a reference of 2
    // scales the z column by 3, while x and y keep the model's own scale.
    const float stretch = len / link.reference_length;
    const Vec3& scale = model.scale;
    world.m = {x_axis.x * scale.x, x_axis.y * scale.x, x_axis.z * scale.x, 0.0f,  //
               y_axis.x * scale.y, y_axis.y * scale.y, y_axis.z * scale.y, 0.0f,  //
               dir.x * stretch,    dir.y * stretch,    dir.z * stretch,    0.0f,  //
               a.x,                a.y,                a.z,                1.0f};
    return true;
}

}  // namespace kest::stage3d
