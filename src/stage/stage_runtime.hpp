#pragma once
// The gameplay core of one stage run: the four sides and their energy meters, the sections
// built from the chart and the 48 kHz section clock, the branch decision that picks the next
// section, the judge lists and judging, the score, and the note windows that switch the
// player's instrument stems. Pure logic: no window, no audio device, no clock of its own.
// The stage screen owns one, feeds it the stage sample and the frame's input, and reads its
// fields for drawing, audio and the end of the stage.
//
// Deterministic: the same chart and the same timed inputs give the same state every time
// (the branch draws come from an mt19937 seeded once, at construction).
//
// Main thread only; no locks.

#include "filetypes/chc/chart_data.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "stage/judge_record.hpp"
#include "stage/note_window.hpp"
#include "stage/runtime_records.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace kest::stage {

struct PressCandidate {
    std::int32_t index = -1;  // into pending_phrases
    std::int64_t press_sample = 0;
    std::int64_t offset = 0;  // absolute samples from the phrase start
    const char* label = "ok";
    float quality = 0.0f;
    float accuracy = 0.0f;
};

struct HoldResult {
    float fraction = 0.0f;  // 0..1
    float hold = 0.0f;
};

// How well the aim follows a path's heading at a chart-local sample: 1 straight along it,
// -1 against it; 0 for a stick near its centre or a path of fewer than two points, and 1
// whenever the frame plays itself. The scales stretch the heading into screen proportions.
float trace_aim_accuracy(const TracePath& path, std::int64_t local_sample, const StageInputFrame& frame);

// The branch decision freezes this long (3 s) before a section ends, so the next section's
// cue can be queued in time.
inline constexpr std::int64_t decision_lead_samples = 144000;
// The runtime keeps at most this many stem events that no one has taken.
inline constexpr std::size_t max_unconsumed_stem_events = 1024;
// The all-sections mode remembers at most this many random splits.
inline constexpr std::size_t max_alternatives = 8;
// Hold lengths are measured with this speed factor when the chart has no usable one.
inline constexpr float fallback_speed_factor = 240.0f;
// With no-death on, the player's energy never falls below this.
inline constexpr float no_death_floor = 0.01f;

class StageRuntime {
public:
    StageRuntime();

    // --- loading and configuration ---
    void load(const gamedata::PlayableStageEntry& entry, const ChartData* chart, bool mirror);
    // Restarts at any section (retry, practice); throws "StageRuntime start section out of range".
    void start_section(std::size_t section, std::int64_t start_sample);
    void set_duet_mode(std::int32_t mode);
    void set_player_energy(float energy);
    void set_modifiers(bool no_death, bool only_aim, bool all_sections, float player_damage_multiplier,
                       float enemy_damage_multiplier);

    static StageSides make_default_sides();
    static StageSides make_duet_sides(std::int32_t count);

    // --- read-only views ---
    StageResultSummary result_summary() const;
    StagePhaseState current_phase_state() const;
    std::vector<HoldSpan> hold_spans() const;
    std::vector<std::int64_t> current_section_notes() const;
    std::int64_t samples_left_in_section() const;
    bool loaded() const { return chart != nullptr && !sections.empty(); }

    // --- clock, sections and branching ---
    void advance_to(std::int64_t global_sample);
    const BranchOutcome& next_section();
    void evaluate_branch();
    std::int64_t branch_decision_sample() const;
    std::vector<std::uint64_t> section_successors(std::uint64_t section) const;

    // --- energy and score ---
    void apply_energy_event(const EnergyEvent& event);
    MeterChange apply_meter_delta(std::uint64_t side, float delta);
    void set_side_energy(std::uint64_t side, float energy);
    void add_score(const EnergyEvent& event, const EnergyDamageFactors& block, StagePhase phase, std::uint64_t side);

    // --- judge lists, active phrases, focus ---
    static std::vector<PressWindow> press_windows(const SectionChart& chart);
    void rebuild_judge_lists();
    void collect_active_phrases(const RuntimeSection& section, std::int64_t at, std::vector<ActivePhrase>& out) const;
    void refresh_active_phrases();
    void update_focus();
    void close_partner_windows();
    bool chart_allowed_for_side(const RuntimeSection& section, std::size_t chart_index, std::uint64_t side) const;

    // --- judging ---
    void judge_input(const StageInputFrame& frame);
    PressCandidate grade_phrase_press(std::int64_t press_sample, const std::vector<bool>& claimed) const;
    void judge_guard(std::int32_t direction, std::int64_t press_sample);
    HoldResult hold_result(const PendingPhrase& phrase, std::int64_t release_sample) const;
    void on_phrase_press(const PendingPhrase& phrase);
    void on_phrase_end(const PendingPhrase& phrase, const HoldResult& result);
    void judgement_label(const char* word, const char* kind, std::int64_t offset);
    void trim_press_marks();
    void trim_guard_marks();

    // --- note windows and player stems ---
    void rebuild_note_windows();
    void flush_stems(std::int64_t global_sample);
    void step_note_windows(const StageInputFrame& frame, std::int64_t previous_position);
    void evaluate_note_windows(std::int64_t at, const StageInputFrame& step_frame);

