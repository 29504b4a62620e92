/*
 * Loads a stage entry and its chart into the run state, builds one runtime record per chart
 * section with trace paths and sample spans, and answers the read-only queries the screen makes
 * about the current section. load clears every field first, picks default or duet sides, builds
 * the sections, optionally mirrors the paths, seeds each active side's energy and then calls
 * start_section. start_section and the duet-mode and modifier setters reset per-section state and
 * then refresh active phrases and focus. Which charts count is decided in one place: judged_sides
 * chooses sides by duet mode, side_chart_range maps a side to its block of charts, and
 * chart_allowed_for_side filters side 2 in combined mode.
 */
#include "stage/stage_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace kest::stage {

namespace {

constexpr std::int32_t runtime_trace_step = 720;
constexpr std::int64_t loaded_lead_in_samples = 1440000;
constexpr std::int64_t default_tail_samples = 96000;

// Phase codes 2 and 3, and any code not listed, use the battle factors.
const EnergyDamageFactors& block_for_code(const PlayerEnergyFactors& factors, std::int64_t code) {
    switch (code) {
    case 0: return factors.intro;
    case 1: return factors.charge;
    case 4: return factors.harmony;
    case 5: return factors.end;
    default: return factors.battle;
    }
}

// A chart's span for the overlap test of the combined duet mode: never empty.
std::pair<std::int64_t, std::int64_t> overlap_span(const SectionChart& c) {
    const std::int64_t start = c.start_sample;
    // The end is at least start + 1, so a chart with end_sample at or before its start still
    // covers one sample: start 100 and end 100 give [100, 101).
    return {start, std::max<std::int64_t>(start + 1, c.end_sample)};
}

}  // namespace

StageRuntime::StageRuntime() = default;

// Each record's side is its own index, so records can be looked up by side without a search.
std::array<SideFocus, side_count> StageRuntime::reset_focus_records() {
    std::array<SideFocus, side_count> records{};
    for (std::size_t i = 0; i < side_count; ++i) records[i].side = i;
    return records;
}

StageSides StageRuntime::make_default_sides() {
    StageSides sides{};
    const char* names[] = {"PLAYER", "ENEMY", "P3", "P4"};
    for (std::size_t i = 0; i < side_count; ++i) {
        StageSide& s = sides[i];
        s.index = static_cast<std::int32_t>(i);
        s.name = names[i];
        // Only sides 0 and 1 start active; the inactive ones also get their shown meters zeroed,
        // so nothing is drawn for them.
        s.active = i < 2;
        s.is_player = i == 0;
        s.role = i == 0 ? role_player : i == 1 ? role_enemy : role_none;
        if (!s.active) s.display_energy = s.smoothed_energy = 0.0f;
    }
    return sides;
}

StageSides StageRuntime::make_duet_sides(std::int32_t count) {
    // Out-of-range counts are clamped rather than rejected: 0 gives one active side and 7 gives
    // four.
    const std::int32_t n = std::clamp(count, 1, 4);
    StageSides sides{};
    for (std::int32_t i = 0; i < 4; ++i) {
        StageSide& s = sides[static_cast<std::size_t>(i)];
        s.index = i;
        s.name = "P" + std::to_string(i + 1);
        s.active = i < n;
        s.role = s.active ? role_duet : role_none;
        s.is_player = i == 0;
        if (!s.active) s.display_energy = s.smoothed_energy = 0.0f;
    }
    return sides;
}

