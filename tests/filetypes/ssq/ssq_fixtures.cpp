/*
 * Builds the SSQ byte images that the tests parse. full_sequence writes a version 0x1200 stage
 * with four models of different block versions, a camera with keys and two lights, two fixed
 * sprites, one texture animation and a PSetup block. It marks each section's start by name, so
 * tests can cut or patch bytes at known places. minimal_sequence writes a near-empty stage for a
 * given version, and ssq_error returns the parser's message for given bytes. Any change here moves
 * the marks and offsets that the error tests compute.
 */
#include "ssq_fixtures.hpp"

#include "support/error_of.hpp"

namespace kest::test {

// The JSON tests read specific values from this sequence, and the error tests depend on its
// layout, so changing a count or a field changes their expectations.
SsqBuilder full_sequence() {
    SsqBuilder b;
    b.stage_header(0x1200, {"stage01.imx", "sixteen_chars_ab"});
    // The mark is set before the count, so offsets after "models" start at the count word.
    b.mark("models").u32(4);
    // The model types set what follows each model block below: the type-2 model has controllables
    // and connections, and the type-6 model has an effect control block.
    b.model_entry({.name = "bg.xg", .model_type = 0, .anim_length = 120, .anim_speed = 1.5f, .framerate = 30});
    b.model_entry({.name = "player.xg", .is_clone = 1, .clone_id = 7, .model_type = 2, .anim_length = 40});
    b.model_entry({.name = "fx.xg", .model_type = 6, .anim_length = 8, .anim_speed = 2, .framerate = 24});
    b.model_entry({.name = "enemy.xg", .model_type = 4});

    // Model 0 (block version 0x1100): two positions, one rotation, two animation keys and two
    // scale keys.
    b.mark("model0").gmpx_header(0x1100).u32(2).u32(1);
    b.mark("model0 positions").position_key(0, 0.1f, 1, 2, 3, 1).position_key(10, 0, 4, 5, 6, 0);
    b.rotation_key(0, 0.25f, 0.1f, 0.2f, 0.3f, 0.9f, 1);
    b.u32(2);
    b.model_anim_key({.frame = 0, .reciprocal = 0.05f, .index = 3, .time_origin = 1, .hidden = 1, .loop = 1,
                      .property = 0x55, .transition = 1, .unknown_28 = 0x28, .frame160 = 160});
    b.model_anim_key({.frame = 20, .index = 4, .state_driven = 1, .drop_shadow = 1});
    // Two scale keys follow, then 64 filler bytes of 0xEE that close the model block.
    b.u32(2).scale_key(0, 0.5f, 2, 3, 4, 1).scale_key(2, 0, 5, 6, 7, 0).fill(64, 0xEE);

    // Model 1 (player, block version 0x1300): no keys, an animation count of 1 (no record),
    // no scale keys, two controllables.
    b.mark("model1").gmpx_header(0x1300).u32(0).u32(0).u32(1).u32(0).fill(64, 0xEE);
    b.mark("controllables").u32(2);
    b.controllable({.min_angle = -0.5f, .max_angle = 0.5f, .descriptor = 3, .event_flag = 0x10, .anim_index = 1,
                    .hold_frames = 2, .direction = 0, .loop = 0, .time_origin = 1, .random = 1});
    b.controllable({.min_angle = 1, .max_angle = 2, .descriptor = 4, .event_flag = 0x20, .anim_index = 5});
    b.mark("connections").u32(1).u32(1);  // state 0 may be followed by state 1
    b.u32(2).u32(0).u32(1);                // state 1 by states 0 and 1
    b.u32(1).u32(0xFFFFFFFF);              // default events 1 and -1

    // Model 2 (effect, block version 0x1200): a scale count of 1 (no record), effect control.
    b.mark("model2").gmpx_header(0x1200).u32(0).u32(0).u32(0).u32(1).fill(64, 0xEE);
    // Seven floats, two names and two words make up the block. The error case cut 66 bytes in
    // lands in its last word.
    b.mark("effect control").f32(2.5f).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
    // This name is exactly sixteen characters long, like the stage's second IMX entry.
    b.name("player.xg").name("enemy_model_16ch").u32(0xAA).u32(0xBB);

    // Model 3 (type 4, block version 0x1300): a scale section only.
    b.mark("model3").gmpx_header(0x1300).u32(0).u32(0).u32(0).u32(0).fill(64, 0xEE);

    b.mark("camera").gmpx_header(0x1200);
    b.camera_base({.fog = {0.1f, 0.2f, 0.3f, 0.4f},
                   .ambient = {255, 128, 0},
                   .diffuse = {51, 102, 204},
                   .fov = 45,
                   .aspect = 1.5f,
                   .z_near = 2,
                   .z_far = 1000});
    // The counts come before the one position key and the two rotation keys that follow.
    b.u32(1).u32(2).position_key(0, 0, 7, 8, 9, 0);
    b.rotation_key(0, 0.25f, 0, 0, 0.6f, 0.8f, 1).rotation_key(4, 0, 0.6f, 0, 0, 0.8f, 0);
    b.mark("projections").u32(2);
    b.projection_key(0, 0.1f, 50, 1.25f, 0.5f, 2000, 1).projection_key(10, 0, 70, 1.5f, 1, 3000, 0);
    b.mark("ambients").u32(2).ambient_key(0, 0.2f, 0.25f, 0.5f, 0.75f, 1).ambient_key(5, 0, 1, 1, 1, 0);
    b.mark("lights").u32(2);
    // The last two arguments are the rotation and colour entry counts, matching the four entries
    // written after "light0 entries".
    b.mark("light0").light_header({.type = 1,
                                   .primary = {0.9f, 0.8f, 0.7f},
                                   .secondary = {0.1f, 0.2f, 0.3f},
                                   .direction = {0.5f, -0.5f, 0.25f},
                                   .filler = 0x11111111},
                                  0x1000, 2, 2);
    b.mark("light0 entries").light_rotation_entry(0, 0.5f, 0.1f, 0.2f, 0.3f, 0.9f, 1);
    b.light_rotation_entry(2, 0, 0, 0, 0, 1, 0);
    b.light_color_entry(0, 0.125f, {1, 0.5f, 0.25f}, {0.2f, 0.4f, 0.6f}, 1);
    b.light_color_entry(8, 0, {0, 0, 0}, {1, 1, 1}, 0);
    b.mark("light1").light_header({.type = 2}, 0x1001, 1, 0);
    // The count of 2 is followed by 128 bytes, which are two 0x40-byte entries.
    b.mark("camera extra").u32(2).fill(128, 0xEE);

    // This count must equal the fixed list's count, or parsing fails with the count mismatch.
    b.mark("sprites").sprites_header(2);
    b.mark("fixed list").fixed_sprite_list_header(2);
    b.sprite_descriptor({.texture_index = 1,
                         .source = {8, 16, 32, 64},
                         .position = {1, 2, 3},
                         .width = 10,
                         .height = 20,
                         .render_words = {0, 1, 2, 3, 4, 5, 6, 77, 8, 9}});
    b.sprite_descriptor({.texture_index = 0,
                         .source = {0, 0, 16, 16},
                         .position = {-1, -2, -3},
                         .width = 5,
                         .height = 6,
                         .render_words = {0, 0, 0, 0, 0, 0, 0, 2, 0, 0}});
    b.mark("sprite0").fixed_sprite_header(0x1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // These are the transform, colour and frame key counts, two of each, matching the keys written
    // next.
    b.u32(2).u32(2).u32(2);
    b.sprite_transform_key({.frame = 0,
                            .reciprocal = 0.1f,
                            .position = {1, 2, 3},
                            .width = 10,
                            .height = 20,
                            .hidden = 1,
                            .unknown_20 = 0x20,
                            .interpolate = 1,
                            .external_visibility = 1,
                            .frame160 = 160});
    b.sprite_transform_key({.frame = 10, .position = {4, 5, 6}, .width = 11, .height = 21});
    b.sprite_color_key(0, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 1, 160).sprite_color_key(2, 0, 1, 1, 1, 1, 0, 0);
    b.sprite_frame_key(0, 0.25f, 0, 16, 32, 48, 1, 160).sprite_frame_key(4, 0, 32, 16, 32, 48, 0, 0);
    b.mark("sprite1").fixed_sprite_header(0x1001, {}).u32(1).u32(1).u32(1);

    b.mark("texanims").u32(1);
    b.texanim_header(0xDEADBEEF, 0x1000, 12, 34, "water01", 0xA0, 0xB0);
    b.mark("cutouts").u32(2).cutout(0, 0, 16, 16).cutout(16, 0, 32, 16);
    b.mark("texanim frames").u32(3);
    b.texanim_frame_key(0, 0.1f, 0, 7).texanim_frame_key(10, 0, 1, 0).texanim_frame_key(20, 0, 0, 1);
    // The zero is the mystery count; the error tests show that a nonzero count is refused.
    b.mark("psetup").psetup(0);
    return b;
}

SsqBuilder minimal_sequence(std::uint32_t version) {
    SsqBuilder b;
    // The stage has no models, an empty camera and an empty sprites block.
    b.stage_header(version, {}).u32(0).mark("camera").empty_camera().mark("sprites").empty_sprites();
    // The texture-animation count is written only from version 0x1100, so a 0x1000 file ends after
    // the sprites.
    if (version >= 0x1100) {
        b.mark("texanims").u32(0);
    }
    return b;
}

// Runs parse_ssq through error_of, giving its message or "(no error)" when parsing succeeds.
std::string ssq_error(const std::vector<std::uint8_t>& bytes) {
    return error_of([&bytes] { filetypes::ssq::parse_ssq(bytes); });
}

}  // namespace kest::test
