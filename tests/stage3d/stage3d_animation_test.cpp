// The model animation controller, effect models, placement and the segmented body, as tables
// on a Stage3D without GL.
#include "stage3d/stage3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kest::stage3d {
namespace {

using filetypes::ssq::ModelAnimKey;
using filetypes::ssq::ModelControllable;
using filetypes::ssq::StageModel;
using runtime::model::GltfAnimationTiming;

// Builds an entry with only clip timings. The tables below write each timing as {length, interval,
// start frame, speed mode}.
StageModelEntry entry_with(std::vector<GltfAnimationTiming> timings) {
    StageModelEntry entry;
    entry.clip_timings = std::move(timings);
    return entry;
}

// Every key loops; frame, clip and hidden are the only per-test choices.
ModelAnimKey anim_key(float frame, std::uint32_t clip, bool hidden = false) {
    ModelAnimKey key;
    key.frame = frame;
    key.animation_index = clip;
    key.hidden = hidden;
    key.loop = true;
    return key;
}

TEST(ModelAnimation, ClipTimingsGiveRateLengthAndDuration) {
    struct Case {
        std::int32_t speed_mode;
        float interval;
        bool handheld;
        float tempo;
        float rate, length, duration;
        std::uint32_t clip_mode;
    };
    // Row 2: interval 2 halves the rate to 0.5 and the 60-frame clip to length 30. Row 4: handheld
    // at tempo 150 gives length 60 - 1 = 59 and duration 59 / (150 * 8 / 1800) = 59 / 0.667 =
    // 88.5.
    const Case cases[] = {
        {3, 2, false, 120, 1.0f, 60, 60, 1},
        {0, 2, false, 120, 0.5f, 30, 30, 0},
        {1, 0, false, 120, 1.0f, 60, 60, 1},  // an interval of 0 counts as 1
        {2, 1, true, 150, 1.0f, 59, 59.0f / (150.0f * 8.0f / 1800.0f), 4},
    };
    for (const Case& c : cases) {
        // A fresh stage for each row, so nothing from the previous row carries over.
        Stage3D stage;
        stage.portable = c.handheld;
        stage.tempo = c.tempo;
        const StageModelEntry entry = entry_with({{60.0f, c.interval, 0.0f, c.speed_mode}});
        ModelAnimState state;
        state.handheld_driven = c.handheld;
        stage.start_model_clip(entry, state, 0, false, true, false, 0, 0, false);
        EXPECT_FLOAT_EQ(state.rate, c.rate) << c.speed_mode;
        EXPECT_FLOAT_EQ(state.length, c.length) << c.speed_mode;
        EXPECT_FLOAT_EQ(state.duration, c.duration) << c.speed_mode;
        EXPECT_EQ(state.clip_mode, c.clip_mode);
        EXPECT_TRUE(state.active);
    }
}

TEST(ModelAnimation, AModelWithoutKeysLoopsClipZeroAndSnapsOnItsFirstFrame) {
    Stage3D stage;
    // Clip 0 is 30 frames long from start frame 5; the model has no animation keys, so clip 0
    // plays in a loop.
    const StageModelEntry entry = entry_with({{30.0f, 1.0f, 5.0f, 1}});
    StageModel model;
    stage.global_frame = 12.0f;
    ModelPose pose = stage.update_model_animation(entry, model, 0, 12.0f);
    EXPECT_EQ(pose.clip, 0u);
    EXPECT_FLOAT_EQ(pose.frame, 5.0f) << "the first frame snaps to the clip's start";
    stage.global_frame = 40.0f;
    pose = stage.update_model_animation(entry, model, 0, 40.0f);
    // The clip frame follows the absolute time, not the time since the first update: 40 mod 30 =
    // 10, plus the start 5, gives 15.
    EXPECT_FLOAT_EQ(pose.frame, 10.0f + 5.0f) << "fold(40) over 30 frames";
    const ModelPose again = stage.update_model_animation(entry, model, 0, 40.0f);
    EXPECT_EQ(again.frame, pose.frame);
    EXPECT_FALSE(pose.blend);
}

TEST(ModelAnimation, AKeyWithATransitionCrossFadesForFourFrames) {
    Stage3D stage;
    const StageModelEntry entry = entry_with({{30.0f, 1.0f, 0.0f, 1}, {30.0f, 1.0f, 100.0f, 1}});
    StageModel model;
    // Key 1 at frame 20 switches to clip 1 with a transition; key 2 lies far beyond the times
    // tested.
    model.anim_keys = {anim_key(0, 0), anim_key(20, 1), anim_key(1000, 1)};
    model.anim_keys[1].transition = true;
    // Stepping through frames 0 to 19 first makes clip 0 the current clip, so the key at 20 has a
    // clip to fade from.
    for (float t = 0; t < 20; t += 1) {
        stage.global_frame = t;
        stage.update_model_animation(entry, model, 0, t);
    }
    stage.global_frame = 20;
    ModelPose pose = stage.update_model_animation(entry, model, 0, 20);
    EXPECT_TRUE(pose.blend);
    EXPECT_EQ(pose.clip_a, 0u);
    EXPECT_EQ(pose.clip_b, 1u);
    EXPECT_FLOAT_EQ(pose.weight, 0.0f);
    stage.global_frame = 22;
    pose = stage.update_model_animation(entry, model, 0, 22);
    // The weight grows linearly over the fade: (22 - 20) / 4 = 0.5.
    EXPECT_FLOAT_EQ(pose.weight, 0.5f);
    stage.global_frame = 24;
    pose = stage.update_model_animation(entry, model, 0, 24);
    EXPECT_FALSE(pose.blend) << "the fade is over after 4 frames";
    EXPECT_EQ(pose.clip, 1u);
}

TEST(ModelAnimation, ANonLoopingClipStopsAtItsEnd) {
    Stage3D stage;
    const StageModelEntry entry = entry_with({{30.0f, 1.0f, 7.0f, 1}});
    ModelAnimState state;
    // Clip 0 is started at time 100 without looping; it is 30 frames long from start frame 7.
    stage.start_model_clip(entry, state, 0, true, false, false, 100, 0, false);
    // Cleared so model_clip_frame follows the elapsed time instead of snapping to the clip's
    // start, as a model's first update does.
    state.snap_pending = false;
    EXPECT_FLOAT_EQ(stage.model_clip_frame(state, 120), 27.0f);
    EXPECT_TRUE(state.playing);
    // At 140 the elapsed 40 frames exceed the clip's 30, so the frame clamps to 7 + 30 = 37 and
    // playing turns false.
    EXPECT_FLOAT_EQ(stage.model_clip_frame(state, 140), 37.0f);
    EXPECT_FALSE(state.playing);
}

TEST(ModelAnimation, AnglesMatchAlsoOneTurnAway) {
    // -3.1 + 2 * pi is about 3.18, inside [2.9, 3.3]. In the next case neither -3.1 nor -3.1 plus
    // or minus 2 * pi reaches [-0.5, 0.5], and NaN fails every comparison.
    EXPECT_TRUE(angle_in_range(-3.1f, 2.9f, 3.3f));
    EXPECT_FALSE(angle_in_range(-3.1f, -0.5f, 0.5f));
    EXPECT_TRUE(angle_in_range(0.2f, -0.5f, 0.5f));
    EXPECT_FALSE(angle_in_range(NAN, -0.5f, 0.5f));
}

ModelControllable state_of(std::uint32_t flag, std::uint32_t descriptor, std::uint32_t clip, bool loop, float lo,
                           float hi) {
    ModelControllable c;
    c.event_flag = flag;
    c.descriptor = descriptor;
    c.animation_index = clip;
    c.loop_playback = loop;
    c.min_angle = lo;
    c.max_angle = hi;
    return c;
}

TEST(ModelAnimation, AnActorBlendsItsDirectionalClipsByFacing) {
    Stage3D stage;
    const StageModelEntry entry = entry_with({{30, 1, 0, 1}, {30, 1, 100, 1}});
    StageModel model;
    model.model_type = 2;
    // Both states answer flag 0x200; their angle ranges centre on -1 and 1.
    model.controllables = {state_of(0x200, 0, 0, true, -1.5f, -0.5f), state_of(0x200, 0, 1, true, 0.5f, 1.5f)};
    model.anim_keys = {anim_key(0, 0)};
    model.anim_keys[0].state_driven = true;
    ActorCue cue;
    cue.bits = 0x200;
    cue.has_facing = true;
    // Facing 0 lies halfway between the centres -1 and 1, so the blend weight is 1 / 2.
    cue.facing = 0.0f;
    stage.set_actor_cue(2, cue);
    ModelPose pose = stage.update_model_animation(entry, model, 0, 0);
    ASSERT_TRUE(pose.blend);
    EXPECT_EQ(pose.clip_a, 0u);
    EXPECT_EQ(pose.clip_b, 1u);
    EXPECT_FLOAT_EQ(pose.weight, 0.5f);

    cue.facing = 3.0f;  // beyond the last centre: from the last toward the first across +-pi
    stage.set_actor_cue(2, cue);
    stage.global_frame = 1;
    pose = stage.update_model_animation(entry, model, 0, 1);
    ASSERT_TRUE(pose.blend);
    EXPECT_EQ(pose.clip_a, 1u);
    EXPECT_EQ(pose.clip_b, 0u);
    // Going on from centre 1 past pi, the distance round to centre -1 is 2 * pi - 2, about 4.283.
    // Facing 3 is 2 past centre 1, so the weight is 2 / 4.283, about 0.467.
    EXPECT_NEAR(pose.weight, 2.0f / (2.0f * 3.1415927f - 2.0f), 1e-4f);
}

TEST(ModelAnimation, ACueEventStartsAOneShotStateThatReplaysThenFollowsItsConnection) {
    Stage3D stage;
    // Clip 1 is 10 frames long from start 50, so three plays fit well inside 200 frames.
    const StageModelEntry entry = entry_with({{30, 1, 0, 1}, {10, 1, 50, 1}});
    StageModel model;
    model.model_type = 2;
    ModelControllable idle = state_of(0x1, 0, 0, true, -4, 4);
    ModelControllable strike = state_of(0x4, 9, 1, false, -4, 4);
    // The strike plays its clip, replays it hold_last_frame_count = 2 more times, then follows
    // connection 0.
    strike.hold_last_frame_count = 2;
    strike.connections = {0};
    model.controllables = {idle, strike};
    model.anim_keys = {anim_key(0, 0)};
    model.anim_keys[0].state_driven = true;

    ActorCue cue;
    cue.bits = 0x4;
    cue.descriptor = 9;
    // A new event serial makes this cue an event, and the strike is picked by its flag 0x4 and
    // descriptor 9.
    cue.event_serial = 1;
    stage.set_actor_cue(2, cue);
    stage.global_frame = 1;
    stage.update_model_animation(entry, model, 0, 1);
    const ModelAnimState& state = stage.model_anim_states[0];
    EXPECT_EQ(state.controllable, 1u);
    EXPECT_EQ(state.clip, 1u);

    // Going back to the idle bits does not cut the one-shot short: it finishes its replays first,
    // as the loop below counts.
    cue.bits = 0x1;
    cue.descriptor = 0;
    stage.set_actor_cue(2, cue);
    int replays = 0;
    float t = 2;
    // The 200-frame bound ends the loop even if the state never leaves the strike.
    for (; t < 200 && state.controllable == 1; t += 1) {
        const std::int32_t before = state.hold_counts[1];
        stage.global_frame = t;
        stage.update_model_animation(entry, model, 0, t);
        // A replay counts whenever the strike's hold count rises while it is still the current
        // state.
        if (state.controllable == 1 && state.hold_counts[1] > before) ++replays;
    }
    EXPECT_EQ(replays, 2);
    EXPECT_EQ(state.controllable, 0u) << "the connection to the idle state is followed";
    // Three 10-frame plays from frame 1, plus one frame for the switch: about 32.
    EXPECT_NEAR(t, 1 + 3 * 10 + 1, 1.5f);
}

TEST(ModelAnimation, RandomConnectionsUseTheInjectedGenerator) {
    Stage3D stage;
    std::uint32_t next = 1;
    // A source that always returns 1 picks the second entry of connections {1, 2}, so the state is
    // always 2.
    stage.random_source = [&] { return next; };
    const StageModelEntry entry = entry_with({{30, 1, 0, 1}, {30, 1, 0, 1}, {30, 1, 0, 1}});
    StageModel model;
    ModelControllable start = state_of(0x1, 0, 0, true, -4, 4);
    start.random_connection = true;
    start.connections = {1, 2};
    model.controllables = {start, state_of(0x1, 0, 1, true, -4, 4), state_of(0x1, 0, 2, true, -4, 4)};
    model.anim_keys = {anim_key(0, 0)};
    model.anim_keys[0].state_driven = true;
    stage.update_model_animation(entry, model, 0, 0);
    EXPECT_EQ(stage.model_anim_states[0].controllable, 2u);
}

TEST(EffectModels, DurationsFollowTheClipTiming) {
    struct Case {
        std::int32_t speed_mode;
        float length, interval;
        float expected;
    };
    // Rows are {speed mode, length, interval, expected}. Mode 1 keeps 30 but turns 600 into 120.
    // Mode 3 halves 40 to 20, and interval 0 acts like 1. Mode 2 with interval 4 gives 80, mode 0
    // scales 30 by 900 / 480 to 56.25, and a length of 0 gives 1.
    const Case cases[] = {{1, 600, 1, 120}, {1, 30, 1, 30}, {3, 40, 1, 20}, {2, 40, 4, 80}, {3, 40, 0, 20},
                          {0, 30, 1, 30 * 900.0f / 480.0f}, {1, 0, 1, 1}};
    Stage3D stage;
    StageModel model;
    for (const Case& c : cases) {
        const StageModelEntry entry = entry_with({{c.length, c.interval, 0, c.speed_mode}});
        EXPECT_FLOAT_EQ(stage.effect_duration(&entry, model, 0), c.expected) << c.speed_mode << " " << c.length;
    }
    // With no entry, or an entry without timings, the duration falls back to 12 frames.
    EXPECT_EQ(stage.effect_duration(nullptr, model, 0), 12.0f);
    const StageModelEntry empty;
    EXPECT_EQ(stage.effect_duration(&empty, model, 0), 12.0f);
}

TEST(EffectModels, OneShotAndHeldEffectsStartTheirModels) {
    Stage3D stage;
    StageModel effect;
    // Model type 7 answers effect kind 3, the kind this cue carries.
    effect.model_type = 7;
    effect.xg_name = "fx.xg";
    effect.anim_keys = {anim_key(0, 0)};
    effect.anim_keys[0].state_driven = true;
    stage.sequence.models = {effect};

    ActorCue cue;
    cue.effect_kind = 3;
    cue.effect_serial = 5;
    stage.set_actor_cue(2, cue);
    stage.update_effect_states(10);
    // A reference to the stage's own state, so it shows each later update.
    const EffectState& s = stage.effect_states[0];
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.end_time, 22.0f) << "no model entry: 12 frames";
    // effect_serial counts this effect's starts; it is not the cue's serial 5.
    EXPECT_EQ(s.effect_serial, 1u);
    stage.update_effect_states(11);
    EXPECT_EQ(s.effect_serial, 1u) << "the same serial starts nothing";
    // At time 22, the end time itself, the effect is already over.
    stage.update_effect_states(22);
    EXPECT_FALSE(s.active);

