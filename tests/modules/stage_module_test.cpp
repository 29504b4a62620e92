// The stage screen: entry set-up (modifiers, mirroring, practice start, lose-menu delay), the
// per-frame update driving the runtime from the frame time or the stage audio, input rows,
// the HUD assets and their failures, and a synthetic stage played from entry to its end
// through the real App.
#include "modules/stage_module.hpp"

#include "host/app.hpp"
#include "modules/screen_factory.hpp"
#include "support/chart_builder.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kest::modules::StageLoadData;
using kest::modules::StageModule;

// Tokens come in the order MM, ND, OA, AS, PD, ED, two blanks apart. A multiplier of 1.0 adds
// nothing. Any other shows as a rounded percent: 0.994 gives 99.4 and so 99, while 0.995 gives
// 99.5 and so 100.
TEST(StageModifierLabel, TokensInOrderJoinedByTwoBlanks) {
    struct Case {
        const char* name;
        bool mirror, no_death, only_aim, all_sections;
        float player, enemy;
        const char* expected;
    } cases[] = {
        {"none", false, false, false, false, 1.0f, 1.0f, ""},
        {"all switches", true, true, true, true, 1.0f, 1.0f, "MM  ND  OA  AS"},
        {"mirror, no death, player damage", true, true, false, false, 1.5f, 1.0f, "MM  ND  PD 150%"},
        {"rounded down", false, false, false, false, 0.994f, 1.0f, "PD 99%"},
        {"rounded up, not truncated", false, false, false, false, 0.995f, 1.0f, "PD 100%"},
        {"enemy damage", false, false, false, false, 1.0f, 0.5f, "ED 50%"},
    };
    for (const Case& c : cases) {
        kest::Settings s;
        s.mirror_mode = c.mirror;
        s.no_death_mode = c.no_death;
        s.only_aim_mode = c.only_aim;
        s.all_sections_mode = c.all_sections;
        s.player_damage_multiplier = c.player;
        s.enemy_damage_multiplier = c.enemy;
        EXPECT_EQ(kest::modules::make_modifier_label_text(s), c.expected) << c.name;
    }
}

// With guard buttons 0..3, the copy maps 0→2, 1→3, 2→0 and 3→1, swapping the two pairs.
TEST(StageSetup, MirroringSwapsGuardSidesInACopyOnly) {
    kest::test::ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_guard, 96000);
    b.chart(s, 0).guard(1000, 0).guard(2000, 1).guard(3000, 2).guard(4000, 3);
    const kest::ChartData mirrored = kest::modules::mirror_chart_buttons(b.build());
    std::vector<std::uint32_t> buttons;
    for (const kest::ChartGuard& g : mirrored.sections[0].charts[0].guards) buttons.push_back(g.button);
    EXPECT_EQ(buttons, (std::vector<std::uint32_t>{2, 3, 0, 1}));
    // A fresh build from the same builder still holds button 1, so the chart that was mirrored did
    // not change its source.
    EXPECT_EQ(b.build().sections[0].charts[0].guards[1].button, 1u);
}

TEST(StageSetup, PracticeStartComesFromTheCueOrTheEarlierSections) {
    kest::test::ChartBuilder b;
    // Section lengths are 48000, 96000 and 144000 samples. So the sums before sections 1 and 2 are
    // 48000 and 144000.
    for (int i = 0; i < 3; ++i) b.section(kest::test::phase_attack, 48000u * (i + 1));
    kest::ChartData chart = b.build();
    // A cue frame of 0 or NaN counts as absent, and the start falls back to the sum of the earlier
    // sections.
    chart.cues[1].first_frame = 0.0f;
    chart.cues[2].first_frame = NAN;
    EXPECT_EQ(kest::modules::practice_start_sample_of(chart, 1), 48000);
    EXPECT_EQ(kest::modules::practice_start_sample_of(chart, 2), 144000);
    // 45 frames give 72000 samples, 1600 a frame, and the cue wins over the 144000 sum.
    chart.cues[2].first_frame = 45.0f;
    EXPECT_EQ(kest::modules::practice_start_sample_of(chart, 2), 72000);
    // A section past the end starts at sample 0.
    EXPECT_EQ(kest::modules::practice_start_sample_of(chart, 7), 0);
}

// Input events as the input component records them.
kest::InputEvent event_of(kest::InputId id, bool released, std::int64_t time_ns) {
    kest::InputEvent e;
    e.id = static_cast<std::uint8_t>(id);
    e.released = released;
    e.time_ns = time_ns;
    return e;
}

