/*
 * Parses the one full_sequence file and checks each decoded block in turn: stage header and
 * models, model tracks and animation keys, controllables and effect control, the camera with its
 * lights, fixed sprites, texture animations, and last that the reader lands exactly on the PSetup
 * header. The checks fix the reader's conventions: positions, offsets and directions have Z
 * negated, quaternions have X and Y negated with the file's value kept as raw, the first key of a
 * model or camera track becomes the current value, and several counts of 1 mean no record. gtest
 * builds a fresh fixture per test, so patching the file in the last test touches no other.
 */
#include "filetypes/ssq/ssq.hpp"
#include "ssq_fixtures.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace kest::filetypes::ssq;
using kest::math::Quat;
using kest::math::Vec3;
using kest::math::Vec4;
using kest::test::SsqBuilder;

// The members are initialized in declaration order, so file must stay above sequence, whose
// initializer parses file's bytes.
class FullSequence : public testing::Test {
protected:
    SsqBuilder file = kest::test::full_sequence();
    StageSequence sequence = parse_ssq(file.bytes());
};

TEST_F(FullSequence, StageBlock) {
    EXPECT_EQ(sequence.version, 0x1200u);
    // The second IMX name is exactly 16 characters and must come back whole.
    EXPECT_EQ(sequence.imx_entries, (std::vector<std::string>{"stage01.imx", "sixteen_chars_ab"}));
    ASSERT_EQ(sequence.models.size(), 4u);
    const StageModel& bg = sequence.models[0];
    EXPECT_EQ(bg.xg_name, "bg.xg");
    EXPECT_EQ(bg.model_type, 0u);
    EXPECT_EQ(bg.xg_animation_length, 120.0f);
    EXPECT_EQ(bg.xg_animation_speed, 1.5f);
    EXPECT_EQ(bg.xg_animation_framerate, 30.0f);
    const StageModel& player = sequence.models[1];
    EXPECT_EQ(player.xg_name, "player.xg");
    EXPECT_EQ(player.is_clone, 1u);
    EXPECT_EQ(player.clone_id, 7u);
    EXPECT_EQ(player.model_type, 2u);
    EXPECT_EQ(sequence.models[2].model_type, 6u);
    EXPECT_EQ(sequence.models[3].xg_name, "enemy.xg");
}

// Model positions come back with Z negated, rotations with X and Y negated, and scales as stored.
TEST_F(FullSequence, ModelTracksAreMirroredOnZ) {
    const StageModel& bg = sequence.models[0];
    ASSERT_EQ(bg.position_keys.size(), 2u);
    EXPECT_EQ(bg.position_keys[0].frame, 0.0f);
    EXPECT_EQ(bg.position_keys[0].reciprocal_frames_to_next, 0.1f);
    EXPECT_EQ(bg.position_keys[0].value, (Vec3{1, 2, -3}));
    EXPECT_TRUE(bg.position_keys[0].interpolate);
    EXPECT_EQ(bg.position_keys[1].frame, 10.0f);
    EXPECT_EQ(bg.position_keys[1].value, (Vec3{4, 5, -6}));
    // The last key of each track is expected with interpolate false, the earlier ones true.
    EXPECT_FALSE(bg.position_keys[1].interpolate);
    // The model's current position is the first key's value.
    EXPECT_EQ(bg.position, (Vec3{1, 2, -3}));

    ASSERT_EQ(bg.rotation_keys.size(), 1u);
    EXPECT_EQ(bg.rotation_keys[0].reciprocal_frames_to_next, 0.25f);
    EXPECT_EQ(bg.rotation_keys[0].raw_value, (Quat{0.1f, 0.2f, 0.3f, 0.9f}));
    // Negating X and Y of a quaternion mirrors the rotation across the Z plane: (0.1, 0.2, 0.3,
    // 0.9) becomes (-0.1, -0.2, 0.3, 0.9), and raw_value keeps the former.
    EXPECT_EQ(bg.rotation_keys[0].value, (Quat{-0.1f, -0.2f, 0.3f, 0.9f}));
    EXPECT_TRUE(bg.rotation_keys[0].interpolate);
    EXPECT_EQ(bg.rotation, (Quat{-0.1f, -0.2f, 0.3f, 0.9f}));
    EXPECT_EQ(bg.raw_rotation, (Quat{0.1f, 0.2f, 0.3f, 0.9f}));

    // Scales are not mirrored.
    ASSERT_EQ(bg.scale_keys.size(), 2u);
    EXPECT_EQ(bg.scale_keys[0].reciprocal_frames_to_next, 0.5f);
    EXPECT_EQ(bg.scale_keys[0].value, (Vec3{2, 3, 4}));
    EXPECT_TRUE(bg.scale_keys[0].interpolate);
    EXPECT_EQ(bg.scale_keys[1].frame, 2.0f);
    EXPECT_EQ(bg.scale_keys[1].value, (Vec3{5, 6, 7}));
    EXPECT_FALSE(bg.scale_keys[1].interpolate);
    EXPECT_EQ(bg.scale, (Vec3{2, 3, 4}));
}

