/*
 * Turns a StageRuntime into the HudMeterSnapshot that the drawing code reads, and holds the timers
 * the HUD animates with. The three curve functions replay a frame-by-frame state machine from zero
 * up to the given elapsed time, counting 60 Hz frames or engine ticks, so any moment can be asked
 * for without stored animation state. StageHudState is advanced each frame by
 * update_low_energy_flash, step_phase_banner and step_phase_title. The drawing code reads it
 * through low_energy_flash_alpha and through its banner and title fields.
 */
#include "modules/stage_hud_state.hpp"

#include <algorithm>
#include <cmath>

namespace kest::modules {

using stage::StagePhase;

namespace {

float ratio(float value, float maximum) {
    // A maximum at or near zero yields 0 instead of dividing.
    if (maximum <= 0.0001f) return 0.0f;
    return std::clamp(value / maximum, 0.0f, 1.0f);
}

std::int32_t judgement_code(const std::string& word) {
    // Only exact, case-sensitive matches count; any other word maps to none.
    if (word == "MISS") return hud_judgement_miss;
    if (word == "OK") return hud_judgement_ok;
    if (word == "GOOD") return hud_judgement_good;
    if (word == "GREAT") return hud_judgement_great;
    return hud_judgement_none;
}

}  // namespace

HudMeterSnapshot make_hud_meter_snapshot(const stage::StageRuntime& runtime) {
    HudMeterSnapshot snapshot;
    snapshot.score = runtime.score;
    // The phase is filled only when a chart exists and current_section indexes a section that has
    // a chart section; otherwise it keeps its default.
    if (runtime.chart != nullptr && !runtime.sections.empty() && runtime.current_section < runtime.sections.size()) {
        const stage::RuntimeSection& section = runtime.sections[runtime.current_section];
        if (section.chart_section != nullptr) snapshot.phase = stage::to_stage_phase(section.chart_section->battle_phase);
    }
    for (std::size_t i = 0; i < stage::side_count; ++i) {
        const stage::StageSide& side = runtime.sides[i];
        HudSideSnapshot& out = snapshot.sides[i];
        out.active = side.active;
        out.is_player = side.is_player;
        out.is_enemy = side.role == stage::role_enemy;
        out.display_ratio = ratio(side.display_energy, side.display_max);
        // display_ratio follows the displayed pair and energy_ratio the smoothed one, both clamped
        // to 0..1.
        out.energy_ratio = ratio(side.smoothed_energy, side.max_energy);
        out.pending_delta = side.pending_delta;
        out.gain_flash = side.gain_flash;
        out.damage_flash = side.damage_flash;
    }
    if (!runtime.judge.judgement.empty()) {
        snapshot.judgement = judgement_code(runtime.judge.judgement);
        // Age in samples from the judging sample to the current position, the unit that
        // hud_pulse_scale expects.
        snapshot.judgement_age = runtime.position - runtime.judge.judgement_sample;
    }
    return snapshot;
}

PopCurve hud_pop_curve(float seconds) {
    // Negative time gives the default curve.
    if (seconds < 0.0f) return {};
    // Whole 60 Hz frames since the start, capped at 81; the small epsilon keeps a time such as 0.5
    // s from losing its 30th frame to rounding.
    const int steps = static_cast<int>(std::clamp(seconds * 60.0f + 0.0001f, 0.0f, 81.0f));
    enum class State { in, hold, out } state = State::in;
    float b = 1.0f;
    float offset = 100.0f;
    float alpha = 0.0f;
    for (int n = 0; n < steps; ++n) {
        switch (state) {
        // Slide in: b falls from 1 by 0.1 a frame, so the offset shrinks from 100 and the alpha
        // rises, over about ten frames.
        case State::in:
            if (b > 0.0f) {
                b -= 0.1f;
                offset = 100.0f * b;
                alpha = 1.0f - b;
            } else {
                // Hold: b is reused as a 59-frame countdown at full alpha.
                b = 59.0f;
                offset = 0.0f;
                alpha = 1.0f;
                state = State::hold;
            }
            break;
        case State::hold:
            if (b > 0.0f) {
                b -= 1.0f;
            } else {
                state = State::out;
                b = 0.1f;
                offset = -100.0f * b;
                alpha = 1.0f - b;
            }
            break;
        case State::out:
            // Slide out the other way in steps of 0.1; once b reaches 1 the title is gone and the
            // default curve is returned.
            if (b >= 0.999999f) return {};
            b += 0.1f;
            offset = -100.0f * b;
            alpha = 1.0f - b;
            break;
        }
    }
    return {offset, alpha, true};
}

DropInCurve hud_drop_in_curve(float seconds) {
    DropInCurve result;
    // Whole 60 Hz frames, capped at one second.
    const int steps = static_cast<int>(std::clamp(seconds * 60.0f, 0.0f, 60.0f));
    enum class State { fall, squash, restore, done } state = State::fall;
    float p = 2.0f;
    float v = 0.1f;
    float a = 0.1f;
    for (int n = 0; n < steps; ++n) {
        // Fall: p drops from 2 with the speed rising by 0.1 a frame, through 1.9, 1.7, 1.4, 1.0
        // and 0.5, then below zero on frame 6; the offset goes from -19 toward 0 and the alpha
        // from 0.05 toward 1.
        if (state == State::fall) {
            p -= v;
            if (p >= 0.0f) {
                v += a;
                result.offset_y = -10.0f * p;
                result.alpha = (2.0f - p) * 0.5f;
                continue;
            }
            // Landing falls through into the squash step in the same frame, since there is no
            // continue here.
            result.alpha = 1.0f;
            p = 0.0f;
            result.offset_y = 0.0f;
            v = 0.4f;
            a = 0.02f;
            state = State::squash;
        }
        // Squash: p grows by a slowing speed, so the width heads toward twice its size and the
        // height toward about 0.074; on the landing frame p = 0.4 gives scales of 0.8 by 0.674.
        if (state == State::squash) {
            const float q = p + v;
            if (v > 0.01f) v -= a;
            p = q;
            if (p <= 1.0f) {
                result.scale_x = 2.0f * p;
                result.scale_y = 1.0f - p + 0.074074075f;
                continue;
            }
            p = 0.0f;
            v = 0.1f;
            a = 0.1f;
            state = State::restore;
        }
        // Restore: the height returns from 0 to 1 while the width returns from 2 to 1, then every
        // field settles at rest.
        if (state == State::restore) {
            p += v;
            v += a;
            if (p <= 1.0f) {
                result.scale_y = p;
                result.scale_x = 2.0f - p;
            } else {
                result.scale_x = 1.0f;
                result.scale_y = 1.0f;
                result.offset_y = 0.0f;
                result.alpha = 1.0f;
                state = State::done;
            }
        }
    }
    return result;
}

PulseCurve hud_pulse_scale(std::int64_t samples) {
    PulseCurve result;
    if (samples < 0) return result;
    result.visible = true;
    // Whole engine ticks only; a partial tick does not advance the curve.
    const std::int64_t steps = samples / stage::tick_samples;
    enum class State { widen, rise, drop, hold, fade } state = State::widen;
    float v = 0.0f;
    float s = 0.1f;
    for (std::int64_t n = 0; n < steps && result.visible; ++n) {
        // Widen: scale_x grows by steps that increase by 0.1 each tick, until it would pass 1.
        if (state == State::widen) {
            v += s;
            if (v <= 1.0f) {
                result.scale_x = v;
                s += 0.1f;
                continue;
            }
            result.scale_x = 1.0f;
            state = State::rise;
            v = 0.5f;
            s = 0.1f;
        }
        // Rise: scale_y climbs from 0.5 in the same way, until it would pass 1.2.
        if (state == State::rise) {
            v = s + v;
            if (v <= 1.2f) {
                result.scale_y = v;
                s += 0.1f;
                continue;
            }
            result.scale_y = 1.2f;
            state = State::drop;
            v = 2.0f;
            s = 0.1f;
        }
        // Drop: scale_y restarts just under 2 and falls by growing steps back to 1.
        if (state == State::drop) {
            v -= s;
            if (v >= 1.0f) {
                result.scale_y = v;
                s += 0.1f;
                continue;
            }
            result.scale_y = 1.0f;
            state = State::hold;
            v = 1.0f;
            s = 0.1f;
        }
        // Hold: about ten ticks at the settled size before the fade.
        if (state == State::hold) {
            v -= s;
            if (v < 0.0f) {
                state = State::fade;
                v = 0.8f;
            }
            continue;
        }
        // Fade: the alpha, left at its default until now, starts from 0.8 and falls faster each
        // tick; once it is negative the word is hidden and the loop stops.
        v -= s * 0.1f;
        s += 0.1f;
        result.alpha = v;
        if (v < 0.0f) {
            result.alpha = 0.0f;
            result.visible = false;
        }
    }
    // The 1.3 factor is applied once to the final scales, so a settled word is drawn at 1.3 times
    // its texel size.
    result.scale_x *= 1.3f;
    result.scale_y *= 1.3f;
    result.alpha = std::clamp(result.alpha, 0.0f, 1.0f);
    return result;
}

void StageHudState::reset() { *this = StageHudState{}; }

void StageHudState::update_low_energy_flash(const stage::StageRuntime& runtime, bool stage_ended, double dt_seconds) {
    // Elapsed time in 60 Hz frames; it is zero while paused, after the stage ends or for a
    // non-finite step, and a negative step counts as zero.
    const double frames =
        (runtime.paused || stage_ended || !std::isfinite(dt_seconds)) ? 0.0 : std::max(dt_seconds, 0.0) * 60.0;
    for (std::size_t i = 0; i < stage::side_count; ++i) {
        const stage::StageSide& side = runtime.sides[i];
        // A side with no usable maximum counts as low; otherwise low means below 10% of the
        // maximum.
        const bool low = side.active && (side.max_energy <= 0.0001f ||
                                         std::clamp(side.smoothed_energy / side.max_energy, 0.0f, 1.0f) < 0.1f);
        if (!low) {
            low_energy_flashing[i] = false;
            low_energy_timer[i] = 0.0;
            continue;
        }
        // Only the move into low restarts the timer, so a side that stays low keeps its place in
        // the cycle.
        if (!low_energy_flashing[i]) {
            low_energy_flashing[i] = true;
            low_energy_timer[i] = 0.0;
        }
        // The timer wraps every 20 frames, one flash cycle.
        low_energy_timer[i] = std::fmod(low_energy_timer[i] + frames, 20.0);
    }
}

float StageHudState::low_energy_flash_alpha(std::size_t side) const {
    if (side >= stage::side_count || !low_energy_flashing[side]) return 0.0f;
    // Whole frames of the timer; the epsilon keeps a value just under an integer from flooring one
    // lower.
    const auto k = static_cast<std::int64_t>(std::floor(low_energy_timer[side] + 0.000001));
    if (k <= 0) return 0.0f;
    const std::int64_t m = k % 20;
    // A triangle over the 20-frame cycle: frame 4 gives 0.4, frame 10 gives 1.0 and frame 13 gives
    // 0.7, while frame 0 is dark.
    return static_cast<float>(m <= 10 ? m : 20 - m) * 0.1f;
}

void StageHudState::step_phase_banner(StagePhase phase, bool paused, bool stage_ended, double dt_seconds) {
    // The first phase seen starts at time 99, so the banner appears settled with no outgoing
    // banner.
    if (banner_phase == StagePhase::None) {
        banner_phase = phase;
        banner_time = 99.0f;
        banner_previous_phase = StagePhase::None;
    } else if (phase != banner_phase) {
        banner_previous_phase = banner_phase;
        banner_phase = phase;
        banner_time = 0.0f;
    } else if (!paused && !stage_ended) {
        banner_time += static_cast<float>(std::max(dt_seconds, 0.0));
    }
}

void StageHudState::step_phase_title(StagePhase phase, double dt_seconds) {
    const auto p = static_cast<std::int32_t>(phase);
    // In these combinations the current title is kept rather than replaced by the new phase's own.
    const bool paired = (phase == StagePhase::Attack && phase_title == 3) ||
                        (phase == StagePhase::Guard && phase_title == 2) ||
                        (phase == StagePhase::Harmony && phase_title == 5) ||
                        (phase == StagePhase::End && phase_title == 4);
    // A new title starts only for a phase other than Intro and None that differs from the current
    // title and is not paired with it, and only after the current pop has finished.
    if (phase != StagePhase::Intro && phase != StagePhase::None && p != phase_title && !paired &&
        !hud_pop_curve(phase_title_time).visible) {
        phase_title = p;
        phase_title_time = 0.0f;
    }
    // Time advances on every call, paused or not, since this step takes no pause flag.
    phase_title_time += static_cast<float>(std::max(dt_seconds, 0.0));
}

}  // namespace kest::modules
