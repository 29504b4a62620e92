#pragma once
// What the stage screen hands the runtime each frame, and what judging leaves behind: the
// press and guard marks the playfield animates and the judge record whose judgement word the
// HUD shows (its other fields are diagnostics that nothing prints).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kest::stage {

enum InputEventKind : std::uint8_t { input_press = 0, input_release = 1, input_guard = 2 };

struct StageInputEvent {
    std::uint8_t kind = input_press;
    std::int32_t button = 0;  // guard direction 0..3 for guard presses
    float fraction = 0.0f;  // where in the frame interval: 0 its start, 1 its end
};

struct StageInputFrame {
    bool auto_play = false;  // presses happen by themselves, and every aim counts as perfect
    bool held = false;  // a play action is down after the frame's events
    bool pressed = false;
    bool released = false;  // let go with no play action left down
    std::array<bool, 4> guard_held{};
    std::array<bool, 4> guard_pressed{};
    std::vector<StageInputEvent> events;  // in time order
    float aim_x = 0.0f;
    float aim_y = 0.0f;
    float aim_magnitude = 0.0f;  // 0..1
    float aim_tolerance = 31.5f;  // aim cone half-angle, degrees
    float aim_scale_x = 1.0f;  // stretch of the trace heading into screen proportions
    float aim_scale_y = 1.0f;
};

struct PressMark {
    std::uint64_t side = 0;
    std::uint64_t chart_index = 0;
    std::int64_t phrase_start = 0;
    std::int64_t press_sample = 0;
    float dir_x = 0.0f;  // where the note pop flies: against the aim
    float dir_y = 0.0f;
};

struct GuardMark {
    std::uint64_t side = 0;
    std::uint64_t chart_index = 0;
    std::int64_t guard_sample = 0;
    std::int32_t button = 0;
    std::int64_t hit_sample = 0;
};

// Judgement event kinds.
inline constexpr std::uint64_t judge_event_phrase_press = 1;
inline constexpr std::uint64_t judge_event_phrase_miss = 2;
inline constexpr std::uint64_t judge_event_phrase_end = 3;
inline constexpr std::uint64_t judge_event_guard_hit = 5;
inline constexpr std::uint64_t judge_event_guard_miss = 6;

struct JudgeRecord {
    bool valid = true;
    std::string label;
    std::int64_t label_sample = 0;
    std::string judgement;  // "GREAT", "GOOD", "OK" or "MISS": the HUD shows it
    std::string detail;  // e.g. "press +12ms"
    std::int64_t judgement_sample = 0;  // the HUD measures the word's age from it
    std::uint64_t section = 0;
    std::int64_t position = 0;
    std::uint64_t phrase_count = 0;
    std::uint64_t guard_count = 0;
    std::uint64_t open_phrase_count = 0;
    std::uint64_t open_guard_count = 0;
    std::string kind_word;
    std::int64_t judgement_offset = 0;
    std::int32_t current_phrase = -1;
    std::int64_t current_start = 0;
    std::int64_t current_end = 0;
    std::int32_t current_kind = 0;
    bool current_held = false;
    bool hold_ended = false;
    bool timed_out = false;
    std::uint64_t event_count = 0;  // judgement events so far
    std::uint64_t event_kind = 0;
    std::int32_t event_value = 0;
    float event_quality = 0.0f;
    bool event_is_miss = true;
    std::string event_name;
    std::int32_t first_waiting = -1;
    std::uint64_t first_waiting_side = 0;
    std::uint64_t first_waiting_chart = 0;
    std::int64_t first_waiting_chart_start = 0;
    std::int64_t first_waiting_start = 0;
    bool first_waiting_in_window = false;
    std::int32_t first_open_guard = -1;
    std::int64_t first_open_guard_sample = 0;
    std::int32_t first_open_guard_button = -1;
    std::int32_t last_guard_button = -1;
    bool first_open_guard_in_window = false;
    float aim_x = 0.0f;
    float aim_y = 0.0f;
    float aim_magnitude = 0.0f;
    float aim_accuracy = 0.0f;
    std::string energy_line;
    float energy_value = 0.0f;
    float energy_hold = 0.0f;
    float energy_raw = 0.0f;
    float energy_applied = 0.0f;
    float press_factor = 0.0f;
    float release_factor = 0.0f;
    std::uint64_t meter_side = UINT64_MAX;
    bool meter_changed = false;
    float meter_before = 0.0f;
    float meter_after = 0.0f;

    // Empties the strings (keeping their storage), zeroes the rest, back to the defaults above.
    void reset();
};

}  // namespace kest::stage
