// The lists judging works through, the charts active around the position, what lies under
// the position for each side, and the duet partner that plays its side by itself.

#include "stage/stage_runtime.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kest::stage {

namespace {

// Added to the window length in the quality denominator of raise_partner_tail, so a window that
// runs its full length still scores below 1. For example, a 9000-sample window scores 9000 /
// 13500, about 0.667.
constexpr std::int64_t partner_tail_extension = 4500;

// Walks a chart's press windows without building a list: the focus update does this for
// every chart every frame.
template <class Visit>
void for_each_press_window(const SectionChart& chart, Visit&& visit) {
    // The window being built. Its start and end are chart-local samples, total is the summed
    // phrase durations, and kind is the phrase animation value capped at 2.
    PressWindow w;
    // True while a window has been started and not yet emitted.
    bool open = false;
    // Only a window that is open and has positive length reaches the visitor, so empty or inverted
    // windows are dropped.
    auto emit = [&] {
        if (open && w.end > w.start) visit(w);
    };
    for (const ChartPhrase& p : chart.phrases) {
        // Zero-length phrases are ignored completely, so a phrase_end flag on one of them closes
        // nothing.
        if (p.duration_samples == 0) continue;
        const std::int64_t start = p.start_sample;
        const std::int64_t end = start + p.duration_samples;
        // An open window absorbs a phrase that does not start a new one. The end takes the larger
        // value and total adds only phrase durations, so gaps between phrases count in end - start
        // but not in total. For example, phrases [0,100) and [150,250) give start 0, end 250 and
        // total 200.
        if (open && p.phrase_start == 0) {
            w.end = std::max(w.end, end);
            w.total += p.duration_samples;
        } else {
            emit();
            // Any other phrase closes the running window and starts a new one, including a phrase
            // with phrase_start == 0 when nothing is open.
            w = {start, end, static_cast<std::int64_t>(p.duration_samples),
                 static_cast<std::int32_t>(std::min<std::uint32_t>(p.animation, 2))};
            open = true;
        }
        // The closing phrase is included before the window is emitted.
        if (p.phrase_end != 0) {
            emit();
            open = false;
        }
    }
    // Emits a window still open after the last phrase.
    emit();
}

// Folds section, chart index and window bounds into one value that is only compared for equality
// between frames. The +1 terms keep section 0 and chart 0 from contributing nothing.
std::uint64_t window_identity(std::uint64_t section, std::uint64_t chart_index, std::int64_t start, std::int64_t end) {
    return ((section + 1) << 48) ^ ((chart_index + 1) << 32) ^ (static_cast<std::uint64_t>(end) * 2) ^
           (static_cast<std::uint64_t>(start) + 1);
}

}  // namespace

// Returns the windows in chart-local samples, in phrase order.
std::vector<PressWindow> StageRuntime::press_windows(const SectionChart& chart) {
    std::vector<PressWindow> windows;
    for_each_press_window(chart, [&](const PressWindow& w) { windows.push_back(w); });
    return windows;
}