    ActorCue held;
    // Bit 2 is kind 3, matching model type 7; a held effect stays on while its bit is set.
    held.held_effect_mask = 1u << 2;
    stage.set_actor_cue(3, held);
    stage.update_effect_states(30);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.effect_serial, 2u);
    stage.set_actor_cue(3, ActorCue{});
    stage.update_effect_states(31);
    EXPECT_FALSE(s.active) << "released: ends at once";
}

// Effect types 5 to 8 answer effect kinds 1 to 4, one-shot or held (bit kind - 1 of a
// held mask), from whichever actor slot carries them.
TEST(EffectModels, EachEffectTypeAnswersItsOwnKind) {
    for (std::int32_t kind = 1; kind <= 4; ++kind) {
        for (const bool held : {false, true}) {
            Stage3D stage;
            // Effect models are added in type order, so effect_states[i] belongs to type i + 5.
            for (std::uint32_t type = 5; type <= 8; ++type) {
                StageModel effect;
                effect.model_type = type;
                effect.xg_name = "fx" + std::to_string(type) + ".xg";
                effect.anim_keys = {anim_key(0, 0)};
                effect.anim_keys[0].state_driven = true;
                stage.sequence.models.push_back(effect);
            }
            ActorCue cue;
            if (held) {
                // Bit kind - 1: kind 1 is bit 0, kind 4 is bit 3.
                cue.held_effect_mask = 1u << (kind - 1);
            } else {
                cue.effect_kind = kind;
                cue.effect_serial = 9;
            }
            stage.set_actor_cue(4, cue);
            stage.update_effect_states(10);
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(stage.effect_states[i].active, static_cast<std::int32_t>(i) + 1 == kind)
                    << "kind " << kind << (held ? " held" : " one-shot") << ", model type " << i + 5;
        }
    }
}

