/*
 * Checks the default member values of the stage-sequence records and what moving a StageModel does
 * to its members. The defaults are read straight from newly constructed records, so a change to
 * any member initializer shows up here. The move test pins down which members the moved-from model
 * keeps and which it loses.
 */
#include "filetypes/ssq/stage_sequence.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <utility>

namespace {

using namespace kest::filetypes::ssq;
using kest::math::Quat;
using kest::math::Vec3;
using kest::math::Vec4;

TEST(StageSequenceRecords, Defaults) {
    const StageSequence sequence;
    EXPECT_EQ(sequence.version, 0u);
    EXPECT_TRUE(sequence.models.empty());
    EXPECT_TRUE(sequence.fixed_sprites.empty());
    EXPECT_TRUE(sequence.texture_animations.empty());
    const CameraSetup& camera = sequence.camera;
    EXPECT_EQ(camera.fov_degrees, 60.0f);
    // The aspect is compared by its bit pattern, so the default must match to the last bit, not
    // just round to a close value.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(camera.aspect), 0x3FAAAAABu);
    EXPECT_EQ(camera.z_near, 1.0f);
    EXPECT_EQ(camera.z_far, 47000.0f);
    EXPECT_EQ(camera.fog_color, (Vec4{0, 0, 0, 1}));
    EXPECT_EQ(camera.ambient_color, (Vec4{0.45f, 0.45f, 0.45f, 1}));
    EXPECT_EQ(camera.base_ambient_color, (Vec4{0.45f, 0.45f, 0.45f, 1}));
    EXPECT_EQ(camera.base_diffuse_color, (Vec4{0.7f, 0.7f, 0.7f, 1}));

    const StageModel model;
    EXPECT_EQ(model.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(model.rotation, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(model.raw_rotation, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(model.scale, (Vec3{1, 1, 1}));
    EXPECT_TRUE(model.visible);
    EXPECT_EQ(model.xg_animation_length, 1.0f);
    EXPECT_EQ(model.xg_animation_framerate, 60.0f);

    const ModelControllable state;
    EXPECT_EQ(state.default_event, -1);
    EXPECT_TRUE(state.forward_playback);
    EXPECT_TRUE(state.loop_playback);

    const LightSetup light;
    // By default the stored and the used light directions differ only in the sign of z.
    EXPECT_EQ(light.raw_direction, (Vec3{0, 0, -1}));
    EXPECT_EQ(light.direction, (Vec3{0, 0, 1}));
    // ProjectionKey repeats the camera's far plane, and ColorKey defaults to opaque white.
    EXPECT_EQ(ProjectionKey{}.z_far, 47000.0f);
    EXPECT_EQ(ColorKey{}.value, (Vec4{1, 1, 1, 1}));
}

TEST(StageSequenceRecords, MovingAModelLeavesItsListsAndNamesEmpty) {
    StageModel model;
    model.xg_name = "a_rather_long_model_name.xg";
    model.model_type = 2;
    model.position = {1, 2, 3};
    model.position_keys.resize(3);
    model.controllables.resize(2);
    model.effect_control_words[4] = 99;
    model.effect_control.source_model_name = "source_of_the_effect";

    // The move must carry over the strings, the lists, the fixed word array and the nested effect
    // control.
    const StageModel moved(std::move(model));
    EXPECT_EQ(moved.xg_name, "a_rather_long_model_name.xg");
    EXPECT_EQ(moved.model_type, 2u);
    EXPECT_EQ(moved.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(moved.position_keys.size(), 3u);
    EXPECT_EQ(moved.controllables.size(), 2u);
    EXPECT_EQ(moved.effect_control_words[4], 99u);
    EXPECT_EQ(moved.effect_control.source_model_name, "source_of_the_effect");
    // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is the point.
    EXPECT_TRUE(model.xg_name.empty());
    EXPECT_TRUE(model.position_keys.empty());
    EXPECT_TRUE(model.controllables.empty());
    EXPECT_EQ(model.model_type, 2u);  // scalars are copied
    // NOLINTEND(bugprone-use-after-move)
}

}  // namespace