    // ----- state (the screen and the stage audio read these directly) -----
    const ChartData* chart = nullptr;  // not owned; outlives the run
    std::vector<RuntimeSection> sections;
    bool window_gating = false;
    bool duet = false;
    std::int32_t duet_mode = duet_auto;
    std::int64_t lead_in_samples = 384000;
    std::int64_t tail_samples = 96000;
    std::int32_t timing_profile = 0;  // 1: the handheld edition's judging windows
    StageSides sides = make_default_sides();
    std::uint64_t current_section = 0;
    std::int64_t position = 0;  // inside the current section
    std::int64_t clock = 0;  // the last global sample given to advance_to
    bool finished = false;
    std::vector<ActivePhrase> active_phrases;
    std::array<SideFocus, side_count> focus = reset_focus_records();
    std::uint32_t score = 0;
    std::array<std::uint32_t, 4> judgement_counts{};  // great, good, ok, miss
    bool paused = false;
    bool charge_gain_enabled = true;
    bool no_death = false;
    bool only_aim = false;
    bool all_sections = false;
    float player_damage_multiplier = 1.0f;
    float enemy_damage_multiplier = 1.0f;
    std::vector<std::int32_t> visits;
    std::vector<BranchAlternatives> alternatives;
    std::optional<BranchAlternatives> pending_alternatives;
    std::uint64_t backtrack_entry = 0;
    bool backtracked = false;
    std::uint64_t backtrack_cursor = 0;
    std::uint64_t exhausted_alternatives = 0;
    std::uint64_t loop_section = 0;
    bool loop_enabled = false;
    bool loop_restores_energy = false;
    std::array<float, side_count> loop_energies{};
    std::int64_t section_start = 0;  // global sample at which the current section began
    std::vector<std::int64_t> section_lengths;  // 0: no override; the stage audio writes these
    float branch_random = 0.0f;
    bool branch_evaluated = false;
    BranchOutcome branch_outcome;
    bool branch_decided = false;
    BranchOutcome decided_outcome;
    std::int64_t decision_sample = 0;
    std::vector<PendingPhrase> pending_phrases;
    std::vector<PendingGuard> pending_guards;
    std::uint64_t judged_section = UINT64_MAX;
    std::int64_t judged_position = 0;
    std::array<std::uint64_t, side_count> focus_window_ids{};
    std::array<bool, side_count> partner_window_open{};
    std::array<SideFocus, side_count> partner_windows = reset_focus_records();
    std::uint64_t window_serial = first_window_serial;
    std::mt19937 random{random_seed};
    std::array<float, 2> random_range{0.0f, 1.0f};

    // Judging.
    std::vector<PressMark> press_marks;
    std::vector<GuardMark> guard_marks;
    JudgeRecord judge;

    // Note windows and player stems.
    std::vector<ChartNoteWindow> note_windows;
    std::array<StemTracker, side_count> stem_trackers{};
    std::array<std::int32_t, side_count> stem_states{};  // 0 none yet, 1 on, 2 off
    std::int64_t stem_tick = 0;
    std::uint64_t stem_event_serial = 0;
    std::vector<StemEvent> stem_events;
    StageInputFrame last_input;

    static constexpr std::uint32_t random_seed = 0xC0FFEE;
    static constexpr std::uint64_t first_window_serial = 4294967296ull;

private:
    // Judging's working copies, kept so a frame allocates nothing once they have grown.
    StageInputFrame judging_frame_;
    std::vector<bool> claimed_;
    std::vector<PressCandidate> candidates_;
    struct NoteInputStep {
        std::int64_t sample;
        bool press;
    };
    StageInputFrame step_frame_;
    std::vector<NoteInputStep> input_steps_;

    struct JudgedSides {
        std::array<std::uint64_t, 2> side{};
        std::size_t count = 0;
    };

    static std::array<SideFocus, side_count> reset_focus_records();
    JudgedSides judged_sides() const;
    bool is_judged_side(std::uint64_t side) const;
    // The chart indices of a side in a section: [first, last).
    std::pair<std::size_t, std::size_t> side_chart_range(const ChartSection& section, std::uint64_t side) const;
    const RuntimeSection* current_runtime_section() const;
    StagePhase current_stage_phase() const;
    std::uint32_t current_battle_phase() const;
    std::int64_t section_length(std::uint64_t section) const;

    void build_runtime_sections(float speed_factor, std::int32_t trace_step);
    void reset_branch_state();
    void advance_sections(std::int64_t target);
    void enter_section(std::uint64_t section);
    void reset_branch();
    void draw_branch_random();
    BranchOutcome run_branch_program() const;
    void adjust_for_all_sections(BranchOutcome& outcome);
    std::uint64_t nearest_unvisited(std::uint64_t start) const;
    std::uint64_t merge_section(const std::vector<std::uint64_t>& candidates) const;
    void update_partner_windows();
    void raise_partner_tail(const SideFocus& record);
    std::int64_t press_window() const;
    PressMark press_mark(const PendingPhrase& phrase, std::int64_t at, const StageInputFrame& frame) const;
    void append_stem_event(std::int32_t kind, std::int64_t sample, std::uint64_t side);
    std::uint64_t next_stem_serial();
};

}  // namespace kest::stage
