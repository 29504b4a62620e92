// The reading rules of the stage-sequence records, one record at a time.

#include "filetypes/ssq/sequence_json.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace sequence_json_records_test {
namespace {

using namespace kest::filetypes::ssq;
using kest::math::Quat;
using kest::math::Vec3;
using kest::math::Vec4;
using nlohmann::json;

// Parses the text and converts it through the from_json overload for Record, so a test sees the
// same rules as any caller that uses get.
template <typename Record>
Record read(const std::string& text) {
    return json::parse(text).get<Record>();
}

template <typename Record>
std::string read_error(const std::string& text) {
    // The expected strings below are the nlohmann::json exception texts, including their ids.
    return kest::test::error_of([&] { read<Record>(text); });
}

// These are the four vectors a StageModel must carry. model() puts them first, so that a case can
// test one optional field on its own.
const std::string vecs = R"("position": [0,0,0], "rotation": [0,0,0,1], "raw_rotation": [0,0,0,1], "scale": [1,1,1])";
// These are the four colours a CameraSetup needs besides its position and rotations.
const std::string colors = R"("fog_color": [0,0,0,1], "base_ambient_color": [0,0,0,1],
    "base_diffuse_color": [0,0,0,1], "ambient_color": [0,0,0,1])";

std::string model(const std::string& extra) {
    // The comma is added only when extra is non-empty, so model("") is still valid JSON.
    return "{" + vecs + (extra.empty() ? "" : ", " + extra) + "}";
}

// The ids show how each field is read. 403 is a required key looked up with at(), 401 an array
// shorter than its fixed count, 304 at() on a non-array, 302 a wrong value type, and 306 value()
// on a non-object, which is how optional fields and list elements are looked up. So 16
// effect-control words fail at index 16, nine render words fail at index 9, and a three-corner
// cut-out fails at index 3.
TEST(SequenceJsonRecords, Errors) {
    struct Case {
        std::string name;
        std::function<std::string()> read;
        std::string error;
    };
    // A reference to one instantiation, so the capture-less lambdas can call it by a short name.
    const auto& model_error = read_error<StageModel>;
    for (const Case& c : {
             Case{"a model needs its position", [] { return model_error("{}"); },
                  "[json.exception.out_of_range.403] key 'position' not found"},
             Case{"a vec3 needs three numbers", [] { return model_error(R"({"position": [1, 2]})"); },
                  "[json.exception.out_of_range.401] array index 2 is out of range"},
             Case{"a vec3 is an array", [] { return model_error(R"({"position": 1})"); },
                  "[json.exception.type_error.304] cannot use at() with number"},
             Case{"a vec3 holds numbers", [] { return model_error(R"({"position": [1, "2", 3]})"); },
                  "[json.exception.type_error.302] type must be number, but is string"},
             Case{"17 effect-control words", [] { return model_error(model(R"("effect_control_words": [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1])")); },
                  "[json.exception.out_of_range.401] array index 16 is out of range"},
             Case{"words are an array", [] { return model_error(model(R"("effect_control_words": 3)")); },
                  "[json.exception.type_error.302] type must be array, but is number"},
             Case{"visible is a boolean", [] { return model_error(model(R"("visible": 1)")); },
                  "[json.exception.type_error.302] type must be boolean, but is number"},
             Case{"a name is a string", [] { return model_error(model(R"("xg_name": 5)")); },
                  "[json.exception.type_error.302] type must be string, but is number"},
             Case{"a list element is a record", [] { return model_error(model(R"("anim_keys": [5])")); },
                  "[json.exception.type_error.306] cannot use value() with number"},
             Case{"a key record needs its value", [] { return model_error(model(R"("position_keys": [{}])")); },
                  "[json.exception.out_of_range.403] key 'value' not found"},
             Case{"connections null", [] { return model_error(model(R"("controllables": [{"connections": null}])")); },
                  "[json.exception.type_error.302] type must be array, but is null"},
             Case{"connections hold numbers",
                  [] { return model_error(model(R"("controllables": [{"connections": [1, null]}])")); },
                  "[json.exception.type_error.302] type must be number, but is null"},
             Case{"the effect control is a record", [] { return model_error(model(R"("effect_control": [])")); },
                  "[json.exception.type_error.306] cannot use value() with array"},
             Case{"the effect control needs its offsets",
                  [] { return model_error(model(R"("effect_control": {"source_offset": [0,0,0]})")); },
                  "[json.exception.out_of_range.403] key 'target_offset' not found"},
             Case{"interpolate is a boolean", [] { return read_error<Vec3Key>(R"({"value": [0,0,0], "interpolate": 1})"); },
                  "[json.exception.type_error.302] type must be boolean, but is number"},
             Case{"a rotation key needs four numbers", [] { return read_error<RotationKey>(R"({"value": [0,0,0]})"); },
                  "[json.exception.out_of_range.401] array index 3 is out of range"},
             Case{"a light colour key needs both colours",
                  [] { return read_error<DualColorKey>(R"({"primary": [1,1,1,1]})"); },
                  "[json.exception.out_of_range.403] key 'secondary' not found"},
             Case{"a light needs its colours", [] { return read_error<LightSetup>("{}"); },
                  "[json.exception.out_of_range.403] key 'primary_color' not found"},
             Case{"light bytes are an array", [] { return read_error<LightSetup>(R"({"prelude": {}})"); },
                  "[json.exception.type_error.302] type must be array, but is object"},
             Case{"a camera needs its position", [] { return read_error<CameraSetup>("{}"); },
                  "[json.exception.out_of_range.403] key 'position' not found"},
             Case{"a camera needs its fog colour",
                  [] { return read_error<CameraSetup>(R"({"position": [0,0,0], "rotation": [0,0,0,1], "raw_rotation": [0,0,0,1]})"); },
                  "[json.exception.out_of_range.403] key 'fog_color' not found"},
             Case{"projection interpolate is a boolean", [] { return read_error<ProjectionKey>(R"({"interpolate": 1})"); },
                  "[json.exception.type_error.302] type must be boolean, but is number"},
             Case{"a placement key needs its position", [] { return read_error<SpritePlacementKey>("{}"); },
                  "[json.exception.out_of_range.403] key 'position' not found"},
             Case{"a sprite needs its descriptor", [] { return read_error<FixedSprite>(R"({"version": 1})"); },
                  "[json.exception.out_of_range.403] key 'descriptor' not found"},
             Case{"a descriptor needs its position", [] { return read_error<FixedSprite>(R"({"descriptor": {}})"); },
                  "[json.exception.out_of_range.403] key 'position' not found"},
             Case{"ten render words", [] { return read_error<SpriteDescriptor>(R"({"position": [0,0,0], "render_words": [1,2,3,4,5,6,7,8,9]})"); },
                  "[json.exception.out_of_range.401] array index 9 is out of range"},
             Case{"a cut-out has four corners", [] { return read_error<TexAnim>(R"({"cutouts": [[0, 0, 16]]})"); },
                  "[json.exception.out_of_range.401] array index 3 is out of range"},
             Case{"a cut-out is an array", [] { return read_error<TexAnim>(R"({"cutouts": [7]})"); },
                  "[json.exception.type_error.304] cannot use at() with number"},
             Case{"names of textures are strings", [] { return read_error<StageSequence>(R"({"imx_entries": [1]})"); },
                  "[json.exception.type_error.302] type must be string, but is number"},
             Case{"the name list is an array", [] { return read_error<StageSequence>(R"({"imx_entries": "a"})"); },
                  "[json.exception.type_error.302] type must be array, but is string"},
         }) {
        // Each reader runs only here, inside the loop, and the case name labels any failure.
        EXPECT_EQ(c.read(), c.error) << c.name;
    }
}

