/*
 * Groups a chart's phrases into chains of held notes and draws them along the trace path as tubes
 * with heads, then draws the pops that fly off after presses. build_phrase_chains groups the
 * notes, merge_chain_segments joins their touching spans, and draw_notes_and_traces clips each
 * span to the look-ahead and projects it through the path. It may wobble the span, then draws it
 * either textured, with prepare_note_tube then draw_prepared_tube for a shadow and a body on one
 * shared RibbonLine, or as the plain tube when neither texture exists. Hold spans choose each
 * chain's colours; the tempo drives the wobble and the ribbon pulse.
 */
#include "stage/phrase_chains.hpp"

#include "stage/circle_shapes.hpp"
#include "stage/note_heads.hpp"
#include "stage/textured_ribbon.hpp"
#include "stage/trace_polyline.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {

namespace {

// The slowest a path may seem to move for a pop (310 pixels a second at fit 1).
constexpr float min_path_speed = 0.006458333f;
// The interface sheet's plain tube images, for stages without a note skin.
constexpr Rect sheet_ribbon_rect{181.0f, 78.0f, 24.0f, 28.0f};
constexpr Rect sheet_cap_rect{207.0f, 78.0f, 15.0f, 28.0f};
// Used with no texture (GL name 0), so draw_note_head paints the built-in disc or an ellipse
// instead.
constexpr Rect builtin_note_rect{424.0f, 8.0f, 256.0f, 256.0f};
// A pop grows and fades in 20 steps of this many samples.
constexpr std::int64_t pop_step_samples = 800;
// Colour of a chain overlapped by any dropped hold span; it wins over the held colour.
constexpr Color released_color{0.04f, 0.17f, 0.45f, 1.0f};

// Smoothstep on 0..1: flat at both ends, with 0.5 giving 0.5.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

bool overlaps(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    // Half-open spans: [0,10) and [10,20) only touch and do not overlap.
    return std::max(a0, b0) < std::min(a1, b1);
}

Color pulse_of(Color c) {
    // 0.5 becomes 0.71, and anything from about 0.74 up becomes 1.
    const auto up = [](float v) { return std::clamp(v * 1.22f + 0.1f, 0.0f, 1.0f); };
    return {up(c.r), up(c.g), up(c.b), 1.0f};
}

bool near_viewport(const std::vector<ProjectedTracePoint>& points, Rect viewport) {
    return std::any_of(points.begin(), points.end(), [&](const ProjectedTracePoint& p) {
        // A 200-pixel margin keeps tubes just off screen drawn.
        return p.x >= viewport.x - 200.0f && p.x <= viewport.x + viewport.w + 200.0f && p.y >= viewport.y - 200.0f &&
               p.y <= viewport.y + viewport.h + 200.0f;
    });
}

}  // namespace

// The median of the tempos implied by gaps between distinct onsets (phrase starts and guards); 120
// with fewer than two onsets or no usable gap.
float estimate_tempo_from_onsets(const SectionChart& chart) {
    std::vector<std::int64_t> onsets;
    for (const ChartPhrase& phrase : chart.phrases)
        if (phrase.phrase_start != 0) onsets.push_back(phrase.start_sample);
    for (const ChartGuard& guard : chart.guards) onsets.push_back(guard.start_sample);
    if (onsets.size() < 2) return 120.0f;
    std::sort(onsets.begin(), onsets.end());
    onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
    std::vector<float> tempos;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const std::int64_t gap = onsets[i] - onsets[i - 1];
        if (gap < 2400 || gap > 192000) continue;
        // Each gap is folded by octaves into 75..190: 24000 gives 120, 9600 gives 300 then 150,
        // and 48000 gives 60 then 120.
        float x = 2880000.0f / static_cast<float>(gap);
        while (x > 190.0f) x *= 0.5f;
        while (x < 75.0f) x *= 2.0f;
        if (x >= 75.0f && x <= 190.0f) tempos.push_back(x);
    }
    if (tempos.empty()) return 120.0f;
    std::sort(tempos.begin(), tempos.end());
    // With an even count this is the upper of the two middle values.
    return tempos[tempos.size() / 2];
}

