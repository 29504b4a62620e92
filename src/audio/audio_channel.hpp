#pragma once
// A channel of the audio manager: one claimed voice that plays a queue of cues through an SDL
// audio stream, or, as a stage channel, through sixteen streams (a left and a right stream for
// each of eight mono tracks).

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "audio/pcm_buffer.hpp"
#include "core/audio_mix.hpp"

struct SDL_AudioStream;

namespace kest {

// Low 32 bits: channel index + 1 (0 = no channel). High 32 bits: the channel's generation, so a
// handle kept after a release never reaches the channel's next owner.
using AudioChannelHandle = std::uint64_t;

inline constexpr std::size_t audio_gain_count = 4;
inline constexpr std::size_t stage_track_count = 8;

struct AudioQueueEntry {
    std::string cue;  // key into the PCM store
    std::int64_t position = 0;     // next frame of the cue to push
    std::int64_t end_frame = -1;   // -1: the cue's own end
    std::int64_t loop_start_frame = -1;
    std::int64_t loop_end_frame = -1;
    bool shortfall_reported = false;
};

struct StageTrackStreams {
    SDL_AudioStream* left = nullptr;   // hears only the left output channel
    SDL_AudioStream* right = nullptr;  // hears only the right output channel
};

// The chart's mix as the stage owner hands it over: per track a volume and a pan.
struct StageAudioMix {
    std::int32_t authored = 0;
    std::array<AudioMixChannel, stage_track_count> channels{};
};

struct AudioChannel {
    std::uint32_t generation = 1;
    bool in_use = false;
    std::string name;
    float buffer_seconds = 0.1f;
    // A normal channel's stream; for a stage channel track 0's left stream, kept to measure the
    // queue (all sixteen are filled alike).
    SDL_AudioStream* stream = nullptr;
    std::array<StageTrackStreams, stage_track_count> track_streams{};
    bool stage = false;
    bool streams_bound = false;
    StageAudioMix mix;
    std::int32_t mix_mode = 0;
    std::array<std::int32_t, stage_track_count> track_levels{};
    std::int32_t stream_channels = 2;
    std::string current_cue;
    bool loop = false;
    std::int64_t total_frames_queued = 0;
    std::deque<AudioQueueEntry> queue;
    std::int32_t stream_rate = 0;
    std::array<float, audio_gain_count> gains{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, audio_gain_count> gain_targets{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, audio_gain_count> gain_steps{1.0f, 1.0f, 1.0f, 1.0f};
    std::int64_t ramp_frames = 0;
    // Which of source channels 2..5 carry sound in the cue analysed last (index = channel).
    const PcmBuffer* analysed_pcm = nullptr;
    std::array<bool, 6> active{};
};

}  // namespace kest
