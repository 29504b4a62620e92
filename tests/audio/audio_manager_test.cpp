/*
 * Tests AudioManager playback against SDL's disk audio driver. The DiskAudio fixture keeps what
 * the device played, and sounding() shuts the manager down and restarts SDL's audio subsystem
 * before reading that back as left/right frames, so each test checks channel state first and the
 * recorded output last. Tests claim channels by handle, play or queue PCM and bank cues, and pump
 * until a channel drains. They then compare the output with played(), which models a normal
 * channel halving a stereo frame. Covered are gapless queues, gains and ramps, position, loops,
 * padding, handle reuse, rate selection, 32-channel mixing, stage panning and shutdown.
 */
#include "audio/audio_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "support/audio_fixtures.hpp"

namespace kest {
namespace {

using test::counting_pcm;
using Frames = std::vector<std::pair<std::int16_t, std::int16_t>>;

PcmBuffer make_pcm(std::int32_t rate, std::int32_t channels, std::vector<std::int16_t> samples) {
    return PcmBuffer{rate, channels, std::move(samples)};
}

// What a normal channel makes of a stereo frame at gain g: both sides halved, ties to even.
std::int16_t played(std::int16_t sample, double gain = 1.0) {
    // Under the default round-to-nearest-even mode, played(8000) is 4000, played(8000, 0.25) is
    // 1000 and played(4001) is nearbyint(2000.5) = 2000, which the loop test relies on.
    return static_cast<std::int16_t>(std::nearbyint(sample * gain * 0.5));
}

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test plays without a
        // working disk device.
        ASSERT_TRUE(disk.ok()) << SDL_GetError();
        audio.set_root_dir(root.path());
    }
    void TearDown() override { audio.shutdown(); }

    std::string error;  // what the last failed call reported

    // Closes the device so the disk file is complete, then returns what it holds.
    Frames sounding() {
        audio.shutdown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        // Because it shuts the manager down, sounding can be used once per test, after every check
        // that needs a live channel.
        return disk.sounding_frames();
    }
    bool drained(AudioChannelHandle handle) {
        const AudioChannel* channel = audio.find_channel(handle);
        // A channel counts as drained while still claimed but with no stream; a stale or released
        // handle is never drained, so pump_until waits out its timeout.
        return channel && !channel->stream;
    }

    test::TempRoot root;
    test::DiskAudio disk{root, 0.25};
    AudioManager audio;
};

TEST_F(AudioManagerTest, ACuePlaysThroughTheDeviceSampleForSample) {
    const auto samples = counting_pcm(6000, 2, 4);
    const auto handle = audio.claim_channel("test", 0.5f);
    ASSERT_TRUE(audio.play_pcm(handle, "tone", make_pcm(48000, 2, samples), &error)) << error;
    EXPECT_EQ(audio.device_rate(), 48000);
    EXPECT_TRUE(audio.playing);
    ASSERT_TRUE(test::pump_until(audio, [&] { return drained(handle); }));
    // After draining, the position counts all 6000 frames, and the output below holds exactly
    // those frames with each side halved, none dropped, doubled or resampled.
    EXPECT_EQ(audio.channel_position_frames(handle), 6000);

    const Frames out = sounding();
    ASSERT_EQ(out.size(), 6000u);
    for (std::size_t f = 0; f < out.size(); ++f) {
        ASSERT_EQ(out[f].first, played(samples[2 * f])) << "frame " << f;
        ASSERT_EQ(out[f].second, played(samples[2 * f + 1])) << "frame " << f;
    }
}

