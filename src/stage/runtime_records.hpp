#pragma once
// The plain records of a stage run: phases, sides, sections built from the chart, branch
// outcomes, energy events, the judge lists and the focus records. StageRuntime holds them;
// the stage screen, the playfield, the HUD and the stage audio read them.
//
// Every time is a signed sample count of the 48 kHz stage clock, in one of three bases: the
// global stage sample, the position inside the current section, and section-relative chart
// times (a chart's start_sample plus an item's own start_sample), which share the position's
// origin.

#include "filetypes/chc/chart_data.hpp"
#include "stage/trace_path.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kest::stage {

inline constexpr std::int64_t samples_per_second = 48000;
// Per-tick work (display smoothing, stem steps) runs in ticks of 1/60 s.
inline constexpr std::int64_t tick_samples = 800;
inline constexpr std::size_t side_count = 4;
inline constexpr std::uint64_t no_side = std::numeric_limits<std::uint64_t>::max();

enum class StagePhase : std::int32_t { Intro = 0, Charge = 1, Attack = 2, Guard = 3, Harmony = 4, End = 5, None = 6 };

// A chart section's battle_phase code 0..5 is the phase of the same value; any other is None.
StagePhase to_stage_phase(std::uint32_t code);
// "Intro" .. "End" for codes 0..5, "Unknown" for anything else (None included).
const char* phase_name(std::int64_t code);

// Which sides the player's input is judged for, and which side plays itself on duet stages.
enum DuetMode : std::int32_t {
    duet_auto = 0,
    duet_primary = 1,
    duet_partner = 2,
    duet_both = 3,
    duet_combined = 4,
};
// "Auto", "Primary", "Partner", "Both", "Combined"; "Unknown" for other values.
const char* duet_mode_name(std::int32_t mode);

// Side roles.
inline constexpr std::int32_t role_none = 0;
inline constexpr std::int32_t role_player = 1;
inline constexpr std::int32_t role_enemy = 2;
inline constexpr std::int32_t role_duet = 3;

struct StageSide {
    std::int32_t index = 0;
    std::int32_t role = role_none;
    std::string name;
    bool active = false;
    bool is_player = false;
    float display_energy = 1.0f;  // eases toward `energy` with the clock
    float smoothed_energy = 1.0f;  // always display_energy
    float settled_energy = 1.0f;   // always energy; the defeat test reads it
    float energy = 1.0f;
    float display_max = 1.0f;
    float max_energy = 1.0f;  // never below 1 once set, never lowered
    float pending_delta = 0.0f;  // changes since the display last caught up
    std::int32_t gain_flash = 0;  // frames
    std::int32_t damage_flash = 0;
};
using StageSides = std::array<StageSide, side_count>;

struct RuntimeChart {
    std::uint64_t index = 0;  // within its section
    const SectionChart* chart = nullptr;
    TracePath trace_path;  // empty without trace fragments
    std::int64_t span_start = 0;  // section-relative
    std::int64_t span_end = 0;
};

struct RuntimeSection {
    std::uint64_t index = 0;
    const ChartSection* chart_section = nullptr;
    std::vector<RuntimeChart> charts;
    bool has_guards = false;
    std::int64_t first_guard = -1;  // section-relative, -1 without guards
    std::int64_t last_guard = -1;
};

struct BranchOutcome {
    bool terminal = false;  // the run ends after this section
    std::uint64_t next = 0;  // an index past the sections ends the run too
    bool operator==(const BranchOutcome&) const = default;
};

// A random split remembered by the all-sections mode: the branches not yet played and the
// section where they join again.
struct BranchAlternatives {
    std::vector<std::uint64_t> candidates;
    std::uint64_t merge_section = 0;
    std::uint64_t cursor = 0;  // the candidate played last
};

struct StageResultSummary {
    std::uint32_t score = 0;
    std::uint32_t great = 0;
    std::uint32_t good = 0;
    std::uint32_t ok = 0;
    std::uint32_t miss = 0;
    float final_energy = 0.0f;  // 0..1
    bool valid = false;
};

struct StagePhaseState {
    StagePhase phase = StagePhase::None;
    bool in_guard_run = false;
    bool outside_guard_run = true;
    bool has_guards = false;
    std::int64_t first_guard = -1;
    std::int64_t last_guard = -1;
};

struct HoldSpan {
    std::uint64_t side = 0;
    std::uint64_t chart_index = 0;
    std::int64_t from = 0;  // section-relative
    std::int64_t to = 0;
    bool dropped = false;
    bool held = false;
};

