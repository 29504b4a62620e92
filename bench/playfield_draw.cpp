// A full battle playfield at its worst, on the recording renderer: eight long held chains
// reaching to the end of the 2.8 s look-ahead, drawn as textured tubes (shadow, body with the
// beat pulse, head) or as plain tubes, and four textured traces. The chains are laid out as the
// chain drawing does (mapped path points, tidied, resampled, stretched, capped); the traces go
// through the look-ahead window and draw_trace_ribbon. The CPU time per frame is the geometry
// alone; the vertices and draw calls per frame are reported beside it.
// Goal: under 1 ms of CPU and under 100 draw calls a frame.
#include "stage/note_heads.hpp"
#include "stage/playfield_view.hpp"
#include "stage/textured_ribbon.hpp"
#include "stage/trace_drawing.hpp"
#include "stage/trace_path.hpp"
#include "stage/trace_polyline.hpp"
#include "support/recording_renderer.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using kest::math::Vec2;
using kest::stage::Polyline;

// A 1920 x 1080 window: the 640 x 448 layout fitted (2.41) and the playfield's 0.9.
constexpr float view_scale = 2.41f * 0.9f;
constexpr float note_scale = 1.2f;
constexpr Vec2 origin{960.0f, 540.0f};
constexpr Vec2 stretch{1.42f, 1.22f};
constexpr std::int64_t now = 48000;
const kest::GlTexture note_atlas{1, 654, 260};
const kest::GlTexture trace_strip{2, 64, 24};

// The benchmarks' argument is the note speed in tenths: 10 is the default, 20 the fastest the
// settings allow (the chains and traces on screen twice as long).
kest::stage::PlayfieldView playfield_view(const benchmark::State& state) {
    kest::stage::PlayfieldView view;
    view.origin_x = origin.x;
    view.origin_y = origin.y;
    view.scale = view_scale;
    view.note_speed = static_cast<float>(state.range(0)) / 10.0f;
    view.anchor_x = origin.x;
    view.anchor_y = origin.y;
    view.stretch_x = stretch.x;
    view.stretch_y = stretch.y;
    return view;
}

// A chart's path as the sampler makes it (a point every 720 samples, one path unit per 240
// samples) winding away in its own direction, long enough to fill the look-ahead.
kest::stage::TracePath winding_path(int lane) {
    kest::stage::TracePath path;
    const float heading = static_cast<float>(lane) * 0.785f;
    for (int i = 0; i <= 400; ++i) {
        const float along = static_cast<float>(i) * 3.0f;
        const float turn = std::sin(along / 40.0f + static_cast<float>(lane)) * 0.9f;
        const float angle = heading + turn;
        if (path.empty()) {
            path.push_back({0, 0.0f, 0.0f, angle});
        } else {
            const auto& last = path.back();
            path.push_back({last.sample + 720, last.x + std::cos(angle) * 3.0f, last.y + std::sin(angle) * 3.0f, angle});
        }
    }
    return path;
}

// The screen points of a chain over the whole look-ahead, as the chain drawing maps them.
std::vector<kest::stage::ProjectedTracePoint> chain_points(const kest::stage::TracePath& path,
                                                           const kest::stage::PlayfieldView& view) {
    const kest::stage::TracePosition anchor = kest::stage::sample_trace_path(path, now);
    const std::int64_t end = now + kest::stage::trace_look_ahead_samples;
    std::vector<kest::stage::ProjectedTracePoint> points;
    kest::stage::emit_screen_trace_point(path, anchor, view, points, now);
    for (const auto& p : path) {
        if (p.sample > now && p.sample < end) kest::stage::emit_screen_trace_point(path, anchor, view, points, p.sample);
    }
    kest::stage::emit_screen_trace_point(path, anchor, view, points, end);
    return points;
}