// A started effect restarts the clip of an effect model (types 5 to 8) at the time of the start;
// the actor type just below and the type just above keep their clip running from time 0.
TEST(EffectModels, AnEffectStartRestartsTheClipOfEffectTypesOnly) {
    const StageModelEntry entry = entry_with({{30.0f, 1.0f, 0.0f, 1}});
    // Types 4 and 9 sit just outside the effect range 5 to 8 on each side.
    for (std::uint32_t type = 4; type <= 9; ++type) {
        Stage3D stage;
        StageModel model;
        model.model_type = type;
        model.anim_keys = {anim_key(0, 0)};
        EffectState started;
        started.active = true;
        started.effect_serial = 3;
        // An active effect with serial 3 that the model has not yet seen.
        stage.effect_states = {started};
        const bool effect = type >= 5 && type <= 8;
        stage.global_frame = 40;
        stage.update_model_animation(entry, model, 0, 40);
        stage.global_frame = 45;
        const ModelPose pose = stage.update_model_animation(entry, model, 0, 45);
        // Effect types restart at 40, so at 45 they show frame 5; the others run from 0, and 45
        // mod 30 = 15.
        EXPECT_FLOAT_EQ(pose.frame, effect ? 5.0f : 15.0f) << "type " << type;
        EXPECT_EQ(stage.model_anim_states[0].last_effect_serial, effect ? 3u : 0u) << "type " << type;
    }
}

