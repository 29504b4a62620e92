/*
 * Builds, for each judged chart, its own copy of the notes and guards with their own states,
 * judges them at a sample, and turns each result into requests to start or stop an instrument
 * stem. build trims each chain's end, gives every note its chain's start and length, adds the tail
 * extension and drops notes left empty, so it must run before evaluate. evaluate keeps a cursor
 * and per-note states between calls; the cursor only moves forward, so notes passed at one sample
 * stay retired at an earlier one. Its WindowResult goes to a per-side StemTracker, whose last
 * state, last note and armed value carry over between calls.
 */
#include "stage/note_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kest::stage {

namespace {

// A chain's last notes lose up to this much (52 ms): the stem stops just before the chain's
// written end instead of ringing past it.
constexpr std::int64_t chain_end_trim = 2500;
// A note turns from idle to near this many samples before its start.
constexpr std::int64_t near_samples = 100000;

}  // namespace

void NoteWindow::build(const SectionChart& chart, std::int32_t timing_profile) {
    // Profile 1 uses a window of 4000 and no tail extension; every other profile uses 3800 and
    // 4500.
    window = timing_profile == 1 ? 4000 : 3800;
    tail_extension = timing_profile == 1 ? 0 : 4500;
    base = last_end = chart.start_sample;
    notes.clear();
    guards.clear();
    for (const ChartPhrase& p : chart.phrases)
        notes.push_back({base + p.start_sample, p.duration_samples, 0, 0, p.phrase_start != 0, p.phrase_end != 0,
                         note_idle});

    // A chain runs from a chain_first note up to its chain_last note, or stops before the next
    // chain_first or at the end; only a chain closed by chain_last is trimmed.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i].chain_first) continue;
        std::size_t c = i;
        while (c + 1 < notes.size() && !notes[c].chain_last && !notes[c + 1].chain_first) ++c;
        if (notes[c].chain_last) {
            std::int64_t budget = chain_end_trim;
            std::size_t j = c;
            // Whole notes at the end that fit in the remaining budget are emptied and the end mark
            // moves back; the first note is never emptied. Example: a last note of 1000 after one
            // of 5000 is emptied, 1500 remains, and the one before becomes 3500 and the chain's
            // last.
            while (j > i && notes[j].length <= budget) {
                budget -= notes[j].length;
                notes[j].length = 0;
                notes[j].chain_last = false;
                notes[j - 1].chain_last = true;
                --j;
            }
            // A first note no longer than the remaining budget keeps its full length.
            if (notes[j].length > budget) notes[j].length -= budget;
        }
        i = c;
    }

    std::size_t chain_first = 0;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        WindowNote& n = notes[i];
        if (n.length == 0) continue;
        if (n.chain_first) {
            chain_first = i;
            sum = 0;
        }
        sum += n.length;
        // last_end is taken before the tail extension is added, so it excludes it.
        last_end = n.start + n.length;
        if (n.chain_last) {
            // Every note from the chain's first to this last gets the chain's start and summed
            // length plus the extension: notes of 3000 and 5000 with 4500 give chain_length 12500,
            // and the last note grows by 4500.
            for (std::size_t k = chain_first; k <= i; ++k) {
                notes[k].chain_start = notes[chain_first].start;
                notes[k].chain_length = sum + tail_extension;
            }
            n.length += tail_extension;
        }
    }
    std::erase_if(notes, [](const WindowNote& n) { return n.length == 0; });
    for (const ChartGuard& g : chart.guards) guards.push_back({base + g.start_sample, g.button, false});
    cursor = 0;
    for (WindowNote& n : notes) n.state = note_idle;
}