void StageRuntime::load(const gamedata::PlayableStageEntry& entry, const ChartData* new_chart, bool mirror) {
    // Every field is reset before the chart is looked at, so a null chart leaves a runtime for
    // which loaded() is false and no state from the last run remains.
    note_windows.clear();
    stem_trackers = {};
    stem_states = {};
    stem_tick = 0;
    stem_event_serial = 0;
    stem_events.clear();
    last_input = StageInputFrame{};

    // Only mode 2 builds duet sides; any other mode gets the player-versus-enemy layout.
    sides = entry.mode == 2 ? make_duet_sides(entry.players) : make_default_sides();

    sections.clear();
    chart = nullptr;
    current_section = 0;
    position = 0;
    clock = 0;
    finished = false;
    active_phrases.clear();
    focus = reset_focus_records();
    focus_window_ids = {};
    reset_branch_state();
    section_lengths.clear();
    pending_phrases.clear();
    pending_guards.clear();
    press_marks.clear();
    guard_marks.clear();
    judge.reset();

    score = 0;
    judgement_counts = {};
    judged_section = UINT64_MAX;
    judged_position = 0;
    section_start = 0;

    paused = false;
    charge_gain_enabled = true;
    no_death = only_aim = all_sections = false;
    player_damage_multiplier = enemy_damage_multiplier = 1.0f;
    visits.clear();
    alternatives.clear();
    loop_enabled = loop_restores_energy = false;
    loop_energies = {};
    window_serial = first_window_serial;
    partner_window_open = {};
    partner_windows = reset_focus_records();

    window_gating = true;
    duet_mode = duet_auto;
    lead_in_samples = loaded_lead_in_samples;
    tail_samples = default_tail_samples;
    duet = entry.duet;
    // The portable-visuals flag forces timing profile 1 whatever the platform says.
    timing_profile = entry.portable_visuals ? 1 : entry.platform;

    if (new_chart == nullptr) return;
    chart = new_chart;
    // If building throws, the chart pointer and the half-built sections are dropped before
    // rethrowing, so loaded() reports false instead of pointing at a partial run.
    try {
        build_runtime_sections(chart->gameplay_speed_factor, runtime_trace_step);
    } catch (...) {
        chart = nullptr;
        sections.clear();
        throw;
    }

    if (mirror) {
        // A mirrored path runs the other way round the vertical axis.
        constexpr float pi = std::numbers::pi_v<float>;
        for (RuntimeSection& section : sections)
            for (RuntimeChart& c : section.charts)
                for (TracePathPoint& p : c.trace_path) {
                    // Negating x while turning the angle into pi minus the angle flips the
                    // heading's cos and keeps its sin: a heading of 0 (pointing right) becomes pi
                    // (pointing left).
                    p.x = -p.x;
                    p.angle = pi - p.angle;
                }
    }

    // Zero means no length override; section_length then falls back to the chart's duration.
    section_lengths.assign(sections.size(), 0);
    if (!chart->sections.empty()) {
        // Starting energy comes from the factor block of the first section's battle phase, looked
        // up for each active side; a chart with no sections leaves the energies as the side
        // constructors set them.
        const std::uint32_t first_phase = chart->sections.front().battle_phase;
        for (std::size_t i = 0; i < side_count; ++i)
            if (sides[i].active) set_side_energy(i, block_for_code(chart->players[i], first_phase).starting_energy);
    }
    // Section 0 is entered at global sample 0 only after the energies are set.
    start_section(0, 0);
}

void StageRuntime::build_runtime_sections(float speed_factor, std::int32_t trace_step) {
    sections.clear();
    sections.reserve(chart->sections.size());
    for (std::size_t i = 0; i < chart->sections.size(); ++i) {
        const ChartSection& cs = chart->sections[i];
        RuntimeSection rs;
        rs.index = i;
        // The runtime section points into chart->sections, so the chart must stay alive and
        // unchanged while these records exist.
        rs.chart_section = &cs;
        rs.charts.reserve(cs.charts.size());
        for (std::size_t j = 0; j < cs.charts.size(); ++j) {
            const SectionChart& c = cs.charts[j];
            RuntimeChart rc;
            rc.index = j;
            rc.chart = &c;
            if (!c.traces.empty()) rc.trace_path = build_trace_path(c, speed_factor, trace_step);
            const std::int64_t base = c.start_sample;
            rc.span_start = base;
            // The span starts as the chart's own [start, end] and is widened by every trace,
            // phrase and guard, whose offsets are relative to the chart's start: base 1000 with a
            // trace at 200 lasting 500 widens the span to end at least at 1700.
            rc.span_end = std::max<std::int64_t>(base, c.end_sample);
            auto extend = [&](std::int64_t from, std::int64_t to) {
                rc.span_start = std::min(rc.span_start, from);
                rc.span_end = std::max(rc.span_end, to);
            };
            for (const ChartTrace& t : c.traces) extend(base + t.start_sample, base + t.start_sample + t.duration_samples);
            for (const ChartPhrase& p : c.phrases)
                extend(base + p.start_sample, base + p.start_sample + p.duration_samples);
            // A guard is a single instant, so it widens the span only to its own sample.
            for (const ChartGuard& g : c.guards) extend(base + g.start_sample, base + g.start_sample);
            rs.charts.push_back(std::move(rc));
        }
        for (const SectionChart& c : cs.charts)
            for (const ChartGuard& g : c.guards) {
                const std::int64_t t = static_cast<std::int64_t>(c.start_sample) + g.start_sample;
                rs.has_guards = true;
                // A first_guard of -1 marks no guard seen yet; the first guard takes its place,
                // and later ones keep the minimum.
                rs.first_guard = rs.first_guard == -1 ? t : std::min(rs.first_guard, t);
                rs.last_guard = std::max(rs.last_guard, t);
            }
        sections.push_back(std::move(rs));
    }
}

