// A stage judged headless with its audio: the real audio manager on SDL's disk driver, whose
// output file holds exactly what the device mixed, so the seam between two queued sections can
// be checked frame by frame.

#include "audio/audio_manager.hpp"
#include "stage/stage_audio.hpp"
#include "stage/stage_audio_backend.hpp"
#include "stage/stage_runtime.hpp"
#include "support/audio_fixtures.hpp"
#include "support/chart_builder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kest {
namespace {

constexpr std::int64_t first_frames = 168000;  // 3.5 s: the next section is queued 0.5 s in
constexpr std::int64_t ending_frames = 24000;

// Stereo frames that tell their section and frame after the stage mix halves them: the left
// sample carries the section and the frame's high bits, the right its low 13 bits.
std::vector<std::int16_t> telling_pcm(std::int64_t frames, int section) {
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t f = 0; f < frames; ++f) {
        samples.push_back(static_cast<std::int16_t>(2 * ((f >> 13) + 1 + 32 * section)));
        samples.push_back(static_cast<std::int16_t>(2 * ((f & 8191) + 1)));
    }
    return samples;
}

struct Heard {
    int section = 0;
    std::int64_t frame = 0;
    bool operator==(const Heard&) const = default;
};

TEST(StageAudioDisk, QueuedSectionsPlayWithoutAGapAndTheStageIsJudgedOnTheirClock) {
    test::TempRoot root;
    test::DiskAudio disk{root, 0.5};
    ASSERT_TRUE(disk.ok()) << SDL_GetError();
    const auto bank = test::write_bank(root, "STAGE",
                                       {{"SEC0", "sec0.wav", 48000, 2, telling_pcm(first_frames, 0)},
                                        {"SEC1", "sec1.wav", 48000, 2, telling_pcm(ending_frames, 1)}});

    test::ChartBuilder b;
    const std::size_t attack = b.section(test::phase_attack, first_frames);
    b.chart(attack, 0).straight_trace(0, first_frames).phrase(48000, 9600).phrase(150000, 9600);
    b.section(test::phase_end, 4800);  // the ending lasts as long as its cue
    const ChartData chart = b.build();

    AudioManager audio;
    audio.set_root_dir(root.path());
    stage::AudioManagerBackend backend(audio);
    stage::StageRuntime runtime;
    runtime.load({}, &chart, false);
    stage::StageAudio stage_audio;
    ASSERT_TRUE(stage_audio.load(backend, &chart, bank, {}, runtime, false)) << stage_audio.status;
    EXPECT_EQ(runtime.section_lengths[1], ending_frames);

    // The stage screen's frame: audio step, clock from the channel, judging, stems.
    stage::StageInputFrame frame;
    frame.auto_play = true;
    std::int64_t last_clock = 0;
    bool clock_went_back = false;
    const bool done = test::pump_until(
        audio,
        [&] {
            if (stage_audio.running(backend)) stage_audio.sync(backend, runtime);
            clock_went_back = clock_went_back || runtime.clock < last_clock;
            last_clock = runtime.clock;
            runtime.judge_input(frame);
            stage_audio.apply_stem_events(backend, runtime);
            return runtime.finished;
        },
        30.0);
    ASSERT_TRUE(done) << stage_audio.status;
    EXPECT_FALSE(clock_went_back);
    EXPECT_GE(runtime.clock, first_frames + ending_frames);
    EXPECT_FALSE(stage_audio.failed);
    EXPECT_EQ(stage_audio.cue_start, 0);  // never restarted: the ending was queued behind
    EXPECT_EQ(stage_audio.queued_section, 1u);
    // Played by themselves: two presses on time, two holds of 9600 / 14100.
    EXPECT_EQ(runtime.judgement_counts, (std::array<std::uint32_t, 4>{2, 2, 0, 0}));

    // Between the device's steps the clock runs ahead on its timer, so the stage can finish up
    // to a step before the device has taken the ending's last frames: let it take them.
    test::pump_until(
        audio,
        [&] {
            return stage_audio.cue_start + audio.channel_position_frames(stage_audio.stage_channel) >=
                   first_frames + ending_frames;
        },
        2.0);
    audio.shutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    // Underruns of a busy machine put silence between pushes, never inside one; what was mixed
    // is every frame of the first section, then every frame of the ending, none twice.
    std::vector<Heard> heard;
    for (const auto& [left, right] : disk.sounding_frames()) {
        const int high = left - 1;
        heard.push_back({high / 32, static_cast<std::int64_t>(high % 32) << 13 | (right - 1)});
    }
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(first_frames + ending_frames));
    for (std::int64_t i = 0; i < first_frames + ending_frames; ++i) {
        const Heard expected = i < first_frames ? Heard{0, i} : Heard{1, i - first_frames};
        ASSERT_EQ(heard[static_cast<std::size_t>(i)], expected) << "output frame " << i;
    }
}

// Where a 4-channel cue (main pair silent, then 1000 and 3000) sounds once the stage channel
// is configured for an entry: the handheld layout puts every track hard left or right and
// moves the cue's fourth channel to track 4 (the player's right half); the PS2 layouts pan
// with the mix, stereo stems hard to the sides, mono stems in the centre. The player's own
// stem (track 2) is silent until it is played, except in the handheld layout.
TEST(StageAudioDisk, FourChannelCueIsPannedByTheEntrysLayout) {
    struct Case {
        const char* name;
        bool portable;
        bool stereo;
        double left;
        double right;
    };
    const double half = 32767.0 / 32768.0 * 0.5;  // a full track hard to one side
    const Case cases[] = {
        {"handheld", true, true, 1000 * half, 3000 * half},
        {"ps2_stereo_stems", false, true, 1500, 0},
        {"ps2_mono_stems", false, false, 1500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot root;
        test::DiskAudio disk{root};
        ASSERT_TRUE(disk.ok()) << SDL_GetError();
        const auto bank = test::write_bank(
            root, "STAGE", {{"SEC0", "sec0.wav", 48000, 4, test::constant_pcm(9600, {0, 0, 1000, 3000})}});
        test::ChartBuilder b;
        b.section(test::phase_attack, 9600);
        const ChartData chart = b.build();

        gamedata::PlayableStageEntry entry;
        entry.portable_visuals = c.portable;
        entry.platform = c.portable ? 1 : 0;
        entry.stereo = c.stereo;
        AudioManager audio;
        audio.set_root_dir(root.path());
        stage::AudioManagerBackend backend(audio);
        stage::StageRuntime runtime;
        runtime.load(entry, &chart, false);
        stage::StageAudio stage_audio;
        ASSERT_TRUE(stage_audio.load(backend, &chart, bank, {}, runtime, entry.stereo)) << stage_audio.status;
        ASSERT_TRUE(test::pump_until(
            audio, [&] { return backend.channel_position_frames(stage_audio.stage_channel) >= 4800; }));
        audio.shutdown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_InitSubSystem(SDL_INIT_AUDIO);

        const auto heard = disk.sounding_frames();
        ASSERT_GE(heard.size(), 4800u);
        for (const auto& [left, right] : heard) {
            ASSERT_NEAR(left, c.left, 1.0);
            ASSERT_NEAR(right, c.right, 1.0);
        }
    }
}

}  // namespace
}  // namespace kest