// Every key that is left out keeps the value the record's own initializer gives, which is not
// always zero.
TEST(SequenceJsonRecords, MissingKeysKeepTheRecordDefaults) {
    const auto anim = read<ModelAnimKey>("{}");
    EXPECT_EQ(anim, ModelAnimKey{});
    const auto state = read<ModelControllable>("{}");
    EXPECT_TRUE(state.forward_playback);
    EXPECT_TRUE(state.loop_playback);
    EXPECT_EQ(state.default_event, -1);
    EXPECT_TRUE(state.connections.empty());
    const auto projection = read<ProjectionKey>("{}");
    EXPECT_EQ(projection, ProjectionKey{});
    EXPECT_EQ(projection.fov_degrees, 60.0f);
    EXPECT_EQ(projection.aspect, 4.0f / 3.0f);
    EXPECT_EQ(projection.z_far, 47000.0f);
    EXPECT_EQ(read<SpriteSourceKey>("{}"), SpriteSourceKey{});
    EXPECT_EQ(read<CutoutKey>("{}"), CutoutKey{});

    // model("") gives only the four required vectors, so everything else must come from defaults,
    // including all 17 effect-control words at zero.
    const auto bare = read<StageModel>(model(""));
    EXPECT_EQ(bare.xg_animation_framerate, 60.0f);
    EXPECT_TRUE(bare.visible);
    EXPECT_EQ(bare.effect_control_words, (std::array<std::uint32_t, 17>{}));
    EXPECT_EQ(bare.effect_control.reference_length, 0.0f);

    const auto camera = read<CameraSetup>(R"({"position": [0,0,0], "rotation": [0,0,0,1], "raw_rotation": [0,0,0,1], )" +
                                          colors + "}");
    EXPECT_EQ(camera.fov_degrees, 60.0f);
    EXPECT_EQ(camera.aspect, 4.0f / 3.0f);
    EXPECT_EQ(camera.z_near, 1.0f);
    EXPECT_EQ(camera.z_far, 47000.0f);
    EXPECT_TRUE(camera.light_setups.empty());

    // The descriptor's position is required, yet the sprite's 16 base words may be left out.
    const auto sprite = read<FixedSprite>(R"({"descriptor": {"position": [1, 2, 3]}})");
    EXPECT_EQ(sprite.base_words, (std::array<std::uint32_t, 16>{}));
    EXPECT_EQ(sprite.descriptor.position, (Vec3{1, 2, 3}));

    // A scene without lists or version reads empty; only the camera is required.
    const auto scene = read<StageSequence>(R"({"camera": {"position": [0,0,0], "rotation": [0,0,0,1],
        "raw_rotation": [0,0,0,1], )" + colors + "}}");
    EXPECT_EQ(scene.version, 0u);
    EXPECT_TRUE(scene.models.empty() && scene.imx_entries.empty() && scene.fixed_sprites.empty() &&
                scene.texture_animations.empty());
}

