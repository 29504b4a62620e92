/*
 * Checks how the audio manager turns cue PCM into output, using hand-built buffers and exact
 * expected samples. Direct mixing is tested through render_cue_frames, which mixes a span of
 * frames into a stereo vector using an AudioChannel's four gains, voice-activity flags and gain
 * ramp. The AudioChannel keeps that state between calls, so results depend on what was rendered
 * before. Stage mixing is tested through apply_stage_mix and put_stage_block, which set per-track
 * SDL stream gains and push each source channel into its track's streams.
 */
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "audio/audio_manager.hpp"
#include "support/audio_fixtures.hpp"

namespace kest {
namespace {

// Every test buffer is 48 kHz; samples are interleaved, so each frame holds one sample per
// channel.
PcmBuffer make_pcm(std::int32_t channels, std::vector<std::int16_t> samples) {
    return PcmBuffer{48000, channels, std::move(samples)};
}

// By default this renders only the first frame, which is what each downmix case compares.
std::vector<std::int16_t> render(AudioManager& audio, AudioChannel& channel, const PcmBuffer& pcm,
                                 std::int64_t start = 0, std::int64_t count = 1) {
    std::vector<std::int16_t> out;
    // The return value must be the number of frames actually left in the cue from start, so a
    // request that runs past the end is cut short, not refused.
    EXPECT_EQ(audio.render_cue_frames(channel, pcm, start, count, out), std::min(count, pcm.frame_count() - start));
    return out;
}

// One parameterised case: a single source frame, the channel's four gains, the output mode, and
// the stereo frame expected from them.
struct DownmixCase {
    const char* name;
    std::int32_t channels;
    std::vector<std::int16_t> frame;  // one source frame
    std::array<float, 4> gains;
    bool stereo;
    std::vector<std::int16_t> expected;  // one stereo frame
};

// Makes gtest print the case name instead of dumping the struct's bytes when an assertion fails.
void PrintTo(const DownmixCase& c, std::ostream* os) { *os << c.name; }

class DownmixTest : public ::testing::TestWithParam<DownmixCase> {};

// A fresh manager and channel for each case, so no earlier activity state or ramp affects the
// frame.
TEST_P(DownmixTest, OneFrame) {
    const auto& c = GetParam();
    AudioManager audio;
    audio.stereo_output = c.stereo;
    AudioChannel channel;
    channel.gains = c.gains;
    EXPECT_EQ(render(audio, channel, make_pcm(c.channels, c.frame)), c.expected);
}

constexpr std::array<float, 4> unity{1, 1, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, DownmixTest,
    ::testing::Values(
        // 32767 x 0.5 = 16383.5, which rounds to the even neighbour
        DownmixCase{"full_scale_stereo", 2, {32767, 32767}, {1, 0, 0, 0}, true, {16384, 16384}},
        DownmixCase{"full_scale_mono_output", 2, {32767, 32767}, {1, 0, 0, 0}, false, {16384, 16384}},
        DownmixCase{"mono_source", 1, {1000}, unity, true, {500, 500}},
        DownmixCase{"stereo_folded", 2, {1000, 3000}, unity, false, {1000, 1000}},
        DownmixCase{"clamped", 2, {-32768, -32768}, {1, 1, 1, 1}, true, {-16384, -16384}},
        DownmixCase{"gain_zero", 2, {1000, 1000}, {0, 1, 1, 1}, true, {0, 0}},
        // both voices of a pair sound: channel 2 left, 4 right (with gain 1), 3 left, 5 right (gain 2)
        DownmixCase{"six_channel_pairs", 6, {0, 0, 1000, 2000, 3000, 4000}, {1, 1, 0.5f, 1}, true, {1000, 2500}},
        DownmixCase{"pair_6_7", 8, {0, 0, 0, 0, 0, 0, 600, 800}, {1, 1, 1, 0.5f}, true, {150, 200}},
        // channels 8.. go left (even) and right (odd) with gain 0
        DownmixCase{"sixteen_channels", 16, {0, 0, 0, 0, 0, 0, 0, 0, 100, 200, 300, 400, 500, 600, 700, 800},
                    {0.5f, 0, 0, 0}, true, {400, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

// Activity is judged over many frames, so 100 identical frames are rendered before the flags are
// checked.
TEST(ChannelMixingTest, OneSidedVoiceIsCentred) {
    AudioManager audio;
    // channel 2 carries a voice; channel 4 never rises above 96, so its pair plays centred
    std::vector<std::int16_t> samples;
    // In each frame, channel 2 carries 2000 and channel 4 carries 96.
    for (int f = 0; f < 100; ++f) samples.insert(samples.end(), {0, 0, 2000, 0, 96, 0});
    AudioChannel channel;
    auto out = render(audio, channel, make_pcm(6, samples), 0, 100);
    EXPECT_TRUE(channel.active[2]);
    EXPECT_FALSE(channel.active[4]);
    EXPECT_EQ(out[0], 1048);  // (2000 + 96) / 2, on both sides
    EXPECT_EQ(out[1], 1048);

    // once channel 4 sounds too, each voice keeps its side
    samples[4] = 97;
    const PcmBuffer both = make_pcm(6, samples);
    out = render(audio, channel, both, 0, 1);
    EXPECT_TRUE(channel.active[4]);
    EXPECT_EQ(out[0], 1000);
    // The left side is 2000 / 2 = 1000 from channel 2 alone.
    EXPECT_EQ(out[1], 48);  // 97 / 2 = 48.5, ties to even
}

// A 4800-frame ramp to silence is rendered in uneven pieces. The first four pieces total 4799
// frames, so the ramp ends one frame into the last piece. The result must match an unsplit render
// frame for frame.
TEST(ChannelMixingTest, RampTakesExactlyItsFramesHoweverSplit) {
    AudioManager audio;
    const PcmBuffer pcm = make_pcm(2, test::constant_pcm(9600, {10000, 10000}));
    AudioChannel channel;
    // Sets a ramp by hand: each of the four gains steps down by 1/frames per frame toward a target
    // of zero.
    const auto handle_free_ramp = [&](std::int64_t frames) {
        channel.gain_targets = {0, 0, 0, 0};
        channel.ramp_frames = frames;
        channel.gain_steps.fill(-1.0f / static_cast<float>(frames));
    };
    handle_free_ramp(4800);
    std::vector<std::int16_t> all;
    std::int64_t position = 0;
    for (const std::int64_t piece : {1000, 1, 2799, 999, 2000}) {
        auto out = render(audio, channel, pcm, position, piece);
        all.insert(all.end(), out.begin(), out.end());
        position += piece;
    }
    // When the ramp is done, its counter is zero, the gain has landed exactly on the target, and
    // the step reads 1.0.
    EXPECT_EQ(channel.ramp_frames, 0);
    EXPECT_EQ(channel.gains[0], 0.0f);
    EXPECT_EQ(channel.gain_steps[0], 1.0f);
    // 10000 halved at gain 1; at frame 2400 the gain is about 0.5, giving roughly 2500.
    EXPECT_EQ(all[0], 5000);                 // frame 0 at full gain
    EXPECT_NEAR(all[2 * 2400], 2500, 2);     // halfway
    EXPECT_NEAR(all[2 * 4799], 1, 1);        // last ramp frame nearly silent
    EXPECT_EQ(all[2 * 4800], 0);             // then the target
    EXPECT_EQ(all.back(), 0);
}

// The cue holds two frames, so a start of 2 is already past its end.
TEST(ChannelMixingTest, RefusesFramesOutsideTheCue) {
    AudioManager audio;
    AudioChannel channel;
    const PcmBuffer pcm = make_pcm(2, {1, 2, 3, 4});
    std::vector<std::int16_t> out = {42};
    EXPECT_EQ(audio.render_cue_frames(channel, pcm, 2, 5, out), 0);
    EXPECT_EQ(audio.render_cue_frames(channel, pcm, -1, 1, out), 0);
    EXPECT_EQ(audio.render_cue_frames(channel, pcm, 0, 0, out), 0);
    // The refused calls leave out as it was.
    EXPECT_EQ(out, std::vector<std::int16_t>{42});
    EXPECT_EQ(audio.render_cue_frames(channel, pcm, 1, 5, out), 1);
    // A valid call replaces what was in out rather than appending to it: the 42 is gone.
    EXPECT_EQ(out, (std::vector<std::int16_t>{2, 2}));
}

// Stage channels: sixteen plain streams stand in for the device-bound ones.
class StageMixTest : public ::testing::Test {
protected:
    // Each track gets a left and a right stream with the same 16-bit stereo 48 kHz format on both
    // ends, so samples come out as they went in.
    void SetUp() override {
        const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 48000};
        for (auto& track : channel.track_streams) {
            track.left = SDL_CreateAudioStream(&spec, &spec);
            track.right = SDL_CreateAudioStream(&spec, &spec);
            ASSERT_TRUE(track.left && track.right) << SDL_GetError();
        }
        channel.stage = true;
        // Every track level is set to its maximum, so the expected gains below come from pan and
        // routing alone.
        channel.track_levels.fill(32767);
    }
    void TearDown() override {
        for (auto& track : channel.track_streams) {
            SDL_DestroyAudioStream(track.left);
            SDL_DestroyAudioStream(track.right);
        }
    }
    // The gains that apply_stage_mix set on one track's two streams, as a (left, right) pair.
    std::pair<float, float> gains(std::size_t track) const {
        return {SDL_GetAudioStreamGain(channel.track_streams[track].left),
                SDL_GetAudioStreamGain(channel.track_streams[track].right)};
    }
    // The first left-half sample each track's left stream received.
    std::vector<std::int16_t> first_samples() {
        std::vector<std::int16_t> firsts;
        for (auto& track : channel.track_streams) {
            // Zeroed so that a track whose stream received nothing reports 0.
            std::int16_t frame[2] = {0, 0};
            SDL_GetAudioStreamData(track.left, frame, sizeof frame);
            firsts.push_back(frame[0]);
        }
        return firsts;
    }

    AudioManager audio;
    AudioChannel channel;
};

TEST_F(StageMixTest, PanLawOfMixModeZero) {
    struct Case {
        int pan;
        float left;
        float right;
    };
    // Pan 0 is hard left, 16383 is centred at 0.5 on each side, and 32767 is hard right.
    for (const Case c : {Case{0, 0.5f, 0.0f}, Case{16383, 0.5f, 0.5f}, Case{32767, 0.0f, 0.5f}}) {
        channel.mix.channels[0].pan = c.pan;
        audio.apply_stage_mix(channel);
        EXPECT_FLOAT_EQ(gains(0).first, c.left) << "pan " << c.pan;
        EXPECT_FLOAT_EQ(gains(0).second, c.right) << "pan " << c.pan;
    }
    // just right of the centre the left side drops to about half
    channel.mix.channels[0].pan = 16384;
    audio.apply_stage_mix(channel);
    EXPECT_NEAR(gains(0).first, 0.25f, 0.001f);
}

TEST_F(StageMixTest, MixModeOneSendsEachTrackToOneSide) {
    channel.mix_mode = 1;
    audio.apply_stage_mix(channel);
    // In this mode the gain is the level 32767/32768, halved.
    const float v = 32767.0f / 32768.0f * 0.5f;
    for (std::size_t track : {0u, 2u, 3u, 6u}) EXPECT_EQ(gains(track), (std::pair{v, 0.0f})) << track;
    for (std::size_t track : {1u, 4u, 5u, 7u}) EXPECT_EQ(gains(track), (std::pair{0.0f, v})) << track;
}

TEST_F(StageMixTest, SettingsRouteInstrumentsFoldAndMuteEffects) {
    for (auto& mix : channel.mix.channels) mix.pan = 0;  // everything hard left
    audio.instrument_routing = 1;
    audio.apply_stage_mix(channel);
    for (std::size_t track = 0; track < 8; ++track) {
        // Routing 1 moves tracks 2 to 5 to the opposite side; the others stay hard left.
        const bool swapped = track >= 2 && track <= 5;
        const std::pair<float, float> expected = swapped ? std::pair{0.0f, 0.5f} : std::pair{0.5f, 0.0f};
        EXPECT_EQ(gains(track), expected) << track;
    }
    audio.instrument_routing = 2;
    audio.apply_stage_mix(channel);
    // Routing 2 folds track 3 to a quarter on each side, while track 0 stays hard left.
    EXPECT_EQ(gains(3), (std::pair{0.25f, 0.25f}));
    EXPECT_EQ(gains(0), (std::pair{0.5f, 0.0f}));

    audio.instrument_routing = 0;
    audio.stereo_output = false;
    audio.background_fx = false;
    audio.apply_stage_mix(channel);
    // With mono output, track 0's hard-left half is split between both sides. With background_fx
    // off, tracks 6 and 7 are silenced.
    EXPECT_EQ(gains(0), (std::pair{0.25f, 0.25f}));
    EXPECT_EQ(gains(6), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(gains(7), (std::pair{0.0f, 0.0f}));
}

TEST_F(StageMixTest, TracksTakeTheirSourceChannels) {
    struct Case {
        const char* name;
        int channels;
        int mix_mode;
        std::vector<std::int16_t> expected;  // first sample per track
    };
    for (const Case& c : {Case{"mono", 1, 0, {11, 11, 0, 0, 0, 0, 0, 0}},
                          Case{"eight", 8, 0, {11, 12, 13, 14, 15, 16, 17, 18}},
                          Case{"four_mode_one", 4, 1, {11, 12, 13, 0, 14, 0, 0, 0}},
                          Case{"four_mode_zero", 4, 0, {11, 12, 13, 14, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        channel.mix_mode = c.mix_mode;
        std::vector<std::int16_t> frame;
        // Source channel j carries 11 + j, so each track's first sample shows which channel it
        // took.
        for (int j = 0; j < c.channels; ++j) frame.push_back(std::int16_t(11 + j));
        ASSERT_TRUE(audio.put_stage_block(channel, make_pcm(c.channels, frame), 0, 1));
        EXPECT_EQ(first_samples(), c.expected);
        // Only the left streams are drained by first_samples; the right ones are cleared so that
        // one case's samples do not stay queued into the next.
        for (auto& track : channel.track_streams) SDL_ClearAudioStream(track.right);
    }
}

TEST_F(StageMixTest, BlocksPastTheCueAreSilent) {
    // Three frames are asked of a one-frame cue; the call still succeeds and pads with silence.
    ASSERT_TRUE(audio.put_stage_block(channel, make_pcm(2, {5, 6}), 0, 3));
    std::int16_t frames[6] = {};
    ASSERT_EQ(SDL_GetAudioStreamData(channel.track_streams[1].right, frames, sizeof frames), int(sizeof frames));
    // Track 1 takes source channel 1, the 6, for the one real frame; the two frames past the cue
    // are zeros.
    EXPECT_EQ(std::vector<std::int16_t>(frames, frames + 6), (std::vector<std::int16_t>{6, 6, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kest
