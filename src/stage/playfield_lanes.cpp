/*
 * Draws the lanes of one playfield pass: each lane's trace, phrase notes and guard notes, as the
 * pass style asks, and, while aiming is on, offers the lane as the frame's aim target. For each
 * lane the trace window is built first. The aim target and the on-target test then pick the trace
 * colour. Last, the frame's hold spans, press marks and guard marks are filtered to the lane and
 * shifted to its chart's time. The aim target and the crosshair flag live in the frame, so every
 * lane and every pass of one frame shares them.
 */
#include "stage/playfield_pass.hpp"

#include "stage/phrase_chains.hpp"
#include "stage/playfield_pieces.hpp"
#include "stage/stage_runtime.hpp"
#include "stage/trace_drawing.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {

namespace {

// A pending phrase of this lane is being held.
bool lane_holding(const StageRuntime& runtime, const ActivePhrase& lane) {
    // Side, chart index and chart pointer must all match, so a phrase held on another chart of the
    // same side does not lock this lane's aim.
    return std::any_of(runtime.pending_phrases.begin(), runtime.pending_phrases.end(), [&](const PendingPhrase& p) {
        return p.side == lane.side && p.chart_index == lane.chart_index && p.chart == lane.chart &&
               p.state == phrase_holding;
    });
}

// Only alpha is scaled; the textured branch uses it for the faint underlay beneath the ribbon.
Color scaled_alpha(Color c, float k) { return {c.r, c.g, c.b, c.a * k}; }

}  // namespace