TEST(EffectModels, AConnectionStretchesTheModelFromSourceToTarget) {
    Stage3D stage;
    StageModel source;
    // Names match regardless of case and folder: MODELS\\SRC.XG matches src.xg, and dst.xg matches
    // DST.XG.
    source.xg_name = "MODELS\\SRC.XG";
    StageModel target;
    target.xg_name = "dst.xg";
    // The source stays at its default position. A target 100 away along z, against a reference
    // length of 50, stretches the beam by 2.
    target.position = {0, 0, 100};
    StageModel beam;
    beam.model_type = 5;
    beam.has_effect_control = true;
    beam.effect_control.reference_length = 50;
    beam.effect_control.source_model_name = "src.xg";
    beam.effect_control.target_model_name = "DST.XG";
    stage.sequence.models = {source, target, beam};
    math::Mat4 world;
    ASSERT_TRUE(stage.evaluate_model_connection(beam, 0, world));
    EXPECT_NEAR(world.m[10], 2.0f, 1e-5f) << "z axis scaled by 100 / 50 toward the target";

    // m[2] is the z component of the x axis in this column-major matrix; 1 means the x axis points
    // along +z.
    stage.sequence.models[1].position = {0, 10, 0};
    ASSERT_TRUE(stage.evaluate_model_connection(beam, 0, world));
    EXPECT_NEAR(world.m[2], 1.0f, 1e-5f) << "a vertical link uses the x axis (0, 0, 1)";

    // An unknown target name makes the evaluation fail and return false.
    beam.effect_control.target_model_name = "none.xg";
    EXPECT_FALSE(stage.evaluate_model_connection(beam, 0, world));
}

