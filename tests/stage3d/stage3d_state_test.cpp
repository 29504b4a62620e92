// The 3D stage's per-frame inputs, frame ranges, scene frame, camera and lights: pure tables
// on a Stage3D that never touches GL.
#include "stage3d/stage3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

namespace kest::stage3d {
namespace {

using filetypes::ssq::ProjectionKey;
using filetypes::ssq::RotationKey;
using filetypes::ssq::StageModel;
using filetypes::ssq::Vec3Key;

// This is pi as a float, so facing comparisons stay in single precision.
constexpr float pi = std::numbers::pi_v<float>;

TEST(Stage3DCues, TimeStepIsClampedAndRunsTheLatchDown) {
    Stage3D stage;
    // update clamps the time step to between 0 and 0.25: -1 gives 0 and 1 gives 0.25.
    stage.update(-1.0);
    EXPECT_EQ(stage.frame_dt, 0.0);
    stage.update(1.0);
    EXPECT_EQ(stage.frame_dt, 0.25);

    ActorCue cue;
    cue.bits = cue_bits_facing_only;
    stage.set_player_cue(cue);
    EXPECT_EQ(stage.cue_hold_time, 0.0) << "facing alone does not latch";
    // Bits beyond facing alone latch the cue for 1.5 seconds. Each update takes away its clamped
    // step: 1.0 counts as 0.25, leaving 1.25, and five more steps of 0.25 stop at 0.
    cue.bits = 0x201;
    stage.set_player_cue(cue);
    EXPECT_EQ(stage.cue_hold_time, 1.5);
    EXPECT_EQ(stage.latched_cue.bits, 0x201u);
    stage.update(1.0);
    EXPECT_DOUBLE_EQ(stage.cue_hold_time, 1.25);
    stage.update(0.25);
    stage.update(0.25);
    stage.update(0.25);
    stage.update(0.25);
    stage.update(0.25);
    EXPECT_EQ(stage.cue_hold_time, 0.0);
}

TEST(Stage3DCues, FacingIsWrappedAndCopiedIntoSlotOne) {
    struct Case {
        float facing;
        float stored;
    };
    // Facing is wrapped into [-pi, pi), so 3 pi becomes -pi and -pi stays. NaN and infinity become
    // 0.
    const Case cases[] = {{3.0f * pi, -pi}, {NAN, 0.0f}, {INFINITY, 0.0f}, {0.5f, 0.5f}, {-pi, -pi}};
    for (const Case& c : cases) {
        Stage3D stage;
        ActorCue cue;
        cue.facing = c.facing;
        stage.set_player_cue(cue);
        EXPECT_NEAR(stage.player_cue.facing, c.stored, 1e-5f) << c.facing;
        EXPECT_EQ(stage.actor_cues[0], stage.player_cue);
        // Slot numbers are one-based: slot 3 is stored in actor_cues[2].
        stage.set_actor_cue(3, cue);
        EXPECT_NEAR(stage.actor_cues[2].facing, c.stored, 1e-5f);
    }
}

TEST(Stage3DCues, SlotsOutsideOneToFourChangeNothing) {
    Stage3D stage;
    ActorCue cue;
    cue.bits = 7;
    // Only slots 1 to 4 are accepted. 0 and 5 are ignored, so every slot stays default.
    stage.set_actor_cue(0, cue);
    stage.set_actor_cue(5, cue);
    for (const ActorCue& slot : stage.actor_cues) EXPECT_EQ(slot, ActorCue{});
}

// Actor types 1 to 4 read the cue slot of their own number; every other type reads the
// player's cue. Type 1 takes its bits from the player's cue, and bits of 2 alone mean
// "facing" only when slot 1 has a facing.
TEST(Stage3DCues, EachActorTypeReadsTheSlotOfItsNumber) {
    Stage3D stage;
    stage.player_cue.bits = 0x40;
    stage.player_cue.descriptor = 99;
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        stage.actor_cues[slot].bits = 0x100 + slot;
        stage.actor_cues[slot].descriptor = 10 + slot;
    }
    // Each pair is an actor type and its expected descriptor. Types 1 to 4 take descriptor 10 +
    // type - 1 from their slot; types 0, 5 and 9 take the player's 99.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 99}, {1, 10}, {2, 11}, {3, 12}, {4, 13}, {5, 99}, {9, 99}};
    for (auto [type, descriptor] : cases) {
        const ActorCue cue = stage.model_cue(type);
        EXPECT_EQ(cue.descriptor, descriptor) << "type " << type;
        // Type 1 takes its descriptor from slot 1 but its bits from the player, so only types 2 to
        // 4 show their slot's bits.
        const std::uint32_t bits = type == 1 || !is_actor(type) ? 0x40u : 0x100u + (type - 1);
        EXPECT_EQ(cue.bits, bits) << "type " << type;
    }