void draw_playfield_lanes(PlayfieldFrame& frame, const std::vector<ActivePhrase>& lanes, const LanePassStyle& style) {
    // Used for lanes without a trace path; being empty it makes has_path false and first and last
    // zero.
    static const TracePath no_path;
    const Settings& settings = frame.settings;
    const GameplayVisualSettings& visual = settings.gameplay_visual;
    const PlayfieldInputs& inputs = frame.inputs;
    const PlayfieldView& view = frame.view;
    DrawTarget& target = frame.target;

    for (const ActivePhrase& lane : lanes) {
        const std::int64_t p = lane.local_position;
        const TracePath& path = lane.trace_path != nullptr ? *lane.trace_path : no_path;
        const bool has_path = path.size() >= 2;
        const std::int64_t first = path.empty() ? 0 : path.front().sample;
        const std::int64_t last = path.empty() ? 0 : path.back().sample;

        const TracePosition pos = sample_trace_path_extrapolated(path, p);
        std::vector<TraceScreenPoint> window;
        if (style.draw_traces && has_path)
            window = build_trace_window(path, pos, p, view, trace_far_alpha, trace_near_alpha);
        const bool trace_visible = style.draw_traces && window.size() >= 2;
        const bool has_guards = lane.chart != nullptr && !lane.chart->guards.empty();
        const bool has_phrases = lane.chart != nullptr && !lane.chart->phrases.empty();
        // A lane with nothing this pass would draw is skipped before it can claim the aim target.
        if (!trace_visible && !(style.draw_guards && has_guards) && !(style.draw_notes && has_phrases)) continue;

        const bool in_span = p >= first && p <= last;
        // Ahead counts only while the trace is drawn and its first sample lies within the
        // look-ahead.
        const bool ahead = p < first && trace_visible && first - p <= trace_look_ahead_samples;
        const bool holding = (style.aim_enabled && has_path) ? lane_holding(frame.runtime, lane) : false;

        // Priorities rank the candidates: an in-span lane with a visible trace scores 4400 on side
        // 0 or 4300 otherwise, which beats any ahead lane (2000 or 1000). An in-span lane without
        // a visible trace (400 or 300) loses to ahead lanes. An ahead lane aims at the path's
        // first point, not at the current position.
        if (style.aim_enabled && has_path && (in_span || ahead)) {
            std::int32_t priority = 0;
            TracePosition target_point = pos;
            if (in_span) {
                priority = lane.side == 0 ? 400 : 300;
                if (trace_visible) priority += 4000;
            } else {
                priority = lane.side == 0 ? 2000 : 1000;
                target_point = sample_trace_path(path, first);
            }
            AimTarget& aim = frame.aim_target;
            // Strict comparison, so among equal priorities the earliest lane in the list keeps the
            // target.
            if (!aim.set || aim.priority < priority) {
                aim.set = true;
                aim.trace_visible = trace_visible;
                aim.locked = holding;
                aim.current_point = pos;
                aim.target_point = target_point;
                aim.priority = priority;
            }
        }

        bool on_target = false;
        // Stick deflections of 0.15 or less count as idle. The stick is normalised and compared
        // with the screen heading of the trace: the current angle in span, or the path's first
        // angle when ahead.
        if (style.aim_enabled && inputs.aim_magnitude > 0.15f && has_path && (in_span || ahead)) {
            const float theta = in_span ? pos.angle : path.front().angle;
            const float a3 = screen_heading(theta, view);
            const float k = 1.0f / std::max(inputs.aim_magnitude, 0.0001f);
            const float dot =
                std::clamp(std::cos(a3) * inputs.aim_x * k + std::sin(a3) * inputs.aim_y * k, -1.0f, 1.0f);
            // Holding widens the snap cone by 10 degrees. For example, a snap angle of 30 while
            // holding gives 40, so the normalised stick's dot product must reach cos 40°, about
            // 0.766.
            const float limit = std::clamp(inputs.snap_angle + (holding ? 10.0f : 0.0f), 0.0f, 89.0f);
            on_target = dot >= std::cos(limit / math::degrees_per_radian);
        }

        if (trace_visible) {
            // Idle stick gives the idle colour; otherwise locked or lost depends on the on-target
            // test above.
            Color colour = inputs.aim_magnitude <= 0.15f ? visual.trace_idle_color
                           : on_target                   ? visual.trace_locked_color
                                                         : visual.trace_lost_color;
            if (lane.side == 2 || lane.side == 3) colour.a *= 0.96f;
            // The view scale is floored at 0.25, so the trace keeps a minimum width on a tiny
            // playfield.
            const float unit = std::max(view.scale, 0.25f) * 0.875f;
            const float ts = visual.trace_scale;
            // With the trace texture, a 22% alpha segment underlay is drawn only when trace_scale
            // is above 0.001, then the ribbon goes on top. Without it, three segment passes of
            // shrinking width (5, 4.25, 2.25 units) layer a glow, a body and a core.
            if (frame.textures.trace_line.id != 0) {
                if (ts > 0.001f)
                    draw_trace_segments(target, window, 5.0f * ts * unit, scaled_alpha(colour, 0.22f), style.alpha,
                                        &view);
                draw_trace_ribbon(target, frame.textures.trace_line, window, 5.0f * ts * unit, colour, style.alpha,
                                  {view.anchor_x, view.anchor_y}, view.stretch_x, view.stretch_y, frame.viewport);
            } else {
                draw_trace_segments(target, window, 5.0f * ts * unit, {0.32f, 0.72f, 1.0f, 0.22f}, style.alpha, &view);
                draw_trace_segments(target, window, 4.25f * ts * unit, {0.10f, 0.32f, 0.70f, 0.58f}, style.alpha,
                                    &view);
                draw_trace_segments(target, window, 2.25f * ts * unit, colour, style.alpha, &view);
            }
        }

        if (lane.chart == nullptr) continue;
        const std::int64_t chart_start = lane.chart->start_sample;

        if (style.draw_notes) {
            std::vector<LaneHoldSpan> spans;
            // Spans and pops are rebased to the chart's start because the note drawing works in
            // chart-relative samples. Empty lists are passed as null.
            for (const HoldSpan& span : frame.hold_spans)
                if (span.side == lane.side && span.chart_index == lane.chart_index)
                    spans.push_back({span.from - chart_start, span.to - chart_start, span.dropped, span.held});
            std::vector<NotePop> pops;
            for (const PressMark& mark : frame.press_marks)
                if (mark.side == lane.side && mark.chart_index == lane.chart_index)
                    pops.push_back({mark.phrase_start - chart_start, mark.press_sample - chart_start, mark.dir_x,
                                    mark.dir_y});
            const float tempo = estimate_tempo_from_onsets(*lane.chart);
            // The wobble and pulse clock is the lane position divided by 48000, so it follows the
            // chart rather than wall time.
            draw_notes_and_traces(target, *lane.chart, path, pos, p, view, frame.viewport,
                                  static_cast<float>(p) / 48000.0f, frame.textures.note_tube,
                                  frame.textures.interface_sheet, spans.empty() ? nullptr : &spans,
                                  settings.phrase_tube_wobble, settings.phrase_tube_gradient_pulse, tempo,
                                  pops.empty() ? nullptr : &pops, visual.note_scale, visual.note_color,
                                  visual.held_note_color, visual.note_body_color, inputs.note_layout);
        }

        if (style.draw_guards) {
            // The crosshair_drawn flag in the frame limits the crosshair to one draw per frame, by
            // the first lane with guards.
            if (frame.crosshair_fade > 0.001f && !frame.crosshair_drawn && has_guards) {
                draw_crosshair(target, view, frame.viewport, frame.crosshair_fade, visual.guard_rail_scale,
                               visual.guard_rail_color);
                frame.crosshair_drawn = true;
            }
            std::vector<GuardPop> pops;
            for (const GuardMark& mark : frame.guard_marks)
                if (mark.side == lane.side && mark.chart_index == lane.chart_index)
                    pops.push_back({mark.guard_sample - chart_start, mark.button, mark.hit_sample - chart_start});
            // Without a runtime chart, a speed factor of 240 is used.
            const float speed = frame.runtime.chart != nullptr ? frame.runtime.chart->gameplay_speed_factor : 240.0f;
            draw_guard_notes(target, *lane.chart, p, view, speed, frame.textures.interface_sheet,
                             pops.empty() ? nullptr : &pops, visual.guard_note_scale, visual.guard_hit_pop_scale,
                             visual.guard_hit_fade_scale,
                             visual.guard_icon_set.empty() ? nullptr : &frame.textures.guard_icons,
                             settings.controller_orientation);
        }
    }
}

}  // namespace kest::stage
