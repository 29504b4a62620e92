// How the stage version and the counts shape an SSQ file's layout.

#include "filetypes/ssq/ssq.hpp"
#include "ssq_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kest::filetypes::ssq;
using kest::math::Vec3;
using kest::math::Vec4;
using kest::test::minimal_sequence;
using kest::test::SsqBuilder;
using kest::test::ssq_error;

// Every list is expected empty and the version comes back as written; an empty camera yields no
// light setups either.
TEST(SsqLayout, MinimalFileHasDefaults) {
    const StageSequence sequence = parse_ssq(minimal_sequence(0x1200).bytes());
    EXPECT_EQ(sequence.version, 0x1200u);
    EXPECT_TRUE(sequence.models.empty());
    EXPECT_TRUE(sequence.fixed_sprites.empty());
    EXPECT_TRUE(sequence.texture_animations.empty());
    EXPECT_TRUE(sequence.camera.light_setups.empty());
}

// The model entries carry an animation length of 5, speed 2 and framerate 30, yet both models must
// come back with 0, 1 and 60, no scale keys, a unit scale and no controllables, so a 0x1000 file
// leaves those entry fields unused.
TEST(SsqLayout, Version1000File) {
    SsqBuilder b;
    b.stage_header(0x1000, {}).u32(2);
    b.model_entry({.name = "a.xg", .anim_length = 5, .anim_speed = 2, .framerate = 30});
    b.model_entry({.name = "b.xg", .model_type = 2, .anim_length = 5, .anim_speed = 2, .framerate = 30});
    // Model a: one 32-byte animation key; scale count 3 skips 96 + 48 bytes.
    b.gmpx_header(0x1100).u32(0).u32(0).u32(1);
    // The old key form sets every field but transition and frame_times_160, which the checks below
    // expect at false and 0.
    b.v1000_model_anim_key({.frame = 4, .reciprocal = 0.5f, .index = 2, .time_origin = 1, .hidden = 1,
                            .state_driven = 1, .loop = 1, .property = 9});
    // None of the 0xEE fill turns into records: model a still ends with no scale keys, and model
    // b's header must be read from the bytes right after the fill.
    b.u32(3).fill(96 + 48, 0xEE);
    // Model b: scale count 0 still skips 16 bytes; type 2 under block version 0x1200 has no
    // controllables.
    b.gmpx_header(0x1200).u32(0).u32(0).u32(0).u32(0).fill(16, 0xEE);
    // Nothing after the sprites is read at this version, so the psetup(1) below, which a 0x1300
    // file rejects, raises no error here.
    b.empty_camera().empty_sprites();
    // Neither texture animations nor a PSetup header belong to such a file.
    b.psetup(1);

    const StageSequence sequence = parse_ssq(b.bytes());
    ASSERT_EQ(sequence.models.size(), 2u);
    // Both models get the same defaults whatever their type or block version.
    for (const StageModel& model : sequence.models) {
        EXPECT_EQ(model.xg_animation_length, 0.0f);
        EXPECT_EQ(model.xg_animation_speed, 1.0f);
        EXPECT_EQ(model.xg_animation_framerate, 60.0f);
        EXPECT_EQ(model.scale, (Vec3{1, 1, 1}));
        EXPECT_TRUE(model.scale_keys.empty());
        EXPECT_TRUE(model.controllables.empty());
    }
    const StageModel& a = sequence.models[0];
    ASSERT_EQ(a.anim_keys.size(), 1u);
    EXPECT_EQ(a.anim_keys[0].frame, 4.0f);
    EXPECT_EQ(a.anim_keys[0].reciprocal_frames_to_next, 0.5f);
    EXPECT_EQ(a.anim_keys[0].animation_index, 2u);
    EXPECT_TRUE(a.anim_keys[0].use_current_player_time_origin);
    EXPECT_TRUE(a.anim_keys[0].hidden);
    EXPECT_TRUE(a.anim_keys[0].state_driven);
    EXPECT_TRUE(a.anim_keys[0].loop);
    EXPECT_EQ(a.anim_keys[0].model_property, 9u);
    EXPECT_FALSE(a.anim_keys[0].transition);
    EXPECT_EQ(a.anim_keys[0].frame_times_160, 0u);
    // The only key sets hidden, and the model's visibility is expected to follow it.
    EXPECT_FALSE(a.visible);
    EXPECT_TRUE(sequence.texture_animations.empty());
}

// A type-6 model gets effect control in full_sequence, but under block version 0x1000 the setup
// stops early, so has_effect_control stays false and the scale keeps its default of 1.
TEST(SsqLayout, OldModelBlockHasNoScaleSection) {
    SsqBuilder b;
    b.stage_header(0x1200, {}).u32(1).model_entry({.name = "m.xg", .model_type = 6});
    // Block version 0x1000: the model setup ends after the animation count.
    b.gmpx_header(0x1000).u32(1).u32(0).position_key(3, 0, 1, 1, 1, 0).u32(0);
    // The closing zero is the texture-animation count that a 0x1200 file carries.
    b.empty_camera().empty_sprites().u32(0);
    const StageSequence sequence = parse_ssq(b.bytes());
    ASSERT_EQ(sequence.models.size(), 1u);
    // The position is the first key's value with Z negated, as in the full sequence.
    EXPECT_EQ(sequence.models[0].position, (Vec3{1, 1, -1}));
    EXPECT_EQ(sequence.models[0].scale, (Vec3{1, 1, 1}));
    EXPECT_FALSE(sequence.models[0].has_effect_control);
}

