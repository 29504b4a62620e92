// The battle playfield pass and its helpers: fades, the crosshair target, the aim-target
// election, chains and the tempo estimate as tables, and golden call lists of whole frames of a
// synthetic stage driven by the replay harness.
#include "stage/playfield_pass.hpp"

#include "stage/phrase_chains.hpp"
#include "stage/playfield_pieces.hpp"
#include "stage/stage_runtime.hpp"
#include "support/chart_builder.hpp"
#include "support/golden_file.hpp"
#include "support/recording_renderer.hpp"
#include "support/stage_replay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kest::stage::ActivePhrase;
using kest::stage::PlayfieldFades;
using kest::stage::PlayfieldInputs;
using kest::stage::PlayfieldTextures;
using kest::test::ChartBuilder;
using kest::test::RecordingRenderer;

// The 640 x 448 layout, used both for whole-pass frames and for the lane election below.
constexpr kest::Rect viewport{0.0f, 0.0f, 640.0f, 448.0f};

// Each step moves the value toward the target by dt / duration of the full 0-to-1 range and stops
// at the target: 0.05 toward 0 with a step of 0.016 / 0.075 ≈ 0.213 lands on 0 rather than -0.163,
// a zero dt leaves the value alone, and a dt longer than the duration reaches the target in one
// step.
TEST(PlayfieldFade, MovesAtMostOneStepAndNeverOvershoots) {
    struct Case {
        float value, target, dt, duration, expected;
    } cases[] = {
        {0.0f, 1.0f, 0.016f, 0.045f, 0.016f / 0.045f},
        {0.9f, 1.0f, 0.016f, 0.045f, 1.0f},
        {1.0f, 0.0f, 0.016f, 0.13f, 1.0f - 0.016f / 0.13f},
        {0.05f, 0.0f, 0.016f, 0.075f, 0.0f},
        {0.3f, 0.3f, 0.016f, 0.075f, 0.3f},
        {0.0f, 1.0f, 0.0f, 0.075f, 0.0f},
        {0.0f, 1.0f, 1.0f, 0.075f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(kest::stage::step_fade(c.value, c.target, c.dt, c.duration), c.expected)
            << c.value << " -> " << c.target;
}

// One lane whose chart holds the given items, at a lane position.
struct LaneFixture {
    kest::SectionChart chart;
    kest::stage::TracePath path;
    // The returned lane points into this fixture's chart and path, so the fixture must outlive it;
    // an empty path yields no trace path at all rather than a pointer to an empty one.
    ActivePhrase lane(std::int64_t position) {
        ActivePhrase a;
        a.chart = &chart;
        a.trace_path = path.empty() ? nullptr : &path;
        a.local_position = position;
        return a;
    }
};

// A guard stays targetable up to 5000 samples after its sample but not 7000, and at the far edge
// of the look-ahead (134400 included, 134401 not); a phrase still to come before the guard takes
// the crosshair, while one that starts later or has already ended does not.
TEST(PlayfieldCrosshair, TargetsAGuardOnlyWhenNoPhraseOrTraceComesFirst) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> guards;
        std::vector<std::pair<std::int32_t, std::uint32_t>> phrases;
        std::int64_t position;
        float expected;
    } cases[] = {
        {"no guard", {}, {}, 0, 0.0f},
        {"a guard 5000 samples past", {10000}, {}, 15000, 1.0f},
        {"a single guard 7000 samples past", {10000}, {}, 17000, 0.0f},
        {"a guard at the far end of the look-ahead", {134400}, {}, 0, 1.0f},
        {"a guard beyond the look-ahead", {134401}, {}, 0, 0.0f},
        {"a phrase before the guard", {60000}, {{30000, 4800}}, 0, 0.0f},
        {"a phrase only after the guard", {30000}, {{60000, 4800}}, 0, 1.0f},
        {"a phrase already over", {30000}, {{0, 4800}}, 10000, 1.0f},
    };
    for (const Case& c : cases) {
        LaneFixture f;
        for (std::int32_t g : c.guards) f.chart.guards.push_back({g, 0});
        // Each phrase has both flags set, so it opens and closes its own chain, as the chain test
        // below shows for these fields.
        for (auto [start, duration] : c.phrases) f.chart.phrases.push_back({start, duration, 1, 1, 0});
        EXPECT_EQ(kest::stage::crosshair_target({f.lane(c.position)}), c.expected) << c.name;
    }
}