// Energy events.
inline constexpr std::uint32_t event_charge_press = 1;
inline constexpr std::uint32_t event_charge_tail = 2;
inline constexpr std::uint32_t event_attack_press = 3;
inline constexpr std::uint32_t event_attack_tail = 4;
inline constexpr std::uint32_t event_guard_ok = 5;
inline constexpr std::uint32_t event_guard_miss = 6;
inline constexpr std::uint32_t event_attack_miss = 7;
// An event's phase that stands for the current section's phase, and a factor phase that
// stands for the current chart section's battle_phase.
inline constexpr std::int32_t current_phase = 6;
inline constexpr std::int32_t current_factor_phase = -1;

struct EnergyEvent {
    std::uint32_t type = 0;
    std::uint64_t side = 0;
    float quality = 0.0f;  // 0..1, clamped on use
    float hold = 0.0f;  // tail events; non-finite or negative counts as 0
    std::int32_t phase = current_phase;
    std::int32_t factor_phase = current_factor_phase;
    bool add_score = false;
};

struct MeterChange {
    std::uint64_t side = 0;
    bool attempted = false;
    bool changed = false;
    bool side_active = false;
    float requested = 0.0f;
    float applied = 0.0f;
    float energy_before = 0.0f;
    float energy_after = 0.0f;
    float display_before = 0.0f;
    float display_after = 0.0f;
    float pending_before = 0.0f;
    float pending_after = 0.0f;
    const char* label = "not_attempted";
};

struct TimingGrade {
    const char* label = "miss";  // "great", "good", "ok" or "miss"
    float quality = 0.0f;
};

// 1 - |sample - target| / window graded great above 0.8, good above 0.5, else ok; a miss
// beyond the window or for a window of 0 or less.
TimingGrade grade_timing(std::int64_t sample, std::int64_t target, std::int64_t window);

// A run of phrases held as one press, in the chart's own time base.
struct PressWindow {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t total = 0;  // sum of the phrase durations
    std::int32_t kind = 0;  // animation of the first phrase, at most 2
};

enum PhraseState : std::int32_t { phrase_waiting = 0, phrase_holding = 1, phrase_done = 2, phrase_missed = 3 };
enum GuardState : std::int32_t { guard_open = 0, guard_hit = 1, guard_missed = 2 };

// Holds longer than this (0.1 s) earn tail energy and points.
inline constexpr std::int64_t long_tail_samples = 4800;

struct PendingPhrase {
    std::uint64_t side = 0;
    std::uint64_t chart_index = 0;
    const SectionChart* chart = nullptr;
    const TracePath* trace_path = nullptr;
    std::int64_t chart_start = 0;
    std::int64_t start = 0;  // section-relative
    std::int64_t end = 0;
    std::int64_t total = 0;
    std::int64_t hold_start = 0;
    std::int64_t release = -1;  // -1: not released yet
    float quality = 1.0f;
    float accuracy = 0.0f;
    std::int32_t phase = current_phase;
    std::int32_t factor_phase = current_factor_phase;
    bool long_tail = false;
    std::int32_t kind = 0;
    std::int32_t state = phrase_waiting;
};

struct PendingGuard {
    std::uint64_t side = 0;
    std::uint64_t chart_index = 0;
    std::int64_t sample = 0;  // section-relative
    std::int32_t button = 0;
    std::int32_t state = guard_open;
};

struct ActivePhrase {
    std::uint64_t side = 0;
    std::uint64_t chart_index = 0;
    const SectionChart* chart = nullptr;
    const TracePath* trace_path = nullptr;
    std::int64_t local_position = 0;  // position minus the chart's start_sample
};

// What lies under the position for one side: the chart, the trace direction and the press
// window.
struct SideFocus {
    std::uint64_t side = 0;
    std::uint64_t chart_index = 0;
    bool has_phrase = false;
    bool has_trace = false;
    float direction_x = 1.0f;
    float direction_y = 0.0f;
    bool has_window = false;
    bool new_window = false;  // differs from the window of the previous update
    std::int64_t window_start = 0;  // section-relative
    std::int64_t window_end = 0;
    std::int64_t window_total = 0;
    std::int32_t window_kind = 0;  // the window's kind + 1
    std::uint64_t window_serial = 0;  // given only in the update in which the window is new
    std::uint64_t window_id = 0;
    std::int32_t phase = static_cast<std::int32_t>(StagePhase::None);
    std::int32_t factor_phase = current_factor_phase;
};

}  // namespace kest::stage
