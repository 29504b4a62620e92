// The note windows that decide when each side's instrument stem sounds, and the stem events
// the stage audio consumes.

#include "stage/stage_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kest::stage {

namespace {

// The hold cone is this much wider than the press cone while a chain is being held.
constexpr float held_cone_extra_degrees = 10.0f;

}  // namespace

// The stage audio keeps the highest serial it has applied and treats every event with a larger
// serial as new.
std::uint64_t StageRuntime::next_stem_serial() {
    // The serial counts up from 0 and skips 0 when it wraps: 0 means "nothing consumed yet".
    ++stem_event_serial;
    if (stem_event_serial == 0) stem_event_serial = 1;
    return stem_event_serial;
}

void StageRuntime::append_stem_event(std::int32_t kind, std::int64_t sample, std::uint64_t side) {
    // The stage audio takes the events every frame. Without it (its bank failed to load) nothing
    // would, and a handheld duet appends one every 1/60 s: the oldest half goes, as no one is
    // left to hear those stems.
    if (stem_events.size() >= max_unconsumed_stem_events)
        stem_events.erase(stem_events.begin(),
                          stem_events.begin() + static_cast<std::ptrdiff_t>(max_unconsumed_stem_events / 2));
    // The serial is taken at append time, so serials rise in append order even when samples do
    // not; the consumer sorts new events by sample.
    stem_events.push_back({kind, next_stem_serial(), sample, side});
}

// One note window per chart of the current section whose side is in range and allowed. The stem
// tick, stem states and remembered input are reset as well, so stepping starts again at section
// position 0.
void StageRuntime::rebuild_note_windows() {
    note_windows.clear();
    stem_states = {};
    stem_tick = 0;
    last_input = StageInputFrame{};
    const RuntimeSection* section = current_runtime_section();
    // No charts per player would make the division below meaningless, so the section gets no
    // windows.
    if (section == nullptr || section->chart_section->charts_per_player == 0) return;
    const std::uint64_t per = section->chart_section->charts_per_player;
    for (const RuntimeChart& rc : section->charts) {
        if (rc.chart == nullptr) continue;
        // Charts come in blocks of charts_per_player: with 2 per player, indices 0-1 are side 0
        // and 2-3 are side 1. Indices that give side 4 or more are skipped.
        const std::uint64_t side = rc.index / per;
        if (side >= side_count || !chart_allowed_for_side(*section, rc.index, side)) continue;
        ChartNoteWindow w;
        // The window points into section->charts, so that vector must not be resized while
        // note_windows is in use.
        w.chart = &rc;
        w.side = side;
        w.window.build(*rc.chart, timing_profile);
        note_windows.push_back(std::move(w));
    }
}

// Switches every side's stem off at the given global sample and drops the windows and trackers;
// nothing drives the stems again until new windows are built.
void StageRuntime::flush_stems(std::int64_t global_sample) {
    for (std::uint64_t side = 0; side < side_count; ++side) append_stem_event(stem_event_off, global_sample, side);
    note_windows.clear();
    stem_trackers = {};
    stem_states.fill(stem_off);
}

// Replays the frame's input between previous_position and position. Each press or release lands at
// a sample interpolated from its fraction, and the windows are evaluated at every such sample and
// at every tick boundary up to position.
void StageRuntime::step_note_windows(const StageInputFrame& frame, std::int64_t previous_position) {
    const std::int64_t cur = position;
    const std::int64_t prev = previous_position;
    std::vector<NoteInputStep>& steps = input_steps_;
    steps.clear();
    for (const StageInputEvent& e : frame.events) {
        if (e.kind != input_press && e.kind != input_release) continue;
        const double f = static_cast<double>(std::clamp(e.fraction, 0.0f, 1.0f));
        // With prev 1000, cur 1800 and fraction 0.25, the step falls at 1000 + round(0.25 × 800) =
        // 1200. A position that went backwards gives a span of 0, so every event lands at prev.
        steps.push_back({prev + std::llround(f * static_cast<double>(std::max<std::int64_t>(cur - prev, 0))),
                         e.kind == input_press});
    }
    // A frame that reports a press or a release without timed events becomes one step at the
    // current position; when both are set, it counts as a press.
    if (steps.empty() && (frame.pressed || frame.released)) steps.push_back({cur, frame.pressed});
    std::stable_sort(steps.begin(), steps.end(),
                     [](const NoteInputStep& a, const NoteInputStep& b) { return a.sample < b.sample; });

    StageInputFrame& step = step_frame_;
    step.auto_play = frame.auto_play;
    // Steps start from the held state left by the previous frame; the current frame's held flag
    // applies only at the current position.
    step.held = last_input.held;
    step.pressed = step.released = false;
    step.guard_held = frame.guard_held;
    step.guard_pressed = frame.guard_pressed;
    step.events.clear();
    step.aim_x = frame.aim_x;
    step.aim_y = frame.aim_y;
    step.aim_magnitude = frame.aim_magnitude;
    step.aim_tolerance = frame.aim_tolerance;
    step.aim_scale_x = frame.aim_scale_x;
    step.aim_scale_y = frame.aim_scale_y;

    // Each pass takes the earlier of the next tick and the next step. With stem_tick 1600, cur
    // 1800 and a step at 1200, it evaluates at 1200, then at 1600 (moving the tick to 2400), then
    // stops.
    std::size_t next = 0;
    for (;;) {
        std::int64_t d = stem_tick;
        if (next < steps.size()) d = std::min(d, steps[next].sample);
        if (d > cur) break;
        step.pressed = false;
        bool evaluated = false;
        // Steps that share a sample are evaluated one after another, each with its own press
        // direction.
        while (next < steps.size() && steps[next].sample == d) {
            step.pressed = step.held = steps[next].press;
            if (d == cur) step.held = frame.held;
            evaluate_note_windows(d, step);
            evaluated = true;
            ++next;
        }
        // A tick without input is still evaluated, so holds and stems move on every 1/60 s.
        if (!evaluated) {
            if (d == cur) step.held = frame.held;
            evaluate_note_windows(d, step);
        }
        if (d == stem_tick) stem_tick += tick_samples;
    }

    // pressed and released are one-shot and are cleared; held and aim carry over as the next
    // call's starting state.
    last_input.auto_play = frame.auto_play;
    last_input.held = frame.held;
    last_input.pressed = last_input.released = false;
    last_input.guard_held = frame.guard_held;
    last_input.guard_pressed = frame.guard_pressed;
    last_input.events.clear();
    last_input.aim_x = frame.aim_x;
    last_input.aim_y = frame.aim_y;
    last_input.aim_magnitude = frame.aim_magnitude;
    last_input.aim_tolerance = frame.aim_tolerance;
    last_input.aim_scale_x = frame.aim_scale_x;
    last_input.aim_scale_y = frame.aim_scale_y;
}

