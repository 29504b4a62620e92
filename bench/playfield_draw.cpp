// A full battle playfield at its worst, on the recording renderer (the scene is described in
// stage/playfield_bench_scene.hpp, which a stage test also draws to pin down its every vertex).
// The CPU time per frame is the geometry alone; the vertices and draw calls per frame are
// reported beside it.
// Goal: under 1 ms of CPU and under 100 draw calls a frame.
#include "stage/playfield_bench_scene.hpp"
#include "support/recording_renderer.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace scene = kest::test::playfield_scene;

// The benchmarks' argument is the note speed in tenths.
kest::stage::PlayfieldView playfield_view(const benchmark::State& state) {
    return scene::playfield_view(static_cast<int>(state.range(0)));
}

void report(benchmark::State& state, const kest::test::RecordingRenderer& target) {
    const auto frames = static_cast<double>(state.iterations());
    state.counters["draw_calls"] = static_cast<double>(target.draw_call_count()) / frames;
    state.counters["vertices"] = static_cast<double>(target.vertex_count()) / frames;
}

void BM_PlayfieldTexturedChainsAndTraces(benchmark::State& state) {
    const kest::stage::PlayfieldView view = playfield_view(state);
    const std::vector<scene::Lane> all = scene::lanes();
    const kest::Settings settings;
    const kest::NoteAtlasLayout layout = scene::note_layout();
    kest::test::RecordingRenderer target(false);
    for (auto _ : state) {
        for (const scene::Lane& lane : all) scene::draw_textured_lane(target, lane, view, settings, layout);
    }
    report(state, target);
}
BENCHMARK(BM_PlayfieldTexturedChainsAndTraces)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// The same lanes without a note skin or an interface sheet: plain tubes.
void BM_PlayfieldPlainChains(benchmark::State& state) {
    const kest::stage::PlayfieldView view = playfield_view(state);
    const std::vector<scene::Lane> all = scene::lanes();
    const kest::Settings settings;
    kest::test::RecordingRenderer target(false);
    for (auto _ : state) {
        for (const scene::Lane& lane : all) scene::draw_plain_lane(target, lane, view, settings);
    }
    report(state, target);
}
BENCHMARK(BM_PlayfieldPlainChains)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