TEST(ModelPlacement, OrientationVisibilityAndKeyFolding) {
    Stage3D stage;
    StageModel model;
    // The raw y component 0.6 comes out as rotation.z, and w stays 0.8.
    model.raw_rotation = {0, 0.6f, 0, 0.8f};
    StageModel m = stage.evaluate_model_transform(model, 3);
    EXPECT_NEAR(m.rotation.z, 0.6f, 1e-6f);
    EXPECT_NEAR(m.rotation.w, 0.8f, 1e-6f);
    // An all-zero raw quaternion yields the identity.
    model.raw_rotation = {0, 0, 0, 0};
    EXPECT_EQ(stage.evaluate_model_transform(model, 3).rotation, (math::Quat{0, 0, 0, 1}));

    // Times fold over the last key's frame 100, so 100, 150 and 250 fall at 0, 50 and 50, under
    // the visible first key. The hidden key is never reached, and 99.5 still lies before it.
    model.anim_keys = {anim_key(0, 0, false), anim_key(100, 0, true)};
    struct Case {
        float t;
        bool visible;
    };
    for (const Case& c : {Case{50, true}, Case{100, true}, Case{99.5f, true}, Case{150, true}, Case{250, true}}) {
        EXPECT_EQ(stage.evaluate_model_transform(model, c.t).visible, c.visible) << c.t;
    }
    model.anim_keys = {anim_key(0, 0, true)};
    EXPECT_FALSE(stage.evaluate_model_transform(model, 1234).visible) << "one key applies for every time";
}