void StageRuntime::start_section(std::size_t section, std::int64_t start_sample) {
    // With nothing loaded the call does nothing; an index past the built sections throws instead.
    if (!loaded()) return;
    if (section >= sections.size()) throw std::runtime_error("StageRuntime start section out of range");

    active_phrases.clear();
    focus = reset_focus_records();
    // Visit counts start again from zero for every section on each restart.
    visits.assign(sections.size(), 0);
    alternatives.clear();
    current_section = section;
    position = 0;
    clock = start_sample;
    finished = false;
    section_start = start_sample;

    stem_trackers = {};
    judged_section = UINT64_MAX;
    judged_position = 0;
    press_marks.clear();
    guard_marks.clear();
    partner_window_open = {};
    partner_windows = reset_focus_records();
    focus_window_ids = {};

    // enter_section can end the run; only when it does not are the active phrases and focus
    // rebuilt for the new section.
    enter_section(section);
    if (!finished) {
        refresh_active_phrases();
        update_focus();
    }
}

void StageRuntime::set_duet_mode(std::int32_t mode) {
    if (mode == duet_mode) return;
    // Stems are flushed at the current clock while the old mode's note windows still stand; the
    // windows are then rebuilt for the new mode.
    flush_stems(clock);
    duet_mode = mode;
    rebuild_note_windows();
    // Judge lists, phrases and focus are rebuilt only for a loaded run that is still going; the
    // note windows are rebuilt either way.
    if (loaded() && !finished) {
        rebuild_judge_lists();
        refresh_active_phrases();
        update_focus();
    }
}

void StageRuntime::set_player_energy(float energy) {
    // Applies to each active side marked as player; both side layouts mark only side 0.
    for (std::size_t i = 0; i < side_count; ++i)
        if (sides[i].active && sides[i].is_player) set_side_energy(i, energy);
}

void StageRuntime::set_modifiers(bool no_death_mode, bool only_aim_mode, bool all_sections_mode,
                                 float player_multiplier, float enemy_multiplier) {
    no_death = no_death_mode;
    only_aim = only_aim_mode;
    all_sections = all_sections_mode;
    // A NaN multiplier would poison every meter it touches: it counts as no damage.
    player_damage_multiplier = std::isnan(player_multiplier) ? 0.0f : std::clamp(player_multiplier, 0.0f, 4.0f);
    enemy_damage_multiplier = std::isnan(enemy_multiplier) ? 0.0f : std::clamp(enemy_multiplier, 0.0f, 4.0f);

    // Changing the modifiers restarts the visit counts, with the current section counted once, and
    // drops any remembered branch alternatives.
    visits.assign(sections.size(), 0);
    if (current_section < visits.size()) visits[current_section] = 1;
    alternatives.clear();

    if (no_death) {
        for (StageSide& s : sides) {
            // A NaN energy compares false against the floor and is left as it is; only a real
            // value below the floor is raised.
            if (!s.active || !s.is_player || !(s.energy < no_death_floor)) continue;
            s.display_energy = s.smoothed_energy = s.settled_energy = s.energy = no_death_floor;
            s.max_energy = std::max(s.max_energy, 1.0f);
            s.display_max = std::max(s.display_max, s.max_energy);
            s.pending_delta = 0.0f;
            s.gain_flash = s.damage_flash = 0;
        }
    }
    // The branch decision is redone under the new modifiers, but only while the run is going.
    if (loaded() && !finished) reset_branch();
}

StageResultSummary StageRuntime::result_summary() const {
    StageResultSummary summary;
    summary.score = score;
    summary.great = judgement_counts[0];
    summary.good = judgement_counts[1];
    summary.ok = judgement_counts[2];
    summary.miss = judgement_counts[3];
    summary.valid = true;
    // The first active player side gives the final energy; with none, the first active side does.
    const StageSide* chosen = nullptr;
    for (const StageSide& s : sides)
        if (s.active && s.is_player) {
            chosen = &s;
            break;
        }
    if (chosen == nullptr)
        for (const StageSide& s : sides)
            if (s.active) {
                chosen = &s;
                break;
            }
    // NaN counts as 0 and other values are held to [0, 1]; with no active side at all,
    // final_energy keeps its default.
    if (chosen != nullptr) summary.final_energy = std::isnan(chosen->energy) ? 0.0f : std::clamp(chosen->energy, 0.0f, 1.0f);
    return summary;
}