// Encodes each play event as {kind,button,percent}, with the fraction rounded to the nearest
// percent. It then adds the pressed, released and held flags and each held guard direction as dN,
// so a whole frame compares as one string.
std::string describe(const kest::stage::StageInputFrame& frame) {
    std::string out;
    for (const kest::stage::StageInputEvent& e : frame.events)
        out += "{" + std::to_string(e.kind) + "," + std::to_string(e.button) + "," +
               std::to_string(static_cast<int>(e.fraction * 100.0f + 0.5f)) + "}";
    out += frame.pressed ? " pressed" : "";
    out += frame.released ? " released" : "";
    out += frame.held ? " held" : "";
    for (int d = 0; d < 4; ++d) out += frame.guard_held[static_cast<std::size_t>(d)] ? " d" + std::to_string(d) : "";
    return out;
}

// The frame starts at 1000 ns and now is 2000 ns, so fraction = (time − 1000) / 1000. For example,
// 1500 gives 50 and 1750 gives 75. Times before the start clamp to 0 (500), and times after now
// clamp to 100 (9000).
TEST(StageInputFrame, RowsEventsAndFractions) {
    using kest::InputId;
    // Face and arrow presses add a kind-2 event carrying the direction index next to the kind-0
    // press. FaceDown is 1, and KeyUp and DpadUp are 3. FaceLeft and DpadLeft held from the start
    // show as d0.
    struct Case {
        const char* name;
        std::vector<InputId> held_at_start;
        std::vector<kest::InputEvent> events;
        bool dpad;
        const char* expected;
    } cases[] = {
        {"a strum tap in the middle of the frame",
         {},
         {event_of(InputId::Strum, false, 1500), event_of(InputId::Strum, true, 1750)},
         false,
         "{0,0,50}{1,0,75} pressed released"},
        {"holding the left face button, a tap of the lower one",
         {InputId::FaceLeft},
         {event_of(InputId::FaceDown, false, 1200), event_of(InputId::FaceDown, true, 1300)},
         false,
         "{0,0,20}{2,1,20}{1,0,30} pressed held d0"},
        {"before the frame start and after now",
         {},
         {event_of(InputId::KeyUp, false, 500), event_of(InputId::MousePrimary, false, 9000)},
         false,
         "{0,0,0}{2,3,0}{0,0,100} pressed held d3"},
        {"pad arrows ignored without the setting",
         {InputId::DpadLeft},
         {event_of(InputId::DpadUp, false, 1500)},
         false,
         ""},
        {"pad arrows with the setting",
         {InputId::DpadLeft},
         {event_of(InputId::DpadUp, false, 1500)},
         true,
         "{0,0,50}{2,3,50} pressed held d0 d3"},
        {"menu inputs are not play inputs", {}, {event_of(InputId::Confirm, false, 1500)}, false, ""},
    };
    for (const Case& c : cases) {
        kest::Input input;
        input.frame_start_ns = 1000;
        // Keys held before the frame are set in held_at_frame_start rather than sent as events.
        for (InputId id : c.held_at_start) input.held_at_frame_start[kest::index_of(id)] = true;
        input.events = c.events;
        // The third argument, 2000, is the frame's now.
        EXPECT_EQ(describe(kest::modules::make_stage_input_frame(input, c.dpad, 2000)), c.expected) << c.name;
    }
}

// A short synthetic stage: an Attack section with a trace and two phrases, then the ending.
kest::ChartData short_stage_chart() {
    kest::test::ChartBuilder b;
    const std::size_t attack = b.section(kest::test::phase_attack, 96000);
    // Phrases at 12000 and 48000, each 9600 long, both end inside the trace's 72000.
    b.chart(attack, 0).straight_trace(0, 72000).phrase(12000, 9600).phrase(48000, 9600);
    // An end section of 48000 follows, with its own shorter trace.
    const std::size_t end = b.section(kest::test::phase_end, 48000);
    b.chart(end, 0).straight_trace(0, 24000);
    return b.build();
}

class StageScreen : public ::testing::Test {
protected:
    // Every screen test starts an App on the region's data. If the start fails, the test stops
    // with the harness's errors.
    void SetUp() override {
        harness.data.region();
        ASSERT_TRUE(harness.start()) << harness.start_errors;
    }

    // Mode 1, tempo 120, a chart name and has_chart: the least the stage screen needs to start
    // playing.
    StageLoadData load_data(const kest::ChartData& chart) {
        StageLoadData data;
        data.entry.stage_number = 1;
        data.entry.mode = 1;
        data.entry.chart = "ST01_N.json";
        data.entry.tempo = 120.0f;
        data.chart = chart;
        data.has_chart = true;
        return data;
    }

    // One frame moves the pending module in. The result is null if the stage screen did not become
    // current.
    StageModule* enter(StageLoadData data) {
        harness.app.pending_module = std::make_unique<StageModule>(std::move(data));
        harness.frame();
        return harness.current<StageModule>();
    }

    kest::test::ScreenHarness harness{kest::modules::make_screen};
};

