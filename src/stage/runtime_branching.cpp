// The clock and the section graph: moving the run along its chart, deciding which section
// follows which, and the all-sections mode that steers one run through every section.

#include "core/log.hpp"
#include "stage/stage_runtime.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <deque>

namespace kest::stage {

namespace {

// At most this many display-smoothing ticks per call: a stall does not snap the meters.
constexpr std::int32_t max_display_ticks = 12;
// Each forward call moves a side's displayed energy by 0.01 per elapsed tick. A jump of 3 ticks
// moves it 0.03, a jump of 100 ticks is capped at 12 and moves it 0.12, and a jump shorter than
// one tick still counts as one tick.
constexpr float display_step_per_tick = 0.01f;

// Writes one line for each section change through log_err. snprintf cuts any text that does not
// fit the 160-byte buffer, so an oversized line is shortened rather than overflowing.
void log_stage_transition(std::uint64_t section, std::int64_t sample, std::int64_t duration, std::uint64_t next,
                          bool terminal) {
    char line[160];
    std::snprintf(line, sizeof line, "[StageTransition] section=%" PRIu64 " sample=%" PRId64 " duration=%" PRId64
                                     " next=%" PRIu64 " terminal=%u",
                  section, sample, duration, next, terminal ? 1u : 0u);
    log_err(line);
}

// Branch condition types.
enum : std::uint32_t {
    condition_always = 0,
    condition_player_below = 1,
    condition_enemy_below = 2,
    condition_random_above = 3,
    condition_side2_inactive = 4,
    condition_side3_inactive = 5,
    // This is the highest known type. Any larger type is stepped over to the next entry, both by
    // run_branch_program's default case and by section_successors.
    condition_enemy_ahead = 6,
};

// A set of section indices 0..n (n standing for the end of the run), as 64-bit words.
class SectionSet {
public:
    // Allocates one word per 64 indices, rounded up. For example, size 65 gives 2 words.
    explicit SectionSet(std::size_t size, bool full = false) : size_(size), words_((size + 63) / 64, 0) {
        if (full) fill();
    }
    void fill() {
        std::fill(words_.begin(), words_.end(), ~0ull);
        // Clears the bits past `size_` in the last word, because operator== compares whole words.
        // With size 65, the last word becomes 1.
        if (size_ % 64 != 0) words_.back() = (1ull << (size_ % 64)) - 1;
    }
    // Neither insert nor contains checks bounds, so callers must keep i below the size given at
    // construction.
    void insert(std::size_t i) { words_[i / 64] |= 1ull << (i % 64); }
    bool contains(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1u; }
    // Assumes both sets were built with the same size.
    void intersect(const SectionSet& other) {
        for (std::size_t w = 0; w < words_.size(); ++w) words_[w] &= other.words_[w];
    }
    bool operator==(const SectionSet& other) const { return words_ == other.words_; }

private:
    std::size_t size_;
    std::vector<std::uint64_t> words_;
};

}  // namespace

// Clears only the state of the current section's decision. The `alternatives` stack and
// `backtrack_entry` carry over from section to section.
void StageRuntime::reset_branch_state() {
    branch_random = 0.0f;
    branch_evaluated = false;
    branch_outcome = {};
    branch_decided = false;
    decided_outcome = {};
    decision_sample = 0;
    pending_alternatives.reset();
    backtracked = false;
    backtrack_cursor = 0;
    exhausted_alternatives = 0;
}

// The target is clamped to `section_start`, so the clock never moves back before the current
// section. Meter smoothing and flash countdowns run only when the clock moves forward.
void StageRuntime::advance_to(std::int64_t global_sample) {
    if (!loaded() || finished) return;
    const std::int64_t target = std::max(global_sample, section_start);
    const std::int64_t previous = clock;
    clock = target;
    position = target - section_start;

    if (target > previous) {
        const std::int32_t ticks = static_cast<std::int32_t>(
            std::clamp<std::int64_t>((target - previous) / tick_samples, 1, max_display_ticks));
        const float step = display_step_per_tick * static_cast<float>(ticks);
        for (StageSide& s : sides) {
            if (!s.active) continue;
            bool moved = false;
            // Steps the displayed energy toward the real energy without passing it.
            if (step > 0.0f && s.display_energy != s.energy) {
                s.display_energy = s.display_energy < s.energy ? std::min(s.display_energy + step, s.energy)
                                                               : std::max(s.display_energy - step, s.energy);
                moved = true;
            }
            s.smoothed_energy = s.display_energy;
            s.display_max = std::max(s.display_max, s.max_energy);
            if (s.gain_flash > 0) --s.gain_flash;
            if (s.damage_flash > 0) --s.damage_flash;
            // `pending_delta` is cleared only in a call that moved the display and brought it
            // level with the energy.
            if (moved && s.display_energy == s.energy) s.pending_delta = 0.0f;
        }
    }

    // Freezing the decision here, before advance_sections, means a section crossed in this same
    // call ends with the outcome decided at its decision sample.
    if (!finished && !branch_decided && position >= decision_sample) next_section();
    advance_sections(target);
    if (!finished) {
        refresh_active_phrases();
        update_focus();
    } else {
        close_partner_windows();
        focus = reset_focus_records();
        focus_window_ids = {};
    }
}

// The loop lets one call cross several sections when the jump is longer than a section. A missing
// chart section or a zero length ends the run.
void StageRuntime::advance_sections(std::int64_t target) {
    for (;;) {
        if (current_section >= sections.size() || sections[current_section].chart_section == nullptr) {
            finished = true;
            active_phrases.clear();
            return;
        }
        const std::int64_t length = section_length(current_section);
        if (length == 0) {
            finished = true;
            active_phrases.clear();
            return;
        }
        if (position < length) return;

        // Returns the frozen outcome if one was decided. Otherwise it decides now, at the
        // section's end.
        const BranchOutcome outcome = next_section();
        log_stage_transition(current_section, position, length, outcome.next, outcome.terminal);

        // Position is pinned to the section end so that note windows and holds close exactly
        // there.
        position = length;
        step_note_windows(last_input, length);
        for (PendingPhrase& p : pending_phrases) {
            if (p.state != phrase_holding) continue;
            // A hold is released at its own end if that falls inside the section. Otherwise it is
            // released at the section end, but not before it started. For example, length 1000,
            // end 1200 and hold_start 900 give a release of 1000.
            const std::int64_t release = p.end < length ? p.end : std::max(length, p.hold_start);
            const HoldResult result = hold_result(p, release);
            p.state = phrase_done;
            on_phrase_end(p, result);
            judge.label = "complete";
            judge.label_sample = release;
            judge.hold_ended = true;
        }
        // Keeps the overflow into the next section. For example, target 2500, start 0 and length
        // 2000 give a new start of 2000 and a later position of 500.
        section_start += length;

        // A terminal outcome ends the run with `position` left at the old section's length.
        if (outcome.terminal) {
            flush_stems(section_start);
            current_section = outcome.next;
            position = length;
            finished = true;
            active_phrases.clear();
            return;
        }
        current_section = outcome.next;
        if (current_section >= sections.size()) {
            finished = true;
            active_phrases.clear();
            return;
        }
        // enter_section can finish the run itself, for example through an immediate decision.
        // Otherwise the loop checks the new position against the next section's length.
        position = target - section_start;
        enter_section(current_section);
        if (finished) return;
    }
}

// Visits are counted before reset_branch, so all-sections mode already sees this section as
// visited. If the clock has already passed the new decision sample, the decision is made
// immediately.
void StageRuntime::enter_section(std::uint64_t section) {
    rebuild_note_windows();
    if (section < visits.size()) ++visits[section];
    if (loop_restores_energy && loop_enabled && section == loop_section)
        for (std::size_t i = 0; i < side_count; ++i)
            if (sides[i].active) set_side_energy(i, loop_energies[i]);
    rebuild_judge_lists();
    reset_branch();
    if (!branch_decided && !finished && position >= decision_sample) next_section();
}

// Maps the draw onto random_range. For example, with a range of 0 to 100 and `u >> 8` equal to
// 2^23, unit is 0.5 and the result is 50.
void StageRuntime::draw_branch_random() {
    const std::uint32_t u = static_cast<std::uint32_t>(random());
    // 24 bits of the draw on a grid of 2^-24: exactly representable, always below 1.
    const float unit = static_cast<float>(u >> 8) * 0x1p-24f;
    branch_random = random_range[0] + (random_range[1] - random_range[0]) * unit;
}

// The random value and the decision sample must be set before evaluate_branch uses them. A
// decision sample of 0 or less means the section decides as soon as it is entered.
void StageRuntime::reset_branch() {
    reset_branch_state();
    draw_branch_random();
    decision_sample = branch_decision_sample();
    evaluate_branch();
    if (decision_sample <= 0) next_section();
}

// Sets the decision point `decision_lead_samples` before the section end, clamped to 0. For
// example, length 48000 with a lead of 12000 gives 36000, and length 5000 gives 0.
std::int64_t StageRuntime::branch_decision_sample() const {
    if (!loaded() || finished) return 0;
    const std::int64_t length = section_length(current_section);
    return length <= 0 ? 0 : std::max<std::int64_t>(length - decision_lead_samples, 0);
}

// Runs the section's conditions as a small program. A non-negative effect names the next section,
// and an effect of n or more ends the run. A negative effect skips forward by its size, so -2 at
// entry 1 goes to entry 3. Running past the list or spending the budget of max(32, 8 × count)
// steps ends the run. With no conditions, the run goes to the following section, and after the
// last section it ends.
BranchOutcome StageRuntime::run_branch_program() const {
    const std::uint64_t n = chart->sections.size();
    if (current_section >= n) return {true, n};
    const std::vector<BranchCondition>& conditions = chart->sections[current_section].conditions;
    if (conditions.empty()) return {current_section + 1 >= n, current_section + 1};

    // An inactive side reads as 0 energy.
    const float p = sides[0].active ? sides[0].energy : 0.0f;
    const float e = sides[1].active ? sides[1].energy : 0.0f;
    const float r = branch_random;
    std::int64_t budget = std::max<std::int64_t>(32, 8 * static_cast<std::int64_t>(conditions.size()));
    std::int64_t entry = 0;
    while (entry >= 0 && entry < static_cast<std::int64_t>(conditions.size()) && budget-- > 0) {
        const BranchCondition& c = conditions[static_cast<std::size_t>(entry)];
        bool result = false;
        switch (c.type) {
        case condition_always: result = true; break;
        // "Below" is strict: the condition holds when the argument exceeds the energy.
        case condition_player_below: result = c.argument > p; break;
        case condition_enemy_below: result = c.argument > e; break;
        case condition_random_above: result = r > c.argument; break;
        // A NaN argument counts as not zero.
        case condition_side2_inactive: result = !sides[2].active && !(c.argument == 0.0f); break;
        case condition_side3_inactive: result = !sides[3].active && !(c.argument == 0.0f); break;
        case condition_enemy_ahead: result = e > p; break;
        // Unknown types also spend budget, because the loop condition decrements it before each
        // entry.
        default: ++entry; continue;
        }
        const std::int32_t effect = result ? c.true_effect : c.false_effect;
        if (effect >= 0) return {static_cast<std::uint64_t>(effect) >= n, static_cast<std::uint64_t>(effect)};
        entry += -static_cast<std::int64_t>(effect);
    }
    return {true, n};
}

// The result is cached until `branch_evaluated` is cleared. The backtracking fields are reset on
// every evaluation because a re-evaluation after a meter change replaces the earlier plan.
void StageRuntime::evaluate_branch() {
    if (branch_evaluated) return;
    if (!loaded()) {
        branch_outcome = {true, 0};
    } else if (loop_enabled) {
        branch_outcome = {false, loop_section};
    } else {
        branch_outcome = run_branch_program();
        pending_alternatives.reset();
        backtracked = false;
        backtrack_cursor = 0;
        exhausted_alternatives = 0;
        if (all_sections) adjust_for_all_sections(branch_outcome);
    }
    branch_evaluated = true;
}

// Prefers the lowest-numbered unvisited successor below the program's choice. If the choice was
// visited already, the nearest unvisited section reachable from it is used instead, or the run
// ends if none is reachable. Open forks are then tried from the top of the stack, and a new fork
// is opened only when nothing was backtracked or exhausted.
void StageRuntime::adjust_for_all_sections(BranchOutcome& outcome) {
    const std::uint64_t n = sections.size();
    auto visited = [&](std::uint64_t s) { return s < visits.size() && visits[s] != 0; };
    const std::vector<std::uint64_t> successors = section_successors(current_section);

    if (!outcome.terminal)
        for (std::uint64_t s : successors)
            if (s < outcome.next && !visited(s)) outcome.next = s;
    if (!outcome.terminal && visited(outcome.next)) {
        outcome.next = nearest_unvisited(outcome.next);
        outcome.terminal = outcome.next >= n;
    }

    for (std::size_t k = alternatives.size(); k-- > 0;) {
        const BranchAlternatives& entry = alternatives[k];
        // Only forks whose merge section is the chosen next section (or any fork, when the run
        // would end) can take over. The walk stops at the first fork that does not match.
        if (!outcome.terminal && entry.merge_section != outcome.next) break;
        bool found = false;
        // The cursor marks the candidate already taken, so the search starts after it. A fork with
        // no unvisited candidate left is counted so next_section can pop it.
        for (std::uint64_t c = entry.cursor + 1; c < entry.candidates.size(); ++c) {
            if (visited(entry.candidates[c])) continue;
            outcome = {false, entry.candidates[c]};
            backtrack_entry = k;
            backtracked = true;
            backtrack_cursor = c;
            found = true;
            break;
        }
        if (found) break;
        ++exhausted_alternatives;
    }

    if (backtracked || exhausted_alternatives != 0) return;
    std::vector<std::uint64_t> unvisited;
    for (std::uint64_t s : successors)
        if (!visited(s)) unvisited.push_back(s);
    const std::vector<BranchCondition>& conditions = chart->sections[current_section].conditions;
    const bool random_split = std::any_of(conditions.begin(), conditions.end(),
                                          [](const BranchCondition& c) { return c.type == condition_random_above; });
    // The fork's first candidate is its lowest index, since the successors are sorted. The
    // remaining candidates are offered when the run later reaches the merge section.
    if (random_split && unvisited.size() >= 2 && alternatives.size() < max_alternatives) {
        const std::uint64_t merge = merge_section(unvisited);
        outcome = {false, unvisited.front()};
        pending_alternatives = BranchAlternatives{std::move(unvisited), merge, 0};
    }
}

// Changes to the stack are applied only here, once, because evaluation can repeat before the
// decision freezes. Exhausted forks sit above the backtracked one, so popping them first leaves
// `backtrack_entry` valid.
const BranchOutcome& StageRuntime::next_section() {
    if (branch_decided) return decided_outcome;
    evaluate_branch();
    branch_decided = true;
    decided_outcome = branch_outcome;
    if (pending_alternatives) {
        alternatives.push_back(*pending_alternatives);
        return decided_outcome;
    }
    for (std::uint64_t i = 0; i < exhausted_alternatives && !alternatives.empty(); ++i) alternatives.pop_back();
    if (backtracked && backtrack_entry < alternatives.size()) alternatives[backtrack_entry].cursor = backtrack_cursor;
    return decided_outcome;
}

// Collects every section that some combination of condition results can lead to, sorted and
// without duplicates. Effects of n or more (the end of the run) are left out. A condition of type
// `always` follows only its true effect.
std::vector<std::uint64_t> StageRuntime::section_successors(std::uint64_t section) const {
    std::vector<std::uint64_t> result;
    if (chart == nullptr || section >= chart->sections.size()) return result;
    const std::uint64_t n = chart->sections.size();
    const std::vector<BranchCondition>& conditions = chart->sections[section].conditions;
    if (conditions.empty()) {
        if (section + 1 < n) result.push_back(section + 1);
        return result;
    }
    // Skips only ever move forward through the list, so every path is shorter than the
    // depth limit and the reachable entries can be walked once each instead of once per path.
    const std::size_t count = conditions.size();
    std::vector<bool> seen(count, false);
    std::vector<std::size_t> todo{0};
    seen[0] = true;
    auto follow = [&](std::size_t from, std::int32_t effect) {
        if (effect >= 0) {
            if (static_cast<std::uint64_t>(effect) < n) result.push_back(static_cast<std::uint64_t>(effect));
            return;
        }
        // An effect of -1 leads to the next entry.
        const std::uint64_t to = from + static_cast<std::uint64_t>(-static_cast<std::int64_t>(effect));
        if (to < count && !seen[to]) {
            seen[to] = true;
            todo.push_back(to);
        }
    };
    while (!todo.empty()) {
        const std::size_t a = todo.back();
        todo.pop_back();
        const BranchCondition& c = conditions[a];
        // An unknown type passes on to the next entry, the same way run_branch_program treats it.
        if (c.type > condition_enemy_ahead) {
            if (a + 1 < count && !seen[a + 1]) {
                seen[a + 1] = true;
                todo.push_back(a + 1);
            }
            continue;
        }
        follow(a, c.true_effect);
        if (c.type != condition_always) follow(a, c.false_effect);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// Searches breadth-first from `start`, including `start` itself, and returns the first unvisited
// section found. Returns n when none is reachable. Sections past the end of `visits` count as
// unvisited.
std::uint64_t StageRuntime::nearest_unvisited(std::uint64_t start) const {
    const std::uint64_t n = sections.size();
    if (start >= n) return n;
    std::vector<bool> seen(n, false);
    std::deque<std::uint64_t> queue{start};
    seen[start] = true;
    while (!queue.empty()) {
        const std::uint64_t s = queue.front();
        queue.pop_front();
        if (s >= visits.size() || visits[s] == 0) return s;
        for (std::uint64_t next : section_successors(s))
            if (next < n && !seen[next]) {
                seen[next] = true;
                queue.push_back(next);
            }
    }
    return n;
}

std::uint64_t StageRuntime::merge_section(const std::vector<std::uint64_t>& candidates) const {
    const std::size_t n = sections.size();
    std::vector<std::vector<std::uint64_t>> succ(n);
    for (std::size_t i = 0; i < n; ++i) {
        succ[i] = section_successors(i);
        // A section with no successors leads to the virtual end node n.
        if (succ[i].empty()) succ[i].push_back(n);
    }

    // Post-dominators: D(i) = {i} plus whatever every successor of i passes through, the
    // greatest solution, reached from full sets. The sets are bit words, and the passes go
    // from the last section down: sections mostly lead forward, so a pass in that order
    // carries a change all the way back and a 200-section graph settles in a few passes
    // (any order reaches the same solution).
    std::vector<SectionSet> dom(n + 1, SectionSet(n + 1, true));
    // The end node post-dominates only itself, which anchors the fixed point.
    dom[n] = SectionSet(n + 1);
    dom[n].insert(n);
    SectionSet next(n + 1);
    // Bounds the number of passes, as a guard in case the sets stop changing only slowly.
    const std::uint64_t max_passes = static_cast<std::uint64_t>(n) * n + 1;
    for (std::uint64_t pass = 0; pass < max_passes; ++pass) {
        bool changed = false;
        for (std::size_t i = n; i-- > 0;) {
            next.fill();
            for (std::uint64_t s : succ[i]) next.intersect(dom[s]);
            next.insert(i);
            if (!(next == dom[i])) {
                dom[i] = next;
                changed = true;
            }
        }
        if (!changed) break;
    }

    // Holds the breadth-first step counts from each candidate, with -1 meaning unreachable. The
    // end node is never expanded.
    std::vector<std::vector<std::int64_t>> distance;
    for (std::uint64_t u : candidates) {
        std::vector<std::int64_t> d(n + 1, -1);
        if (u <= n) {
            std::deque<std::uint64_t> queue{u};
            d[u] = 0;
            while (!queue.empty()) {
                const std::uint64_t s = queue.front();
                queue.pop_front();
                if (s == n) continue;
                for (std::uint64_t t : succ[s])
                    if (d[t] < 0) {
                        d[t] = d[s] + 1;
                        queue.push_back(t);
                    }
            }
        }
        distance.push_back(std::move(d));
    }

    std::uint64_t best = n;
    std::int64_t best_cost = 0;
    // Picks the section, other than the end, that every candidate reaches and that lies on every
    // path from each candidate, with the smallest summed distance. Ties keep the lowest index. For
    // example, candidates 3 and 4 that both lead only to 5 give 5 with a cost of 2. Returns n when
    // the paths meet only at the end.
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t cost = 0;
        bool qualifies = true;
        for (std::size_t k = 0; k < candidates.size() && qualifies; ++k) {
            const std::uint64_t u = candidates[k];
            qualifies = distance[k][i] >= 0 && u <= n && dom[u].contains(i);
            cost += distance[k][i];
        }
        if (qualifies && (best == n || cost < best_cost)) {
            best = i;
            best_cost = cost;
        }
    }
    return best;
}

}  // namespace kest::stage