// Evaluates every window at one section-relative sample, merges the results per side, and turns
// each tracked side's merged result into stem on/off events.
void StageRuntime::evaluate_note_windows(std::int64_t at, const StageInputFrame& f) {
    const std::uint32_t battle_phase = current_battle_phase();
    // Battle phases 2, 4 and 5 count as attack for the windows.
    const bool attack_phase = battle_phase == 2 || battle_phase == 4 || battle_phase == 5;
    std::array<WindowResult, side_count> r{};
    const bool guard_pressed[4] = {f.guard_pressed[0], f.guard_pressed[1], f.guard_pressed[2], f.guard_pressed[3]};

    for (ChartNoteWindow& w : note_windows) {
        const std::uint64_t s = w.side;
        // Player status comes from side 0 or 1: sides 0 and 2 read side 0, and sides 1 and 3 read
        // side 1.
        const bool judged = sides[std::min<std::uint64_t>(s, 3) % 2].is_player && is_judged_side(s);
        bool aim_ok = true;
        bool automatic = true;
        if (judged) {
            // Under only_aim a judged side still plays automatically, but its aim is tested unless
            // auto play is on.
            automatic = f.auto_play || only_aim;
            if (!f.auto_play) {
                const bool holding = std::any_of(w.window.notes.begin(), w.window.notes.end(),
                                                 [](const WindowNote& n) { return n.state == note_held; });
                const float extra = holding ? held_cone_extra_degrees : 0.0f;
                // Aim passes when the trace accuracy reaches the cosine of the cone: a 20 degree
                // tolerance widens to 30 while holding, which needs accuracy of at least cos 30° ≈
                // 0.866. The angle is capped at 89 degrees.
                const float cone = std::cos(std::clamp(f.aim_tolerance + extra, 0.0f, 89.0f) *
                                            (std::numbers::pi_v<float> / 180.0f));
                aim_ok = trace_aim_accuracy(w.chart->trace_path,
                                            at - static_cast<std::int64_t>(w.chart->chart->start_sample), f) >= cone;
            }
        }
        WindowResult result =
            w.window.evaluate(at, aim_ok, f.pressed, f.held, automatic, attack_phase, guard_pressed);
        // A nonzero reference gets the chart index plus 1 in its upper 32 bits, so references from
        // different charts stay distinct and 0 still means none.
        if (result.note_ref != 0)
            result.note_ref = ((w.chart->index + 1) << 32) | (result.note_ref & 0xFFFFFFFFull);
        WindowResult& merged = r[s];
        const bool chain_held = merged.chain_held || result.chain_held;
        // Per side, the higher quality wins, any result replaces nothing, and an active chain
        // always takes over. chain_held stays set if any window of the side had it.
        if (result.quality > merged.quality || (merged.state == window_nothing && result.state != window_nothing) ||
            result.state == window_chain_active || result.state == window_attack_chain_active)
            merged = result;
        merged.chain_held = chain_held;
    }

    // Outside duets, sides 2 and 3 fold into sides 0 and 1, and only those two reach the trackers.
    if (!duet) {
        for (std::size_t low = 0; low < 2; ++low) {
            WindowResult& lower = r[low];
            const WindowResult& higher = r[low + 2];
            lower.chain_held = lower.chain_held || higher.chain_held;
            if (higher.quality > lower.quality || lower.state == window_nothing) {
                lower.state = higher.state;
                lower.quality = higher.quality;
                lower.note_ref = higher.note_ref;
            }
        }
    }

    const std::uint64_t partner = duet_mode == duet_partner ? 0 : 2;
    const std::uint64_t last_side = duet ? 2 : 1;
    for (std::uint64_t i = 0; i <= last_side; ++i) {
        const std::int32_t request = stem_trackers[i].update(r[i], timing_profile, duet && i == partner, duet);
        // An off request for a stem that is already off is dropped, so the list carries only
        // changes.
        if (request == stem_none || (request == stem_off && stem_states[i] == stem_off)) continue;
        stem_states[i] = request;
        append_stem_event(request == stem_on ? stem_event_on : stem_event_off, section_start + at, i);
    }
    // In a profile 1 duet, the partner's stem is switched on again at every evaluation, after any
    // off the tracker requested at the same sample.
    if (timing_profile == 1 && duet) {
        stem_states[partner] = stem_on;
        append_stem_event(stem_event_on, section_start + at, partner);
    }
}

}  // namespace kest::stage
