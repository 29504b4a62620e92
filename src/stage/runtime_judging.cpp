// Judging a frame of input: presses against the waiting phrases, holds along the traces,
// releases, timeouts and guard presses, each ending in a judgement and an energy event.

#include "stage/stage_runtime.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

namespace kest::stage {

namespace {

// A press counts for a phrase only within this many samples either side of its start.
constexpr std::int64_t press_window_samples = 3800;
// Used instead when timing_profile is 1.
constexpr std::int64_t handheld_press_window_samples = 4000;
// Guards use the same symmetric window around their sample, and open guards past it are timed out.
constexpr std::int64_t guard_window_samples = 3800;
// A phrase stays the "current" one this long after its end.
constexpr std::int64_t current_phrase_grace = 8160;
// Added to the length in the hold fraction denominator, so a full hold scores length / (length +
// 4500), for example 9000 / 13500, about 0.667.
constexpr std::int64_t hold_tail_extension = 4500;
constexpr std::int64_t mark_lifetime = 16800;  // 0.35 s
// Aim at or below this magnitude counts as no aim: accuracy becomes 0 and press marks fall back to
// the trace heading.
constexpr float min_aim_magnitude = 0.15f;

// Clamping to 89 degrees keeps the cosine positive. A tolerance of 0 demands accuracy 1.
float cos_degrees(float degrees) {
    return std::cos(std::clamp(degrees, 0.0f, 89.0f) * (std::numbers::pi_v<float> / 180.0f));
}

// Maps a quality to a judgement count bucket: above 0.8 gives 0, above 0.5 gives 1, above 0 gives
// 2, and 0 or less gives 3, the bucket misses increment directly. For example, 0.8 lands in bucket
// 1.
std::int32_t count_index(float quality) {
    if (quality > 0.8f) return 0;
    if (quality > 0.5f) return 1;
    if (quality > 0.0f) return 2;
    return 3;
}

}  // namespace

// Returns the cosine between the normalised aim and the trace heading at the sample, with each
// heading axis scaled by the frame's aim scale. A negative x scale mirrors the heading
// horizontally; the y scale only uses its size. Auto play always scores 1. For example, heading
// angle 0 with unit scales and aim (0.5,0) at magnitude 0.5 scores 1.
float trace_aim_accuracy(const TracePath& path, std::int64_t local_sample, const StageInputFrame& frame) {
    if (frame.auto_play) return 1.0f;
    if (frame.aim_magnitude <= min_aim_magnitude || path.size() < 2) return 0.0f;
    const float theta = sample_trace_path(path, local_sample).angle;
    const float hx = std::copysign(std::cos(-theta) * std::max(0.0001f, std::fabs(frame.aim_scale_x)), frame.aim_scale_x);
    const float hy = std::sin(-theta) * std::max(0.0001f, std::fabs(frame.aim_scale_y));
    const float n = std::max(0.0001f, std::sqrt(hx * hx + hy * hy));
    const float k = 1.0f / std::max(0.0001f, frame.aim_magnitude);
    return std::clamp((hy / n) * (k * frame.aim_y) + (hx / n) * (k * frame.aim_x), -1.0f, 1.0f);
}

// Length prefers the summed phrase total, falling back to the span. The release is clamped to the
// phrase, so releasing before start holds nothing and releasing after end counts as ending at end.
// A non-positive length returns a default result.
HoldResult StageRuntime::hold_result(const PendingPhrase& phrase, std::int64_t release_sample) const {
    const std::int64_t length = phrase.total > 0 ? phrase.total : phrase.end - phrase.start;
    if (length <= 0) return {};
    const std::int64_t c = std::clamp(release_sample, std::min(phrase.start, phrase.end), phrase.end);
    const float speed = chart != nullptr && std::isfinite(chart->gameplay_speed_factor) &&
                                chart->gameplay_speed_factor > 0.0f
                            ? chart->gameplay_speed_factor
                            : fallback_speed_factor;
    HoldResult r;
    r.hold = static_cast<float>(length) / speed;
    r.fraction = std::clamp(static_cast<float>(std::max<std::int64_t>(c - phrase.start, 0)) /
                                static_cast<float>(length + hold_tail_extension),
                            0.0f, 1.0f);
    return r;
}

void StageRuntime::on_phrase_press(const PendingPhrase& phrase) {
    // A phrase without a recorded phase takes the current stage phase.
    const std::int32_t phase_code = phrase.phase == static_cast<std::int32_t>(StagePhase::None)
                                        ? static_cast<std::int32_t>(current_stage_phase())
                                        : phrase.phase;
    // A factor phase equal to current_factor_phase is replaced by the current battle phase.
    const std::int32_t factor =
        phrase.factor_phase == current_factor_phase ? static_cast<std::int32_t>(current_battle_phase()) : phrase.factor_phase;
    const float q = phrase.quality;
    // Every press is counted, whatever its phase, even when no energy event follows.
    ++judgement_counts[static_cast<std::size_t>(count_index(q))];
    ++judge.event_count;
    judge.event_value = phrase.kind;
    judge.event_quality = q;
    judge.event_kind = judge_event_phrase_press;
    judge.event_is_miss = false;
    judge.event_name = "phrase_press";

    const StagePhase phase = static_cast<StagePhase>(phase_code);
    if (phase == StagePhase::Charge || phase == StagePhase::Attack || phase == StagePhase::Harmony) {
        apply_energy_event({phase == StagePhase::Charge ? event_charge_press : event_attack_press, phrase.side, q, 0.0f,
                            phase_code, factor, true});
        return;
    }
    // Presses outside charge, attack and harmony only leave a SKIP line in energy_line.
    char line[160];
    const int n = std::snprintf(line, sizeof line, "SKIP phrase_press mode=%s phase=%u val=%.3f", phase_name(phase_code),
                                static_cast<unsigned>(factor), static_cast<double>(q));
    judge.energy_line.assign(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

void StageRuntime::on_phrase_end(const PendingPhrase& phrase, const HoldResult& result) {
    // NaN becomes 0, and only a positive fraction is counted as a judgement.
    const float f = std::isnan(result.fraction) ? 0.0f : std::clamp(result.fraction, 0.0f, 1.0f);
    const std::int32_t phase_code = phrase.phase == static_cast<std::int32_t>(StagePhase::None)
                                        ? static_cast<std::int32_t>(current_stage_phase())
                                        : phrase.phase;
    const std::int32_t factor =
        phrase.factor_phase == current_factor_phase ? static_cast<std::int32_t>(current_battle_phase()) : phrase.factor_phase;
    if (f > 0.0f) {
        ++judgement_counts[static_cast<std::size_t>(count_index(f))];
        ++judge.event_count;
        judge.event_value = phrase.kind;
        judge.event_quality = f;
        judge.event_kind = judge_event_phrase_end;
        judge.event_is_miss = false;
        judge.event_name = "phrase_end";
    }

    const float hold = std::max(result.hold, 0.0f);
    const StagePhase phase = static_cast<StagePhase>(phase_code);
    // The first failing reason wins, in this order: not a long tail, no positive hold, then wrong
    // phase.
    const char* skip = nullptr;
    if (!phrase.long_tail) skip = "short";
    else if (!(hold > 0.0f)) skip = "zero_hold";
    else if (phase == StagePhase::Charge || phase == StagePhase::Attack || phase == StagePhase::Harmony) {
        apply_energy_event({phase == StagePhase::Charge ? event_charge_tail : event_attack_tail, phrase.side, f, hold,
                            phase_code, factor, true});
        return;
    } else skip = "wrong_mode";
    char line[200];
    // The logged val is the press quality of the phrase, not the hold fraction.
    const int n = std::snprintf(line, sizeof line, "SKIP phrase_tail %s mode=%s phase=%u dur=%" PRId64 " val=%.3f hold=%.3f",
                                skip, phase_name(phase_code), static_cast<unsigned>(factor), phrase.end - phrase.start,
                                static_cast<double>(phrase.quality), static_cast<double>(hold));
    judge.energy_line.assign(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

// Normalises the four known words to upper case and keeps any other word as given; a null word
// clears the judgement. The detail text is built only when a kind is given.
void StageRuntime::judgement_label(const char* word, const char* kind, std::int64_t offset) {
    if (word == nullptr) judge.judgement.clear();
    else {
        const std::string_view w = word;
        if (w == "miss" || w == "MISS") judge.judgement = "MISS";
        else if (w == "great" || w == "GREAT") judge.judgement = "GREAT";
        else if (w == "ok" || w == "OK") judge.judgement = "OK";
        else if (w == "good" || w == "GOOD") judge.judgement = "GOOD";
        else judge.judgement = w;
    }
    judge.judgement_sample = position;
    judge.kind_word = kind != nullptr ? kind : "";
    judge.judgement_offset = offset;
    if (judge.kind_word.empty()) {
        judge.detail.clear();
        return;
    }
    // Converts a sample offset to milliseconds at 48000 samples per second. For example, an offset
    // of 2400 gives "press +50ms"; negative offsets print their own minus sign and zero gets no
    // sign.
    const long long ms = std::llround(static_cast<double>(offset) * 1000.0 / 48000.0);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s %s%lldms", judge.kind_word.c_str(), ms > 0 ? "+" : "", ms);
    judge.detail.assign(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

// Keeps only marks made within mark_lifetime before position. This also drops marks that lie after
// position once playback has moved backward.
void StageRuntime::trim_press_marks() {
    std::erase_if(press_marks, [&](const PressMark& m) {
        return !(m.press_sample <= position && position - m.press_sample <= mark_lifetime);
    });
}

void StageRuntime::trim_guard_marks() {
    std::erase_if(guard_marks, [&](const GuardMark& m) {
        return !(m.hit_sample <= position && position - m.hit_sample <= mark_lifetime);
    });
}

std::int64_t StageRuntime::press_window() const {
    return timing_profile == 1 ? handheld_press_window_samples : press_window_samples;
}

// Checks every waiting phrase not yet claimed by this frame within the press window of its start.
// It keeps the nearest one, breaking ties by higher quality, and returns it even when its quality
// is 0 so the caller can report an aim miss.
PressCandidate StageRuntime::grade_phrase_press(std::int64_t press_sample, const std::vector<bool>& claimed) const {
    const std::int64_t window = press_window();
    const float cos_press = cos_degrees(judging_frame_.aim_tolerance);
    PressCandidate best;
    // An offset beyond any reachable distance, so the first phrase in range always replaces it.
    best.offset = window + 1;
    best.quality = 0.75f;
    best.press_sample = press_sample;
    for (std::size_t i = 0; i < pending_phrases.size(); ++i) {
        const PendingPhrase& p = pending_phrases[i];
        if (p.state != phrase_waiting || claimed[i]) continue;
        if (press_sample < p.start - window || press_sample > p.start + window) continue;
        const std::int64_t d = std::llabs(press_sample - p.start);
        const float accuracy = p.trace_path != nullptr && !p.trace_path->empty()
                                   ? trace_aim_accuracy(*p.trace_path, press_sample - p.chart_start, judging_frame_)
                                   : 1.0f;
        float q = grade_timing(press_sample, p.start, window).quality;
        const char* label = "miss";
        // A press with no timing quality, or aimed wider than the tolerance cosine, is kept as a
        // zero-quality candidate labelled miss.
        if (q <= 0.0f || accuracy < cos_press) {
            q = 0.0f;
        } else {
            // Weak but tolerated aim caps quality between 0.7 and 0.9. For example, a tolerance of
            // 60 degrees gives cos 0.5; accuracy 0.65 then gives g = 0.3 and a cap of 0.76, which
            // is labelled good.
            if (accuracy < 0.8f) {
                const float g =
                    std::clamp((accuracy - cos_press) / std::max(1.0f - cos_press, 0.0001f), 0.0f, 1.0f);
                q = std::min(q, 0.7f + 0.2f * g);
            }
            label = q > 0.8f ? "great" : q > 0.5f ? "good" : "ok";
        }
        if (best.index < 0 || d < best.offset || (d == best.offset && q > best.quality)) {
            best.index = static_cast<std::int32_t>(i);
            best.offset = d;
            best.quality = q;
            best.label = label;
            best.accuracy = accuracy;
        }
    }
    return best;
}

// A negative direction matches any button, and buttons above 3 are compared as 3. The nearest open
// guard in the window is hit, with ties going to the earlier guard. With no match nothing happens
// and no penalty is applied.
void StageRuntime::judge_guard(std::int32_t direction, std::int64_t press_sample) {
    PendingGuard* best = nullptr;
    std::int64_t best_distance = 0;
    for (PendingGuard& g : pending_guards) {
        if (g.state != guard_open) continue;
        if (direction >= 0 && std::min(g.button, 3) != direction) continue;
        if (press_sample < g.sample - guard_window_samples || press_sample > g.sample + guard_window_samples) continue;
        const std::int64_t d = std::llabs(press_sample - g.sample);
        if (best == nullptr || d < best_distance || (d == best_distance && g.sample < best->sample)) {
            best = &g;
            best_distance = d;
        }
    }
    if (best == nullptr) return;
    // Quality falls linearly with distance. For example, 950 samples off gives 0.75, labelled
    // good.
    const float q = std::clamp(1.0f - static_cast<float>(best_distance) / static_cast<float>(guard_window_samples),
                               0.0f, 1.0f);
    const char* word = q > 0.8f ? "great" : q > 0.5f ? "good" : "ok";
    best->state = guard_hit;
    judge.last_guard_button = best->button;
    guard_marks.push_back({best->side, best->chart_index, best->sample, best->button, position});
    trim_guard_marks();
    ++judgement_counts[static_cast<std::size_t>(count_index(q))];
    ++judge.event_count;
    judge.event_value = std::min(best->button, 3) + 1;
    judge.event_kind = judge_event_guard_hit;
    judge.event_quality = q;
    judge.event_is_miss = false;
    judge.event_name = "guard_success";
    // Guard energy uses the current phase, not a phase stored with the guard.
    apply_energy_event({event_guard_ok, best->side, q, 0.0f, current_phase, current_factor_phase, true});
    judge.label = word;
    judge.label_sample = press_sample;
    judgement_label(word, "guard", press_sample - best->sample);
}

void StageRuntime::judge_input(const StageInputFrame& input) {
    // Input is copied into the persistent frame, so grade_phrase_press can read the aim through
    // judging_frame_, and the event vector reuses its storage.
    StageInputFrame& frame = judging_frame_;
    frame.auto_play = input.auto_play;
    frame.held = input.held;
    frame.pressed = input.pressed;
    frame.released = input.released;
    frame.guard_held = input.guard_held;
    frame.guard_pressed = input.guard_pressed;
    frame.events.assign(input.events.begin(), input.events.end());
    frame.aim_x = input.aim_x;
    frame.aim_y = input.aim_y;
    frame.aim_magnitude = input.aim_magnitude;
    frame.aim_tolerance = input.aim_tolerance;
    frame.aim_scale_x = input.aim_scale_x;
    frame.aim_scale_y = input.aim_scale_y;

    // Per-frame judge fields are reset before the early return, so a paused or finished stage
    // reports no current phrase or guard.
    judge.valid = true;
    judge.aim_x = frame.aim_x;
    judge.aim_y = frame.aim_y;
    judge.aim_magnitude = frame.aim_magnitude;
    judge.current_phrase = judge.first_waiting = judge.first_open_guard = -1;
    judge.current_kind = 0;
    judge.current_held = judge.hold_ended = judge.timed_out = false;
    judge.first_waiting_in_window = judge.first_open_guard_in_window = false;
    if (!loaded() || finished || paused) return;

    // Moving backward or into another section rebuilds the lists, which sets judged_position to
    // position and makes this frame's span empty.
    if (judged_section != current_section || position < judged_position) rebuild_judge_lists();
    judge.section = current_section;
    judge.position = position;
    judge.phrase_count = pending_phrases.size();
    judge.guard_count = pending_guards.size();
    judge.open_phrase_count = static_cast<std::uint64_t>(std::count_if(
        pending_phrases.begin(), pending_phrases.end(),
        [](const PendingPhrase& p) { return p.state != phrase_done && p.state != phrase_missed; }));
    judge.open_guard_count = static_cast<std::uint64_t>(std::count_if(
        pending_guards.begin(), pending_guards.end(), [](const PendingGuard& g) { return g.state == guard_open; }));

    // The frame spans prev to cur. min keeps the span from running backward.
    const std::int64_t prev = std::min(judged_position, position);
    const std::int64_t cur = position;
    // Each event is judged at its own sample inside the frame, not at the frame's end.
    auto event_sample = [&](float fraction) {
        // Maps an event's frame fraction to a sample. For example, prev 1000, cur 2000 and
        // fraction 0.25 give 1250.
        return prev + std::llround(static_cast<double>(cur - prev) * static_cast<double>(std::clamp(fraction, 0.0f, 1.0f)));
    };
    auto fraction_of = [&](std::int64_t at) {
        // An empty span maps everything to fraction 0.
        return cur - prev < 1 ? 0.0f
                              : std::clamp(static_cast<float>(at - prev) / static_cast<float>(cur - prev), 0.0f, 1.0f);
    };

    // Real buttons are replaced by presses at every waiting phrase start and every open guard in
    // the span. No release is ever synthesised, so holds run to their end. Only auto play also
    // scores aim as perfect; with only_aim, aim is still judged.
    if (only_aim || frame.auto_play) {
        frame.events.clear();
        frame.held = frame.pressed = frame.released = false;
        frame.guard_held = {};
        frame.guard_pressed = {};
        frame.held = std::any_of(pending_phrases.begin(), pending_phrases.end(),
                                 [](const PendingPhrase& p) { return p.state == phrase_holding; });
        for (const PendingPhrase& p : pending_phrases)
            if (p.state == phrase_waiting && p.start >= prev && p.start <= cur) {
                frame.events.push_back({input_press, 0, fraction_of(p.start)});
                frame.held = frame.pressed = true;
            }
        for (const PendingGuard& g : pending_guards)
            if (g.state == guard_open && g.sample >= prev && g.sample <= cur) {
                frame.events.push_back({input_guard, g.button, fraction_of(g.sample)});
                frame.guard_pressed[static_cast<std::size_t>(std::clamp(g.button, 0, 3))] = true;
            }
    }

    judged_position = cur;
    const std::int64_t window = press_window();
    // Holding tolerates 10 degrees more aim error than pressing.
    const float cos_hold = cos_degrees(frame.aim_tolerance + 10.0f);

    // Presses: each takes the nearest phrase not yet taken by an earlier press of the frame.
    claimed_.assign(pending_phrases.size(), false);
    candidates_.clear();
    // Defaults to the frame end when no release event arrives; the last release event of the frame
    // wins.
    std::int64_t release_sample = cur;
    bool saw_event = false;
    bool saw_release = false;
    // A press that finds no phrase in range is dropped without any judgement.
    auto take_press = [&](std::int64_t at) {
        const PressCandidate c = grade_phrase_press(at, claimed_);
        if (c.index < 0) return;
        claimed_[static_cast<std::size_t>(c.index)] = true;
        candidates_.push_back(c);
    };
    for (const StageInputEvent& e : frame.events) {
        if (e.kind == input_release) {
            saw_release = saw_event = true;
            release_sample = event_sample(e.fraction);
        } else if (e.kind == input_press) {
            saw_event = true;
            take_press(event_sample(e.fraction));
        }
    }
    // Without timed events, a pressed flag becomes a single press at the frame end.
    if (!saw_event && frame.pressed) take_press(cur);

    for (std::size_t i = 0; i < pending_phrases.size(); ++i) {
        PendingPhrase& p = pending_phrases[i];
        if (p.state != phrase_waiting && p.state != phrase_holding) continue;
        const float accuracy = p.trace_path != nullptr && !p.trace_path->empty()
                                   ? trace_aim_accuracy(*p.trace_path, cur - p.chart_start, frame)
                                   : 1.0f;
        p.accuracy = accuracy;
        // Ends up holding the accuracy of the last open phrase examined.
        judge.aim_accuracy = accuracy;
        // The current phrase is the first open one whose end plus the grace period has not passed.
        if (judge.current_phrase == -1 && p.end + current_phrase_grace >= cur) {
            judge.current_phrase = static_cast<std::int32_t>(i);
            judge.current_start = p.start;
            judge.current_end = p.end;
            judge.current_kind = p.kind + 1;
            judge.current_held = p.state == phrase_holding;
        }
        const std::int64_t lo = p.start - window;
        const std::int64_t hi = p.start + window;
        if (judge.first_waiting == -1 && p.state == phrase_waiting) {
            judge.first_waiting = static_cast<std::int32_t>(i);
            judge.first_waiting_side = p.side;
            judge.first_waiting_chart = p.chart_index;
            judge.first_waiting_chart_start = p.chart_start;
            judge.first_waiting_start = p.start;
            judge.first_waiting_in_window = lo <= cur && cur <= hi;
        }
        // Phrases whose press window has not opened yet are neither graded nor timed out.
        if (cur < lo) continue;

        if (p.state == phrase_waiting) {
            const auto candidate = std::find_if(candidates_.begin(), candidates_.end(),
                                                [&](const PressCandidate& c) { return c.index == static_cast<std::int32_t>(i); });
            if (candidate != candidates_.end() && candidate->quality > 0.0f) {
                const std::int64_t at = candidate->press_sample;
                p.state = phrase_holding;
                // Hold start is clamped into the phrase, so an early press starts holding at the
                // phrase start.
                p.hold_start = p.start > p.end ? p.end : std::clamp(at, p.start, p.end);
                p.release = -1;
                p.quality = candidate->quality;
                // The phase is fixed at press time and carried to the tail event.
                p.phase = static_cast<std::int32_t>(current_stage_phase());
                p.factor_phase = static_cast<std::int32_t>(current_battle_phase());
                press_marks.push_back(press_mark(p, at, frame));
                trim_press_marks();
                on_phrase_press(p);
                judge.label = candidate->label;
                judge.label_sample = at;
                judge.current_held = true;
                judgement_label(candidate->label, "press", at - p.start);
                // A tap released within the frame of its press ends its hold here: left holding,
                // it would earn the whole tail, since no later frame sees that release.
                if (!(saw_release && release_sample >= p.hold_start)) continue;
            } else {
                // A zero-quality press only shows an aim miss. The phrase stays waiting and can
                // still be pressed until its window passes.
                if (candidate != candidates_.end()) {
                    judge.label = "aim";
                    judge.label_sample = candidate->press_sample;
                    judgement_label("miss", "aim", candidate->press_sample - p.start);
                }
                // A waiting phrase past its window becomes a miss: bucket 3, an attack-miss energy
                // event and a timeout label.
                if (cur > hi) {
                    p.state = phrase_missed;
                    ++judgement_counts[3];
                    ++judge.event_count;
                    judge.event_kind = judge_event_phrase_miss;
                    judge.event_quality = 0.0f;
                    judge.event_is_miss = true;
                    judge.event_name = "phrase_miss";
                    apply_energy_event(
                        {event_attack_miss, p.side, 1.0f, 0.0f, current_phase, current_factor_phase, true});
                    judge.label = "miss";
                    judge.label_sample = cur;
                    judge.timed_out = true;
                    judgement_label("miss", "timeout", cur - p.start);
                }
                continue;
            }
        }

        // Holding.
        const std::int64_t e = p.end;
        // While held and before the end, aim drifting beyond the hold tolerance ends the hold
        // early at cur.
        if (frame.held && cur < e) {
            if (accuracy < cos_hold) {
                p.release = std::clamp(cur, std::min(p.hold_start, e), e);
                const HoldResult r = hold_result(p, p.release);
                p.state = phrase_done;
                on_phrase_end(p, r);
                judge.label = "hold";
                judge.label_sample = cur;
                judge.hold_ended = true;
                continue;
            }
            p.release = -1;
        }
        std::int64_t s = 0;
        // A hold ends at the phrase end once reached, at an in-frame release that is not before
        // the hold start, or at cur when only a released flag arrives. Otherwise it keeps holding,
        // even if held is false.
        if (cur >= e) s = e;
        else if (saw_release && release_sample >= p.hold_start) s = release_sample;
        else if (!saw_event && frame.released) s = cur;
        else continue;
        // The release sample is recorded only when the hold ended before the phrase end.
        if (cur < e && p.release == -1) p.release = s;
        const HoldResult r = hold_result(p, s);
        p.state = phrase_done;
        on_phrase_end(p, r);
        judge.label = cur < e ? "hold" : "complete";
        judge.label_sample = cur;
        judge.hold_ended = true;
    }

    // Guards are sorted by sample, so this reports the earliest open guard.
    for (std::size_t i = 0; i < pending_guards.size(); ++i) {
        const PendingGuard& g = pending_guards[i];
        if (g.state != guard_open) continue;
        judge.first_open_guard = static_cast<std::int32_t>(i);
        judge.first_open_guard_sample = g.sample;
        judge.first_open_guard_button = g.button;
        judge.first_open_guard_in_window = cur >= g.sample - guard_window_samples && cur <= g.sample + guard_window_samples;
        break;
    }

    bool saw_guard = false;
    // Guard events are judged at their own samples. Only without them are the per-button pressed
    // flags judged, each at the frame end.
    for (const StageInputEvent& e : frame.events)
        if (e.kind == input_guard) {
            saw_guard = true;
            judge_guard(std::min(e.button, 3), event_sample(e.fraction));
        }
    if (!saw_guard)
        for (std::int32_t b = 0; b < 4; ++b)
            if (frame.guard_pressed[static_cast<std::size_t>(b)]) judge_guard(b, cur);

    // Runs after this frame's guard presses, so a press in the same frame can still hit a guard
    // before it times out.
    for (PendingGuard& g : pending_guards) {
        if (g.state != guard_open || cur <= g.sample + guard_window_samples) continue;
        g.state = guard_missed;
        judge.last_guard_button = g.button;
        ++judgement_counts[3];
        ++judge.event_count;
        judge.event_kind = judge_event_guard_miss;
        judge.event_quality = 0.0f;
        judge.event_is_miss = true;
        judge.event_name = "guard_miss";
        apply_energy_event({event_guard_miss, g.side, 1.0f, 0.0f, current_phase, current_factor_phase, true});
        judge.label = "miss";
        judge.label_sample = cur;
        judgement_label("miss", "guard", cur - g.sample);
    }

    step_note_windows(frame, prev);
    trim_press_marks();
    trim_guard_marks();
}

// Direction comes from the aim when it is stronger than min_aim_magnitude, else from the trace
// heading at the phrase start, else from aim above 0.0001, else (1,0). It is stored negated; for
// example, aim (0.6,0.8) is stored as (-0.6,-0.8).
PressMark StageRuntime::press_mark(const PendingPhrase& p, std::int64_t at, const StageInputFrame& frame) const {
    const float m = std::hypot(frame.aim_x, frame.aim_y);
    float ux = 1.0f;
    float uy = 0.0f;
    if (m <= min_aim_magnitude && p.trace_path != nullptr && p.trace_path->size() >= 2) {
        const float theta = sample_trace_path(*p.trace_path, p.start - p.chart_start).angle;
        ux = std::cos(-theta);
        uy = std::sin(-theta);
    } else if (m > 0.0001f) {
        ux = frame.aim_x / m;
        uy = frame.aim_y / m;
    }
    return {p.side, p.chart_index, p.start, at, -ux, -uy};
}

}  // namespace kest::stage
