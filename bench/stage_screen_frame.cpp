// The stage screen's CPU work per frame: the runtime's clock advance and judging of a frame
// that plays itself, then the whole battle playfield pass into a recorder that only counts.
// A scripted three-minute stage with four lanes (nine sections of 20 s, four charts for the
// player in each, every chart with a winding trace, a phrase chain every second, and guard
// runs) at 60 frames per second. Goal: p99 under 1 ms. Reported: draw calls per frame (mean and max), for
// the untextured playfield and for the textured one (note skin, trace line, interface sheet).
#include "stage/playfield_pass.hpp"
#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"
#include "support/recording_renderer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

using namespace kest::stage;

// CPU time of the calling thread, so time the machine spends on other work is not counted.
double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}
using kest::test::ChartBuilder;

kest::ChartData three_minute_chart() {
    ChartBuilder b;
    constexpr std::uint32_t section_samples = 20 * 48000;
    const std::uint32_t phases[] = {kest::test::phase_charge, kest::test::phase_attack, kest::test::phase_guard};
    for (int s = 0; s < 9; ++s) {
        const std::size_t section = b.section(phases[s % 3], section_samples, 4);
        for (std::uint32_t lane = 0; lane < 4; ++lane) {
            kest::SectionChart& c = b.chart(section, 0, lane).chart();
            for (int f = 0; f <= 200; ++f)
                c.traces.push_back({f * 4800, f < 200 ? 4800u : 0u, static_cast<float>((f % 7) - 3) * 0.4f,
                                    static_cast<std::uint32_t>(f % 2)});
            for (int p = 0; p < 19; ++p) {
                c.phrases.push_back({p * 48000 + 12000, 4800, 1, 0, 0});
                c.phrases.push_back({p * 48000 + 16800, 9600, 0, 1, 1});
            }
            if (phases[s % 3] == kest::test::phase_guard)
                for (int g = 0; g < 38; ++g)
                    c.guards.push_back({g * 24000 + 6000, static_cast<std::uint32_t>(g % 4)});
        }
    }
    return b.build();
}

void run_stage(benchmark::State& state, const PlayfieldTextures& textures) {
    const kest::ChartData chart = three_minute_chart();
    kest::gamedata::PlayableStageEntry entry;
    const kest::Settings settings;
    const kest::Rect viewport{0.0f, 0.0f, 1280.0f, 720.0f};
    std::vector<double> frame_us;
    std::vector<std::uint64_t> calls;
    double lane_sum = 0.0;
    kest::test::RecordingRenderer target(false);
    for (auto _ : state) {
        StageRuntime runtime;
        runtime.load(entry, &chart, false);
        PlayfieldFades fades;
        StageInputFrame frame;
        frame.auto_play = true;
        frame.aim_x = 1.0f;
        frame.aim_magnitude = 1.0f;
        PlayfieldInputs inputs;
        inputs.runtime = &runtime;
        inputs.runtime_ready = true;
        inputs.aim_x = 1.0f;
        inputs.aim_magnitude = 1.0f;
        frame_us.clear();
        calls.clear();
        for (std::int64_t t = 800; !runtime.finished; t += 800) {
            const std::uint64_t before = target.draw_call_count();
            const double start = thread_cpu_us();
            runtime.advance_to(t);
            runtime.judge_input(frame);
            draw_playfield_pass(target, inputs, textures, viewport, settings, fades);
            frame_us.push_back(thread_cpu_us() - start);
            calls.push_back(target.draw_call_count() - before);
            lane_sum += static_cast<double>(runtime.active_phrases.size());
        }
    }
    std::sort(frame_us.begin(), frame_us.end());
    double call_sum = 0.0;
    for (std::uint64_t c : calls) call_sum += static_cast<double>(c);
    state.counters["frames"] = static_cast<double>(frame_us.size());
    state.counters["p50_ms"] = frame_us[frame_us.size() / 2] / 1000.0;
    state.counters["p99_ms"] = frame_us[frame_us.size() * 99 / 100] / 1000.0;
    state.counters["max_ms"] = frame_us.back() / 1000.0;
    state.counters["draw_calls_mean"] = call_sum / static_cast<double>(calls.size());
    state.counters["lanes_mean"] = lane_sum / static_cast<double>(calls.size());
    state.counters["draw_calls_max"] = static_cast<double>(*std::max_element(calls.begin(), calls.end()));
}

void BM_StageFrameUntextured(benchmark::State& state) { run_stage(state, {}); }
BENCHMARK(BM_StageFrameUntextured)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StageFrameTextured(benchmark::State& state) {
    PlayfieldTextures textures;
    textures.interface_sheet = {1, 512, 256};
    textures.note_tube = {2, 688, 272};
    textures.trace_line = {3, 64, 24};
    textures.aim_arrow = {4, 32, 32};
    textures.wing_arrow = {5, 32, 32};
    textures.centre = {6, 64, 64};
    textures.centre_pressed = {7, 64, 64};
    run_stage(state, textures);
}
BENCHMARK(BM_StageFrameTextured)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