// A textured tube as the chain drawing lays one out: tidied, resampled every 1.25 pixels,
// stretched about the playfield's anchor, its last stretch given to the cap image.
void draw_textured_tube(kest::DrawTarget& target, const Polyline& ribbon, float width, kest::Color color, bool pulse,
                        float time) {
    Polyline points = kest::stage::resample_polyline(kest::stage::merge_close_points(ribbon), 1.25f);
    points = kest::stage::merge_close_points(points);
    kest::stage::scale_polyline(points, origin, stretch.x, stretch.y);
    const float cap_length = std::max(view_scale * note_scale, 0.25f) * 10.0f;
    const float cap_start = points.back().distance - cap_length;
    kest::stage::split_polyline_at(points, cap_start);
    kest::stage::RibbonStyle style;
    style.width = width;
    style.source = {2, 2, 256, 128};
    style.cap_source = kest::Rect{262, 2, 128, 128};
    style.cap_start = cap_start;
    style.color = color;
    style.pulse = pulse;
    style.pulse_color = {1.0f, 0.8f, 0.8f, 1.0f};
    style.tempo = 140.0f;
    style.pulse_time = time;
    kest::stage::draw_textured_ribbon(target, note_atlas, points, style);
}

void draw_textured_chain(kest::DrawTarget& target, const std::vector<kest::stage::ProjectedTracePoint>& path,
                         float time) {
    const float k = std::max(view_scale * note_scale, 0.25f);
    const Polyline ribbon = kest::stage::polyline_from_screen_points(path, 1.0f);
    draw_textured_tube(target, ribbon, 28.0f * k * 1.1f, {0, 0, 0, 0.16f}, false, time);
    draw_textured_tube(target, ribbon, 28.0f * k, {0.82f, 0.43f, 0.43f, 0.9f}, true, time);
    kest::stage::NoteHeadStyle head;
    head.size = k;
    head.alpha = 0.98f;
    head.anchor = origin;
    head.stretch = stretch;
    head.color = {0.82f, 0.43f, 0.43f, 1.0f};
    head.shadow = true;
    head.source = {394, 2, 256, 256};
    kest::stage::draw_note_head(target, note_atlas, {ribbon[0].x, ribbon[0].y}, time, head);
}

void draw_trace(kest::DrawTarget& target, const kest::stage::TracePath& path, const kest::stage::PlayfieldView& view) {
    const kest::stage::TracePosition here = kest::stage::sample_trace_path_extrapolated(path, now);
    const std::vector<kest::stage::TraceScreenPoint> window = kest::stage::build_trace_window(
        path, here, now, view, kest::stage::trace_far_alpha, kest::stage::trace_near_alpha);
    kest::stage::draw_trace_ribbon(target, trace_strip, window, 9.0f * view_scale, {0.06f, 0.84f, 1.0f, 0.92f}, 1.0f,
                                   origin, stretch.x, stretch.y);
}

void report(benchmark::State& state, const kest::test::RecordingRenderer& target) {
    const auto frames = static_cast<double>(state.iterations());
    state.counters["draw_calls"] = static_cast<double>(target.draw_call_count()) / frames;
    state.counters["vertices"] = static_cast<double>(target.vertex_count()) / frames;
}

void BM_PlayfieldTexturedChainsAndTraces(benchmark::State& state) {
    const kest::stage::PlayfieldView view = playfield_view(state);
    std::vector<kest::stage::TracePath> lanes;
    for (int lane = 0; lane < 8; ++lane) lanes.push_back(winding_path(lane));
    kest::test::RecordingRenderer target(false);
    float time = 0.0f;
    for (auto _ : state) {
        for (int trace = 0; trace < 4; ++trace) draw_trace(target, lanes[static_cast<std::size_t>(trace) * 2], view);
        for (const auto& lane : lanes) draw_textured_chain(target, chain_points(lane, view), time);
        time += 1.0f / 60.0f;
    }
    report(state, target);
}
BENCHMARK(BM_PlayfieldTexturedChainsAndTraces)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_PlayfieldPlainChains(benchmark::State& state) {
    const kest::stage::PlayfieldView view = playfield_view(state);
    std::vector<kest::stage::TracePath> lanes;
    for (int lane = 0; lane < 8; ++lane) lanes.push_back(winding_path(lane));
    kest::test::RecordingRenderer target(false);
    float time = 0.0f;
    for (auto _ : state) {
        for (const auto& lane : lanes) {
            std::vector<Vec2> points;
            for (const auto& p : chain_points(lane, view)) points.push_back({p.x, p.y});
            kest::stage::draw_note_tube_plain(target, points, time, true, true, view_scale * note_scale);
        }
        time += 1.0f / 60.0f;
    }
    report(state, target);
}
BENCHMARK(BM_PlayfieldPlainChains)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
