// Movie decoding as the movie screen uses it: frames per second the picture thread delivers
// for a 1280 x 720 H.264 movie (one decoding thread, RGBA conversion included; goal above
// 120), and the time from `open` to the first frame of a 10-minute movie with sound (goal
// under 100 ms: the sound is decoded ahead in pieces, not whole before the first frame).
// The movies are made with the ffmpeg program in a temporary folder.
#include "movie/movie_player.hpp"

#include "support/movie_builder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kest::movie::MovieFrame;
using kest::movie::MoviePlayer;

class BenchFolder {
public:
    BenchFolder() : path_(fs::temp_directory_path() / ("kest-bench-movie-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const BenchFolder& folder() {
    static const BenchFolder instance;
    return instance;
}

// Made once per run; an empty path when ffmpeg failed.
const fs::path& movie(const char* name, const kest::test::TestMovie& spec) {
    static std::map<std::string, fs::path> made;
    auto [it, inserted] = made.try_emplace(name);
    if (inserted) {
        const fs::path file = folder().path() / name;
        const std::string failure = kest::test::write_test_movie(file, spec);
        if (failure.empty()) it->second = file;
        else std::fprintf(stderr, "%s\n", failure.c_str());
    }
    return it->second;
}

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_Decode720p(benchmark::State& state) {
    const fs::path& file = movie("hd.mp4", {.width = 1280, .height = 720, .rate = "30", .seconds = 4.0, .sample_rate = 0});
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    std::int64_t frames = 0;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        MoviePlayer player;
        if (!player.open(file)) {
            state.SkipWithError(player.error_text().c_str());
            return;
        }
        MovieFrame frame;
        while (!player.is_finished()) {
            if (player.take_frame(frame)) {
                ++frames;
            } else {
                // Sleeping, not spinning, keeps the process's CPU time nearly all the decoder's.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // On a shared machine the wall-clock rate depends on the load; frames per CPU second of
    // the process is what one decoding thread manages on a core of its own.
    state.counters["frames_per_cpu_second"] = double(frames) / std::max(process_cpu_seconds() - cpu_start, 1e-9);
}
BENCHMARK(BM_Decode720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FirstFrameOfATenMinuteMovie(benchmark::State& state) {
    const fs::path& file = movie("long.mp4", {.width = 320, .height = 180, .rate = "30000/1001", .seconds = 600.0,
                                              .sample_rate = 48000, .channels = 2});
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return;
    }
    for (auto _ : state) {
        MoviePlayer player;
        const auto start = std::chrono::steady_clock::now();
        const bool opened = player.open(file);
        const auto first_frame = std::chrono::steady_clock::now();
        if (!opened) {
            state.SkipWithError(player.error_text().c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(first_frame - start).count());
        state.PauseTiming();
        player.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFrameOfATenMinuteMovie)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
