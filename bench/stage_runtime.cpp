// The stage runtime's per-frame cost: a ten-minute four-player chart (30 sections of 20 s,
// every player with a trace over the whole section and a phrase every second) driven at 60
// frames per second. The clock advance (with the active phrases and the focus records) runs
// every frame on the main thread; it should stay far below a frame, p99 under 0.1 ms, and
// allocate nothing once a section has started. Also: one all-sections decision on a
// 200-section graph, which computes where a random split's branches join.
#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Counts every allocation of the process, so a frame's allocations can be measured.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace kest::stage;
using kest::test::ChartBuilder;

kest::ChartData ten_minute_chart() {
    ChartBuilder b;
    constexpr std::uint32_t section_samples = 20 * 48000;
    const std::uint32_t phases[] = {kest::test::phase_charge, kest::test::phase_attack, kest::test::phase_guard,
                                    kest::test::phase_harmony};
    for (int s = 0; s < 30; ++s) {
        const std::size_t section = b.section(phases[s % 4], section_samples);
        for (std::uint32_t player = 0; player < 4; ++player) {
            kest::SectionChart& c = b.chart(section, player).chart();
            // A winding trace of 200 fragments of 0.1 s.
            for (int f = 0; f <= 200; ++f)
                c.traces.push_back({f * 4800, f < 200 ? 4800u : 0u, static_cast<float>((f % 7) - 3) * 0.4f,
                                    static_cast<std::uint32_t>(f % 2)});
            for (int p = 0; p < 19; ++p) {
                c.phrases.push_back({p * 48000 + 12000, 4800, 1, 0, 0});
                c.phrases.push_back({p * 48000 + 16800, 9600, 0, 1, 1});
            }
            for (int g = 0; g < 19; ++g) c.guards.push_back({g * 48000 + 40000, static_cast<std::uint32_t>(g % 4)});
        }
    }
    return b.build();
}

void BM_AdvanceFrame(benchmark::State& state) {
    const kest::ChartData chart = ten_minute_chart();
    kest::gamedata::PlayableStageEntry entry;
    entry.mode = 2;
    entry.duet = true;
    entry.players = 4;
    std::vector<double> frame_us;
    std::uint64_t steady_frames = 0;
    std::uint64_t steady_allocations = 0;
    for (auto _ : state) {
        StageRuntime runtime;
        runtime.load(entry, &chart, false);
        frame_us.clear();
        for (std::int64_t t = 800; !runtime.finished; t += 800) {
            const std::uint64_t section = runtime.current_section;
            const std::uint64_t before = allocations.load(std::memory_order_relaxed);
            const auto start = std::chrono::steady_clock::now();
            runtime.advance_to(t);
            const auto end = std::chrono::steady_clock::now();
            const std::uint64_t allocated = allocations.load(std::memory_order_relaxed) - before;
            frame_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            // A frame that crosses into a new section rebuilds its lists: not steady state.
            if (runtime.current_section == section && !runtime.finished) {
                ++steady_frames;
                steady_allocations += allocated;
            }
        }
    }
    std::sort(frame_us.begin(), frame_us.end());
    state.counters["frames"] = static_cast<double>(frame_us.size());
    state.counters["p50_us"] = frame_us[frame_us.size() / 2];
    state.counters["p99_us"] = frame_us[frame_us.size() * 99 / 100];
    state.counters["max_us"] = frame_us.back();
    state.counters["allocs_per_steady_frame"] =
        static_cast<double>(steady_allocations) / static_cast<double>(std::max<std::uint64_t>(steady_frames, 1));
}
BENCHMARK(BM_AdvanceFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AllSectionsDecision200(benchmark::State& state) {
    // A ladder: every even section splits at random into the next two, which join again.
    ChartBuilder b;
    for (int i = 0; i < 201; ++i) b.section(kest::test::phase_attack, 480000);
    for (int i = 0; i + 2 < 201; i += 2) {
        b.data().sections[static_cast<std::size_t>(i)].conditions = {{3, 0.5f, i + 1, i + 2}};
        b.data().sections[static_cast<std::size_t>(i + 1)].conditions = {{0, 0.0f, i + 2, 0}};
    }
    const kest::ChartData chart = b.build();
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    runtime.set_modifiers(false, false, true, 1.0f, 1.0f);
    for (auto _ : state) {
        runtime.branch_evaluated = false;
        runtime.evaluate_branch();
        benchmark::DoNotOptimize(runtime.pending_alternatives);
    }
}
BENCHMARK(BM_AllSectionsDecision200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