// Each key decodes its flags into separate booleans; the two keys set opposite values for hidden,
// state_driven, loop and drop_shadow so a swapped bit shows up.
TEST_F(FullSequence, ModelAnimationKeys) {
    const StageModel& bg = sequence.models[0];
    ASSERT_EQ(bg.anim_keys.size(), 2u);
    const ModelAnimKey& first = bg.anim_keys[0];
    EXPECT_EQ(first.frame, 0.0f);
    EXPECT_EQ(first.reciprocal_frames_to_next, 0.05f);
    EXPECT_EQ(first.animation_index, 3u);
    EXPECT_TRUE(first.use_current_player_time_origin);
    EXPECT_TRUE(first.hidden);
    EXPECT_FALSE(first.state_driven);
    EXPECT_TRUE(first.loop);
    EXPECT_EQ(first.model_property, 0x55u);
    EXPECT_TRUE(first.transition);
    EXPECT_FALSE(first.drop_shadow);
    // unknown_28 is kept as stored so the field can round-trip.
    EXPECT_EQ(first.unknown_28, 0x28u);
    EXPECT_EQ(first.frame_times_160, 160u);
    const ModelAnimKey& second = bg.anim_keys[1];
    EXPECT_EQ(second.frame, 20.0f);
    EXPECT_EQ(second.animation_index, 4u);
    EXPECT_FALSE(second.hidden);
    EXPECT_TRUE(second.state_driven);
    EXPECT_FALSE(second.loop);
    EXPECT_TRUE(second.drop_shadow);
    // The first key hides the model.
    EXPECT_FALSE(bg.visible);
}