WindowResult NoteWindow::evaluate(std::int64_t a, bool aim_ok, bool pressed, bool held, bool automatic,
                                  bool attack_phase, const bool guard_pressed[4]) {
    WindowResult result;
    // The first guard whose window holds `a` decides the whole result; notes are neither judged
    // nor retired in that call. Its note_ref is its index + 1.
    for (std::size_t i = 0; i < guards.size(); ++i) {
        WindowGuard& g = guards[i];
        if (a < g.sample - window || a > g.sample + window) continue;
        result.state = g.hit ? window_guard_done : window_guard_open;
        result.note_ref = i + 1;
        if (g.hit) return result;
        // An open guard is hit by an automatic player once `a` reaches it, or by its button; a
        // button of 4 or more never counts as pressed.
        if (!(automatic && a >= g.sample) && !(g.button < 4 && guard_pressed[g.button])) return result;
        g.hit = true;
        // With window 3800, a press 1900 samples off scores 0.5.
        result.quality = automatic ? 1.0f
                                   : std::clamp(1.0f - static_cast<float>(std::llabs(g.sample - a)) /
                                                           static_cast<float>(window),
                                                0.0f, 1.0f);
        return result;
    }

    const std::int64_t count = static_cast<std::int64_t>(notes.size());
    while (cursor < count && notes[static_cast<std::size_t>(cursor)].start + notes[static_cast<std::size_t>(cursor)].length < a) {
        notes[static_cast<std::size_t>(cursor)].state = note_retired;
        ++cursor;
    }
    // Past the last note every note is retired; the result is guard_done only while `a` lies
    // between the first guard's window start and the last guard's window end, in chart order.
    if (notes.empty() || a > last_end || cursor >= count) {
        for (WindowNote& n : notes) n.state = note_retired;
        if (!guards.empty() && a >= guards.front().sample - window && a <= guards.back().sample + window)
            result.state = window_guard_done;
        return result;
    }

    bool prev_held = false;
    bool prev_dead = false;
    bool scored = false;
    bool found = false;
    const float inverse_window = 1.0f / static_cast<float>(window);
    for (std::int64_t index = cursor; index < count; ++index) {
        WindowNote& n = notes[static_cast<std::size_t>(index)];
        std::int32_t m = n.state;
        // The checks run in sequence, so one call can move a note several steps: with window 3800
        // and a start at 100000, a first look at 98000 takes it from idle through near to early.
        if (m == note_idle && a >= n.start - near_samples) m = note_near;
        if (m == note_near && a >= n.start - window && a <= n.start + window) m = note_early;
        if (m == note_early && a >= n.start) m = note_late;
        if (m == note_late && a > n.start + window) m = note_missed;
        n.state = m;

        bool active = false;
        // A later note of a chain follows the one before it: held while that is held, missed once
        // that is missed or retired, and only otherwise judged by its own window.
        if (!n.chain_first) {
            if (prev_held && m != note_retired && m != note_finished) n.state = note_held;
            else if (prev_dead && m != note_retired && m != note_missed) n.state = note_missed;
            else active = m == note_early || m == note_late;
        } else {
            active = m == note_early || m == note_late;
        }
        const std::uint64_t ref = static_cast<std::uint64_t>(index) + 1;
        if (n.chain_first && active && result.note_ref == 0) {
            result.note_ref = ref;
            found = true;
        }
        // At most one chain head is scored per call. Inside the window q is between 0 and 1;
        // exactly at the window's edge it is 0 and the note stays unscored.
        if (aim_ok && n.chain_first && active && !scored && ((automatic && a >= n.start) || (pressed && held))) {
            const double q = automatic ? 1.0 : 1.0 - static_cast<double>(std::llabs(a - n.start)) * inverse_window;
            if (q != 0.0) {
                n.state = automatic ? note_auto_scored : note_held;
                result.quality = std::clamp(static_cast<float>(q), 0.0f, 1.0f);
                result.note_ref = ref;
                scored = true;
            }
        }
        if (n.state == note_auto_scored) n.state = note_held;
        // A held note finishes when aim is lost, when a manual player lets go, or for an automatic
        // player at the chain's last note once `a` passes its end before the tail extension.
        if (n.state == note_held &&
            (!aim_ok || (automatic && n.chain_last && a >= n.start + n.length - tail_extension) || (!automatic && !held))) {
            n.state = note_finished;
            if (!scored) {
                // Without a score this call, quality is the share of the chain held: start 10000,
                // length 20000 and a release at 25000 give 0.75.
                result.quality = automatic ? 1.0f
                                 : n.chain_length > 0
                                     ? std::clamp(static_cast<float>(a - n.chain_start) / static_cast<float>(n.chain_length),
                                                  0.0f, 1.0f)
                                     : 0.0f;
                result.note_ref = ref;
            }
        }
        result.chain_held = result.chain_held || n.state == note_held;
        if (!scored && n.state == note_held) result.note_ref = ref;
        prev_held = n.state == note_held;
        prev_dead = n.state == note_missed || n.state == note_retired;
        // Stops after the first chain head more than a window ahead; notes beyond it keep their
        // old states until the loop reaches them.
        if (n.start > a + window && n.chain_first) break;
    }

    if (a < notes.front().start - window) result.state = window_nothing;
    else if (attack_phase) result.state = found ? window_attack_chain_active : window_attack_no_chain_active;
    else result.state = found ? window_chain_active : window_no_chain_active;
    return result;
}