// A chain opens at a phrase_start note, or at any note while none is open (then has_start is
// false); later notes extend it, and a phrase_end note closes it. Notes of zero duration are
// skipped, and a chain with an empty span is dropped.
std::vector<PhraseChain> build_phrase_chains(const SectionChart& chart) {
    std::vector<PhraseChain> chains;
    PhraseChain open;
    bool is_open = false;
    const auto close = [&] {
        if (is_open && open.start < open.end && !open.segments.empty()) chains.push_back(open);
        is_open = false;
    };
    for (const ChartPhrase& note : chart.phrases) {
        if (note.duration_samples == 0) continue;
        const std::int64_t start = note.start_sample;
        const std::int64_t end = start + static_cast<std::int64_t>(note.duration_samples);
        if (note.phrase_start != 0 || !is_open) {
            close();
            open = PhraseChain{start, end, static_cast<std::int64_t>(note.duration_samples), note.phrase_start != 0,
                               note.phrase_end != 0, {{start, end}}};
            is_open = true;
        } else {
            open.end = std::max(open.end, end);
            // total adds every duration, even where segments overlap, so it can exceed end -
            // start.
            open.total += note.duration_samples;
            open.has_end = open.has_end || note.phrase_end != 0;
            open.segments.push_back({start, end});
        }
        if (note.phrase_end != 0) close();
    }
    close();
    return chains;
}

// Expects segments in order; empty ones are dropped and one starting at or before the previous end
// joins it: [0,100], [100,150], [200,250] give [0,150] and [200,250].
std::vector<ChainSegment> merge_chain_segments(const PhraseChain& chain) {
    std::vector<ChainSegment> merged;
    for (const ChainSegment& segment : chain.segments) {
        if (segment.end <= segment.start) continue;
        if (!merged.empty() && segment.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, segment.end);
        else
            merged.push_back(segment);
    }
    return merged;
}

void wobble_held_tube(std::vector<ProjectedTracePoint>& points, std::int64_t chain_start, std::int64_t chain_end,
                      float time, float tempo) {
    // Only tubes of three or more points, from chains of at least 16000 samples and 32 pixels,
    // wobble; both end points stay fixed.
    if (points.size() < 3 || chain_end - chain_start < 16000) return;
    std::vector<float> s(points.size(), 0.0f);
    for (std::size_t i = 1; i < points.size(); ++i)
        s[i] = s[i - 1] + std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    const float total = s.back();
    if (total < 32.0f) return;
    // Beats elapsed at the tempo, held to 60..240.
    const float beat = std::clamp(tempo, 60.0f, 240.0f) / 60.0f * time;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        // Each inner point moves along the normal of the chord between its two neighbours.
        const float cx = points[i + 1].x - points[i - 1].x;
        const float cy = points[i + 1].y - points[i - 1].y;
        const float length = std::hypot(cx, cy);
        if (length <= 0.001f) continue;
        const float u = s[i] / std::max(total, 0.001f);
        // Rises over the first 18% of the length and falls over the last 18%: at u 0.09 it is
        // smooth(0.5) = 0.5.
        const float envelope =
            smooth(std::clamp(u / 0.18f, 0.0f, 1.0f)) * smooth(std::clamp((1.0f - u) / 0.18f, 0.0f, 1.0f));
        // A sine with a 58-pixel wavelength, moving one wavelength along the tube per beat, at
        // most 2.25 pixels.
        const float offset = envelope * std::sin((s[i] / 58.0f - beat) * math::two_pi) * 2.25f;
        points[i].x += offset * -cy / length;
        points[i].y += offset * cx / length;
    }
}

// Overlays a released chain drawn as the plain tube: points placed through the view's anchor and
// stretch, each segment drawn dark and wide then narrower and blue, and at the head a filled
// circle inside a thin outline.
void draw_released_chain_marks(DrawTarget& target, const std::vector<math::Vec2>& points, const PlayfieldView& view,
                               bool head) {
    std::vector<math::Vec2> placed;
    placed.reserve(points.size());
    for (const math::Vec2& p : points)
        placed.push_back({view.anchor_x + (p.x - view.anchor_x) * view.stretch_x,
                          view.anchor_y + (p.y - view.anchor_y) * view.stretch_y});
    // The head's height at this scale, as in NoteHeadStyle's base_size of 28.
    const float c = std::max(view.scale, 0.25f) * 28.0f;
    for (std::size_t i = 1; i < placed.size(); ++i) {
        target.draw_line(placed[i - 1].x, placed[i - 1].y, placed[i].x, placed[i].y, c * 1.05f,
                         {0.015f, 0.055f, 0.16f, 0.78f});
        target.draw_line(placed[i - 1].x, placed[i - 1].y, placed[i].x, placed[i].y, c * 0.46f,
                         {0.05f, 0.18f, 0.4f, 0.72f});
    }
    if (head && !placed.empty()) {
        const float b = std::max(view.scale, 0.25f);
        fill_circle_spans(target, placed.front(), b * 16.8f, {0.02f, 0.08f, 0.22f, 0.82f});
        draw_circle_outline(target, placed.front(), b * 17.36f, 2.5f, {0.12f, 0.34f, 0.72f, 0.82f});
    }
}

