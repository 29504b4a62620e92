// Importing the synthetic PS2 disc (tests/support/ps2_disc_builder.hpp: one stage with a chart,
// a two-cue audio bank, a stage sequence and a model package, two interface images, a movie
// and the album) through the real build driver. FFmpeg does the audio and movie encoding; the
// question is what the import adds on top of it. A wrapper in the program folder's "ffmpeg"
// slot times each real FFmpeg run from inside, so the shell that starts it counts as ours.
// Goal: our time (total minus FFmpeg) at most 30% of the FFmpeg time.
#include "import/build_driver.hpp"

#include "support/ps2_disc_builder.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* timing_wrapper =
    "#!/bin/sh\n"
    "start=$(date +%s%N)\n"
    "ffmpeg \"$@\"\n"
    "code=$?\n"
    "echo $(( $(date +%s%N) - start )) >> \"$(dirname \"$0\")/times.txt\"\n"
    "exit $code\n";

double ffmpeg_seconds(const fs::path& times) {
    std::ifstream in(times);
    double total = 0.0;
    for (long long nanoseconds = 0; in >> nanoseconds;) total += static_cast<double>(nanoseconds) / 1e9;
    return total;
}

void BM_Ps2Import(benchmark::State& state) {
    const fs::path work = fs::temp_directory_path() / ("kest-bench-ps2-" + std::to_string(std::random_device{}()));
    kest::test::write_ps2_disc(work / "disc");
    const fs::path wrapper = work / "out" / "ffmpeg" / "ffmpeg";
    double total = 0.0;
    double in_ffmpeg = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(work / "out");
        fs::create_directories(wrapper.parent_path());
        std::ofstream(wrapper) << timing_wrapper;
        fs::permissions(wrapper, fs::perms::owner_all);
        kest::convert::BuildRuntimeOptions options;
        options.input = work / "disc";
        options.output = work / "out";
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const kest::convert::BuildRuntimeResult result = kest::convert::build_runtime(options);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        if (!result.ok) state.SkipWithError(result.errors.front().c_str());
        in_ffmpeg += ffmpeg_seconds(wrapper.parent_path() / "times.txt");
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["total_s"] = total / runs;
    state.counters["ffmpeg_s"] = in_ffmpeg / runs;
    state.counters["ours_over_ffmpeg"] = (total - in_ffmpeg) / in_ffmpeg;
    fs::remove_all(work);
}
BENCHMARK(BM_Ps2Import)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