TEST_F(AudioManagerTest, QueuedPiecesPlayBackToBackAndAreForgottenOncePlayed) {
    const auto samples = counting_pcm(9000, 2, 4);
    const auto piece = [&](std::size_t first, std::size_t frames) {
        // Samples are interleaved, so frame f starts at index 2f; piece(3000, 3000) copies samples
        // 6000 to 11999.
        return make_pcm(48000, 2, {samples.begin() + first * 2, samples.begin() + (first + frames) * 2});
    };
    const auto handle = audio.claim_channel("movie", 0.1f);
    // An idle channel starts with the first piece.
    ASSERT_TRUE(audio.queue_pcm(handle, "piece-0", piece(0, 3000), &error)) << error;
    ASSERT_TRUE(audio.queue_pcm(handle, "piece-1", piece(3000, 3000), &error)) << error;
    EXPECT_FALSE(audio.forget_pcm("piece-1")) << "still queued";
    // Waiting for the queue to shrink to one entry lets piece-0 finish; only then does forget_pcm
    // accept it.
    ASSERT_TRUE(test::pump_until(audio, [&] { return audio.find_channel(handle)->queue.size() == 1; }));
    EXPECT_TRUE(audio.forget_pcm("piece-0"));
    ASSERT_TRUE(audio.queue_pcm(handle, "piece-2", piece(6000, 3000), &error)) << error;
    // An empty buffer is refused with the reason written to error, and the pieces already queued
    // are unaffected, as the 9000-frame output shows.
    EXPECT_FALSE(audio.queue_pcm(handle, "empty", PcmBuffer{48000, 2, {}}, &error));
    EXPECT_EQ(error, "AudioManager::queue_pcm called with invalid PCM data");
    ASSERT_TRUE(test::pump_until(audio, [&] { return drained(handle); }));
    EXPECT_TRUE(audio.forget_pcm("piece-1"));
    EXPECT_TRUE(audio.forget_pcm("piece-2"));

    const Frames out = sounding();
    ASSERT_EQ(out.size(), 9000u);
    // Only the left side is compared; unbroken continuity across the three 3000-frame pieces shows
    // they ran back to back.
    for (std::size_t f = 0; f < out.size(); ++f) ASSERT_EQ(out[f].first, played(samples[2 * f])) << "frame " << f;
}

TEST_F(AudioManagerTest, GainsApplyToFramesConvertedAfterThem) {
    const auto handle = audio.claim_channel("test", 0.1f);
    ASSERT_TRUE(audio.play_pcm(handle, "flat", make_pcm(48000, 2, test::constant_pcm(20000, {8000, -8000}))));
    const float quarter[4] = {0.25f, 1.0f, 1.0f, 1.0f};
    // A ramp length of 0 switches the gain at once instead of stepping toward it.
    audio.set_channel_gains(handle, quarter, 0);
    ASSERT_TRUE(test::pump_until(audio, [&] { return drained(handle); }));

    const Frames out = sounding();
    ASSERT_EQ(out.size(), 20000u);
    const auto full = std::count(out.begin(), out.end(), std::pair<std::int16_t, std::int16_t>{4000, -4000});
    const auto quiet = std::count(out.begin(), out.end(), std::pair<std::int16_t, std::int16_t>{1000, -1000});
    // With no ramp each frame is at one of two levels: 8000 halved is 4000, and at gain 0.25 it is
    // 1000.
    EXPECT_EQ(full + quiet, 20000);
    // the play call itself filled the 0.1 s buffer at full gain
    EXPECT_GE(full, 4800);
    // Fewer than all 20000 frames at full gain shows the quarter gain did reach later frames.
    EXPECT_LT(full, 20000);
}

TEST_F(AudioManagerTest, PositionCountsWhatTheDeviceConsumed) {
    // A timescale of 1.0 makes the disk device consume at real-time speed, so the buffer cannot
    // have drained during the play call.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_TIMESCALE, "1.0", SDL_HINT_OVERRIDE);
    const auto handle = audio.claim_channel("test", 0.5f);
    ASSERT_TRUE(audio.play_pcm(handle, "long", make_pcm(48000, 2, test::constant_pcm(96000, {100, 100}))));
    const AudioChannel* channel = audio.find_channel(handle);
    // the play call fills the 0.5 s buffer (a little more when the device pulled meanwhile),
    // but written is not played: the position trails what was queued by what still waits
    EXPECT_GE(channel->total_frames_queued, 24000);
    // At 48 kHz the 0.5 s buffer is 24000 frames; a position more than 12000 below the queued
    // total means at least a quarter second is still waiting.
    EXPECT_LT(audio.channel_position_frames(handle), channel->total_frames_queued - 12000);
    ASSERT_TRUE(test::pump_until(audio, [&] { return audio.channel_position_frames(handle) > 30000; }));
    EXPECT_LE(audio.channel_position_frames(handle), channel->total_frames_queued);
}