// Clears all pending lists, marks and the judge record, then rebuilds them from the current
// section. On an early return judged_section is left unchanged, so judge_input tries the rebuild
// again on every frame.
void StageRuntime::rebuild_judge_lists() {
    pending_phrases.clear();
    pending_guards.clear();
    press_marks.clear();
    guard_marks.clear();
    judge.reset();
    const RuntimeSection* section = current_runtime_section();
    if (section == nullptr || section->chart_section->charts_per_player == 0) return;
    const ChartSection& cs = *section->chart_section;

    // Only the judged sides (at most two, matching the count arrays) get phrases and guards.
    // Phrase and guard counts are kept per judged slot k, not per side number.
    const JudgedSides judged = judged_sides();
    std::array<std::size_t, 2> phrase_counts{};
    std::array<std::size_t, 2> guard_counts{};
    for (std::size_t k = 0; k < judged.count; ++k) {
        const std::uint64_t side = judged.side[k];
        const auto [first, last] = side_chart_range(cs, side);
        for (std::size_t j = first; j < last; ++j) {
            if (!chart_allowed_for_side(*section, j, side)) continue;
            const RuntimeChart& rc = section->charts[j];
            // Windows and guards are chart-local, so adding the chart's start sample turns them
            // into absolute positions comparable with position.
            const std::int64_t base = rc.chart->start_sample;
            for_each_press_window(*rc.chart, [&](const PressWindow& w) {
                PendingPhrase p;
                p.side = side;
                p.chart_index = j;
                p.chart = rc.chart;
                p.trace_path = &rc.trace_path;
                p.chart_start = base;
                p.start = base + w.start;
                p.end = base + w.end;
                p.total = w.total;
                // Only long_tail phrases can earn tail energy in on_phrase_end; shorter ones are
                // skipped as "short".
                p.long_tail = w.total > long_tail_samples;
                p.kind = w.kind;
                pending_phrases.push_back(p);
                ++phrase_counts[k];
            });
            for (const ChartGuard& g : rc.chart->guards) {
                // Each guard starts in guard_open at its absolute sample and is judged later by
                // judge_guard or timed out in judge_input.
                pending_guards.push_back(
                    {side, j, base + g.start_sample, static_cast<std::int32_t>(g.button), guard_open});
                ++guard_counts[k];
            }
        }
    }

    // snprintf returns the untruncated length, so the clamp below keeps assign within the 256
    // written characters.
    char line[257];
    const bool two = judged.count == 2;
    // With one judged side, the second half prints as "Snone/0 P0/G0".
    const int n = std::snprintf(line, sizeof line, "JUDGE duet=%s side=%s S%" PRIu64 " P%zu/G%zu S%s%" PRIu64 " P%zu/G%zu",
                                duet ? "yes" : "no", duet_mode_name(duet_mode), judged.side[0], phrase_counts[0],
                                guard_counts[0], two ? "" : "none/", two ? judged.side[1] : 0,
                                two ? phrase_counts[1] : 0, two ? guard_counts[1] : 0);
    judge.label.assign(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
    judge.label_sample = position;

    // Stable: phrases and guards at the same time keep their build order, so judging them
    // is the same on every run.
    std::stable_sort(pending_phrases.begin(), pending_phrases.end(),
                     [](const PendingPhrase& a, const PendingPhrase& b) { return a.start < b.start; });
    // Guards are ordered by sample, so the first open guard found in judge_input is the earliest
    // one.
    std::stable_sort(pending_guards.begin(), pending_guards.end(),
                     [](const PendingGuard& a, const PendingGuard& b) { return a.sample < b.sample; });

    // Records the section and position the lists match. judge_input rebuilds only when the section
    // changes or position moves backward, so phrase and guard states survive forward play.
    judged_section = current_section;
    judged_position = position;
    judge.section = current_section;
    judge.position = position;
    judge.phrase_count = pending_phrases.size();
    judge.guard_count = pending_guards.size();
}

// Appends to out without clearing it. Each entry carries the side, chart, trace and the position
// relative to the chart start.
void StageRuntime::collect_active_phrases(const RuntimeSection& section, std::int64_t at,
                                          std::vector<ActivePhrase>& out) const {
    if (section.chart_section == nullptr) return;
    const JudgedSides judged = judged_sides();
    for (std::size_t k = 0; k < judged.count; ++k) {
        const std::uint64_t side = judged.side[k];
        const auto [first, last] = side_chart_range(*section.chart_section, side);
        for (std::size_t j = first; j < last; ++j) {
            if (!chart_allowed_for_side(section, j, side)) continue;
            const RuntimeChart& rc = section.charts[j];
            // With gating on, a chart counts only from lead_in_samples before its span to
            // tail_samples after it, both ends inclusive.
            if (window_gating && !(at >= rc.span_start - lead_in_samples && rc.span_end + tail_samples >= at)) continue;
            out.push_back({side, rc.index, rc.chart, &rc.trace_path, at - static_cast<std::int64_t>(rc.chart->start_sample)});
        }
    }
}

// Leaves the list empty when nothing is loaded, play has finished or the section index is out of
// range.
void StageRuntime::refresh_active_phrases() {
    active_phrases.clear();
    if (loaded() && !finished && current_section < sections.size())
        collect_active_phrases(sections[current_section], position, active_phrases);
}

// Rebuilds every side's focus from scratch each frame. The previous window ids are copied first so
// that a window reached in this frame can be flagged as new.
void StageRuntime::update_focus() {
    const std::array<std::uint64_t, side_count> previous_ids = focus_window_ids;
    focus = reset_focus_records();
    focus_window_ids = {};

    // A finished stage leaves all focus records reset, but partner windows are still updated
    // below.
    const RuntimeSection* section = finished ? nullptr : current_runtime_section();
    if (section != nullptr && section->chart_section->charts_per_player != 0) {
        const ChartSection& cs = *section->chart_section;
        // Runs over every side, not just the judged ones.
        for (std::uint64_t t = 0; t < side_count; ++t) {
            const RuntimeChart* found = nullptr;
            const RuntimeChart* window_chart = nullptr;
            PressWindow chosen;
            const auto [first, last] = side_chart_range(cs, t);
            for (std::size_t j = first; j < last; ++j) {
                if (!chart_allowed_for_side(*section, j, t)) continue;
                const RuntimeChart& rc = section->charts[j];
                const std::int64_t base = rc.chart->start_sample;
                const TracePath& path = rc.trace_path;
                // Falls back to the first allowed chart whose trace covers position, with both
                // ends inclusive and at least two points needed.
                if (found == nullptr && path.size() >= 2 && position >= base + path.front().sample &&
                    position <= base + path.back().sample)
                    found = &rc;
                // Among the windows containing position, with start inclusive and end exclusive,
                // the one that started latest wins. On equal starts the first found is kept.
                for_each_press_window(*rc.chart, [&](const PressWindow& w) {
                    const std::int64_t start = base + w.start;
                    const std::int64_t end = base + w.end;
                    if (!(start <= position && position < end)) return;
                    if (window_chart == nullptr || start > chosen.start) {
                        chosen = {start, end, w.total, w.kind};
                        window_chart = &rc;
                    }
                });
            }
            // A chart with a window under position beats the trace-only chart.
            if (window_chart != nullptr) found = window_chart;
            if (found == nullptr) continue;

            SideFocus& f = focus[t];
            f.has_phrase = true;
            f.chart_index = found->index;
            // The direction is the unit vector of the negated trace angle at the chart-local
            // position.
            if (found->trace_path.size() >= 2) {
                f.has_trace = true;
                const float a =
                    sample_trace_path(found->trace_path, position - static_cast<std::int64_t>(found->chart->start_sample))
                        .angle;
                f.direction_x = std::cos(-a);
                f.direction_y = std::sin(-a);
            }
            if (window_chart != nullptr) {
                f.has_window = true;
                f.window_start = chosen.start;
                f.window_end = chosen.end;
                f.window_total = chosen.total;
                // Kinds 0..2 are stored as 1..3.
                f.window_kind = chosen.kind + 1;
                f.window_id = window_identity(current_section, window_chart->index, chosen.start, chosen.end);
                focus_window_ids[t] = f.window_id;
                f.phase = static_cast<std::int32_t>(to_stage_phase(cs.battle_phase));
                f.factor_phase = static_cast<std::int32_t>(cs.battle_phase);
                // The serial advances once per newly entered window, not once per frame.
                f.new_window = f.window_id != previous_ids[t];
                if (f.new_window) f.window_serial = window_serial++;
            }
        }
    }
    // Partner windows depend on the focus just built, so this must run after it.
    update_partner_windows();
}

// Picks the partner side from duet_mode: side 2 for auto or primary, side 0 for partner, no side
// otherwise. Only that side opens partner windows, and only in duet.
void StageRuntime::update_partner_windows() {
    std::uint64_t partner = no_side;
    if (duet_mode == duet_auto || duet_mode == duet_primary) partner = 2;
    else if (duet_mode == duet_partner) partner = 0;
    for (std::uint64_t i = 0; i < side_count; ++i) {
        const bool plays = duet && i == partner && focus[i].has_window;
        // An open partner window closes, paying its tail, once the side stops playing or its focus
        // moves to a different window id. The record is then reset so it cannot close twice.
        if (partner_window_open[i] && !(plays && focus[i].window_id == partner_windows[i].window_id)) {
            raise_partner_tail(partner_windows[i]);
            partner_window_open[i] = false;
            partner_windows[i] = reset_focus_records()[i];
        }
        // Opening a window fires a full-quality press for charge, attack or harmony phases. Other
        // phases open the window without an event but still pay a tail on close if eligible.
        if (plays && !partner_window_open[i]) {
            const SideFocus& f = focus[i];
            const StagePhase phase = static_cast<StagePhase>(f.phase);
            const std::uint32_t type = phase == StagePhase::Charge                                   ? event_charge_press
                                       : phase == StagePhase::Attack || phase == StagePhase::Harmony ? event_attack_press
                                                                                                     : 0;
            if (type != 0) apply_energy_event({type, f.side, 1.0f, 0.0f, f.phase, f.factor_phase, false});
            partner_windows[i] = f;
            partner_window_open[i] = true;
        }
    }
}

// Uses window_total as the length when it is positive, else the window span. Only windows longer
// than long_tail_samples pay a tail.
void StageRuntime::raise_partner_tail(const SideFocus& r) {
    const std::int64_t length = r.window_total > 0 ? r.window_total : r.window_end - r.window_start;
    if (length <= long_tail_samples) return;
    const StagePhase phase = static_cast<StagePhase>(r.phase);
    const std::uint32_t type = phase == StagePhase::Charge                                   ? event_charge_tail
                               : phase == StagePhase::Attack || phase == StagePhase::Harmony ? event_attack_tail
                                                                                             : 0;
    if (type == 0) return;
    // Falls back to fallback_speed_factor when there is no chart or its factor is not a positive
    // finite number, so the hold value below is never divided by zero or NaN.
    const float speed = chart != nullptr && std::isfinite(chart->gameplay_speed_factor) &&
                                chart->gameplay_speed_factor > 0.0f
                            ? chart->gameplay_speed_factor
                            : fallback_speed_factor;
    // Quality is span / (length + extension), clamped to [0,1]. For example, span 10000 and total
    // 9000 give 10000 / 13500, about 0.74.
    const float quality =
        std::clamp(static_cast<float>(std::max<std::int64_t>(r.window_end - r.window_start, 0)) /
                       static_cast<float>(length + partner_tail_extension),
                   0.0f, 1.0f);
    apply_energy_event({type, r.side, quality, static_cast<float>(length) / speed, r.phase, r.factor_phase, false});
}

// Pays the tail of every open partner window and resets each one. A window that is not open is
// left alone.
void StageRuntime::close_partner_windows() {
    for (std::uint64_t i = 0; i < side_count; ++i) {
        if (!partner_window_open[i]) continue;
        raise_partner_tail(partner_windows[i]);
        partner_window_open[i] = false;
        partner_windows[i] = reset_focus_records()[i];
    }
}

}  // namespace kest::stage