TEST(PlayfieldPieces, GuardLanesAndIcons) {
    kest::stage::PlayfieldView view;
    view.scale = 2.0f;
    view.note_speed = 1.5f;
    view.stretch_x = 1.42f;
    view.stretch_y = 1.22f;
    // Lane speed is scale × stretch × note speed / tempo: 2 × 1.42 × 1.5 / 240 ≈ 0.01775; lanes 0
    // and 2 use the horizontal stretch, lane 3 the vertical one, and a NaN tempo falls back to
    // 240.
    EXPECT_FLOAT_EQ(kest::stage::guard_lane_speed(view, 240.0f, 0), 2.0f * 1.42f * 1.5f / 240.0f);
    EXPECT_FLOAT_EQ(kest::stage::guard_lane_speed(view, 240.0f, 3), 2.0f * 1.22f * 1.5f / 240.0f);
    EXPECT_FLOAT_EQ(kest::stage::guard_lane_speed(view, NAN, 2), 2.0f * 1.42f * 1.5f / 240.0f);
    // Lane 5 at tempo 120 is expected to give exactly 0.000001, not a value from the formula
    // above.
    EXPECT_FLOAT_EQ(kest::stage::guard_lane_speed(view, 120.0f, 5), 0.000001f);

    struct Icon {
        int button, orientation, expected;
    } icons[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {3, 1, 0}, {0, 2, 3}, {2, 2, 1}, {5, 1, 5}};
    for (const Icon& c : icons)
        EXPECT_EQ(kest::stage::guard_icon_index(c.button, c.orientation), c.expected)
            << c.button << " under orientation " << c.orientation;
}

// Of the three guards, the one at 134400 is drawn faint, the one at 134401 is skipped, and the one
// at sample 0 is drawn at full alpha.
TEST(PlayfieldPieces, AGuardAtTheFarEndIsFaintAndOneBeyondIsNotDrawn) {
    kest::stage::PlayfieldView view;
    view.origin_x = 320.0f;
    view.origin_y = 224.0f;
    view.scale = 1.0f;
    kest::SectionChart chart;
    chart.guards = {{134400, 0}, {134401, 1}, {0, 5}};
    RecordingRenderer target;
    kest::stage::draw_guard_notes(target, chart, 0, view, 240.0f, {}, nullptr, 1.0f, 1.0f, 1.0f, nullptr, 0);
    // Without textures each drawn guard is a filled circle, an outline and a letter.
    std::vector<std::string> letters;
    std::vector<float> alphas;
    // The letter's alpha is read from the last argument of each text call; letters arrive in chart
    // order, so "S" is button 0 at the far edge and "?" is button 5.
    for (const kest::test::DrawCall& call : target.calls())
        if (call.kind == kest::test::DrawCall::Kind::text) {
            letters.push_back(call.text);
            alphas.push_back(call.args.back());
        }
    ASSERT_EQ(letters, (std::vector<std::string>{"S", "?"}));
    EXPECT_NEAR(alphas[0], 80.0f / 255.0f, 1e-5f);
    EXPECT_FLOAT_EQ(alphas[1], 1.0f);
}

TEST(PlayfieldPieces, CentreNubSizeFollowsThePressedScale) {
    RecordingRenderer target;
    const kest::GlTexture nub{7, 64, 64};
    // Doubling the returned value gives 48 when pressed and 38 when released, with the same 2.0
    // scale argument.
    EXPECT_FLOAT_EQ(kest::stage::draw_centre_icon(target, {0, 0}, true, 2.0f, 1.0f, 1.0f, nub, nub, {}) * 2.0f, 48.0f);
    EXPECT_FLOAT_EQ(kest::stage::draw_centre_icon(target, {0, 0}, false, 2.0f, 1.0f, 1.0f, nub, nub, {}) * 2.0f, 38.0f);
}

// The first chain's total is 1000 + 500 + 1000 = 2500; merging joins the touching 2000-3000 and
// 3000-3500 into one segment, and the 3500-4000 gap splits off 4000-5000.
TEST(PhraseChains, NotesJoinUntilAPhraseEnds) {
    kest::SectionChart chart;
    chart.phrases = {
        {1000, 0, 1, 1, 0},     // empty: in no chain
        {2000, 1000, 1, 0, 0},  // a chain of three with a gap
        {3000, 500, 0, 0, 0},
        {4000, 1000, 0, 1, 0},
        {9000, 2000, 0, 0, 0},  // no start flag and no chain open: starts one
    };
    const std::vector<kest::stage::PhraseChain> chains = kest::stage::build_phrase_chains(chart);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].start, 2000);
    EXPECT_EQ(chains[0].end, 5000);
    EXPECT_EQ(chains[0].total, 2500);
    EXPECT_TRUE(chains[0].has_start);
    EXPECT_TRUE(chains[0].has_end);
    EXPECT_EQ(kest::stage::merge_chain_segments(chains[0]),
              (std::vector<kest::stage::ChainSegment>{{2000, 3500}, {4000, 5000}}));
    // The phrase at 9000 opens a chain without a start flag, and nothing closes it, so both flags
    // are false.
    EXPECT_FALSE(chains[1].has_start);
    EXPECT_FALSE(chains[1].has_end);
}