namespace {

// The tube's polyline as drawn: merged, resampled, stretched, cut or extended to the tail and
// cap, split where the cap begins. The shadow and the body share it. False when nothing is
// left to draw. With `visible`, the ribbons drawn along it leave out what lies wholly outside
// it by more than `reach` (their half width): the stretched headings of the points past the
// last that can reach it, which a long tube running off screen has many of, are then never
// read, and are not worked out.
bool prepare_note_tube(const Polyline& points, const NoteTubeStyle& style, Polyline& line, float& cap_start,
                       const Rect* visible = nullptr, float reach = 0.0f) {
    if (points.size() < 2) return false;
    // Each step below leaves the distances accumulated.
    line = resample_polyline(merge_close_points(points), 1.25f);
    merge_accumulated_close_points(line);
    if (line.size() >= 2 && scales_anything(style.stretch.x, style.stretch.y)) {
        scale_polyline_positions(line, style.anchor, style.stretch.x, style.stretch.y);
        std::size_t headed = line.size();
        if (visible != nullptr) {
            // The margin also covers the extension past the end, whose heading it follows, and
            // the merging and splitting below, which move no point by more than a pixel.
            const std::size_t reaching =
                last_reaching_point(line, *visible, reach + std::max(style.cap_length, 1.0f) + 8.0f, false) + 3;
            if (reaching + 2 < line.size()) headed = reaching;
        }
        stretch_headings(line, style.stretch.x, style.stretch.y, 1, headed);
        unwrap_angles(line);
        accumulate_distances(line);
    }
    if (line.empty()) return false;
    // a is the full length. The drawn end c drops the tail; with a cap, d marks where the cap
    // begins and c moves on by the cap length. With a 200, tail 10 and cap 15: d is 190, c is 205,
    // and the line is extended 5 pixels along its last heading.
    const float a = line.back().distance;
    float c = a - std::max(style.tail_length, 0.0f);
    float d = 0.0f;
    if (style.tail_cap) {
        d = c;
        c += std::max(style.cap_length, 1.0f);
    }
    // A tube of 0.5 pixel or less is not drawn.
    if (c <= 0.5f) return false;
    if (c < a - 0.001f) {
        cut_accumulated_polyline(line, c);
    } else if (c > a + 0.001f) {
        PolylinePoint extra = line.back();
        extra.x += std::cos(extra.angle) * (c - a);
        extra.y += std::sin(extra.angle) * (c - a);
        extra.distance = c;
        line.push_back(extra);
    }
    if (line.size() < 2) return false;
    // Every step above left the distances accumulated (the extension's to within rounding).
    if (style.tail_cap && d > 0.0f) split_accumulated_polyline_at(line, d);
    cap_start = d;
    return true;
}

// The cap image is set only with a tail cap; `shared` lets both passes reuse the line prepared
// once by prepare_ribbon_line.
void draw_prepared_tube(DrawTarget& target, const GlTexture& texture, const Polyline& line, float cap_start,
                        const NoteTubeStyle& style, RibbonLine* shared = nullptr,
                        std::optional<Rect> visible = {}) {
    RibbonStyle ribbon;
    ribbon.line = shared;
    ribbon.visible = visible;
    ribbon.width = style.width;
    ribbon.source = style.ribbon_rect;
    if (style.tail_cap) ribbon.cap_source = style.cap_rect;
    ribbon.cap_start = cap_start;
    ribbon.color = style.color;
    ribbon.pulse = style.pulse;
    ribbon.pulse_color = style.pulse_color;
    ribbon.tempo = style.tempo;
    ribbon.pulse_time = style.time;
    draw_textured_ribbon(target, texture, line, ribbon);
}

}  // namespace

// Draws one tube with no viewport culling and no shared line.
void draw_note_tube_textured(DrawTarget& target, const GlTexture& texture, const Polyline& points,
                             const NoteTubeStyle& style) {
    Polyline line;
    float cap_start = 0.0f;
    if (prepare_note_tube(points, style, line, cap_start)) draw_prepared_tube(target, texture, line, cap_start, style);
}