TEST_F(StageScreen, WithoutAudioTheClockFollowsTheFrameTime) {
    const kest::test::LogCapture log;
    StageModule* stage = enter(load_data(short_stage_chart()));
    ASSERT_NE(stage, nullptr);
    EXPECT_TRUE(stage->sections_ready);
    EXPECT_FALSE(stage->status_text.empty()) << "no audio bank is reported";
    const std::int64_t before = stage->runtime.clock;
    harness.frame(0.016);
    // 0.016 s advances the clock by 768, which is 48000 ticks a second. A zero-length frame leaves
    // it where it was.
    EXPECT_EQ(stage->runtime.clock - before, 768);
    harness.frame(0.0);
    EXPECT_EQ(stage->runtime.clock - before, 768);
    // frame_seconds reads 1/60 even though the frames given were 0.016 s and 0 s.
    EXPECT_DOUBLE_EQ(stage->frame_seconds, 1.0 / 60.0);
}

TEST_F(StageScreen, EntrySetsTheLoseMenuDelayAndModifiers) {
    harness.app.settings.no_death_mode = true;
    harness.app.settings.player_damage_multiplier = 2.0f;
    kest::ChartData chart = short_stage_chart();
    // lose_pre is {10, 99}, and the delay is their difference, 99 − 10 = 90 frames.
    chart.lose_pre = {10.0f, 99.0f};
    StageModule* stage = enter(load_data(chart));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->lose_menu_delay_frames, 90.0f);
    EXPECT_TRUE(stage->runtime.no_death);
    EXPECT_EQ(stage->runtime.player_damage_multiplier, 2.0f);
    EXPECT_EQ(stage->modifier_label_text, "ND  PD 200%");
    // The label text also gets a texture.
    EXPECT_NE(stage->modifier_label_texture, 0u);
}

TEST_F(StageScreen, ATutorialEntryGetsNoModifiersAndIsNeverMirrored) {
    harness.app.settings.no_death_mode = true;
    harness.app.settings.mirror_mode = true;
    kest::test::ChartBuilder b;
    b.chart(b.section(kest::test::phase_guard, 96000), 0).guard(24000, 1);
    StageLoadData data = load_data(b.build());
    // Mode 0 with the ST00A chart is the tutorial. The no-death and mirror settings are not
    // applied, and no label texture is made.
    data.entry.mode = 0;
    data.entry.chart = "ST00A.json";
    StageModule* stage = enter(std::move(data));
    ASSERT_NE(stage, nullptr);
    EXPECT_TRUE(stage->is_tutorial_chart());
    EXPECT_FALSE(stage->runtime.no_death);
    // The runtime judges the loaded chart itself, not a mirrored copy.
    EXPECT_EQ(stage->runtime.chart, &stage->load_data.chart);
    EXPECT_EQ(stage->modifier_label_texture, 0u);
}

TEST_F(StageScreen, MirrorModeJudgesTheMirroredCopy) {
    harness.app.settings.mirror_mode = true;
    kest::test::ChartBuilder b;
    b.chart(b.section(kest::test::phase_guard, 96000), 0).guard(24000, 1);
    StageModule* stage = enter(load_data(b.build()));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->runtime.chart, &stage->mirrored_chart);
    // Guard button 1 becomes 3 in mirrored_chart, while load_data keeps 1.
    EXPECT_EQ(stage->mirrored_chart.sections[0].charts[0].guards[0].button, 3u);
    EXPECT_EQ(stage->load_data.chart.sections[0].charts[0].guards[0].button, 1u);
}

TEST_F(StageScreen, PracticeClampsTheSectionAndPauseRestartsIt) {
    kest::test::ChartBuilder b;
    for (int i = 0; i < 6; ++i) b.section(kest::test::phase_attack, 96000);
    StageLoadData data = load_data(b.build());
    // Practice mode 2 asks for section 10 of a six-section chart. It is clamped to the last index,
    // 5, both in the record and in the runtime.
    data.mode = 2;
    data.practice_section = 10;
    StageModule* stage = enter(std::move(data));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->load_data.practice_section, 5u);
    EXPECT_EQ(stage->runtime.current_section, 5u);
    harness.run_for(0.5);
    const std::int64_t played = stage->runtime.position;
    EXPECT_GT(played, 0);
    // Return is pressed and released around one frame.
    harness.key(SDLK_RETURN, true);
    harness.frame();
    harness.key(SDLK_RETURN, false);
    EXPECT_FALSE(stage->runtime.paused) << "the practice loop restarts instead of pausing";
    // The position goes back instead of the runtime pausing.
    EXPECT_LT(stage->runtime.position, played);
}