    // Player bits of exactly 2 turn into the facing-only bits with descriptor 0 when slot 1 has a
    // facing, and into 0 when it has none. Type 2 keeps its own slot's bits.
    stage.player_cue.bits = 2;
    stage.actor_cues[0].has_facing = true;
    EXPECT_EQ(stage.model_cue(1).bits, cue_bits_facing_only);
    EXPECT_EQ(stage.model_cue(1).descriptor, 0u);
    stage.actor_cues[0].has_facing = false;
    EXPECT_EQ(stage.model_cue(1).bits, 0u);
    EXPECT_EQ(stage.model_cue(2).bits, 0x101u);
}

TEST(Stage3DCues, SmoothedFacingTurnsTheShortWayAtALimitedSpeed) {
    Stage3D stage;
    // A 1/60 step limits each turn to 4 pi / 60, about 0.209 radians per cue.
    stage.update(1.0 / 60.0);
    ActorCue cue;
    cue.has_facing = true;
    cue.facing = -3.0f;
    stage.set_player_cue(cue);
    // From -3 to 3 the short way crosses -pi, which is 2 pi - 6, about 0.283 radians, instead of 6
    // radians through 0. So every step is negative, and the magnitude never drops below 2.9.
    EXPECT_FLOAT_EQ(stage.smoothed_facing, -3.0f) << "the first facing snaps";
    cue.facing = 3.0f;
    float previous = stage.smoothed_facing;
    for (int i = 0; i < 30; ++i) {
        stage.set_player_cue(cue);
        const float step = std::remainder(stage.smoothed_facing - previous, 2.0f * pi);
        EXPECT_LE(step, 0.0f) << "turns through -pi, not through 0";
        EXPECT_LE(std::fabs(step), 4.0f * pi / 60.0f + 1e-5f);
        EXPECT_GT(std::fabs(stage.smoothed_facing), 2.9f);
        previous = stage.smoothed_facing;
    }
    EXPECT_NEAR(stage.smoothed_facing, 3.0f, 0.01f);

    // A cue without a facing invalidates the smoothing, so the next facing snaps instead of
    // turning.
    cue.has_facing = false;
    stage.set_player_cue(cue);
    EXPECT_FALSE(stage.smoothed_facing_valid);
    cue.has_facing = true;
    cue.facing = 1.0f;
    stage.set_player_cue(cue);
    EXPECT_FLOAT_EQ(stage.smoothed_facing, 1.0f);
}

ChartData chart_with_cues() {
    ChartData chart;
    const auto cue = [](std::string audio, std::string fallback, float first, float last) {
        ChartCue c;
        c.audio_section_name = std::move(audio);
        c.fallback_name = std::move(fallback);
        c.first_frame = first;
        c.last_frame = last;
        return c;
    };
    // The first cue has first and last reversed, the second is one frame named by its fallback,
    // the third has a NaN first frame and is dropped, and the fourth has no name.
    chart.cues = {cue("intro", "x", 40, 10), cue("", "verse", 50, 50), cue("", "", NAN, 5), cue("", "", 60, 80)};
    chart.win_a = {100, 110};
    chart.lose_pre = {200, 229};
    // lose_post spans 50 to 59, a length of 10, which is what the looping cases below fold by.
    chart.lose_post = {50, 59};
    return chart;
}

TEST(SceneFrameRanges, ChartCuesBecomeRangesAndTheWinningEndingReachesKeys) {
    Stage3D stage;
    StageModel model;
    // win_a runs from 100 and may extend to the last model key within 119 frames: 215 is reached,
    // 230 is not, so its length is 215 - 100 + 1 = 116.
    model.position_keys = {Vec3Key{215.0f}, Vec3Key{230.0f}};
    stage.sequence.models.push_back(model);
    gamedata::PlayableStageEntry entry;
    const ChartData chart = chart_with_cues();
    stage.build_frame_ranges(entry, &chart);

    ASSERT_EQ(stage.frame_ranges.size(), 3u);
    EXPECT_EQ(stage.frame_ranges[0], (SceneFrameRange{10, 40, 31, "intro"}));
    EXPECT_EQ(stage.frame_ranges[1], (SceneFrameRange{50, 50, 1, "verse"}));
    // The unnamed cue is named after its index, 3, in chart.cues, even though the dropped NaN cue
    // leaves it in range slot 2.
    EXPECT_EQ(stage.frame_ranges[2], (SceneFrameRange{60, 80, 21, "cue3"}));
    EXPECT_EQ(stage.win_a, (SceneFrameRange{100, 215, 116, "win_a"})) << "230 lies beyond 100 + 119";
    EXPECT_EQ(stage.win_b, (SceneFrameRange{0, 0, 1, "win_b"})) << "a range at 0 is never extended";
    EXPECT_EQ(stage.lose_post.length, 10.0f);

    // A key exactly 119 frames after the start is still reached; one a little later is not.
    for (const float frame : {219.0f, 219.5f}) {
        stage.sequence.models[0].position_keys = {Vec3Key{215.0f}, Vec3Key{frame}};
        stage.build_frame_ranges(entry, &chart);
        EXPECT_EQ(stage.win_a.end, frame == 219.0f ? 219.0f : 215.0f) << frame;
    }
}

TEST(SceneFrameRanges, WithoutAChartOneRawRangeSpansTheCameraKeys) {
    Stage3D stage;
    // The one raw range starts at 0 even though the earliest key is at -20. It ends at the latest
    // key, 120, which is a projection key.
    stage.sequence.camera.position_keys = {Vec3Key{-20.0f}, Vec3Key{90.0f}};
    stage.sequence.camera.projection_keys = {ProjectionKey{120.0f}};
    gamedata::PlayableStageEntry entry;
    entry.chart = "/nonexistent/chart.json";
    entry.chart_exists = true;  // unreadable: falls back the same way
    stage.build_frame_ranges(entry);
    ASSERT_EQ(stage.frame_ranges.size(), 1u);
    EXPECT_EQ(stage.frame_ranges[0], (SceneFrameRange{0, 120, 121, "raw"}));
    EXPECT_EQ(stage.win_a, SceneFrameRange{});
}

TEST(SceneFrame, FollowsTheSectionWhileRunningAndTheEndingsAfterwards) {
    Stage3D stage;
    gamedata::PlayableStageEntry entry;
    const ChartData chart = chart_with_cues();
    stage.build_frame_ranges(entry, &chart);
    struct Case {
        std::uint64_t section;
        float section_frame;
        bool ended;
        bool won;
        float since_end;
        float expected;
    };
    const Case cases[] = {
        {0, 5, false, true, 0, 15},       // inside the first range
        {0, 100, false, true, 0, 41},     // clamped to start + length
        {9, 3, false, true, 0, 63},       // beyond the table: the last range
        {0, 0, true, true, 500, 110},     // won: win_a's start + min(119, length - 1)
        {0, 0, true, false, 29, 229},     // lost, still in lose_pre
        {0, 0, true, false, 30, 50},      // lose_pre's length reached: lose_post begins
        {0, 0, true, false, 45, 55},      // lose_post from 30 on: 15 mod 10 = 5
        {0, 0, true, false, 1000, 50},    // lose_post repeats: 970 mod 10 = 0
    };
    for (const Case& c : cases) {
        stage.section_index = c.section;
        stage.section_frame = c.section_frame;
        stage.stage_ended = c.ended;
        stage.stage_won = c.won;
        stage.frames_since_end = c.since_end;
        EXPECT_FLOAT_EQ(stage.scene_frame(), c.expected) << c.section << " " << c.section_frame << " " << c.since_end;
    }
    // With no ranges built, scene_frame falls back to global_frame.
    Stage3D empty;
    empty.global_frame = 42.0f;
    EXPECT_FLOAT_EQ(empty.scene_frame(), 42.0f) << "before a load the song position is the scene frame";
}

TEST(StageCamera, WithoutKeysTheCameraIsItsOwnSetup) {
    Stage3D stage;
    stage.sequence.camera.position = {1, 2, 3};
    // The rotation (0, 0, 0, 2) is normalised to the identity (0, 0, 0, 1). With no rotation, the
    // view only translates by the negated position.
    stage.sequence.camera.raw_rotation = {0, 0, 0, 2};
    const CameraState camera = stage.evaluate_camera();
    EXPECT_EQ(camera.position, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(camera.rotation, (math::Quat{0, 0, 0, 1}));
    EXPECT_EQ(camera.fov_degrees, 60.0f);
    EXPECT_EQ(camera.z_near, 1.0f);
    EXPECT_EQ(camera.z_far, 47000.0f);
    const math::Mat4 view = Stage3D::view_matrix(camera);
    EXPECT_FLOAT_EQ(view.m[12], -1.0f);
    EXPECT_FLOAT_EQ(view.m[13], -2.0f);
    EXPECT_FLOAT_EQ(view.m[14], -3.0f);
}

// Each of the four projection values blends from its own value in one key to the same value
// in the next; the next key's frame gives that key, unblended.
TEST(StageCamera, ProjectionKeysBlendOnlyWhenTheyInterpolate) {
    struct Case {
        bool interpolate;
        float frame;
        float fov, aspect, z_near, z_far;
    };
    // When interpolating, frame 5 is halfway: field of view 50, aspect 1.5, near 6, far 2000, and
    // after frame 10 the last key holds. Without interpolation the first key holds up to 9.5, and
    // frame 10 switches to the second key.
    const Case cases[] = {
        {true, 0, 40, 1.0f, 2, 1000},    {true, 5, 50, 1.5f, 6, 2000},    {true, 10, 60, 2.0f, 10, 3000},
        {true, 20, 60, 2.0f, 10, 3000},  {false, 5, 40, 1.0f, 2, 1000},   {false, 9.5f, 40, 1.0f, 2, 1000},
        {false, 10, 60, 2.0f, 10, 3000},
    };
    for (const Case& c : cases) {
        Stage3D stage;
        ProjectionKey a;
        a.frame = 0;
        a.fov_degrees = 40;
        a.aspect = 1.0f;
        a.z_near = 2;
        a.z_far = 1000;
        a.interpolate = c.interpolate;
        ProjectionKey b;
        b.frame = 10;
        b.fov_degrees = 60;
        b.aspect = 2.0f;
        b.z_near = 10;
        b.z_far = 3000;
        stage.sequence.camera.projection_keys = {a, b};
        stage.global_frame = c.frame;
        const CameraState camera = stage.evaluate_camera();
        EXPECT_FLOAT_EQ(camera.fov_degrees, c.fov) << c.interpolate << " " << c.frame;
        EXPECT_FLOAT_EQ(camera.aspect, c.aspect) << c.interpolate << " " << c.frame;
        EXPECT_FLOAT_EQ(camera.z_near, c.z_near) << c.interpolate << " " << c.frame;
        EXPECT_FLOAT_EQ(camera.z_far, c.z_far) << c.interpolate << " " << c.frame;
    }
}

TEST(StageCamera, ProjectionHasAFloorOnTheNearPlaneAndReversedDepth) {
    Stage3D stage;
    struct Case {
        float z_near, z_far, near_plane, far_plane;
    };
    // A near plane of 1 is raised to 5, and 8 is kept. With near 1 and far 3, near becomes 5 and
    // far becomes 6. At a 90 degree field of view, m[0] is 1 / tan 45 / 2 = 0.5. Depth is
    // reversed: the near plane maps to +1 and the far plane to -1.
    for (const Case& c : {Case{1, 1000, 5, 1000}, Case{8, 1000, 8, 1000}, Case{1, 3, 5, 6}}) {
        CameraState camera;
        camera.fov_degrees = 90.0f;
        camera.z_near = c.z_near;
        camera.z_far = c.z_far;
        const math::Mat4 p = stage.projection_matrix(camera, 2.0f);
        EXPECT_NEAR(p.m[0], 0.5f, 1e-5f);
        // Depth of a point at distance d in front: (p10 (-d) + p14) / d.
        const auto depth = [&](float d) { return (p.m[10] * -d + p.m[14]) / d; };
        EXPECT_NEAR(depth(c.near_plane), 1.0f, 1e-4f);
        EXPECT_NEAR(depth(c.far_plane), -1.0f, 1e-3f);
    }
}

filetypes::ssq::LightSetup light_with(bool enabled) {
    filetypes::ssq::LightSetup light;
    light.enabled = enabled;
    // A zero direction checks the fallback direction the lighting uses.
    light.direction = {0, 0, 0};
    return light;
}

TEST(StageLighting, LightsLoopTheirRotationAndTheFirstEightEnabledCount) {
    Stage3D stage;
    auto& lights = stage.sequence.camera.light_setups;
    filetypes::ssq::LightSetup turning = light_with(true);
    RotationKey a;
    a.frame = 0;
    a.interpolate = true;
    a.value = {0, 0, 0, 1};
    RotationKey b;
    b.frame = 120;
    const float half = std::numbers::pi_v<float> / 4;  // 90 degrees about y over 120 frames
    b.value = {0, std::sin(half), 0, std::cos(half)};
    turning.rotation_keys = {a, b};
    lights.push_back(turning);
    // With one disabled setup and nine enabled ones, only the first eight enabled setups become
    // lights.
    lights.push_back(light_with(false));
    for (int i = 0; i < 8; ++i) lights.push_back(light_with(true));

    // The rotation keys repeat every 120 frames, so frame 130 is evaluated as frame 10.
    const SceneLighting at130 = stage.evaluate_lighting(130.0f);
    const SceneLighting at10 = stage.evaluate_lighting(10.0f);
    ASSERT_EQ(at130.light_count, 8u);
    EXPECT_EQ(at130.lights[0].direction, at10.lights[0].direction) << "130 folds to 10";
    EXPECT_EQ(at130.lights[1].setup_index, 2) << "the disabled setup is skipped";
    EXPECT_EQ(at130.lights[7].setup_index, 8) << "the ninth enabled setup is not used";
    EXPECT_EQ(at130.lights[1].direction, (math::Vec3{0, 1, 0})) << "a zero direction points up";

    const SceneLighting at0 = stage.evaluate_lighting(0.0f);
    EXPECT_NEAR(at0.lights[0].direction.z, 1.0f, 1e-6f) << "the identity rotation points along +z";
    EXPECT_EQ(at0.ambient.w, 1.0f);
}

TEST(StageSky, TheSkyIsTheStageNumbersTexture) {
    struct Case {
        bool requested;
        std::int32_t stage_number;
        std::string registered;
        std::string expected;
    };
    // Each case is request flag, stage number, registered name and expected sky. Numbers are
    // padded to two digits: 5 gives st05sky and 123 gives st123sky. A negative number finds
    // nothing even when its name is registered, as do a mismatched name and an unrequested sky.
    const Case cases[] = {{true, 5, "st05sky", "st05sky"},
                          {true, 123, "st123sky", "st123sky"},
                          {true, -1, "st-1sky", ""},
                          {true, 5, "st06sky", ""},
                          {false, 5, "st05sky", ""}};
    for (const Case& c : cases) {
        Stage3D stage;
        stage.sky_requested = c.requested;
        stage.stage_number = c.stage_number;
        stage.texture_handles[c.registered] = 9;
        stage.choose_sky_texture();
        EXPECT_EQ(stage.sky_texture_name, c.expected);
        EXPECT_EQ(stage.sky_texture, c.expected.empty() ? 0u : 9u);
    }
}

TEST(StageKeys, NamesBecomeLookupKeys) {
    // Keys are lowercased, drop any directory after a slash or backslash, and drop only the last
    // extension, so "a.b.c" gives "a.b". The file-name key keeps the lowercased extension.
    EXPECT_EQ(stage_model_key("MODELS\\ST03_A.XG"), "st03_a");
    EXPECT_EQ(stage_model_key("a.b.c"), "a.b");
    EXPECT_EQ(stage_model_key("dir/sky.Png"), "sky");
    EXPECT_EQ(stage_file_name_key("dir/sky.Png"), "sky.png");
    EXPECT_EQ(stage_model_key(""), "");
}

TEST(StageDiagnostics, FocusWrapsAndTexturesAreListedOnceByName) {
    Stage3D stage;
    // The focus index wraps by the count: 7 mod 5 = 2, and a count of 0 resets it to 0.
    stage.material_focus_index = 7;
    stage.material_focus_count = 5;
    stage.update_material_debug_text();
    EXPECT_EQ(stage.material_focus_index, 2u);
    stage.material_focus_count = 0;
    stage.update_material_debug_text();
    EXPECT_EQ(stage.material_focus_index, 0u);
    EXPECT_TRUE(stage.list_textures().empty());

    // list_textures gives one entry per nonzero handle. Handle 4 keeps its first name, "wall.png",
    // an empty name is listed as "<unnamed>", and handle 0 is skipped.
    StageModelEntry entry;
    StageMesh mesh;
    mesh.texture = 4;
    mesh.texture_name = "wall.png";
    entry.meshes.push_back(mesh);
    mesh.texture_name = "other.png";  // same handle: listed once
    entry.meshes.push_back(mesh);
    mesh.texture = 2;
    mesh.texture_name.clear();
    entry.meshes.push_back(mesh);
    mesh.texture = 0;
    entry.meshes.push_back(mesh);
    stage.model_cache["a"] = entry;
    const std::vector<StageTextureInfo> expected{{"<unnamed>", 2}, {"wall.png", 4}};
    EXPECT_EQ(stage.list_textures(), expected);
}

}  // namespace
}  // namespace kest::stage3d