TEST(SequenceJsonRecords, LenientValues) {
    // Extra array elements are ignored.
    const auto m = read<StageModel>(R"({"position": [1, 2, 3, 4], "rotation": [0,0,0,1,9], "raw_rotation": [0,0,0,1],
        "scale": [1,1,1], "effect_control_words": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]})");
    // Fixed-size fields read only their first N elements, so the fifth rotation number and the
    // eighteenth control word are dropped, and texture_words keeps 1 and 2 out of three.
    EXPECT_EQ(m.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(m.effect_control_words[16], 16u);
    EXPECT_EQ(read<Vec3Key>(R"({"value": [1, 2, 3, 4]})").value, (Vec3{1, 2, 3}));
    EXPECT_EQ(read<TexAnim>(R"({"texture_words": [1, 2, 3]})").texture_words, (std::array<std::uint32_t, 2>{1, 2}));

    // Numbers take booleans; integers truncate toward zero and saturate at their range.
    const auto key = read<ModelAnimKey>(R"({"frame": true, "animation_index": 2.9, "model_property": -5,
        "unknown_28": 1e20, "frame_times_160": 4294967296})");
    // Worked conversions: true reads as 1.0, 2.9 truncates to 2, -5 saturates to 0 in an unsigned
    // field, and both 1e20 and 2^32 saturate to 4294967295.
    EXPECT_EQ(key.frame, 1.0f);
    EXPECT_EQ(key.animation_index, 2u);
    EXPECT_EQ(key.model_property, 0u);
    EXPECT_EQ(key.unknown_28, 4294967295u);
    EXPECT_EQ(key.frame_times_160, 4294967295u);
    // -2.7 truncates toward zero to -2, and -1e30 saturates to INT32_MIN.
    EXPECT_EQ(read<ModelControllable>(R"({"default_event": -2.7})").default_event, -2);
    EXPECT_EQ(read<ModelControllable>(R"({"default_event": -1e30})").default_event, INT32_MIN);
    EXPECT_EQ(read<CutoutKey>(R"({"interpolate": true})").interpolate, 1u);
    // The prelude is a byte list, so 300 clamps to 255 and -1 clamps to 0.
    EXPECT_EQ(read<LightSetup>(R"({"primary_color": [1,1,1,1], "secondary_color": [1,1,1,1], "raw_direction": [0,0,1],
        "direction": [0,0,1], "rotation": [0,0,0,1], "raw_rotation": [0,0,0,1], "prelude": [0, 255, 300, -1]})")
                  .prelude,
              (std::vector<std::uint8_t>{0, 255, 255, 0}));

    // A rotation key without its raw value takes a copy of the value; a missing slope is 0.
    const auto rotation = read<RotationKey>(R"({"frame": 3, "value": [0.5, 0.5, 0.5, 0.5]})");
    EXPECT_EQ(rotation.raw_value, (Quat{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(rotation.reciprocal_frames_to_next, 0.0f);
    const auto light_key = read<DualColorKey>(R"({"primary": [1,0,0,1], "secondary": [0,1,0,1]})");
    EXPECT_EQ(light_key.secondary, (Vec4{0, 1, 0, 1}));
}

TEST(SequenceJsonRecords, ListsAreWalkedAsTheLibraryWalksAnyValue) {
    EXPECT_TRUE(read<StageModel>(model(R"("anim_keys": null)")).anim_keys.empty());
    EXPECT_TRUE(read<StageModel>(model(R"("anim_keys": [])")).anim_keys.empty());
    // An object gives its member values in key order.
    const auto keyed = read<StageModel>(model(R"("anim_keys": {"b": {"frame": 2}, "a": {"frame": 1}})"));
    // nlohmann::json's default object type keeps its keys sorted, so "a" is read first even though
    // "b" is written first.
    ASSERT_EQ(keyed.anim_keys.size(), 2u);
    EXPECT_EQ(keyed.anim_keys[0].frame, 1.0f);
    EXPECT_EQ(keyed.anim_keys[1].frame, 2.0f);
    // Any other value is walked as itself, once, and so fails as a record.
    EXPECT_EQ(read_error<StageModel>(model(R"("anim_keys": 4)")),
              "[json.exception.type_error.306] cannot use value() with number");
    // "effect_control" may be missing while "has_effect_control" is set.
    const auto effect = read<StageModel>(model(R"("has_effect_control": true)"));
    EXPECT_TRUE(effect.has_effect_control);
    EXPECT_EQ(effect.effect_control, ModelConnection{});
}

// Every field is set away from its default, so any member that to_json or from_json drops breaks
// the equality.
TEST(SequenceJsonRecords, EveryRecordRoundTripsThroughItsJson) {
    StageModel m;
    m.xg_name = "player.xg";
    m.is_clone = 1;
    // 4000000000 is above the signed 32-bit range, so the unsigned clone_id must survive the round
    // trip intact.
    m.clone_id = 4000000000u;
    m.model_type = 6;
    m.xg_animation_length = 12.5f;
    m.position = {1.1f, -2.2f, 3.3f};
    m.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
    m.raw_rotation = {-0.1f, -0.2f, 0.3f, 0.9f};
    m.scale = {2, 3, 4};
    m.visible = false;
    m.position_keys = {{0, 0.1f, {1, 2, 3}, true}, {10, 0, {4, 5, 6}, false}};
    m.rotation_keys = {{0, 0.25f, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, true}};
    m.scale_keys = {{0, 0, {1, 1, 1}, false}};
    m.anim_keys = {{5, 0.2f, 3, true, true, true, true, 0x55, true, true, 0x28, 160}};
    m.controllables = {{-0.5f, 0.5f, 3, 0x10, 1, 2, false, false, true, true, {1, 2}, 1}};
    m.effect_control_words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    m.effect_control = {2.5f, {1, 2, 3}, {4, 5, 6}, "a.xg", "b.xg"};
    m.has_effect_control = true;
    EXPECT_EQ(json(m).get<StageModel>(), m);

    FixedSprite sprite;
    sprite.version = 0x1001;
    sprite.descriptor = {1, 8, 16, 32, 64, {1, 2, 3}, 10, 20, {0, 1, 2, 3, 4, 5, 6, 77, 8, 9}, 77};
    sprite.base_words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sprite.transform_keys = {{0, 0.1f, {1, 2, 3}, 10, 20, true, 0x20, true, true, 160}};
    sprite.color_keys = {{0, 0.5f, {0.1f, 0.2f, 0.3f, 0.4f}, true}};
    sprite.frame_keys = {{0, 0.25f, 0, 16, 32, 48, true, 160}};
    EXPECT_EQ(json(sprite).get<FixedSprite>(), sprite);

    TexAnim animation{0x1000, 12, 34, "water01", {0xA0, 0xB0}, {{0, 0, 16, 16}, {16, 0, 32, 16}}, {{0, 0.1f, 1, 7}}};
    EXPECT_EQ(json(animation).get<TexAnim>(), animation);
    // interpolate is written as the stored number 7, not turned into a boolean.
    EXPECT_EQ(json(animation)["frames"][0]["interpolate"], 7);

    LightSetup light;
    light.prelude = {1, 2, 3};
    light.block20 = std::vector<std::uint8_t>(32, 0xAB);
    light.light_type = 2;
    light.enabled = true;  // as stored, even though the type is not 1
    light.rotation_keys = {{0, 0, {}, {0, 0, 1, 0}, false}};
    light.color_keys = {{0, 0.125f, {1, 0.5f, 0.25f, 1}, {0.2f, 0.4f, 0.6f, 1}, true}};
    CameraSetup camera;
    camera.light_setups.push_back(light);
    camera.projection_keys = {{0, 0.1f, 50, 1.25f, 0.5f, 2000, true}};
    camera.ambient_keys = {{0, 0.2f, {0.25f, 0.5f, 0.75f, 1}, true}};
    // The light is checked as part of the camera, so nested light setups must round-trip through
    // the camera's JSON.
    EXPECT_EQ(json(camera).get<CameraSetup>(), camera);
}

}  // namespace
}  // namespace sequence_json_records_test
