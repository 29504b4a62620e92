// A full battle playfield at its worst, on the recording renderer: eight lanes, each with one
// long held chain from the current position to the end of the 2.8 s look-ahead (head, textured
// shadow and body with the beat pulse, cap), and four of them with a textured trace. Everything
// goes through the stage's own lane drawing calls (draw_notes_and_traces, draw_trace_segments,
// draw_trace_ribbon) with the arguments the lane pass gives them, so the bench times what a
// stage frame draws. The CPU time per frame is the geometry alone; the vertices and draw calls
// per frame are reported beside it.
// Goal: under 1 ms of CPU and under 100 draw calls a frame.
#include "core/settings.hpp"
#include "stage/note_heads.hpp"
#include "stage/phrase_chains.hpp"
#include "stage/playfield_view.hpp"
#include "stage/trace_drawing.hpp"
#include "stage/trace_path.hpp"
#include "support/recording_renderer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using kest::math::Vec2;

// A 1920 x 1080 window: the 640 x 448 layout fitted (2.41) and the playfield's 0.9.
constexpr float view_scale = 2.41f * 0.9f;
constexpr Vec2 origin{960.0f, 540.0f};
constexpr Vec2 stretch{1.42f, 1.22f};
constexpr std::int64_t now = 48000;
const kest::GlTexture note_atlas{1, 654, 260};
const kest::GlTexture interface_sheet{2, 512, 256};
const kest::GlTexture trace_strip{3, 64, 24};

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

// One phrase note from now to the end of the look-ahead, opening and closing its chain: the
// longest tube a lane shows, with its head and its cap.
kest::SectionChart held_chain_chart() {
    kest::SectionChart chart;
    chart.phrases.push_back({static_cast<std::int32_t>(now),
                             static_cast<std::uint32_t>(kest::stage::trace_look_ahead_samples), 1, 1});
    return chart;
}

struct Lane {
    kest::stage::TracePath path;
    kest::SectionChart chart = held_chain_chart();
    bool trace = false;
};

std::vector<Lane> lanes() {
    std::vector<Lane> out;
    for (int lane = 0; lane < 8; ++lane) out.push_back({winding_path(lane), held_chain_chart(), lane % 2 == 0});
    return out;
}

kest::NoteAtlasLayout note_layout() {
    kest::NoteAtlasLayout layout;
    layout.ribbon_rect = {2, 2, 256, 128};
    layout.cap_rect = {262, 2, 128, 128};
    layout.note_rect = {394, 2, 256, 256};
    return layout;
}

// One lane as the lane pass draws it: its trace (faint segments under the textured ribbon),
// then its chains, held with the gradient pulse switched on.
void draw_lane(kest::DrawTarget& target, const Lane& lane, const kest::stage::PlayfieldView& view,
               const kest::Settings& settings, const kest::NoteAtlasLayout& layout) {
    const kest::GameplayVisualSettings& visual = settings.gameplay_visual;
    const kest::stage::TracePosition pos = kest::stage::sample_trace_path_extrapolated(lane.path, now);
    if (lane.trace) {
        const std::vector<kest::stage::TraceScreenPoint> window = kest::stage::build_trace_window(
            lane.path, pos, now, view, kest::stage::trace_far_alpha, kest::stage::trace_near_alpha);
        const float width = 5.0f * visual.trace_scale * std::max(view.scale, 0.25f) * 0.875f;
        kest::Color faint = visual.trace_idle_color;
        faint.a *= 0.22f;
        kest::stage::draw_trace_segments(target, window, width, faint, 1.0f, &view);
        kest::stage::draw_trace_ribbon(target, trace_strip, window, width, visual.trace_idle_color, 1.0f,
                                       {view.anchor_x, view.anchor_y}, view.stretch_x, view.stretch_y);
    }
    const std::vector<kest::stage::LaneHoldSpan> spans{{now, now + kest::stage::trace_look_ahead_samples, false, true}};
    const float tempo = kest::stage::estimate_tempo_from_onsets(lane.chart);
    kest::stage::draw_notes_and_traces(target, lane.chart, lane.path, pos, now, view, {0.0f, 0.0f, 1920.0f, 1080.0f},
                                       static_cast<float>(now) / 48000.0f, note_atlas, interface_sheet, &spans,
                                       settings.phrase_tube_wobble, true, tempo, nullptr, visual.note_scale,
                                       visual.note_color, visual.held_note_color, visual.note_body_color, layout);
}

void report(benchmark::State& state, const kest::test::RecordingRenderer& target) {
    const auto frames = static_cast<double>(state.iterations());
    state.counters["draw_calls"] = static_cast<double>(target.draw_call_count()) / frames;
    state.counters["vertices"] = static_cast<double>(target.vertex_count()) / frames;
}

void BM_PlayfieldTexturedChainsAndTraces(benchmark::State& state) {
    const kest::stage::PlayfieldView view = playfield_view(state);
    const std::vector<Lane> all = lanes();
    const kest::Settings settings;
    const kest::NoteAtlasLayout layout = note_layout();
    kest::test::RecordingRenderer target(false);
    for (auto _ : state) {
        for (const Lane& lane : all) draw_lane(target, lane, view, settings, layout);
    }
    report(state, target);
}
BENCHMARK(BM_PlayfieldTexturedChainsAndTraces)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// The same lanes without a note skin or an interface sheet: plain tubes.
void BM_PlayfieldPlainChains(benchmark::State& state) {
    const kest::stage::PlayfieldView view = playfield_view(state);
    const std::vector<Lane> all = lanes();
    const kest::Settings settings;
    const kest::GameplayVisualSettings& visual = settings.gameplay_visual;
    kest::test::RecordingRenderer target(false);
    for (auto _ : state) {
        for (const Lane& lane : all) {
            const kest::stage::TracePosition pos = kest::stage::sample_trace_path_extrapolated(lane.path, now);
            const std::vector<kest::stage::LaneHoldSpan> spans{
                {now, now + kest::stage::trace_look_ahead_samples, false, true}};
            kest::stage::draw_notes_and_traces(target, lane.chart, lane.path, pos, now, view,
                                               {0.0f, 0.0f, 1920.0f, 1080.0f}, static_cast<float>(now) / 48000.0f, {},
                                               {}, &spans, false, false, 120.0f, nullptr, visual.note_scale,
                                               visual.note_color, visual.held_note_color, visual.note_body_color, {});
        }
    }
    report(state, target);
}
BENCHMARK(BM_PlayfieldPlainChains)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
