// The audio manager's per-frame work with every channel busy: 31 normal channels converting
// six-channel cues to stereo and one stage channel feeding its sixteen track streams. Each
// iteration is one 60 Hz frame: the device (paused, so nothing else pulls) gives up 1/60 s
// of every stream, then the pump refills them. Goal: well under 0.5 ms per frame.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_manager.hpp"

namespace {

constexpr int rate = 48000;
constexpr int frames_per_tick = rate / 60;

kest::PcmBuffer busy_cue(int channels, int seconds) {
    kest::PcmBuffer pcm{rate, channels, {}};
    pcm.samples.resize(static_cast<std::size_t>(rate) * seconds * channels);
    std::uint32_t seed = 7;
    for (auto& sample : pcm.samples) sample = static_cast<std::int16_t>((seed = seed * 1664525u + 1013904223u) >> 17);
    return pcm;
}

void drain(SDL_AudioStream* stream, std::vector<std::int16_t>& scratch) {
    if (stream) SDL_GetAudioStreamData(stream, scratch.data(), frames_per_tick * 4);
}

void BM_AudioPumpFrame(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    {
        kest::AudioManager audio;
        std::vector<kest::AudioChannelHandle> handles;
        for (int i = 0; i < 31; ++i) {
            handles.push_back(audio.claim_channel("music", 0.1f));
            audio.play_pcm(handles.back(), "cue" + std::to_string(i), busy_cue(6, 2));
            audio.find_channel(handles.back())->loop = true;
        }
        const auto stage = audio.claim_channel("Stage audio", 0.1f);
        kest::AudioChannel* stage_channel = audio.find_channel(stage);
        audio.stop_channel(*stage_channel);
        stage_channel->stage = true;
        stage_channel->track_levels.fill(20000);
        audio.play_pcm(stage, "stage", busy_cue(8, 2));
        stage_channel->loop = true;
        SDL_PauseAudioDevice(SDL_GetAudioStreamDevice(audio.find_channel(handles[0])->stream));

        std::vector<std::int16_t> scratch(frames_per_tick * 2);
        for (auto _ : state) {
            state.PauseTiming();
            for (const auto handle : handles) drain(audio.find_channel(handle)->stream, scratch);
            for (const auto& track : audio.find_channel(stage)->track_streams) {
                drain(track.left, scratch);
                drain(track.right, scratch);
            }
            // the stage owner moves its levels every frame
            audio.find_channel(stage)->track_levels[2] = static_cast<std::int32_t>(state.iterations() % 32768);
            state.ResumeTiming();
            audio.pump_frame();
        }
        audio.shutdown();
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

BENCHMARK(BM_AudioPumpFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