void draw_notes_and_traces(DrawTarget& target, const SectionChart& chart, const TracePath& path, TracePosition pos,
                           std::int64_t position, const PlayfieldView& view, Rect viewport, float time,
                           const GlTexture& note_tube, const GlTexture& interface_sheet,
                           const std::vector<LaneHoldSpan>* spans, bool wobble, bool gradient_pulse, float tempo,
                           const std::vector<NotePop>* pops, float note_scale, Color note_color, Color held_color,
                           Color body_color, const NoteAtlasLayout& layout) {
    if (path.size() < 2) return;
    const math::Vec2 anchor{view.anchor_x, view.anchor_y};
    const math::Vec2 stretch{view.stretch_x, view.stretch_y};
    // k scales the plain tube and the tail; size, at least 0.25, scales the textured ribbon, cap
    // and heads.
    const float k = std::max(view.scale, 0.25f) * note_scale;
    const float size = std::max(k, 0.25f);
    std::vector<ProjectedTracePoint> points;
    RibbonLine shared;

    for (const PhraseChain& chain : build_phrase_chains(chart)) {
        // Only chains starting beyond the look-ahead are skipped; chains already over reach the
        // loop, and their intervals clip to nothing.
        if (chain.start > position + trace_look_ahead_samples) continue;
        bool released = false;
        bool held = false;
        // Any overlapping span that dropped marks the chain released, any that held marks it held;
        // the pulse needs held and not released.
        if (spans != nullptr)
            for (const LaneHoldSpan& span : *spans) {
                if (!overlaps(span.start, span.end, chain.start, chain.end)) continue;
                released = released || span.dropped;
                held = held || span.held;
            }
        Color head_color = note_color;
        Color tube_color = body_color;
        if (released) {
            head_color = tube_color = released_color;
        } else if (held) {
            head_color = tube_color = held_color;
        }
        const bool pulse = gradient_pulse && held && !released;
        const Color pulse_color = pulse_of(tube_color);

        const std::vector<ChainSegment> intervals = merge_chain_segments(chain);
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            // Each merged interval is cut to now through the look-ahead and projected at both cut
            // ends and at every path point strictly inside.
            const std::int64_t n = std::max(intervals[i].start, position);
            const std::int64_t o = std::min(intervals[i].end, position + trace_look_ahead_samples);
            if (o <= n) continue;
            points.clear();
            emit_screen_trace_point(path, pos, view, points, n);
            for (const TracePathPoint& point : path)
                if (point.sample > n && point.sample < o) emit_screen_trace_point(path, pos, view, points, point.sample);
            emit_screen_trace_point(path, pos, view, points, o);
            if (points.size() < 2) continue;
            if (wobble && held) wobble_held_tube(points, chain.start, chain.end, time, tempo);
            if (!near_viewport(points, viewport)) continue;

            // A head needs a chain with a start, its first interval and `position` not yet past
            // that start; a tail cap needs a chain with an end, its last interval and the
            // look-ahead reaching that end.
            const bool head = chain.has_start && i == 0 && n == chain.start;
            const bool tail_cap = chain.has_end && i + 1 == intervals.size() && o == intervals[i].end;
            const bool textured = note_tube.id != 0;
            // The note skin's texture wins; without it, the interface sheet's plain tube images
            // with the built-in head; with neither, the untextured tube.
            if (textured || interface_sheet.id != 0) {
                const GlTexture& texture = textured ? note_tube : interface_sheet;
                const Rect ribbon_rect = textured ? layout.ribbon_rect : sheet_ribbon_rect;
                const Rect cap_rect = textured ? layout.cap_rect : sheet_cap_rect;
                const float ribbon_size = textured ? layout.ribbon_size : 28.0f;
                const GlTexture head_texture = textured ? note_tube : GlTexture{};
                const Rect head_rect = textured ? layout.note_rect : builtin_note_rect;
                const float head_size = textured ? layout.note_size : 28.0f;
                Polyline ribbon = polyline_from_screen_points(points, 1.0f);
                NoteHeadStyle head_style{size, 0.98f, anchor, stretch, head_color, true, head_rect, head_size};
                // Points that merge into one draw only the head, slightly fainter.
                if (ribbon.size() == 1) {
                    head_style.alpha = 0.96f;
                    if (head) draw_note_head(target, head_texture, {ribbon[0].x, ribbon[0].y}, time, head_style);
                    continue;
                }
                accumulate_distances(ribbon);
                NoteTubeStyle tube;
                tube.ribbon_rect = ribbon_rect;
                tube.cap_rect = cap_rect;
                tube.tail_cap = tail_cap;
                // The cap follows the ribbon image's height against 28, the tail uses k: at size 1
                // and ribbon size 28 both are 10 pixels, so the cap ends where the path ends.
                tube.cap_length = size * 10.0f * ribbon_size / 28.0f;
                tube.tail_length = tail_cap ? k * 10.0f : 0.0f;
                tube.anchor = anchor;
                tube.stretch = stretch;
                tube.pulse_color = pulse_color;
                tube.tempo = tempo;
                tube.time = time;
                Polyline prepared;
                float cap_start = 0.0f;
                // The shadow is the wider of the two ribbons.
                const float reach = ribbon_reach(ribbon_size * size * 1.1f);
                if (prepare_note_tube(ribbon, tube, prepared, cap_start, &viewport, reach)) {
                    // The shadow and the body run along one line: its arc lengths, and its
                    // headings' sines and cosines where the tube is on screen, are worked out
                    // once for both.
                    prepare_ribbon_line(prepared, shared);
                    // The shadow pass comes first, 1.1 times wider and black at 0.16 of the tube's
                    // alpha; the pulse flag is set only before the body pass.
                    tube.width = ribbon_size * size * 1.1f;
                    tube.color = {0.0f, 0.0f, 0.0f, tube_color.a * 0.16f};
                    draw_prepared_tube(target, texture, prepared, cap_start, tube, &shared, viewport);
                    tube.width = ribbon_size * size;
                    tube.color = {tube_color.r, tube_color.g, tube_color.b, tube_color.a * 0.9f};
                    tube.pulse = pulse;
                    draw_prepared_tube(target, texture, prepared, cap_start, tube, &shared, viewport);
                }
                // Drawn over the tube at the first unplaced point; draw_note_head places it
                // through the style's anchor and stretch.
                if (head) draw_note_head(target, head_texture, {ribbon[0].x, ribbon[0].y}, time, head_style);
            } else {
                std::vector<math::Vec2> plain;
                plain.reserve(points.size());
                for (const ProjectedTracePoint& p : points) plain.push_back({p.x, p.y});
                draw_note_tube_plain(target, plain, time, head, tail_cap, k);
                if (released) draw_released_chain_marks(target, plain, view, head);
            }
        }
    }

    if (pops == nullptr) return;
    float length = 0.0f;
    float samples = 0.0f;
    // Average path speed in pixels per sample, over steps that move forward in time with a finite,
    // positive length.
    for (std::size_t i = 1; i < path.size(); ++i) {
        const std::int64_t ds = path[i].sample - path[i - 1].sample;
        const float step = std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
        if (ds <= 0 || !std::isfinite(step) || step <= 0.0f) continue;
        length += step;
        samples += static_cast<float>(ds);
    }
    // Scaled by the view and held to at least min_path_speed, then multiplied by the view's note
    // speed.
    const float speed =
        (samples > 0.0f ? std::max(min_path_speed, length / samples * view.scale) : min_path_speed) * view.note_speed;
    for (const NotePop& pop : *pops) {
        const std::int64_t e = position - pop.press_sample;
        // A pop lasts 20 steps: from its press until 15999 samples after it.
        if (e < 0 || e / pop_step_samples > 19) continue;
        // The alpha drops by 0.05 a step, from 1 to 0.05.
        const float kk = 1.0f - 0.05f * static_cast<float>(e / pop_step_samples);
        // The pop moves out from the view origin along its direction at 1.5 times the path speed,
        // timed from its phrase start.
        const float travel = static_cast<float>(position - pop.phrase_start) * speed * 1.5f;
        const math::Vec2 at{view.origin_x + pop.dir_x * travel, view.origin_y + pop.dir_y * travel};
        // The size factor 3 * e^(1 - kk) + 1 is 4 at the first step and about 8.76 at the last.
        const NoteHeadStyle style{std::max(view.scale, 0.25f) * note_scale * (3.0f * std::exp(1.0f - kk) + 1.0f),
                                  kk,
                                  anchor,
                                  stretch,
                                  held_color,
                                  false,
                                  layout.note_rect,
                                  layout.note_size};
        draw_note_head(target, note_tube, at, time, style);
    }
}

}  // namespace kest::stage