// Guards serve as onsets; at 48000 samples a second a 24000-sample gap is 120 bpm, a 9600 gap
// gives 300 halved to 150, a 48000 gap gives 60 doubled to 120, and gaps 24000, 20000, 20000 have
// median 20000, i.e. 144. A single onset, or only out-of-range gaps, falls back to 120.
TEST(PhraseChains, TempoFromOnsets) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> onsets;
        float expected;
    } cases[] = {
        {"single onset", {0}, 120.0f},
        {"half-second gaps", {0, 24000, 48000, 72000}, 120.0f},
        {"gaps outside the range", {0, 2000, 300000}, 120.0f},
        {"a fast gap is halved", {0, 9600}, 150.0f},
        {"a slow gap is doubled", {0, 48000}, 120.0f},
        {"the median of three", {0, 24000, 44000, 64000}, 144.0f},
    };
    for (const Case& c : cases) {
        kest::SectionChart chart;
        for (std::int32_t s : c.onsets) chart.guards.push_back({s, 0});
        EXPECT_FLOAT_EQ(kest::stage::estimate_tempo_from_onsets(chart), c.expected) << c.name;
    }
}

TEST(PlayfieldBurst, KeepsItsSizeAndAngleForOneTick) {
    // Samples 800 and 1599 share a tick but 1600 starts a new one, so the sprite holds for
    // 1600-sample ticks; portable and full sizes have different bounds.
    for (bool portable : {false, true}) {
        const kest::stage::BurstSprite a = kest::stage::burst_sprite(800, portable);
        const kest::stage::BurstSprite b = kest::stage::burst_sprite(1599, portable);
        const kest::stage::BurstSprite c = kest::stage::burst_sprite(1600, portable);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.degrees, b.degrees);
        EXPECT_TRUE(a.size != c.size || a.degrees != c.degrees);
        EXPECT_GE(a.size, portable ? 64.0f : 20.0f);
        EXPECT_LE(a.size, portable ? 256.0f : 299.0f);
    }
}

TEST(PlayfieldSnap, DifficultyAndEditionPickTheAngle) {
    kest::Settings settings;
    settings.aim_snap_angles = {10.0f, 20.0f, 30.0f};
    settings.psp_aim_snap_angles = {40.0f, 50.0f, 60.0f};
    // Easy takes the first angle and Multi the second; Master with edition 1 takes the third angle
    // from the portable list.
    EXPECT_EQ(kest::stage::playfield_snap_angle(settings, "Easy", 0), 10.0f);
    EXPECT_EQ(kest::stage::playfield_snap_angle(settings, "Multi", 0), 20.0f);
    EXPECT_EQ(kest::stage::playfield_snap_angle(settings, "Master", 1), 60.0f);
}

// A synthetic two-section stage: traces, a chain, a guard run and a phrase on side 1.
kest::ChartData synthetic_chart() {
    ChartBuilder b;
    const std::size_t attack = b.section(kest::test::phase_attack, 240000);
    // Side 0 gets a trace over the first 144000 samples, a two-note chain from 24000, a phrase at
    // 96000, then a guard run after the trace ends.
    b.chart(attack, 0).straight_trace(0, 144000).chain(24000, {9600, 9600}).phrase(96000, 14400);
    b.chart(attack, 0).guard(170000, 0).guard(190000, 3).guard(210000, 2);
    const std::size_t end = b.section(kest::test::phase_end, 96000);
    b.chart(end, 0).straight_trace(0, 48000).phrase(12000, 9600);
    return b.build();
}

// Draws one frame of the pass at each sample of `at` while replaying the chart with the
// stick pushed right and every phrase played; returns the call lists one after another.
std::string frames_of_synthetic_stage(const std::vector<std::int64_t>& at, const PlayfieldTextures& textures) {
    kest::test::ReplayCase replay;
    replay.chart = synthetic_chart();
    // Perfect inputs cover sides 0 and 1; the aim push to the right is put first so it is in
    // effect from sample 0.
    replay.inputs = kest::test::perfect_inputs(replay.chart, {0, 1});
    replay.inputs.insert(replay.inputs.begin(), {0, kest::test::ReplayInput::aim, 0, 1.0f, 0.0f});
    std::string out;
    PlayfieldFades fades;
    kest::Settings settings;
    std::size_t next = 0;
    replay.on_frame = [&](kest::stage::StageRuntime& runtime, std::int64_t frame_end) {
        // A frame is recorded at the first frame whose end reaches the next requested sample, so
        // `at` must be ascending and the header shows the actual frame end, which may lie past the
        // request.
        if (next >= at.size() || frame_end < at[next]) return;
        RecordingRenderer target;
        PlayfieldInputs inputs;
        inputs.runtime = &runtime;
        inputs.runtime_ready = true;
        const bool guard_run = runtime.current_phase_state().in_guard_run;
        // During a guard run the stick reads as centred, so guard frames show no aim.
        inputs.aim_x = guard_run ? 0.0f : 1.0f;
        inputs.aim_magnitude = guard_run ? 0.0f : 1.0f;
        // The same fades carry from one recorded frame to the next, and are stepped only on
        // recorded frames.
        kest::stage::draw_playfield_pass(target, inputs, textures, viewport, settings, fades);
        out += "# frame at sample " + std::to_string(frame_end) + "\n" + target.call_list();
        ++next;
    };
    kest::test::run_replay(replay);
    return out;
}

