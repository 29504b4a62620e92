// Turning cues into stereo: the per-frame downmix of normal channels and the eight mono tracks
// of a stage channel, whose levels and pans ride on SDL stream gains.

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/audio_manager.hpp"

namespace kest {

namespace {

// A voice counts as present once a sample rises above this: quieter channels are encoder noise.
constexpr int activity_threshold = 96;

std::int16_t to_sample(double value) {
    return static_cast<std::int16_t>(std::nearbyint(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace

void AudioManager::analyse_activity(AudioChannel& channel, const PcmBuffer& pcm) {
    channel.analysed_pcm = &pcm;
    channel.active.fill(false);
    if (pcm.channels < 3) return;
    const int last = std::min(pcm.channels, 6);
    const std::int64_t frames = pcm.frame_count();
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        const std::int16_t* samples = pcm.samples.data() + frame * pcm.channels;
        bool all = true;
        for (int j = 2; j < last; ++j) {
            if (!channel.active[j] && std::abs(int(samples[j])) > activity_threshold) channel.active[j] = true;
            all = all && channel.active[j];
        }
        if (all) break;
    }
}

std::int64_t AudioManager::render_cue_frames(AudioChannel& channel, const PcmBuffer& pcm, std::int64_t start_frame,
                                             std::int64_t frame_count, std::vector<std::int16_t>& out) {
    const std::int64_t frames = pcm.frame_count();
    if (pcm.channels < 1 || pcm.sample_rate < 1 || start_frame < 0 || frame_count < 1 || start_frame >= frames) {
        return 0;
    }
    const std::int64_t n = std::min(frames - start_frame, frame_count);
    out.assign(static_cast<std::size_t>(n) * 2, 0);
    if (channel.analysed_pcm != &pcm) analyse_activity(channel, pcm);

    const int channels = pcm.channels;
    // A voice heard on one side only of its pair is centred rather than left lopsided.
    const bool centre_2_4 = channel.active[2] != channel.active[4];
    const bool centre_3_5 = channel.active[3] != channel.active[5];
    const std::int16_t* source = pcm.samples.data() + start_frame * channels;
    for (std::int64_t i = 0; i < n; ++i, source += channels) {
        const double g0 = channel.gains[0];
        double left = 0.0;
        double right = 0.0;
        if (channels == 1) {
            left = right = g0 * source[0];
        } else {
            left = g0 * source[0];
            right = g0 * source[1];
            if (channels >= 3) {
                // Channels 2..7 as a fixed frame, zero where the cue has none.
                double s[8] = {};
                for (int j = 2; j < std::min(channels, 8); ++j) s[j] = source[j];
                const double g1 = channel.gains[1];
                const double g2 = channel.gains[2];
                const double g3 = channel.gains[3];
                if (centre_2_4) {
                    left += g1 * s[2] + g1 * s[4];
                    right += g1 * s[2] + g1 * s[4];
                } else {
                    left += g1 * s[2];
                    right += g1 * s[4];
                }
                if (centre_3_5) {
                    left += g2 * s[3] + g2 * s[5];
                    right += g2 * s[3] + g2 * s[5];
                } else {
                    left += g2 * s[3];
                    right += g2 * s[5];
                }
                left += g3 * s[6];
                right += g3 * s[7];
                for (int j = 8; j < channels; ++j) (j % 2 == 0 ? left : right) += g0 * source[j];
            }
        }
        if (!stereo_output) left = right = (left + right) / 2.0;
        out[2 * i] = to_sample(left * 0.5);
        out[2 * i + 1] = to_sample(right * 0.5);

        if (channel.ramp_frames > 0) {
            for (std::size_t k = 0; k < audio_gain_count; ++k) channel.gains[k] += channel.gain_steps[k];
            if (--channel.ramp_frames == 0) {
                channel.gains = channel.gain_targets;
                channel.gain_steps.fill(1.0f);
            }
        }
    }
    return n;
}

bool AudioManager::create_stage_streams(AudioChannel& channel, const PcmBuffer& pcm, std::string* error) {
    const SDL_AudioSpec source{SDL_AUDIO_S16LE, 2, pcm.sample_rate};
    const SDL_AudioSpec target{SDL_AUDIO_S16LE, 2, device_rate_};
    // Each track is fed as a stereo pair of one sample; the left stream silences its right
    // input and the right stream its left, so each stream's gain sets one side of the pan.
    static constexpr int left_map[2] = {0, -1};
    static constexpr int right_map[2] = {-1, 1};
    for (auto& track : channel.track_streams) {
        for (auto [stream, map] : {std::pair{&track.left, left_map}, std::pair{&track.right, right_map}}) {
            *stream = SDL_CreateAudioStream(&source, &target);
            if (!*stream || !SDL_SetAudioStreamInputChannelMap(*stream, map, 2)) {
                const std::string message = std::string("SDL_CreateAudioStream failed: ") + SDL_GetError();
                stop_channel(channel);
                return report_error(message, error);
            }
        }
    }
    return true;
}

bool AudioManager::put_stage_block(AudioChannel& channel, const PcmBuffer& pcm, std::int64_t start_frame,
                                   std::int64_t frame_count) {
    if (frame_count < 1) return true;
    const int channels = pcm.channels;
    const std::int64_t frames = pcm.frame_count();
    const std::size_t block = static_cast<std::size_t>(frame_count) * 2;
    track_buffer_.assign(block * stage_track_count, 0);
    for (std::size_t track = 0; track < stage_track_count; ++track) {
        int source = static_cast<int>(track);
        if (channels == 1 && track <= 1) source = 0;
        if (channel.mix_mode == 1 && channels == 4 && track == 4) source = 3;
        if (channel.mix_mode == 1 && channels == 4 && track == 3) source = 4;
        if (source >= channels) continue;
        std::int16_t* out = track_buffer_.data() + track * block;
        for (std::int64_t j = 0; j < frame_count; ++j) {
            const std::int64_t frame = start_frame + j;
            if (frame < 0 || frame >= frames) continue;
            const std::int16_t sample = pcm.samples[static_cast<std::size_t>(frame * channels + source)];
            out[2 * j] = sample;
            out[2 * j + 1] = sample;
        }
    }

    // All sixteen streams are locked together so the device never pulls a half-pushed block.
    for (auto& track : channel.track_streams) {
        SDL_LockAudioStream(track.left);
        SDL_LockAudioStream(track.right);
    }
    bool ok = true;
    const int bytes = static_cast<int>(block * sizeof(std::int16_t));
    for (std::size_t track = 0; track < stage_track_count && ok; ++track) {
        const std::int16_t* data = track_buffer_.data() + track * block;
        ok = SDL_PutAudioStreamData(channel.track_streams[track].left, data, bytes) &&
             SDL_PutAudioStreamData(channel.track_streams[track].right, data, bytes);
    }
    if (!ok) report_error(std::string("SDL_PutAudioStreamData failed: ") + SDL_GetError());
    for (auto track = channel.track_streams.rbegin(); track != channel.track_streams.rend(); ++track) {
        SDL_UnlockAudioStream(track->right);
        SDL_UnlockAudioStream(track->left);
    }
    return ok;
}

void AudioManager::apply_stage_mix(AudioChannel& channel) {
    for (std::size_t track = 0; track < stage_track_count; ++track) {
        StageTrackStreams& streams = channel.track_streams[track];
        if (!streams.left || !streams.right) continue;
        const int level = std::clamp(channel.track_levels[track], 0, 32767);
        double left = 0.0;
        double right = 0.0;
        if (channel.mix_mode == 1) {
            const double v = level / 32768.0;
            const bool left_track = track == 0 || track == 2 || track == 3 || track == 6;
            (left_track ? left : right) = v;
        } else {
            // The game's own pan law: full level on both sides at the centre, and not symmetric
            // either side of it. Each side's level is halved by integer division (an odd level
            // drops its last unit) before it is scaled to 0..1 by 16383.
            const int pan = std::clamp(channel.mix.channels[track].pan, 0, 32767);
            const int half = level / 2;
            if (pan < 16384) {
                left = half / 16383.0;
                right = (std::max(level + 2 * pan - 32767, 0) / 2) / 16383.0;
            } else {
                left = (std::max(level - pan, 0) / 2) / 16383.0;
                right = half / 16383.0;
            }
        }
        if (track >= 2 && track <= 5) {
            if (instrument_routing == 1) std::swap(left, right);
            if (instrument_routing == 2) left = right = (left + right) / 2.0;
        }
        if (!stereo_output) left = right = (left + right) / 2.0;
        if ((track == 6 || track == 7) && !background_fx) left = right = 0.0;

        SDL_LockAudioStream(streams.left);
        SDL_LockAudioStream(streams.right);
        SDL_SetAudioStreamGain(streams.left, static_cast<float>(left * 0.5));
        SDL_SetAudioStreamGain(streams.right, static_cast<float>(right * 0.5));
        SDL_UnlockAudioStream(streams.right);
        SDL_UnlockAudioStream(streams.left);
    }
}

bool AudioManager::bind_stage_streams(AudioChannel& channel, std::string* error) {
    if (channel.streams_bound) return true;
    // Bound in one call while the device is paused, so all sixteen start on the same callback
    // with the same amount queued and the tracks stay sample-aligned.
    SDL_PauseAudioDevice(device_.get());
    SDL_AudioStream* streams[stage_track_count * 2];
    for (std::size_t track = 0; track < stage_track_count; ++track) {
        streams[2 * track] = channel.track_streams[track].left;
        streams[2 * track + 1] = channel.track_streams[track].right;
    }
    const bool bound = SDL_BindAudioStreams(device_.get(), streams, static_cast<int>(stage_track_count * 2));
    if (bound) {
        channel.streams_bound = true;
    } else {
        report_error(std::string("SDL_BindAudioStreams failed: ") + SDL_GetError(), error);
        stop_channel(channel);
    }
    if (playing) SDL_ResumeAudioDevice(device_.get());
    return bound;
}

}  // namespace kest