// A type-1 model under block version 0x1300 reads a controllable count after the 64 fill bytes;
// zero must leave the list empty and let the camera follow directly.
TEST(SsqLayout, ControllableCountZeroEndsTheModel) {
    SsqBuilder b;
    b.stage_header(0x1200, {}).u32(1).model_entry({.name = "p.xg", .model_type = 1});
    b.gmpx_header(0x1300).u32(0).u32(0).u32(0).u32(0).fill(64, 0xEE).u32(0);
    b.empty_camera().empty_sprites().u32(0);
    const StageSequence sequence = parse_ssq(b.bytes());
    EXPECT_TRUE(sequence.models.at(0).controllables.empty());
}

// Counts of 1 for the projection and ambient tracks hold no keys, so the base values written by
// camera_base stay the current ones.
TEST(SsqLayout, CameraCountsOfOneKeepBaseValues) {
    SsqBuilder b;
    b.stage_header(0x1200, {}).u32(0);
    b.gmpx_header(0x1100).camera_base({.ambient = {255, 128, 0}, .fov = 35, .aspect = 2, .z_near = 3, .z_far = 4});
    b.u32(0).u32(0);
    b.u32(1).u32(1);  // a projection count of 1 and an ambient count of 1: only the words
    b.u32(0);         // no lights; block version 0x1100 has no 64-byte entries
    b.empty_sprites().u32(0);
    const CameraSetup camera = parse_ssq(b.bytes()).camera;
    EXPECT_EQ(camera.fov_degrees, 35.0f);
    EXPECT_EQ(camera.aspect, 2.0f);
    EXPECT_EQ(camera.z_near, 3.0f);
    EXPECT_EQ(camera.z_far, 4.0f);
    EXPECT_TRUE(camera.projection_keys.empty());
    EXPECT_TRUE(camera.ambient_keys.empty());
    // Ambient bytes {255, 128, 0} are divided by 255 and given alpha 1: 1.0, about 0.502 and 0.0.
    const Vec4 expected{1.0f, 128.0f / 255.0f, 0.0f, 1.0f};
    EXPECT_EQ(camera.base_ambient_color, expected);
    EXPECT_EQ(camera.ambient_color, expected);
}

TEST(SsqLayout, TrailingBlocksByVersion) {
    // 0x1100: texture animations but no PSetup check, even when "PSTP" follows.
    SsqBuilder v1100 = minimal_sequence(0x1100);
    // Version 0x1100 never looks for the PSetup header, so a non-zero count after it raises
    // nothing.
    v1100.psetup(1);
    EXPECT_EQ(ssq_error(v1100.bytes()), "(no error)");

    // 0x1200: ending right after the texture animations, or anything but "PSTP" next, is fine.
    EXPECT_EQ(ssq_error(minimal_sequence(0x1200).bytes()), "(no error)");
    SsqBuilder other = minimal_sequence(0x1200);
    // The tag must match all four characters; PSTQ is passed over as unrelated trailing data.
    other.tag("PSTQ").u32(1);
    EXPECT_EQ(ssq_error(other.bytes()), "(no error)");
    SsqBuilder partial = minimal_sequence(0x1200);
    // Only three tag bytes remain, which is taken as no header rather than as a cut file.
    partial.tag("PST");
    EXPECT_EQ(ssq_error(partial.bytes()), "(no error)");
    SsqBuilder accepted = minimal_sequence(0x1300);
    // With the header present, a count of 0 passes while 2 fails; the full sequence shows the same
    // failure for 1 at version 0x1200.
    accepted.psetup(0);
    EXPECT_EQ(ssq_error(accepted.bytes()), "(no error)");
    SsqBuilder rejected = minimal_sequence(0x1300);
    rejected.psetup(2);
    EXPECT_EQ(ssq_error(rejected.bytes()), "SSQ PSetup mystery payload is unsupported");
}

// Unlike the model, camera and sprite tracks, a cutout or frame count of 1 here holds one record.
// The 16-character texture name is kept whole.
TEST(SsqLayout, TextureAnimationCountsOfOneHoldRecords) {
    SsqBuilder b = minimal_sequence(0x1100);
    // The count word marked texanims is rewritten in place, so the records appended after it are
    // read.
    b.patch_u32(b.at("texanims"), 1);
    b.texanim_header(0, 0x1000, 0, 0, "0123456789abcdef", 0, 0);
    b.u32(1).cutout(1, 2, 3, 4).u32(1).texanim_frame_key(0, 0, 0, 0);
    const StageSequence sequence = parse_ssq(b.bytes());
    ASSERT_EQ(sequence.texture_animations.size(), 1u);
    EXPECT_EQ(sequence.texture_animations[0].texture_name, "0123456789abcdef");
    EXPECT_EQ(sequence.texture_animations[0].cutouts, std::vector<Vec4>{(Vec4{1, 2, 3, 4})});
    EXPECT_EQ(sequence.texture_animations[0].frames.size(), 1u);
}

}  // namespace