TEST_F(StageScreen, MissingHudImagesAreReportedAndLeaveHandlesEmpty) {
    const kest::test::LogCapture log;
    StageModule* stage = enter(load_data(short_stage_chart()));
    ASSERT_NE(stage, nullptr);
    // With no ITFC.png written, the status names it and the error log repeats it with the stage
    // prefix. The interface and outcome handles stay 0, while the score digits still load.
    EXPECT_EQ(stage->hud_status, "Converted ITFC.png is missing");
    EXPECT_NE(log.err().find("[Kest Runtime] Stage 1: Converted ITFC.png is missing"), std::string::npos)
        << log.err();
    EXPECT_EQ(stage->interface_texture, 0u);
    EXPECT_EQ(stage->outcome_texture, 0u);
    EXPECT_NE(stage->score_digits_texture, 0u);
}

TEST_F(StageScreen, InterfaceSheetAndTitlesLoadFromTheStageFolders) {
    // ITFC is read from the stage's TEXTURES/STAGE01 folder. The titles and the win picture come
    // from LOADING/TEXTURES/STSHARE.
    harness.data.png("STAGE01/TEXTURES/STAGE01/ITFC.png", 256, 256);
    harness.data.png("LOADING/TEXTURES/STSHARE/TITLE02.png", 64, 32);
    harness.data.png("LOADING/TEXTURES/STSHARE/YOU_WIN.png", 64, 64);
    StageModule* stage = enter(load_data(short_stage_chart()));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->hud_status, "Converted ITFC.png loaded");
    EXPECT_NE(stage->interface_texture, 0u);
    // Only TITLE02 exists, so slot 1 is filled and slot 0 stays 0.
    EXPECT_EQ(stage->phase_title_textures[0], 0u);
    EXPECT_NE(stage->phase_title_textures[1], 0u);
    EXPECT_NE(stage->outcome_texture, 0u);
}

TEST_F(StageScreen, ABrokenImageIsLoggedAndTheStageStillStarts) {
    // A file with the right name but no PNG content.
    harness.root.write("GAME_DATA/US/LOADING/TEXTURES/STSHARE/YOU_WIN.png", "not a png");
    const kest::test::LogCapture log;
    StageModule* stage = enter(load_data(short_stage_chart()));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->outcome_texture, 0u);
    EXPECT_NE(log.err().find("[Kest Runtime] Outcome PNG failed: "), std::string::npos) << log.err();
    // The failure costs only the outcome texture, and the sections still get ready.
    EXPECT_TRUE(stage->sections_ready);
}

TEST_F(StageScreen, ExitReleasesEveryTexture) {
    StageModule* stage = enter(load_data(short_stage_chart()));
    ASSERT_NE(stage, nullptr);
    // The handle is kept so the texture registry can be checked after exit.
    const std::uint32_t digits = stage->score_digits_texture;
    ASSERT_NE(digits, 0u);
    stage->on_exit(harness.app);
    EXPECT_EQ(stage->score_digits_texture, 0u);
    // The registry no longer holds the old handle.
    EXPECT_EQ(harness.app.textures.get(digits), nullptr);
    stage->release_hud_assets(harness.app);  // twice is harmless
}

TEST_F(StageScreen, LeaveGoesBackToStageSelect) {
    StageModule* stage = enter(load_data(short_stage_chart()));
    ASSERT_NE(stage, nullptr);
    // Escape takes the app off the stage screen within one frame.
    harness.press(SDLK_ESCAPE);
    harness.frame();
    EXPECT_EQ(harness.current<StageModule>(), nullptr);
}

TEST_F(StageScreen, ASyntheticStagePlaysWithItsAudioToTheEnd) {
    // A bank with one part per chart section, SEC0 and SEC1.
    harness.data.audio_bank("STAGE01/AUDIO/PS2/ST01", {"SEC0", "SEC1"}, 96000);
    StageLoadData data = load_data(short_stage_chart());
    // audio_json points at the bank folder the builder just wrote.
    data.entry.audio_json = harness.root.path() / "GAME_DATA/US/STAGE01/AUDIO/PS2/ST01";
    StageModule* stage = enter(std::move(data));
    ASSERT_NE(stage, nullptr);
    // No audio complaint appears in the status.
    EXPECT_EQ(stage->status_text.find("audio"), std::string::npos) << stage->status_text;
    EXPECT_FALSE(stage->stage_audio.failed);
    // The test waits up to 20000 frames for the stage to end or the screen to change. On a
    // timeout, the message dumps the clock, the section and the audio status.
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<StageModule>() != stage || stage->ended; }, 20000))
        << "clock " << stage->runtime.clock << " section " << stage->runtime.current_section << " audio: "
        << stage->stage_audio.status;
    // The run must end on the stage screen itself, won and finished, not by leaving it.
    ASSERT_EQ(harness.current<StageModule>(), stage);
    EXPECT_TRUE(stage->won);
    EXPECT_TRUE(stage->runtime.finished);
}

}  // namespace
