#pragma once
// The second look at a chart, next to judging: whether each side's instrument stem should
// sound. Every judged chart of the section keeps its own copy of the notes and guards with
// their own states; evaluating it at a sample says whether a chain is being played, and a
// per-side tracker turns that into on and off requests for the stage audio.

#include "filetypes/chc/chart_data.hpp"

#include <cstdint>
#include <vector>

namespace kest::stage {

struct RuntimeChart;

enum NoteState : std::int32_t {
    note_retired = 0,
    note_idle = 1,
    note_near = 2,  // within 100000 samples before its start
    note_early = 3,  // in its window, before its start
    note_late = 4,  // in its window, at or after its start
    note_missed = 5,
    note_held = 6,
    note_finished = 7,
    note_auto_scored = 8,  // becomes held in the same evaluation
};

struct WindowNote {
    std::int64_t start = 0;  // section-relative
    std::int64_t length = 0;
    std::int64_t chain_start = 0;
    std::int64_t chain_length = 0;
    bool chain_first = false;
    bool chain_last = false;
    std::int32_t state = note_idle;
};

struct WindowGuard {
    std::int64_t sample = 0;  // section-relative
    std::uint32_t button = 0;
    bool hit = false;
};

// Result states.
enum WindowState : std::int32_t {
    window_nothing = 0,
    window_chain_active = 1,
    window_no_chain_active = 2,
    window_attack_chain_active = 3,
    window_attack_no_chain_active = 4,
    window_guard_open = 5,
    window_guard_done = 6,
};

struct WindowResult {
    std::int32_t state = window_nothing;
    float quality = 0.0f;
    bool chain_held = false;
    std::uint64_t note_ref = 0;  // 0 none, else (chart index + 1) << 32 | note or guard index + 1
};

class NoteWindow {
public:
    std::vector<WindowNote> notes;
    std::vector<WindowGuard> guards;
    std::int64_t base = 0;  // the chart's start_sample
    std::int64_t last_end = 0;
    std::int64_t cursor = 0;  // first note not yet retired
    std::int64_t window = 3800;
    std::int64_t tail_extension = 4500;

    void build(const SectionChart& chart, std::int32_t timing_profile);
    WindowResult evaluate(std::int64_t a, bool aim_ok, bool pressed, bool held, bool automatic, bool attack_phase,
                          const bool guard_pressed[4]);
};

struct ChartNoteWindow {
    const RuntimeChart* chart = nullptr;
    std::uint64_t side = 0;
    NoteWindow window;
};

// Stem requests.
inline constexpr std::int32_t stem_none = 0;
inline constexpr std::int32_t stem_on = 1;
inline constexpr std::int32_t stem_off = 2;

struct StemTracker {
    std::int32_t last_state = 0;
    std::uint64_t last_note = 0;
    std::int32_t armed = 0;  // -1 after a scored press, 1 after an unpressed active note

    // stem_none, stem_on or stem_off.
    std::int32_t update(const WindowResult& r, std::int32_t timing_profile, bool partner_side, bool duet);
};

// Stem event kinds (the other way round from the requests).
inline constexpr std::int32_t stem_event_off = 1;
inline constexpr std::int32_t stem_event_on = 2;

struct StemEvent {
    std::int32_t kind = stem_event_off;
    std::uint64_t serial = 0;
    std::int64_t sample = 0;  // global
    std::uint64_t side = 0;
};

}  // namespace kest::stage