std::int32_t StemTracker::update(const WindowResult& r, std::int32_t timing_profile, bool partner_side, bool duet) {
    // The partner rules apply only in timing profile 1 on the partner side.
    const bool p = timing_profile == 1 && partner_side;
    std::int32_t s = r.state;
    // Leaves the stem as it is while a chain is held, or on the partner side in a duet's attack
    // phase. Otherwise off the partner side, an unpressed active note (armed 1) forces off even
    // while a chain is held, and armed is cleared.
    auto inactive = [&](std::int32_t state) {
        std::int32_t result = r.chain_held || (p && duet && state == window_attack_no_chain_active) ? stem_none : stem_off;
        if (p) {
            last_state = state;
            return result;
        }
        if (armed == 1) result = stem_off;
        armed = 0;
        last_state = state;
        return result;
    };

    // An active or open state repeated with a new note_ref while armed means the earlier note was
    // passed: a guard counts as done, a chain state as its no-chain counterpart.
    if ((s == window_chain_active || s == window_attack_chain_active || s == window_guard_open) && last_state == s &&
        last_note != 0 && last_note != r.note_ref && armed != 0) {
        if (s == window_guard_open) {
            if (!p) armed = 0;
            last_state = window_guard_done;
            return stem_off;
        }
        return inactive(s == window_chain_active ? window_no_chain_active : window_attack_no_chain_active);
    }
    switch (s) {
    case window_nothing:
        last_state = window_nothing;
        return stem_off;
    case window_chain_active:
    case window_attack_chain_active:
        // A positive quality comes from a score or finish in this call; the partner side asks
        // nothing for a plain chain and leaves armed unchanged.
        if (r.quality > 0.0f) {
            last_note = r.note_ref;
            last_state = s;
            if (p && s == window_chain_active) return stem_none;
            armed = -1;
            return stem_on;
        }
        if (armed == 0) armed = 1;
        last_note = r.note_ref;
        last_state = s;
        return stem_none;
    case window_no_chain_active:
    case window_attack_no_chain_active: return inactive(s);
    case window_guard_open:
        // A guard hit sets armed to -1 unless on the partner side in a duet; an unhit guard sets 1
        // only from 0. Guards always ask for off.
        if (r.quality > 0.0f && !(p && duet)) armed = -1;
        else if (r.quality <= 0.0f && armed == 0) armed = 1;
        last_note = r.note_ref;
        last_state = window_guard_open;
        return stem_off;
    case window_guard_done:
        if (!p) armed = 0;
        last_state = window_guard_done;
        return stem_off;
    default:
        last_state = s;
        return stem_none;
    }
}

}  // namespace kest::stage
