// Decoding one runtime cue as a screen does when it preloads it: a 30 s stereo cue, FLAC and
// Opus as the importer writes them, decoded in this process (libavcodec) and, for comparison,
// the way the runtime did it before: the FFmpeg program writing a WAV that is read back.
// Reported: milliseconds per decode and the ratio program / in-process.
#include "audio/audio_manager.hpp"
#include "audio/runtime_wav.hpp"
#include "convert/ffmpeg_tools.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The cue lasts `seconds` at `rate`, interleaved stereo: 48000 × 30 × 2 = 2,880,000 samples.
constexpr int rate = 48000;
constexpr int seconds = 30;

fs::path write_cue(const fs::path& folder, kest::convert::AudioCompression compression) {
    // Interleaved left/right pairs: even indices are the left channel (220 Hz), odd indices the
    // right (330 Hz), and both carry the same rising sweep.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * seconds * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // i / 2 is the frame index of an interleaved sample, so sample 96001 is frame 48000, t =
        // 1.0 s.
        const double t = static_cast<double>(i / 2) / rate;
        // The peaks add up to at most 9000 + 3000 = 12000, which stays inside the int16 range.
        samples[i] = static_cast<std::int16_t>(9000.0 * std::sin(2.0 * 3.14159265 * (i % 2 ? 330.0 : 220.0) * t) +
                                               3000.0 * std::sin(2.0 * 3.14159265 * 1750.0 * t * t));
    }
    // Any compression other than Opus gets the .flac name.
    const bool opus = compression == kest::convert::AudioCompression::opus;
    const fs::path file = folder / (opus ? "cue.opus" : "cue.flac");
    kest::convert::encode_pcm16(file, rate, 2, samples, compression, "ffmpeg");
    return file;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void decode(benchmark::State& state, kest::convert::AudioCompression compression) {
    const fs::path folder = fs::temp_directory_path() / ("kest-bench-cue-" + std::to_string(getpid()));
    fs::create_directories(folder);
    kest::AudioCue cue;
    // If encoding throws, the benchmark is skipped rather than timing a cue that does not exist.
    try {
        cue.file = write_cue(folder, compression);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    cue.codec = compression == kest::convert::AudioCompression::opus ? "opus" : "flac";
    double in_process = 0.0;
    double program = 0.0;
    int runs = 0;
    // Each iteration times both paths with steady_clock. The program path runs with timing paused,
    // so the benchmark's own time covers only the in-process decode.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(kest::decode_audio_cue(cue));
        in_process += milliseconds_since(start);

        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        // Each run overwrites the same decoded.wav.
        kest::convert::decode_audio_to_wav(cue.file, folder / "decoded.wav", "ffmpeg");
        benchmark::DoNotOptimize(kest::read_runtime_wav(folder / "decoded.wav"));
        program += milliseconds_since(start);
        state.ResumeTiming();
        ++runs;
    }
    state.counters["in_process_ms"] = in_process / runs;
    state.counters["ffmpeg_program_ms"] = program / runs;
    // Both sums cover the same runs, so this is the ratio of the averages: for example, 600 ms
    // against 150 ms gives 4.
    state.counters["program_over_in_process"] = program / in_process;
    std::error_code error;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(folder, error);
}

void BM_CueDecodeFlac(benchmark::State& state) { decode(state, kest::convert::AudioCompression::flac); }
// A fixed five iterations, because each one also starts the external program.
BENCHMARK(BM_CueDecodeFlac)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_CueDecodeOpus(benchmark::State& state) { decode(state, kest::convert::AudioCompression::opus); }
BENCHMARK(BM_CueDecodeOpus)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