TEST_F(AudioManagerTest, LoopRegionRepeatsUntilAFollowUpIsQueued) {
    // LOOP has 6000 frames with a loop region from frame 1000 to 5000; NEXT is 500 frames of -7,
    // preloaded so queue_subsong can use it.
    const auto bank = test::write_bank(root, "B", {{"LOOP", "loop.wav", 48000, 2, counting_pcm(6000, 2, 4),
                                                    "\"loop_start_frame\": 1000, \"loop_end_frame\": 5000"},
                                                   {"NEXT", "next.wav", 48000, 2, test::constant_pcm(500, {-7, -7})}});
    ASSERT_TRUE(audio.load_audio_bank(bank));
    ASSERT_TRUE(audio.preload_cue("NEXT"));
    const auto handle = audio.claim_channel("music", 0.1f);
    ASSERT_TRUE(audio.play_subsong(handle, "LOOP", true, -1, 0, &error)) << error;
    // 14000 frames queued before the follow-up means at least two wraps: 5000 after the first
    // pass, 9000 after one repeat, 13000 after two.
    ASSERT_TRUE(test::pump_until(audio, [&] { return audio.find_channel(handle)->total_frames_queued >= 14000; }));
    ASSERT_TRUE(audio.queue_subsong(handle, "NEXT", -1, &error)) << error;
    // Queueing a follow-up clears the loop flag, so the current pass runs to the cue's end instead
    // of wrapping.
    EXPECT_FALSE(audio.find_channel(handle)->loop);
    ASSERT_TRUE(test::pump_until(audio, [&] { return drained(handle); }));

    // Each loop sample is 4f + 1, which plays as 2f: the output tells which cue frame it was.
    // Expected: 0..4999, then 1000..4999 again and again, and once the follow-up is queued the
    // pass runs on to the cue's own end (5999), then the follow-up without a gap.
    const Frames out = sounding();
    std::vector<std::int64_t> frames;
    std::size_t tail = 0;
    for (const auto& [left, right] : out) {
        // -7 halves to nearbyint(-3.5) = -4, while loop frames play as even non-negative values,
        // so the two cues cannot be confused.
        if (left == played(-7)) {
            ++tail;
        } else {
            ASSERT_EQ(tail, 0u) << "a loop frame after the follow-up started";
            frames.push_back(left / 2);
        }
    }
    EXPECT_EQ(tail, 500u);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 0);
    EXPECT_EQ(frames.back(), 5999);
    int wraps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // A wrap is 4999 followed by 1000; any other step must advance by exactly one frame.
        if (frames[i - 1] == 4999 && frames[i] == 1000) {
            ++wraps;
        } else {
            ASSERT_EQ(frames[i], frames[i - 1] + 1) << "at output frame " << i;
        }
    }
    EXPECT_GE(wraps, 2);
}

