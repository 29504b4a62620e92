// The stage clock's step from one 60 Hz frame to the next on a real SDL playback device (the
// disk driver, which takes its buffers in real time like a sound card): the device's own
// position (the channel's played frames, which move only when the device pulls a buffer) next
// to the smoothed clock the stage runs on (stage::AudioClock over the same positions). Both are
// read in the same frames of one run. Reported in 48 kHz samples per frame: mean, standard
// deviation, smallest and largest step, frames in which the clock stood still, and the largest
// distance between the smoothed clock and the device. Ideal: every step 800, spread 0. The
// `*_vs_time` figures are the same steps less the real time that passed between the readings
// (ideal: all 0), which the frame timing of a busy machine does not disturb.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_manager.hpp"
#include "stage/audio_clock.hpp"
#include "stage/stage_audio_backend.hpp"

namespace {

constexpr int rate = 48000;

struct Spread {
    double mean = 0.0;
    double deviation = 0.0;
    double smallest = 0.0;
    double largest = 0.0;
    double still = 0.0;
};

Spread spread_of(const std::vector<std::int64_t>& clock) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < clock.size(); ++i) steps.push_back(static_cast<double>(clock[i] - clock[i - 1]));
    Spread s;
    if (steps.empty()) return s;
    for (double v : steps) s.mean += v;
    s.mean /= static_cast<double>(steps.size());
    for (double v : steps) s.deviation += (v - s.mean) * (v - s.mean);
    s.deviation = std::sqrt(s.deviation / static_cast<double>(steps.size()));
    s.smallest = *std::min_element(steps.begin(), steps.end());
    s.largest = *std::max_element(steps.begin(), steps.end());
    s.still = static_cast<double>(std::count(steps.begin(), steps.end(), 0.0));
    return s;
}

std::vector<std::int64_t> minus(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    std::vector<std::int64_t> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i];
    return out;
}

void report(benchmark::State& state, const std::string& name, const Spread& s) {
    state.counters[name + "_mean"] = s.mean;
    state.counters[name + "_sd"] = s.deviation;
    state.counters[name + "_min"] = s.smallest;
    state.counters[name + "_max"] = s.largest;
    state.counters[name + "_still"] = s.still;
}

void BM_StageClockSteps(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
    // The driver wants a regular file: it takes the place of the speakers.
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("kest-bench-clock-" + std::to_string(getpid()) + ".raw");
    SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, output.string().c_str());
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : state) {
        kest::AudioManager audio;
        const kest::AudioChannelHandle channel = audio.claim_channel("Stage audio", 0.25f);
        kest::PcmBuffer pcm{rate, 2, std::vector<std::int16_t>(static_cast<std::size_t>(rate) * 2 * 8, 1)};
        if (!audio.play_pcm(channel, "cue", std::move(pcm))) {
            state.SkipWithError("the cue did not play");
            break;
        }
        kest::stage::AudioManagerBackend backend(audio);
        kest::stage::AudioClock clock;
        clock.start(0, backend.monotonic_ns());
        std::vector<std::int64_t> device;
        std::vector<std::int64_t> smoothed;
        std::vector<std::int64_t> timed;  // the real time of each reading, in 48 kHz samples
        const std::int64_t first_ns = backend.monotonic_ns();
        double ahead = 0.0;
        auto next = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 300; ++frame) {
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
            audio.pump_frame();
            const std::int64_t position = audio.channel_position_frames(channel);
            const std::int64_t now_ns = backend.monotonic_ns();
            const std::int64_t now = clock.read(position, now_ns, backend.position_step_frames(), rate);
            timed.push_back((now_ns - first_ns) * rate / 1'000'000'000);
            device.push_back(position);
            smoothed.push_back(now);
            ahead = std::max(ahead, static_cast<double>(now - position));
        }
        state.counters["device_step_frames"] = static_cast<double>(backend.position_step_frames());
        report(state, "device", spread_of(device));
        report(state, "smoothed", spread_of(smoothed));
        state.counters["smoothed_ahead_max"] = ahead;
        // A loaded machine wakes the frames unevenly: the steps against the real time between
        // the readings show what the clock itself adds.
        report(state, "device_vs_time", spread_of(minus(device, timed)));
        report(state, "smoothed_vs_time", spread_of(minus(smoothed, timed)));
        audio.shutdown();
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
}
BENCHMARK(BM_StageClockSteps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
