// The model animation controller: which clip each stage model plays, at which clip frame, and
// the cross-fades between clips. Clips follow the sequence's animation keys, or for the actors
// a small state machine of controllables driven by the actor's cue.
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage3d {

namespace {

using filetypes::ssq::ModelControllable;
using filetypes::ssq::StageModel;
using math::two_pi;

constexpr std::uint32_t no_clip = 0xFFFFFFFFu;
// A looping facing-only state keeps playing while the facing strays this far outside its range.
constexpr float facing_state_margin = 0.0872664601f;
// Two clocks closer than this count as the same time, which lets update_model_animation skip
// recomputing a model that has not moved on.
constexpr float same_time = 1e-4f;
// Fade lengths are in the caller's time units. Sequence key changes and non-player state changes
// fade over 4 units; player state changes and event-triggered states fade over 2.
constexpr float key_fade_length = 4.0f;
constexpr float state_fade_length = 2.0f;

// A non-finite or non-positive tempo falls back to 120.
float valid_tempo(float tempo) { return std::isfinite(tempo) && tempo > 0.0f ? tempo : 120.0f; }

float interval_of(const runtime::model::GltfAnimationTiming& timing) {
    // Intervals within 1e-4 of zero count as 1, so the clip timing branches can divide by the
    // result.
    return std::fabs(timing.keyframe_interval) <= 1e-4f ? 1.0f : timing.keyframe_interval;
}

// Folds a frame offset into one clip length by removing whole lengths: f = 25 with length 10 gives
// 5, f = -25 gives 5, and f = 7 is returned as is. A zero length or offset gives 0.
float fold(float f, float length) {
    if (length == 0.0f || f == 0.0f) return 0.0f;
    const float n = std::trunc(f / length);
    if (n == 0.0f) return f;
    return std::fabs(f - n * length);
}

bool matches(const ModelControllable& c, std::uint32_t bits, std::uint32_t descriptor, float facing) {
    // The cue bits match when they share a bit with the controllable's flag or equal it exactly;
    // the exact case lets a zero flag match zero bits. The descriptor must be equal and the facing
    // must lie inside the angle range.
    return ((bits & c.event_flag) != 0 || c.event_flag == bits) && c.descriptor == descriptor &&
           angle_in_range(facing, c.min_angle, c.max_angle);
}

bool same_state_kind(const ModelControllable& a, const ModelControllable& b) {
    // Two controllables are the same kind of state when flag, descriptor and looping agree; facing
    // variants of one state differ only in their angles.
    return a.event_flag == b.event_flag && a.descriptor == b.descriptor && a.loop_playback == b.loop_playback;
}

// A snapshot of the playing clip's timing for raw_clip_frame; previous_params gives the timing
// that start_model_clip saved when a fade began.
ClipParams current_params(const ModelAnimState& s) {
    return {s.time_origin, s.rate, s.length, s.start_keyframe, s.tempo_factor,
            s.clip_mode,   s.tempo_synced, s.forward, s.loop};
}

ClipParams previous_params(const ModelAnimState& s) {
    return {s.prev_time_origin, s.prev_rate,         s.prev_length,  s.prev_start_keyframe, s.prev_tempo_factor,
            s.prev_clip_mode,   s.prev_tempo_synced, s.prev_forward, s.prev_loop};
}

}  // namespace

bool angle_in_range(float a, float lo, float hi) {
    // Non-finite inputs never count as inside.
    if (!std::isfinite(a) || !std::isfinite(lo) || !std::isfinite(hi)) return false;
    const auto inside = [&](float v) { return lo <= v && v <= hi; };
    // Testing a shifted by a full turn both ways lets ranges past ±π match: with lo = 3 and hi =
    // 3.5, a = -3 is inside because a + 2π is about 3.28.
    return inside(a) || inside(a - two_pi) || inside(a + two_pi);
}

ActorCue Stage3D::model_cue(std::uint32_t model_type) const {
    // Non-actor models all follow the player cue; actor types index actor_cues counting from 1.
    if (!is_actor(model_type)) return player_cue;
    ActorCue cue = actor_cues[model_type - 1];
    if (model_type == 1) {
        // The player's slot carries the latest cue, but its bits come from the player's own
        // record; bits of 2 alone mean "facing" when a facing is given.
        cue.bits = player_cue.bits;
        if (cue.bits == 2) {
            cue.bits = cue.has_facing ? cue_bits_facing_only : 0;
            cue.descriptor = 0;
        }
    }
    return cue;
}

// Runs once per model per drawn frame, and its order matters. It handles an effect retrigger,
// first-use setup and a switch between key-driven and state-driven mode. Then it runs either the
// controllable state machine or a key change, and only after that the clip frame, so the frame
// reflects any clip just started. The pose is copied from the state and may then be replaced by a
// facing blend.
ModelPose Stage3D::update_model_animation(const StageModelEntry& entry, const StageModel& model,
                                          std::uint64_t model_index, float x) {
    const auto* key = find_anim_key_looped(model, x);
    // States are grown lazily by model index, so a model seen for the first time starts from a
    // default-constructed state.
    if (model_anim_states.size() <= model_index) model_anim_states.resize(model_index + 1);
    ModelAnimState& state = model_anim_states[model_index];
    state.handheld_driven = portable && (!model.anim_keys.empty() || !model.controllables.empty());
    // After the stage ends, the scene frame drives clips instead of the global frame.
    const float t = stage_ended ? scene_frame() : global_frame;
    const auto key_index = [&] { return key != nullptr ? key - model.anim_keys.data() : -1; };

    // Effect models of types 5 to 8 restart their key's clip whenever a new non-zero effect serial
    // appears. The restart is forced even when that clip is already playing.
    if (model.model_type >= 5 && model.model_type <= 8 && key != nullptr && model_index < effect_states.size()) {
        const EffectState& effect = effect_states[model_index];
        if (effect.active && effect.effect_serial != 0 && effect.effect_serial != state.last_effect_serial) {
            start_model_clip(entry, state, key->animation_index, true, key->loop, false, t, 0.0f, true);
            state.forward = true;
            state.anim_key = key_index();
            state.last_effect_serial = effect.effect_serial;
        }
    }

    bool unchanged = false;
    // On first use, the per-controllable counters are sized to the list. Then the first
    // controllable's clip, or clip 0 when there are none, starts without a fade.
    if (!state.active) {
        state.controllable = 0;
        state.selected_bits.assign(model.controllables.size(), 0);
        state.hold_counts.assign(model.controllables.size(), 0);
        if (model.controllables.empty()) {
            start_model_clip(entry, state, 0, false, true, false, 0.0f, 0.0f, false);
            state.forward = true;
        } else {
            const ModelControllable& c0 = model.controllables.front();
            start_model_clip(entry, state, c0.animation_index, c0.use_current_global_time_origin, c0.loop_playback,
                             false, 0.0f, 0.0f, false);
            state.forward = c0.forward_playback;
        }
    } else {
        // When neither clock has moved, the state machine and the frame are left as they were; the
        // pose below is still rebuilt from the stored state.
        unchanged = std::fabs(state.last_time - t) <= same_time && std::fabs(state.last_scene_frame - x) <= same_time;
    }

    if (!unchanged) {
        const bool state_driven = key != nullptr && key->state_driven;
        // Entering or leaving state-driven mode restarts from controllable 0.
        if (!model.controllables.empty() && state_driven != state.state_mode) {
            const ModelControllable& c0 = model.controllables.front();
            state.controllable = 0;
            start_model_clip(entry, state, c0.animation_index, c0.use_current_global_time_origin, c0.loop_playback,
                             false, 0.0f, 0.0f, false);
            state.state_mode = state_driven;
        }
        if (state_driven && !model.controllables.empty()) {
            run_controllables(entry, model, state, t);
        } else if (key != nullptr && key_index() != state.anim_key) {
            state.anim_key = key_index();
            start_model_clip(entry, state, key->animation_index, key->use_current_player_time_origin, key->loop,
                             key->transition, t, key_fade_length, false);
            state.forward = true;
        }
        state.last_time = t;
        state.last_scene_frame = x;
        state.frame = model_clip_frame(state, t);
    }

    ModelPose pose;
    pose.clip = state.clip;
    pose.frame = state.frame;
    pose.blend = state.fading;
    pose.clip_a = state.fade_from_clip;
    pose.clip_b = state.fade_to_clip;
    pose.frame_a = state.fade_from_frame;
    pose.frame_b = state.fade_to_frame;
    pose.weight = state.fade_weight;
    blend_by_facing(entry, model, state, pose);
    return pose;
}

// Clip timing and fade state are reset only when the clip changes, tempo sync changes or force is
// set. Loop, time origin, playing and active are refreshed on every call that passes the index
// check. An out-of-range clip index leaves the state untouched.
void Stage3D::start_model_clip(const StageModelEntry& entry, ModelAnimState& s, std::uint32_t c, bool use_origin,
                               bool loop, bool fade_allowed, float time, float fade_length, bool force) const {
    if (c >= entry.clip_timings.size()) return;
    const auto& timing = entry.clip_timings[c];
    const float g = interval_of(timing);
    const bool ts = portable && s.handheld_driven && timing.speed_mode == 2;
    if (force || c != s.clip || ts != s.tempo_synced) {
        const std::uint32_t from = s.clip;
        const float from_frame = s.frame;
        // A fade needs permission, an already active state and a positive length. The outgoing
        // timing is saved first, so raw_clip_frame can keep advancing the old clip during the
        // fade.
        const bool fade = fade_allowed && s.active && fade_length > 0.0f;
        if (fade) {
            s.prev_time_origin = s.time_origin;
            s.prev_rate = s.rate;
            s.prev_length = s.length;
            s.prev_start_keyframe = s.start_keyframe;
            s.prev_tempo_factor = s.tempo_factor;
            s.prev_clip_mode = s.clip_mode;
            s.prev_tempo_synced = s.tempo_synced;
            s.prev_forward = s.forward;
            s.prev_loop = s.loop;
        }
        s.tempo_synced = ts;
        const float length = timing.playback_length;
        // Tempo-synced example: playback_length 61 gives length 60, and tempo 120 gives k = 120 *
        // 8 / 1800 ≈ 0.533, so the duration is 112.5.
        if (ts) {
            s.rate = 1.0f;
            s.length = std::max(length - 1.0f, 1.0f);
            const float k = valid_tempo(tempo) * 8.0f / 1800.0f;
            s.duration = k > 1e-4f ? s.length / k : s.length;
            s.tempo_factor = 0.0f;
            s.clip_mode = 4;
        } else if (timing.speed_mode == 2 || timing.speed_mode == 3) {
            s.rate = 2.0f / g;
            s.length = std::max(length, 0.0f);
            s.duration = s.rate > 1e-4f ? s.length / s.rate : s.length;
            s.tempo_factor = 0.0f;
            s.clip_mode = 1;
        } else {
            // Other modes scale by the interval: g = 2 and playback_length 30 give rate 0.5,
            // length 15 and duration 15.
            s.rate = 1.0f / g;
            s.length = std::max(length / g, 0.0f);
            s.duration = s.length;
            s.tempo_factor = 4.0f / (g * 900.0f);
            s.clip_mode = static_cast<std::uint32_t>(timing.speed_mode);
        }
        s.fade_duration = fade_length;
        s.start_keyframe = timing.start_keyframe;
        s.clip = c;
        // Read and cleared by the next model_clip_frame call.
        s.snap_pending = true;
        s.fading = fade;
        s.fade_start = fade ? time : 0.0f;
        s.fade_to_clip = c;
        // When the previous clip is not a valid index, the fade starts from the new clip.
        s.fade_from_clip = from < entry.clip_timings.size() ? from : c;
        s.fade_from_frame = std::trunc(from_frame);
    }
    s.loop = loop;
    // Tempo-synced clips measure from handheld_frame, the same clock that raw_clip_frame adds for
    // them.
    s.time_origin = use_origin ? (s.tempo_synced ? handheld_frame : time) : 0.0f;
    s.playing = true;
    s.active = true;
}

// Turns elapsed time into a clip frame. Tempo-synced clips count from handheld_frame plus the
// tempo-scaled offset from global_frame; other clips count from time_origin, scaled by tempo in
// clip mode 0. Looping clips fold into one length past start_keyframe, forward or backward.
// Non-looping clips stop at their end and clear *playing when a pointer is given.
float Stage3D::raw_clip_frame(const ClipParams& p, float tau, bool* playing) const {
    float e = 0.0f;
    if (p.tempo_synced) {
        e = (tau - global_frame) * valid_tempo(tempo) * 8.0f / 1800.0f + handheld_frame - p.time_origin;
    } else {
        e = tau - p.time_origin;
        if (p.clip_mode == 0) e = p.tempo_factor * tempo * e;
    }
    float f = 0.0f;
    if (p.loop) {
        f = p.clip_mode != 0 ? e * p.rate : 8.0f * p.rate + e;
    } else {
        f = p.clip_mode != 0 ? e * p.rate : e;
    }
    const float s = p.start_keyframe;
    const float len = p.length;
    if (p.forward) {
        if (p.loop) return fold(f, len) + s;
        // Forward and non-looping, with mode 1, rate 0.5, length 15 and start 10: an elapsed 20
        // gives frame 20. An elapsed 40 gives f = 20 > 15, so the frame is 25 and playing becomes
        // false.
        if (f <= len) return f + s;
        if (playing != nullptr) *playing = false;
        return len + s;
    }
    if (p.loop) return len - fold(f, len) + s;
    // Backward play starts at start_keyframe + length and ends at start_keyframe.
    if (len - f > 0.0f) return len - f + s;
    if (playing != nullptr) *playing = false;
    return s;
}

float Stage3D::model_clip_frame(ModelAnimState& s, float tau) const {
    if (!s.active) return 0.0f;
    float r = raw_clip_frame(current_params(s), tau, &s.playing);
    if (s.snap_pending) {
        // On the first call after a clip start, the raw frame is reset to start_keyframe when it
        // lies more than half a frame past the start, or more than the length less half a frame
        // past it.
        if (r - s.start_keyframe > 0.5f || r - s.start_keyframe > s.length - 0.5f) r = s.start_keyframe;
        s.snap_pending = false;
    }
    if (s.fading) {
        const float elapsed = tau - s.fade_start;
        // During a fade, the outgoing clip's frame is recomputed on each call from its saved
        // timing, so both clips keep moving.
        s.fade_from_frame = raw_clip_frame(previous_params(s), tau, nullptr);
        s.fade_to_frame = r;
        // The weight rises from 0 toward 1 over fade_duration; once the elapsed time reaches it,
        // the fade ends and the weight returns to 0.
        if (s.fade_duration > elapsed) {
            s.fade_weight = std::clamp(elapsed / std::max(s.fade_duration, 1e-4f), 0.0f, 1.0f);
        } else {
            s.fading = false;
            s.fade_weight = 0.0f;
        }
    }
    s.frame = r;
    return r;
}

// Advances a model's controllable state machine by one step. A new event may jump an actor
// straight to a matching one-shot state. Otherwise the current controllable either picks a random
// connection, stays while its loop still matches the cue, or waits for its one-shot clip to end
// and its holds to run out before following its connections.
void Stage3D::run_controllables(const StageModelEntry& entry, const StageModel& model, ModelAnimState& s, float t) {
    const auto& list = model.controllables;
    const std::size_t n = list.size();
    if (n == 0) return;
    const ActorCue cue = model_cue(model.model_type);
    const std::uint32_t b = cue.bits;
    const std::uint32_t d = cue.descriptor;
    const float a = cue.facing;
    const bool actor = is_actor(model.model_type);

    // The index is clamped and the counters grown, so a controllable list longer than at setup can
    // still be indexed.
    s.controllable = std::min<std::uint64_t>(s.controllable, n - 1);
    if (s.hold_counts.size() < n) s.hold_counts.resize(n, 0);
    if (s.selected_bits.size() < n) s.selected_bits.resize(n, 0);
    // Only a non-zero serial that differs from the last one seen counts as a new event.
    const bool new_event = cue.event_serial != 0 && cue.event_serial != s.last_event_serial;
    if (cue.event_serial != 0) s.last_event_serial = cue.event_serial;

    const auto start = [&](std::size_t i, float fade, bool force) {
        const ModelControllable& c = list[i];
        start_model_clip(entry, s, c.animation_index, c.use_current_global_time_origin, c.loop_playback, true, t, fade,
                         force);
        s.forward = c.forward_playback;
    };

    if (actor && new_event) {
        for (std::size_t i = 0; i < n; ++i) {
            const ModelControllable& c = list[i];
            // Only one-shot states with a non-zero descriptor answer an event. The first match
            // wins and restarts even if its clip is already playing.
            if (c.loop_playback || c.descriptor == 0 || !matches(c, b, d, a)) continue;
            s.controllable = i;
            s.hold_counts[i] = 0;
            s.selected_bits[i] = b;
            start(i, state_fade_length, true);
            return;
        }
    }

    const ModelControllable& cur = list[s.controllable];
    std::optional<std::size_t> next;
    bool searched = false;
    const auto follow_connections = [&] {
        searched = true;
        for (const std::uint32_t j : cur.connections) {
            if (j < n && matches(list[j], b, d, a)) {
                next = j;
                s.selected_bits[j] = b;
                return;
            }
        }
    };

    if (cur.random_connection && !cur.connections.empty()) {
        // The connection is picked afresh on every update that is not skipped; an out-of-range
        // connection picks nothing.
        const std::uint32_t j = cur.connections[random_source() % cur.connections.size()];
        if (j < n) next = j;
    } else if (cur.loop_playback) {
        const bool facing_state = cur.event_flag == cue_bits_facing_only && cur.descriptor == 0;
        const float margin = facing_state ? facing_state_margin : 0.0f;
        bool angle_holds = angle_in_range(a, cur.min_angle - margin, cur.max_angle + margin);
        // An actor with a facing keeps its facing-only loop whatever the angle, since
        // blend_by_facing then mixes the facing variants.
        if (actor && cue.has_facing && facing_state) angle_holds = true;
        // The loop also ends when the cue bits differ from those it was selected with.
        const bool stays = (b & cur.event_flag) != 0 && cur.descriptor == d && b == s.selected_bits[s.controllable] &&
                           angle_holds;
        if (!stays) follow_connections();
    } else {
        // A one-shot state waits until raw_clip_frame reports that its clip has ended.
        if (s.playing) return;
        if (s.hold_counts[s.controllable] < static_cast<std::int64_t>(cur.hold_last_frame_count)) {
            s.playing = true;
            // Pushes the time origin forward by one run of the clip so it plays again; with
            // hold_last_frame_count 2, the clip plays three times before connections are followed.
            s.time_origin += s.tempo_synced ? s.length : s.duration;
            s.hold_counts[s.controllable] += 1;
            return;
        }
        s.hold_counts[s.controllable] = 0;
        follow_connections();
    }

    // When a connection search finds nothing, a model with a facing takes the first controllable
    // that matches the cue; failing that, it takes the current controllable's default_event when
    // that is in range.
    if (searched && !next) {
        if (cue.has_facing) {
            for (std::size_t i = 0; i < n; ++i) {
                if (matches(list[i], b, d, a)) {
                    next = i;
                    s.selected_bits[i] = b;
                    break;
                }
            }
        }
        if (!next && cur.default_event >= 0 && static_cast<std::size_t>(cur.default_event) < n) {
            next = static_cast<std::size_t>(cur.default_event);
        }
    }

    if (!next || *next == s.controllable) return;
    const ModelControllable& previous = cur;
    s.controllable = *next;
    const ModelControllable& chosen = list[*next];
    // For an actor with a facing, moving between facing variants of one state only changes the
    // index; the clip stays, and blend_by_facing handles the angle.
    if (actor && cue.has_facing && same_state_kind(chosen, previous)) return;
    // A clip already playing with the same looping is not restarted.
    if (chosen.animation_index != s.clip || chosen.loop_playback != s.loop) {
        start(*next, model.model_type == 1 ? state_fade_length : key_fade_length, false);
    }
}

// Replaces an actor's pose with a blend of two facing variants of its current state, the two whose
// centre angles bracket the facing. Skipped during a cross-fade, so the fade's pose is kept.
void Stage3D::blend_by_facing(const StageModelEntry& entry, const StageModel& model, const ModelAnimState& s,
                              ModelPose& pose) const {
    if (!is_actor(model.model_type) || s.fading) return;
    const auto& list = model.controllables;
    const auto& timings = entry.clip_timings;
    if (s.controllable >= list.size() || s.clip >= timings.size()) return;
    const ActorCue cue = model_cue(model.model_type);
    if (!cue.has_facing) return;

    struct Candidate {
        float angle;
        std::uint32_t clip;
    };
    std::vector<Candidate> candidates;
    const ModelControllable& cur = list[s.controllable];
    for (const ModelControllable& q : list) {
        // Variants are the controllables of the same kind, placed at the wrapped centre of their
        // angle range; a second variant at the same angle is dropped.
        if (!same_state_kind(q, cur) || q.animation_index >= timings.size()) continue;
        const float centre = (q.min_angle + q.max_angle) / 2.0f;
        const float angle = wrap_angle(centre);
        const bool duplicate = std::any_of(candidates.begin(), candidates.end(),
                                           [&](const Candidate& c) { return std::fabs(c.angle - angle) <= 1e-4f; });
        if (!duplicate) candidates.push_back({angle, q.animation_index});
    }
    if (candidates.size() < 2) return;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) { return x.angle < y.angle; });

    // The player uses its smoothed facing when one is available.
    const float f = model.model_type == 1 && smoothed_facing_valid ? smoothed_facing : wrap_angle(cue.facing);
    std::size_t upper = 0;
    std::size_t lower = candidates.size() - 1;
    // A facing below the first angle, or at or above the last, wraps: lower is the last candidate
    // and upper the first. Candidates at -1.5, 0 and 1.5 with f = 0.75 give lower 0, upper 1.5,
    // span 1.5 and w = 0.5. f = 2.0 gives lower 1.5, upper -1.5, span about 3.28 and w about 0.15.
    if (f >= candidates.front().angle && f < candidates.back().angle) {
        while (candidates[upper].angle <= f) ++upper;
        lower = upper - 1;
    }
    const float span = std::fmod(candidates[upper].angle - candidates[lower].angle + two_pi, two_pi);
    if (span <= 1e-4f) return;
    const float w = std::clamp(std::fmod(f - candidates[lower].angle + two_pi, two_pi) / span, 0.0f, 1.0f);

    // Both variants play at the current clip's progress p through its length, wrapped for loops
    // and clamped otherwise, so they stay in step.
    float p = s.length > 1e-4f ? (s.frame - s.start_keyframe) / s.length : 0.0f;
    p = s.loop ? p - std::floor(p) : std::clamp(p, 0.0f, 1.0f);
    // Follows the length rules of start_model_clip for each variant's clip.
    const auto clip_length = [&](std::uint32_t k) {
        const auto& timing = timings[k];
        if (s.tempo_synced) return std::max(timing.playback_length - 1.0f, 1.0f);
        if (timing.speed_mode == 2 || timing.speed_mode == 3) return std::max(timing.playback_length, 0.0f);
        return std::max(timing.playback_length / interval_of(timing), 0.0f);
    };
    const std::uint32_t clip_a = candidates[lower].clip;
    const std::uint32_t clip_b = candidates[upper].clip;
    pose.blend = true;
    pose.clip_a = clip_a;
    pose.clip_b = clip_b;
    pose.frame_a = p * clip_length(clip_a) + timings[clip_a].start_keyframe;
    pose.frame_b = p * clip_length(clip_b) + timings[clip_b].start_keyframe;
    pose.weight = w;
}

}  // namespace kest::stage3d