TEST_F(AudioManagerTest, EndFrameBeyondTheDataIsPaddedWithSilenceOnce) {
    const auto bank = test::write_bank(root, "B", {{"SHORT", "s.wav", 48000, 2, test::constant_pcm(1500, {50, 50})}});
    ASSERT_TRUE(audio.load_audio_bank(bank));
    const auto handle = audio.claim_channel("stage", 0.5f);
    testing::internal::CaptureStderr();
    // End frame 2000 lies past the 1500 frames of data, so 500 frames of padding follow and 2000
    // are counted as queued.
    ASSERT_TRUE(audio.play_subsong(handle, "SHORT", false, 2000));
    EXPECT_EQ(audio.find_channel(handle)->total_frames_queued, 2000);
    // stderr stays captured across the pump as well as the play call, so the padding line is
    // caught whenever it is printed.
    const bool finished = test::pump_until(audio, [&] { return drained(handle); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished);
    const std::string line = "Stage audio padding SHORT from 1500 to 2000 samples\n";
    const auto first = err.find(line);
    EXPECT_NE(first, std::string::npos) << err;
    // Searching again from just past the first match finds a copy only if the line was printed
    // twice.
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << "reported twice";

    // A size of 1500 rather than 2000 relies on sounding_frames leaving the silent padding out.
    const Frames out = sounding();
    EXPECT_EQ(out.size(), 1500u);  // the padding is silence
}

TEST_F(AudioManagerTest, HandlesCarryGenerations) {
    std::vector<AudioChannelHandle> handles;
    for (int i = 0; i < 32; ++i) {
        handles.push_back(audio.claim_channel("ch" + std::to_string(i), 0.1f));
        // The low 32 bits hold the slot number from 1 to 32 and the high 32 bits a generation
        // starting at 1; a claim that fails returns 0.
        ASSERT_EQ(handles.back() & 0xFFFFFFFF, std::uint64_t(i + 1));
        ASSERT_EQ(handles.back() >> 32, 1u);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio.claim_channel("one too many", 0.1f), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "AudioManager has no free channels\n");

    audio.release_channel(handles[7]);
    // Slot 8, freed from handles[7], is reused with generation 2, so the old handle no longer
    // resolves while the channel count stays 32.
    const auto reused = audio.claim_channel("again", 0.1f);
    EXPECT_EQ(reused & 0xFFFFFFFF, 8u);
    EXPECT_EQ(reused >> 32, 2u);
    EXPECT_EQ(audio.find_channel(handles[7]), nullptr);
    EXPECT_NE(audio.find_channel(reused), nullptr);
    EXPECT_EQ(audio.channel_count(), 32u);

    const auto bank = test::write_bank(root, "B", {{"A", "a.wav", 48000, 1, {1, 2, 3}}});
    ASSERT_TRUE(audio.load_audio_bank(bank));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.play_subsong(handles[7], "A", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "AudioManager::play_subsong called with an invalid channel\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.play_pcm(handles[7], "x", make_pcm(48000, 1, {1}), &error));
    EXPECT_EQ(error, "AudioManager::play_pcm called with an invalid channel");
    // Zero channels makes the PCM invalid even on a valid handle; each failure both fills error
    // and prints the same text to stderr, as the capture below shows.
    EXPECT_FALSE(audio.play_pcm(reused, "x", make_pcm(48000, 0, {1}), &error));
    EXPECT_EQ(error, "AudioManager::play_pcm called with invalid PCM data");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "AudioManager::play_pcm called with an invalid channel\n"
              "AudioManager::play_pcm called with invalid PCM data\n");
    // releasing a stale handle does not touch the new owner
    audio.release_channel(handles[7]);
    EXPECT_NE(audio.find_channel(reused), nullptr);
    EXPECT_EQ(audio.channel_position_frames(0), 0);
}

TEST_F(AudioManagerTest, GainsClampAndRamp) {
    const auto handle = audio.claim_channel("test", 0.1f);
    const float wild[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    audio.set_channel_gains(handle, wild, 0);
    const AudioChannel* channel = audio.find_channel(handle);
    // Each gain is clamped into 0 to 1: 2.0 becomes 1.0 and -1.0 becomes 0.0.
    EXPECT_EQ(channel->gains, (std::array<float, 4>{1.0f, 0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(channel->ramp_frames, 0);
    const float down[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    audio.set_channel_gains(handle, down, 100);
    EXPECT_EQ(channel->ramp_frames, 100);
    // A 100-frame ramp from the clamped 1.0 down to 0.0 steps by (0 - 1) / 100 = -0.01 per frame.
    EXPECT_FLOAT_EQ(channel->gain_steps[0], -0.01f);
}

TEST_F(AudioManagerTest, DeviceRateComesFromTheFirstCueAndStreamsConvertTheRest) {
    const auto bank = test::write_bank(root, "B", {{"SLOW", "slow.wav", 44100, 2, test::constant_pcm(4410, {10, 10})},
                                                   {"FAST", "fast.wav", 48000, 2, test::constant_pcm(4800, {10, 10})}});
    ASSERT_TRUE(audio.load_audio_bank(bank));
    const auto first = audio.claim_channel("a", 0.1f);
    const auto second = audio.claim_channel("b", 0.1f);
    ASSERT_TRUE(audio.play_subsong(first, "SLOW", false));
    // The device opens at the first played cue's rate, 44100, and stays there; the 48000 cue still
    // plays on its own channel through rate conversion.
    EXPECT_EQ(audio.device_rate(), 44100);
    ASSERT_TRUE(audio.play_subsong(second, "FAST", false, -1, 0, &error)) << error;
    EXPECT_EQ(audio.device_rate(), 44100);

    testing::internal::CaptureStderr();
    // One channel's queue must share a rate, so a 48000 cue cannot follow the 44100 one, and a cue
    // that was never preloaded cannot be queued at all.
    EXPECT_FALSE(audio.queue_subsong(first, "FAST", -1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "AudioManager cannot queue cues with different sample rates on one stream\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.queue_subsong(first, "NEVER", -1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio cue is not preloaded for queue: NEVER\n");
}

TEST_F(AudioManagerTest, ThirtyTwoChannelsMixTogether) {
    // Real time, a low rate and two-second cues with a full second buffered each, so that
    // starting 32 channels one after the other (slow in a sanitized build) still leaves a long
    // stretch where all of them sound.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_TIMESCALE, "1.0", SDL_HINT_OVERRIDE);
    std::vector<AudioChannelHandle> handles;
    for (int i = 0; i < 32; ++i) {
        handles.push_back(audio.claim_channel("ch", 1.0f));
        // Each channel plays 16000 frames of 64 and -64 at 8000 Hz, two seconds of sound.
        ASSERT_TRUE(audio.play_pcm(handles.back(), "flat" + std::to_string(i),
                                   make_pcm(8000, 2, test::constant_pcm(16000, {64, -64})), &error))
            << error;
    }
    const bool done = test::pump_until(audio, [&] {
        return std::all_of(handles.begin(), handles.end(), [&](auto h) { return drained(h); });
    });
    ASSERT_TRUE(done);
    for (const auto handle : handles) {
        const AudioChannel* channel = audio.find_channel(handle);
        ASSERT_NE(channel, nullptr);  // drained channels stay claimed
        EXPECT_TRUE(channel->queue.empty());
        EXPECT_EQ(audio.channel_position_frames(handle), 16000);
    }
    const Frames out = sounding();
    // Each channel halves 64 to 32, so all 32 summed give 32 * 32 = 1024 and -1024; more than 8000
    // such frames is over a second at 8 kHz.
    const std::pair<std::int16_t, std::int16_t> all{32 * 32, -32 * 32};
    const auto together = std::count(out.begin(), out.end(), all);
    EXPECT_GT(together, 8000) << "frames where all 32 channels sound at once";
}

TEST_F(AudioManagerTest, StageChannelPansEachTrackThroughItsStreams) {
    const auto handle = audio.claim_channel("Stage audio", 0.1f);
    AudioChannel* channel = audio.find_channel(handle);
    audio.stop_channel(*channel);
    channel->stage = true;
    channel->mix_mode = 0;
    channel->mix.channels[0].pan = 0;      // track 0 hard left
    channel->mix.channels[1].pan = 32767;  // track 1 hard right
    channel->track_levels.fill(32767);
    ASSERT_TRUE(audio.play_pcm(handle, "stage", make_pcm(48000, 2, test::constant_pcm(4800, {1000, 3000})), &error))
        << error;
    // Stage PCM binds its streams while playing; draining unbinds them again.
    EXPECT_TRUE(audio.find_channel(handle)->streams_bound);
    ASSERT_TRUE(test::pump_until(audio, [&] { return drained(handle); }));
    EXPECT_FALSE(audio.find_channel(handle)->streams_bound);

    const Frames out = sounding();
    ASSERT_EQ(out.size(), 4800u);
    for (const auto& [left, right] : out) {
        // Track 0 (1000) halves to 500 on the left and track 1 (3000) to 1500 on the right; a
        // tolerance of 1 allows for pan rounding.
        ASSERT_NEAR(left, 500, 1);
        ASSERT_NEAR(right, 1500, 1);
    }
}

TEST_F(AudioManagerTest, ShutdownFreesEveryChannelAndAdvancesGenerations) {
    const auto handle = audio.claim_channel("a", 0.1f);
    ASSERT_TRUE(audio.play_pcm(handle, "x", make_pcm(48000, 1, std::vector<std::int16_t>(480, 5))));
    audio.shutdown();
    EXPECT_EQ(audio.find_channel(handle), nullptr);
    EXPECT_EQ(audio.device_rate(), 0);
    EXPECT_FALSE(audio.playing);
    // Shutdown advanced the generation, so the next claim carries generation 2 and the old handle
    // stays dead.
    EXPECT_EQ(audio.claim_channel("b", 0.1f) >> 32, 2u);
}

// A quitting program closes the device on another thread while it releases its window: the
// manager lets go of everything but hands the open device over, and what was played before is
// whole once that close is done.
TEST_F(AudioManagerTest, ShutdownCanHandTheOpenDeviceOverForAnotherThreadToClose) {
    const auto samples = counting_pcm(4800, 2, 4);
    const auto handle = audio.claim_channel("test", 0.5f);
    ASSERT_TRUE(audio.play_pcm(handle, "tone", make_pcm(48000, 2, samples), &error)) << error;
    ASSERT_TRUE(test::pump_until(audio, [&] { return drained(handle); }));

    // The channel has drained before handover, so everything it played is already with the device.
    AudioDevice device = audio.shutdown_keeping_device();
    EXPECT_TRUE(device);
    EXPECT_EQ(audio.find_channel(handle), nullptr);
    EXPECT_EQ(audio.device_rate(), 0);
    EXPECT_EQ(audio.device_buffer_frames(), 0);
    EXPECT_FALSE(audio.playing);
    EXPECT_FALSE(audio.shutdown_keeping_device()) << "the device is handed over once";
    // The device is moved into the thread, so its reset, and with it the close, happen there; join
    // waits for that before sounding reads the output.
    std::thread([device = std::move(device)]() mutable { device.reset(); }).join();

    const Frames out = sounding();
    // All 4800 frames arrive halved as usual, so closing on another thread lost nothing.
    ASSERT_EQ(out.size(), 4800u);
    for (std::size_t f = 0; f < out.size(); ++f) {
        ASSERT_EQ(out[f].first, played(samples[2 * f])) << "frame " << f;
        ASSERT_EQ(out[f].second, played(samples[2 * f + 1])) << "frame " << f;
    }
}

}  // namespace
}  // namespace kest