// With no position, rotation or scale keys the model keeps the defaults: origin, identity
// rotation, unit scale and visible.
TEST_F(FullSequence, PlayerModelControllables) {
    const StageModel& player = sequence.models[1];
    EXPECT_TRUE(player.position_keys.empty());
    EXPECT_EQ(player.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(player.rotation, Quat{});
    EXPECT_TRUE(player.anim_keys.empty());  // a count of 1 holds no record
    EXPECT_TRUE(player.visible);
    EXPECT_TRUE(player.scale_keys.empty());
    EXPECT_EQ(player.scale, (Vec3{1, 1, 1}));
    EXPECT_FALSE(player.has_effect_control);

    // The player model is the one model here expected to carry controllables.
    ASSERT_EQ(player.controllables.size(), 2u);
    const ModelControllable& a = player.controllables[0];
    EXPECT_EQ(a.min_angle, -0.5f);
    EXPECT_EQ(a.max_angle, 0.5f);
    EXPECT_EQ(a.descriptor, 3u);
    EXPECT_EQ(a.event_flag, 0x10u);
    EXPECT_EQ(a.animation_index, 1u);
    EXPECT_EQ(a.hold_last_frame_count, 2u);
    EXPECT_FALSE(a.forward_playback);
    EXPECT_FALSE(a.loop_playback);
    EXPECT_TRUE(a.use_current_global_time_origin);
    EXPECT_TRUE(a.random_connection);
    EXPECT_EQ(a.connections, std::vector<std::uint32_t>{1});
    // default_event is signed: the first controllable expects 1 and the second -1.
    EXPECT_EQ(a.default_event, 1);
    const ModelControllable& b = player.controllables[1];
    EXPECT_EQ(b.min_angle, 1.0f);
    EXPECT_EQ(b.max_angle, 2.0f);
    EXPECT_EQ(b.descriptor, 4u);
    EXPECT_EQ(b.event_flag, 0x20u);
    EXPECT_EQ(b.animation_index, 5u);
    EXPECT_TRUE(b.forward_playback);
    EXPECT_TRUE(b.loop_playback);
    EXPECT_FALSE(b.use_current_global_time_origin);
    EXPECT_FALSE(b.random_connection);
    // Connection lists keep their length and order as stored.
    EXPECT_EQ(b.connections, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(b.default_event, -1);
}

// The effect model exposes both the raw 17-word block and a decoded view of it.
TEST_F(FullSequence, EffectModelControl) {
    const StageModel& fx = sequence.models[2];
    ASSERT_TRUE(fx.has_effect_control);
    EXPECT_TRUE(fx.controllables.empty());
    EXPECT_TRUE(fx.scale_keys.empty());  // a scale count of 1 holds no record
    // Word 0 holds the float bits of 2.5, the same value decoded as reference_length.
    EXPECT_EQ(fx.effect_control_words[0], std::bit_cast<std::uint32_t>(2.5f));
    EXPECT_EQ(fx.effect_control_words[3], std::bit_cast<std::uint32_t>(3.0f));
    EXPECT_EQ(fx.effect_control_words[7], 0x79616c70u);  // "play"
    EXPECT_EQ(fx.effect_control_words[15], 0xAAu);
    EXPECT_EQ(fx.effect_control_words[16], 0xBBu);
    EXPECT_EQ(fx.effect_control.reference_length, 2.5f);
    // The offsets come back with Z negated like every other position here.
    EXPECT_EQ(fx.effect_control.source_offset, (Vec3{1, 2, -3}));
    EXPECT_EQ(fx.effect_control.target_offset, (Vec3{4, 5, -6}));
    EXPECT_EQ(fx.effect_control.source_model_name, "player.xg");
    // The target name is exactly 16 characters and must come back whole.
    EXPECT_EQ(fx.effect_control.target_model_name, "enemy_model_16ch");

    const StageModel& other = sequence.models[3];
    // The fourth model's type carries neither effect control nor controllables.
    EXPECT_FALSE(other.has_effect_control);
    EXPECT_TRUE(other.controllables.empty());
}

TEST_F(FullSequence, Camera) {
    const CameraSetup& camera = sequence.camera;
    // Fog is taken as four floats with no conversion, while the base ambient comes from bytes
    // divided by 255.
    EXPECT_EQ(camera.fog_color, (Vec4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(camera.base_ambient_color, (Vec4{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}));
    EXPECT_EQ(camera.base_diffuse_color, (Vec4{0.2f, 0.4f, 0.8f, 1.0f}));
    // The first projection and ambient keys replace the base values.
    EXPECT_EQ(camera.fov_degrees, 50.0f);
    EXPECT_EQ(camera.aspect, 1.25f);
    EXPECT_EQ(camera.z_near, 0.5f);
    EXPECT_EQ(camera.z_far, 2000.0f);
    EXPECT_EQ(camera.ambient_color, (Vec4{0.25f, 0.5f, 0.75f, 1.0f}));

    ASSERT_EQ(camera.position_keys.size(), 1u);
    // The only position key supplies the current position, Z negated.
    EXPECT_EQ(camera.position, (Vec3{7, 8, -9}));
    ASSERT_EQ(camera.rotation_keys.size(), 2u);
    // (0, 0, 0.6, 0.8) has zero X and Y, so mirroring leaves it unchanged and raw_rotation
    // matches.
    EXPECT_EQ(camera.rotation, (Quat{0, 0, 0.6f, 0.8f}));
    EXPECT_EQ(camera.raw_rotation, (Quat{0, 0, 0.6f, 0.8f}));
    EXPECT_EQ(camera.rotation_keys[1].frame, 4.0f);
    // The second key's X of 0.6 is negated while its raw value keeps it.
    EXPECT_EQ(camera.rotation_keys[1].value, (Quat{-0.6f, 0, 0, 0.8f}));
    EXPECT_EQ(camera.rotation_keys[1].raw_value, (Quat{0.6f, 0, 0, 0.8f}));

    // The first projection key's 50, 1.25, 0.5 and 2000 are the values the camera fields took
    // above.
    ASSERT_EQ(camera.projection_keys.size(), 2u);
    const ProjectionKey& p = camera.projection_keys[1];
    EXPECT_EQ(p.frame, 10.0f);
    EXPECT_EQ(p.fov_degrees, 70.0f);
    EXPECT_EQ(p.aspect, 1.5f);
    EXPECT_EQ(p.z_near, 1.0f);
    EXPECT_EQ(p.z_far, 3000.0f);
    EXPECT_FALSE(p.interpolate);
    EXPECT_EQ(camera.projection_keys[0].reciprocal_frames_to_next, 0.1f);
    EXPECT_TRUE(camera.projection_keys[0].interpolate);

    // The first ambient key sets the current ambient; the last key has its own frame and value.
    ASSERT_EQ(camera.ambient_keys.size(), 2u);
    EXPECT_EQ(camera.ambient_keys[0].reciprocal_frames_to_next, 0.2f);
    EXPECT_TRUE(camera.ambient_keys[0].interpolate);
    EXPECT_EQ(camera.ambient_keys[1].frame, 5.0f);
    EXPECT_EQ(camera.ambient_keys[1].value, (Vec4{1, 1, 1, 1}));
}

// Each light keeps its own version, type, colours and raw blocks.
TEST_F(FullSequence, Lights) {
    ASSERT_EQ(sequence.camera.light_setups.size(), 2u);
    const LightSetup& light = sequence.camera.light_setups[0];
    EXPECT_EQ(light.version, 0x1000u);
    EXPECT_EQ(light.light_type, 1u);
    EXPECT_TRUE(light.enabled);
    EXPECT_EQ(light.primary_color, (Vec4{0.9f, 0.8f, 0.7f, 1.0f}));
    EXPECT_EQ(light.secondary_color, (Vec4{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(light.raw_direction, (Vec3{0.5f, -0.5f, 0.25f}));
    // The direction has Z negated, with raw_direction keeping the stored value.
    EXPECT_EQ(light.direction, (Vec3{0.5f, -0.5f, -0.25f}));
    // Unlike models and the camera, the light's current rotation stays identity even though it has
    // rotation keys.
    EXPECT_EQ(light.rotation, Quat{});
    EXPECT_EQ(light.raw_rotation, Quat{});

    // The raw blocks are kept as they were in the file.
    const auto& bytes = file.bytes();
    const auto prelude_at = bytes.begin() + static_cast<std::ptrdiff_t>(file.at("light0"));
    // The prelude is the 80 bytes starting at the light0 mark, copied as they stand.
    EXPECT_EQ(light.prelude, std::vector<std::uint8_t>(prelude_at, prelude_at + 80));
    EXPECT_EQ(light.num20, 2u);
    EXPECT_EQ(light.num30, 2u);
    const auto entries_at = bytes.begin() + static_cast<std::ptrdiff_t>(file.at("light0 entries"));
    // A num20 of 2 yields 64 bytes and a num30 of 2 yields 96 more, read straight after from the
    // light0 entries mark.
    EXPECT_EQ(light.block20, std::vector<std::uint8_t>(entries_at, entries_at + 64));
    EXPECT_EQ(light.block30, std::vector<std::uint8_t>(entries_at + 64, entries_at + 64 + 96));

    ASSERT_EQ(light.rotation_keys.size(), 2u);
    EXPECT_EQ(light.rotation_keys[0].reciprocal_frames_to_next, 0.5f);
    EXPECT_EQ(light.rotation_keys[0].raw_value, (Quat{0.1f, 0.2f, 0.3f, 0.9f}));
    EXPECT_EQ(light.rotation_keys[0].value, (Quat{-0.1f, -0.2f, 0.3f, 0.9f}));
    EXPECT_TRUE(light.rotation_keys[0].interpolate);
    EXPECT_EQ(light.rotation_keys[1].frame, 2.0f);
    EXPECT_FALSE(light.rotation_keys[1].interpolate);
    ASSERT_EQ(light.color_keys.size(), 2u);
    EXPECT_EQ(light.color_keys[0].reciprocal_frames_to_next, 0.125f);
    EXPECT_EQ(light.color_keys[0].primary, (Vec4{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(light.color_keys[0].secondary, (Vec4{0.2f, 0.4f, 0.6f, 1}));
    EXPECT_TRUE(light.color_keys[0].interpolate);
    EXPECT_EQ(light.color_keys[1].frame, 8.0f);
    EXPECT_EQ(light.color_keys[1].primary, (Vec4{0, 0, 0, 1}));
    EXPECT_FALSE(light.color_keys[1].interpolate);

    // A type-2 light is disabled; a num20 of 1 holds no entry.
    const LightSetup& off = sequence.camera.light_setups[1];
    EXPECT_EQ(off.version, 0x1001u);
    EXPECT_EQ(off.light_type, 2u);
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.num20, 1u);
    // num30 of 0 also leaves block30 empty, and without the 64-byte entries the second light holds
    // no keys.
    EXPECT_EQ(off.num30, 0u);
    EXPECT_TRUE(off.block20.empty());
    EXPECT_TRUE(off.block30.empty());
    EXPECT_TRUE(off.rotation_keys.empty());
    EXPECT_TRUE(off.color_keys.empty());
}

// Each sprite keeps a descriptor, 16 base words and three tracks: placement, colour and source
// rectangle.
TEST_F(FullSequence, FixedSprites) {
    ASSERT_EQ(sequence.fixed_sprites.size(), 2u);
    const FixedSprite& sprite = sequence.fixed_sprites[0];
    EXPECT_EQ(sprite.version, 0x1000u);
    const SpriteDescriptor& d = sprite.descriptor;
    EXPECT_EQ(d.texture_index, 1u);
    EXPECT_EQ(d.source_x, 8.0f);
    EXPECT_EQ(d.source_y, 16.0f);
    EXPECT_EQ(d.source_width, 32.0f);
    EXPECT_EQ(d.source_height, 64.0f);
    // The descriptor position has Z negated like other positions.
    EXPECT_EQ(d.position, (Vec3{1, 2, -3}));
    EXPECT_EQ(d.width, 10.0f);
    EXPECT_EQ(d.height, 20.0f);
    EXPECT_EQ(d.render_words, (std::array<std::uint32_t, 10>{0, 1, 2, 3, 4, 5, 6, 77, 8, 9}));
    // owner_selector comes back equal to render_words[7], 77 here and 2 for the second sprite.
    EXPECT_EQ(d.owner_selector, 77u);
    EXPECT_EQ(sprite.base_words, (std::array<std::uint32_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    ASSERT_EQ(sprite.transform_keys.size(), 2u);
    const SpritePlacementKey& t = sprite.transform_keys[0];
    EXPECT_EQ(t.reciprocal_frames_to_next, 0.1f);
    // Placement keys negate Z as well: stored position keys become (1, 2, -3) and (4, 5, -6).
    EXPECT_EQ(t.position, (Vec3{1, 2, -3}));
    EXPECT_EQ(t.width, 10.0f);
    EXPECT_EQ(t.height, 20.0f);
    EXPECT_TRUE(t.hidden);
    EXPECT_EQ(t.unknown_20, 0x20u);
    EXPECT_TRUE(t.interpolate);
    EXPECT_TRUE(t.external_visibility_control);
    EXPECT_EQ(t.frame_times_160, 160u);
    EXPECT_EQ(sprite.transform_keys[1].frame, 10.0f);
    EXPECT_EQ(sprite.transform_keys[1].position, (Vec3{4, 5, -6}));
    EXPECT_FALSE(sprite.transform_keys[1].hidden);

    ASSERT_EQ(sprite.color_keys.size(), 2u);
    EXPECT_EQ(sprite.color_keys[0].reciprocal_frames_to_next, 0.5f);
    EXPECT_EQ(sprite.color_keys[0].value, (Vec4{0.1f, 0.2f, 0.3f, 0.4f}));  // alpha from the file
    EXPECT_TRUE(sprite.color_keys[0].interpolate);
    EXPECT_EQ(sprite.color_keys[1].frame, 2.0f);

    ASSERT_EQ(sprite.frame_keys.size(), 2u);
    const SpriteSourceKey& f = sprite.frame_keys[0];
    EXPECT_EQ(f.reciprocal_frames_to_next, 0.25f);
    // Source-rectangle keys keep their pixel values as stored, with no normalizing.
    EXPECT_EQ(f.source_x, 0.0f);
    EXPECT_EQ(f.source_y, 16.0f);
    EXPECT_EQ(f.source_width, 32.0f);
    EXPECT_EQ(f.source_height, 48.0f);
    EXPECT_TRUE(f.interpolate);
    EXPECT_EQ(f.frame_times_160, 160u);
    EXPECT_EQ(sprite.frame_keys[1].source_x, 32.0f);

    // Counts of 1 hold no records.
    const FixedSprite& plain = sequence.fixed_sprites[1];
    EXPECT_EQ(plain.version, 0x1001u);
    // The second sprite's Z of 3 shows the mirroring also gives positive values from negative
    // input.
    EXPECT_EQ(plain.descriptor.position, (Vec3{-1, -2, 3}));
    EXPECT_EQ(plain.descriptor.owner_selector, 2u);
    EXPECT_TRUE(plain.transform_keys.empty());
    EXPECT_TRUE(plain.color_keys.empty());
    EXPECT_TRUE(plain.frame_keys.empty());
}

// The texture animation keeps its paste point, name, two texture words, cutout rectangles and
// frame keys.
TEST_F(FullSequence, TextureAnimations) {
    ASSERT_EQ(sequence.texture_animations.size(), 1u);
    const TexAnim& animation = sequence.texture_animations[0];
    EXPECT_EQ(animation.version, 0x1000u);
    EXPECT_EQ(animation.paste_x, 12u);
    EXPECT_EQ(animation.paste_y, 34u);
    EXPECT_EQ(animation.texture_name, "water01");
    EXPECT_EQ(animation.texture_words, (std::array<std::uint32_t, 2>{0xA0, 0xB0}));
    // Each cutout is a rectangle of four floats in the order stored.
    EXPECT_EQ(animation.cutouts, (std::vector<Vec4>{{0, 0, 16, 16}, {16, 0, 32, 16}}));
    ASSERT_EQ(animation.frames.size(), 3u);
    EXPECT_EQ(animation.frames[0].reciprocal_frames_to_next, 0.1f);
    EXPECT_EQ(animation.frames[0].cutout_index, 0u);
    EXPECT_EQ(animation.frames[0].interpolate, 7u);  // the whole word
    EXPECT_EQ(animation.frames[1].frame, 10.0f);
    EXPECT_EQ(animation.frames[1].cutout_index, 1u);
    EXPECT_EQ(animation.frames[2].interpolate, 1u);
}

// full_sequence ends with the PSetup header, so size() - 4 is its count word; rewriting it to 1
// makes the reader report the payload only if it reaches that exact offset.
TEST_F(FullSequence, ReaderReachesThePSetupHeaderExactly) {
    // A non-zero PSetup count is only noticed when every block before it was consumed whole.
    file.patch_u32(file.size() - 4, 1);
    EXPECT_EQ(kest::test::ssq_error(file.bytes()), "SSQ PSetup mystery payload is unsupported");
}

}  // namespace