TEST(PlayfieldPassGolden, UntexturedFramesOfASyntheticStage) {
    EXPECT_TRUE(kest::test::matches_golden_text("stage", "playfield-untextured",
                                                frames_of_synthetic_stage({800, 33600, 176000}, {})));
}

TEST(PlayfieldPassGolden, TexturedFramesOfASyntheticStage) {
    PlayfieldTextures textures;
    textures.interface_sheet = {1, 512, 256};
    textures.note_tube = {2, 688, 272};
    textures.trace_line = {3, 64, 24};
    textures.aim_arrow = {4, 32, 32};
    textures.wing_arrow = {5, 32, 32};
    textures.centre = {6, 64, 64};
    textures.centre_pressed = {7, 64, 64};
    EXPECT_TRUE(kest::test::matches_golden_text("stage", "playfield-textured",
                                                frames_of_synthetic_stage({33600, 230400}, textures)));
}

TEST(PlayfieldPass, WithoutASongOnlyTheMessageIsDrawnAndNoFadeMoves) {
    RecordingRenderer target;
    PlayfieldFades fades;
    fades.aim_fan = 0.5f;
    // With no runtime, the pass draws only its message and leaves the fades as they were, checked
    // on a non-default aim-fan value.
    kest::stage::draw_playfield_pass(target, PlayfieldInputs{}, {}, viewport, kest::Settings{}, fades);
    ASSERT_EQ(target.calls().size(), 1u);
    EXPECT_EQ(target.calls()[0].text, "No runtime song loaded.");
    EXPECT_EQ(fades.aim_fan, 0.5f);
}

TEST(PlayfieldLanes, SideZeroWinsTheAimTargetUnlessOnlyTheOtherTraceIsVisible) {
    ChartBuilder b;
    const std::size_t s = b.section(kest::test::phase_attack, 480000);
    b.chart(s, 0).straight_trace(0, 200000);
    kest::ChartData chart = b.build();
    kest::stage::StageRuntime runtime;
    runtime.load({}, &chart, false);
    // The path uses 240 path units and a point every 720 samples, as in the benchmark scene's
    // sampler.
    const kest::stage::TracePath path = kest::stage::build_trace_path(chart.sections[0].charts[0], 240.0f, 720);

    kest::Settings settings;
    PlayfieldInputs inputs;
    PlayfieldTextures textures;
    RecordingRenderer target;
    const auto elect = [&](std::int64_t position0, std::int64_t position1, bool traces) {
        kest::stage::PlayfieldFrame frame{target, runtime, settings, inputs, textures, {}, {}, viewport,
                                          {},     {},      {},       false,  0.0f};
        frame.view.origin_x = 320.0f;
        frame.view.origin_y = 224.0f;
        // Both sides share one chart and path and differ only in position; negative positions put
        // the trace still ahead of the lane.
        ActivePhrase a{0, 0, &chart.sections[0].charts[0], &path, position0};
        ActivePhrase c{1, 0, &chart.sections[0].charts[0], &path, position1};
        // Side 1 is passed first, so side 0's win does not come from the order of the lanes.
        kest::stage::draw_playfield_lanes(frame, {c, a}, {1.0f, true, false, traces, false, false});
        return frame.aim_target;
    };
    // Priorities: 4400 when side 0's trace is in progress and visible, 4300 when only side 1's is,
    // 2000 for a visible trace still ahead.
    EXPECT_EQ(elect(1000, 1000, true).priority, 4400);
    // Side 0's trace is over; side 1's is still in progress and visible.
    EXPECT_EQ(elect(300000, 1000, true).priority, 4300);
    // A trace in progress beats one still ahead, whatever the side.
    EXPECT_EQ(elect(-60000, 1000, true).priority, 4300);
    // A visible trace ahead offers its first point; one beyond the look-ahead offers nothing.
    const kest::stage::AimTarget ahead = elect(-60000, -134401, true);
    EXPECT_EQ(ahead.priority, 2000);
    EXPECT_FLOAT_EQ(ahead.target_point.x, path.front().x);
    // With both traces 134401 samples ahead, beyond the look-ahead, no aim target is set.
    EXPECT_FALSE(elect(-134401, -134401, true).set);
}

}  // namespace
