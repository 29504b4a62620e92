// A stage frame's main-thread work with its audio: the audio manager's pump, the stage audio's
// sync (clock, queue points, prefetches), judging of a four-player chart and the stem levels,
// at 60 frames per second in real time on the dummy audio driver. Every section has its own
// FLAC cue, cold until the section before it asks the background decoder for it, so each
// section boundary brings a decode finishing, a cue queued and a seam pushed. Goal: no frame
// over 2 ms. Frames within half a second of a section boundary are also counted apart.
#include "audio/audio_manager.hpp"
#include "convert/ffmpeg_tools.hpp"
#include "stage/stage_audio.hpp"
#include "stage/stage_audio_backend.hpp"
#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kest::stage;

constexpr std::uint32_t section_samples = 4 * 48000;
constexpr int section_count = 4;

kest::ChartData busy_chart() {
    kest::test::ChartBuilder b;
    for (int s = 0; s < section_count; ++s) {
        const std::size_t section = b.section(kest::test::phase_attack, section_samples);
        for (std::uint32_t player = 0; player < 4; ++player) {
            auto items = b.chart(section, player).straight_trace(0, section_samples);
            for (std::int32_t at = 6000; at + 12000 < static_cast<std::int32_t>(section_samples); at += 12000)
                items.phrase(at, 4800).guard(at + 7200, static_cast<std::uint32_t>(at / 12000) % 4);
        }
    }
    return b.build();
}

// A bank of one stereo FLAC cue per section, "SEC0".. as the chart names them.
fs::path write_flac_bank(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(section_samples) * 2);
    std::uint32_t seed = 11;
    for (auto& s : samples) s = static_cast<std::int16_t>((seed = seed * 1664525u + 1013904223u) >> 20);
    std::string manifest = "{\"format\": \"kest-audio\", \"version\": 1, \"cues\": [";
    for (int i = 0; i < section_count; ++i) {
        const std::string name = "SEC" + std::to_string(i);
        kest::convert::encode_pcm16(folder / (name + ".flac"), 48000, 2, samples, kest::convert::AudioCompression::flac,
                                    "ffmpeg");
        manifest += std::string(i ? ", " : "") + "{\"name\": \"" + name + "\", \"file\": \"" + name +
                    ".flac\", \"frames\": " + std::to_string(section_samples) +
                    ", \"sample_rate\": 48000, \"channels\": 2}";
    }
    std::ofstream(folder / "audio.json") << manifest << "]}";
    return folder;
}

void BM_StageFrameWithAudio(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const fs::path root = fs::temp_directory_path() / ("kest_bench_stage_frame_" + std::to_string(::getpid()));
    const fs::path bank = write_flac_bank(root / "GAME_DATA" / "STAGE");
    const kest::ChartData chart = busy_chart();
    kest::gamedata::PlayableStageEntry entry;
    entry.mode = 2;
    entry.duet = true;
    entry.players = 4;

    std::vector<double> frame_us;
    std::vector<double> boundary_us;
    double slowest = 0.0;
    std::int64_t slowest_at = 0;  // the stage sample after the slowest frame
    for (auto _ : state) {
        kest::AudioManager audio;
        audio.set_root_dir(root);
        AudioManagerBackend backend(audio);
        StageRuntime runtime;
        runtime.load(entry, &chart, false);
        runtime.set_duet_mode(duet_both);
        StageAudio stage_audio;
        if (!stage_audio.load(backend, &chart, bank, {}, runtime, true)) {
            state.SkipWithError(stage_audio.status.c_str());
            break;
        }
        StageInputFrame frame;
        frame.auto_play = true;
        const auto tick = std::chrono::microseconds(16667);
        auto next = std::chrono::steady_clock::now();
        while (!runtime.finished) {
            const auto start = std::chrono::steady_clock::now();
            audio.pump_frame();
            if (stage_audio.running(backend)) stage_audio.sync(backend, runtime);
            else runtime.advance_to(runtime.clock + 800);
            runtime.judge_input(frame);
            stage_audio.apply_stem_events(backend, runtime);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            frame_us.push_back(us);
            if (us > slowest) {
                slowest = us;
                slowest_at = runtime.clock;
            }
            const std::int64_t from_boundary = std::min(runtime.position, runtime.samples_left_in_section());
            if (from_boundary <= 24000) boundary_us.push_back(us);
            next += tick;
            std::this_thread::sleep_until(next);
        }
        stage_audio.reset(backend);
        audio.shutdown();
    }
    fs::remove_all(root);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (frame_us.empty()) return;
    const auto over = std::count_if(frame_us.begin(), frame_us.end(), [](double us) { return us > 2000.0; });
    std::sort(frame_us.begin(), frame_us.end());
    std::sort(boundary_us.begin(), boundary_us.end());
    state.counters["frames"] = static_cast<double>(frame_us.size());
    state.counters["p50_us"] = frame_us[frame_us.size() / 2];
    state.counters["p99_us"] = frame_us[frame_us.size() * 99 / 100];
    state.counters["max_us"] = frame_us.back();
    state.counters["boundary_max_us"] = boundary_us.empty() ? 0.0 : boundary_us.back();
    state.counters["frames_over_2ms"] = static_cast<double>(over);
    state.counters["max_at_sample"] = static_cast<double>(slowest_at);
}
BENCHMARK(BM_StageFrameWithAudio)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