TEST(ModelPlacement, TheSegmentedBodyTrailsTheFrontModel) {
    Stage3D stage;
    StageModel front;
    // The body builds only once a back model named like thumpa_b.xg is present, whatever its case
    // or folder.
    front.xg_name = "THUMPA_F.XG";
    StageModel back;
    back.xg_name = "models/thumpa_b.xg";
    // The back's own position is ignored: it is placed 6 * 40 = 240 back along z, at x 0.
    back.position = {500, 500, 500};
    StageModel body;
    body.model_type = 9;
    body.scale = {2, 2, 2};
    stage.sequence.models = {front, body};
    EXPECT_FALSE(stage.build_segmented_body(stage.sequence.models[1], 0).built) << "no back model";
    stage.sequence.models.push_back(back);
    const SegmentedBody result = stage.build_segmented_body(stage.sequence.models[1], 0);
    ASSERT_TRUE(result.built);
    // Six segments, 40 apart going back along z, each carrying the body's scale 2 in m[0].
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(result.segments[i].m[14], -40.0f * i);
        EXPECT_FLOAT_EQ(result.segments[i].m[0], 2.0f);
    }
    EXPECT_FLOAT_EQ(result.back.m[14], -240.0f);
    EXPECT_FLOAT_EQ(result.back.m[12], 0.0f);
    // front has type 0, so no body is built for it.
    EXPECT_FALSE(stage.build_segmented_body(front, 0).built) << "only a type-9 model has a body";
}

}  // namespace
}  // namespace kest::stage3d