StageRuntime::JudgedSides StageRuntime::judged_sides() const {
    switch (duet_mode) {
    // Entries past count are never read; {0, 0} with count 1 judges side 0 alone.
    case duet_primary: return {{0, 0}, 1};
    case duet_partner: return {{2, 0}, 1};
    case duet_both:
    case duet_combined: return {{0, 2}, 2};
    default:
        // In auto mode, a non-duet stage whose side 2 is inactive judges sides 0 and 2; every
        // other auto case judges side 0 only.
        if (!duet && !sides[2].active) return {{0, 2}, 2};
        return {{0, 0}, 1};
    }
}

bool StageRuntime::is_judged_side(std::uint64_t side) const {
    const JudgedSides judged = judged_sides();
    for (std::size_t i = 0; i < judged.count; ++i)
        if (judged.side[i] == side) return true;
    return false;
}

std::pair<std::size_t, std::size_t> StageRuntime::side_chart_range(const ChartSection& section,
                                                                    std::uint64_t side) const {
    const std::uint64_t per = section.charts_per_player;
    const std::uint64_t count = section.charts.size();
    if (per == 0) return {0, 0};
    // Sides own consecutive blocks of charts_per_player charts, clamped to the chart count: with 3
    // per side and 7 charts, side 2 gets [6, 7) and side 3 gets [7, 7), which is empty.
    const std::uint64_t first = std::min(count, side * per);
    const std::uint64_t last = std::min(count, (side + 1) * per);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

bool StageRuntime::chart_allowed_for_side(const RuntimeSection& section, std::size_t chart_index,
                                          std::uint64_t side) const {
    // Only side 2 in combined duet mode is filtered; every other side and mode allows each chart.
    if (!(duet && duet_mode == duet_combined) || side != 2) return true;
    const ChartSection& cs = *section.chart_section;
    const auto [a_start, a_end] = overlap_span(cs.charts[chart_index]);
    const auto [first, last] = side_chart_range(cs, 0);
    for (std::size_t j = first; j < last; ++j) {
        const auto [b_start, b_end] = overlap_span(cs.charts[j]);
        // Spans are half-open: a side-0 chart on [100, 200) rejects a side-2 chart on [150, 300)
        // but allows one on [200, 300).
        if (a_start < b_end && b_start < a_end) return false;
    }
    return true;
}

const RuntimeSection* StageRuntime::current_runtime_section() const {
    // Null when nothing is loaded, when the index is past the sections, or when the record has no
    // chart section.
    if (!loaded() || current_section >= sections.size()) return nullptr;
    const RuntimeSection& s = sections[current_section];
    return s.chart_section != nullptr ? &s : nullptr;
}

StagePhase StageRuntime::current_stage_phase() const {
    const RuntimeSection* s = current_runtime_section();
    return s != nullptr ? to_stage_phase(s->chart_section->battle_phase) : StagePhase::None;
}

std::uint32_t StageRuntime::current_battle_phase() const {
    // The index is checked against the chart's own sections, and 0 is returned for anything
    // unloaded or out of range.
    if (chart == nullptr || sections.empty() || current_section >= chart->sections.size()) return 0;
    return chart->sections[current_section].battle_phase;
}

std::int64_t StageRuntime::section_length(std::uint64_t section) const {
    // A positive override written by the stage audio wins; otherwise the chart's duration is used,
    // and 0 is returned for an index with no section.
    if (section < section_lengths.size() && section_lengths[section] > 0) return section_lengths[section];
    if (section >= sections.size() || sections[section].chart_section == nullptr) return 0;
    return sections[section].chart_section->duration_samples;
}

StagePhaseState StageRuntime::current_phase_state() const {
    StagePhaseState state;
    const RuntimeSection* section = current_runtime_section();
    if (section == nullptr) return state;
    const ChartSection& cs = *section->chart_section;
    state.phase = to_stage_phase(cs.battle_phase);
    // With no charts per side there is nothing to judge: the phase is set and no guard data
    // follows.
    if (cs.charts_per_player == 0) return state;

    std::vector<std::int64_t> guards;
    std::vector<std::int64_t> phrase_starts;
    const JudgedSides judged = judged_sides();
    for (std::size_t k = 0; k < judged.count; ++k) {
        const auto [first, last] = side_chart_range(cs, judged.side[k]);
        for (std::size_t j = first; j < last; ++j) {
            if (!chart_allowed_for_side(*section, j, judged.side[k])) continue;
            const RuntimeChart& rc = section->charts[j];
            const std::int64_t base = rc.chart->start_sample;
            for (const ChartGuard& g : rc.chart->guards) guards.push_back(base + g.start_sample);
            // A trace path of two or more points starts a phrase at its first point; press windows
            // add their own starts.
            if (rc.trace_path.size() >= 2) phrase_starts.push_back(base + rc.trace_path.front().sample);
            for (const PressWindow& w : press_windows(*rc.chart)) phrase_starts.push_back(base + w.start);
        }
    }
    // Without guards the state carries the phase only.
    if (guards.empty()) return state;
    std::sort(guards.begin(), guards.end());
    guards.erase(std::unique(guards.begin(), guards.end()), guards.end());
    std::sort(phrase_starts.begin(), phrase_starts.end());
    phrase_starts.erase(std::unique(phrase_starts.begin(), phrase_starts.end()), phrase_starts.end());
    state.has_guards = true;
    state.first_guard = guards.front();
    state.last_guard = guards.back();

    // A guard run is a stretch of guards with no phrase starting between two of them.
    std::int64_t run_first = guards.front();
    std::int64_t run_last = guards.front();
    auto close_run = [&] {
        if (position >= run_first && position <= run_last) state.in_guard_run = true;
    };
    // Guards 10, 20 and 50 with a phrase starting at 30 give runs [10, 20] and [50, 50]: at i = 2
    // the first phrase after 20 is 30, which lies before 50, so the first run closes.
    for (std::size_t i = 1; i < guards.size(); ++i) {
        const auto phrase = std::upper_bound(phrase_starts.begin(), phrase_starts.end(), guards[i - 1]);
        if (phrase != phrase_starts.end() && *phrase < guards[i]) {
            close_run();
            run_first = guards[i];
        }
        run_last = guards[i];
    }
    close_run();
    // A position between runs, 35 in that example, is outside every run.
    state.outside_guard_run = !state.in_guard_run;
    return state;
}

std::vector<HoldSpan> StageRuntime::hold_spans() const {
    std::vector<HoldSpan> spans;
    if (!loaded() || finished) return spans;
    for (const PendingPhrase& p : pending_phrases) {
        // A live hold is reported while the position has not passed its end; the two boolean
        // fields tell it apart from the remainder entries below.
        if (p.state == phrase_holding && p.release < 0 && position <= p.end)
            spans.push_back({p.side, p.chart_index, p.start, p.end, false, true});
        std::int64_t from = 0;
        if (p.state == phrase_missed && p.release < 0) from = p.start;
        else if (p.release >= 0) from = std::clamp(p.release, std::min(p.start, p.end), p.end);
        else continue;
        // A remainder is dropped when it is empty or when the position is more than
        // samples_per_second past the phrase's end.
        if (from >= p.end || p.end + samples_per_second < position) continue;
        spans.push_back({p.side, p.chart_index, from, p.end, true, false});
    }
    return spans;
}

std::vector<std::int64_t> StageRuntime::current_section_notes() const {
    std::vector<std::int64_t> notes;
    const RuntimeSection* section = current_runtime_section();
    if (section == nullptr || finished || section->chart_section->charts_per_player == 0) return notes;
    const ChartSection& cs = *section->chart_section;
    const JudgedSides judged = judged_sides();
    for (std::size_t k = 0; k < judged.count; ++k) {
        const auto [first, last] = side_chart_range(cs, judged.side[k]);
        for (std::size_t j = first; j < last; ++j) {
            if (!chart_allowed_for_side(*section, j, judged.side[k])) continue;
            const SectionChart& c = cs.charts[j];
            const std::int64_t base = c.start_sample;
            for (const ChartPhrase& p : c.phrases)
                if (p.phrase_start != 0) notes.push_back(base + p.start_sample);
            for (const ChartGuard& g : c.guards) notes.push_back(base + g.start_sample);
        }
    }
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

std::int64_t StageRuntime::samples_left_in_section() const {
    if (!loaded() || finished) return 0;
    const std::int64_t length = section_length(current_section);
    // An unknown length of 0 gives 0, and a position past the end gives 0 rather than a negative
    // count.
    return length == 0 ? 0 : std::max<std::int64_t>(length - position, 0);
}

}  // namespace kest::stage
