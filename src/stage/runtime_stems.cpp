// The note windows that decide when each side's instrument stem sounds, and the stem events
// the stage audio consumes.

#include "stage/stage_runtime.hpp"

namespace kest::stage {

std::uint64_t StageRuntime::next_stem_serial() {
    // The serial counts up from 0 and skips 0 when it wraps: 0 means "nothing consumed yet".
    ++stem_event_serial;
    if (stem_event_serial == 0) stem_event_serial = 1;
    return stem_event_serial;
}

void StageRuntime::append_stem_event(std::int32_t kind, std::int64_t sample, std::uint64_t side) {
    stem_events.push_back({kind, next_stem_serial(), sample, side});
}

void StageRuntime::rebuild_note_windows() {
    note_windows.clear();
    stem_states = {};
    stem_tick = 0;
    last_input = StageInputFrame{};
}

void StageRuntime::flush_stems(std::int64_t global_sample) {
    for (std::uint64_t side = 0; side < side_count; ++side) append_stem_event(stem_event_off, global_sample, side);
    note_windows.clear();
    stem_trackers = {};
    stem_states.fill(stem_off);
}

void StageRuntime::step_note_windows(const StageInputFrame& frame, std::int64_t) {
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

void StageRuntime::evaluate_note_windows(std::int64_t, const StageInputFrame&) {}

}  // namespace kest::stage
