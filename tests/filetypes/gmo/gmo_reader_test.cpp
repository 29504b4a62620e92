/*
 * Reads one whole file built around sample_gmo_model and checks that parse_gmo gathers its bones,
 * parts, vertex arrays, meshes, materials, textures and motions into a GmoModel, each list in file
 * order. Chunks of other types before the model, and a second type 3 model after it, leave no
 * trace in the result.
 */
#include "filetypes/gmo/gmo_reader.hpp"

#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

namespace {

namespace gmo = kest::filetypes::gmo;
namespace math = kest::math;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::gmo_attribute;

TEST(GmoReader, AssemblesTheModelFromItsChunksInFileOrder) {
    // If this second model were read, a third bone named "x" would appear; the bone count of 2
    // shows it is skipped.
    const GmoChunkSpec second_model{.type = 3, .name = "ignored", .children = {GmoChunkSpec{.type = 4, .name = "x"}}};
    const GmoBytes file = kest::test::build_gmo_file(
        GmoChunkSpec{.type = 2, .name = "root",
                     .children = {GmoChunkSpec{.type = 0x40}, kest::test::sample_gmo_model(), second_model}});
    const gmo::GmoModel model = gmo::parse_gmo(file);

    EXPECT_EQ(model.name, "hero");
    ASSERT_EQ(model.bones.size(), 2u);
    EXPECT_EQ(model.bones[0].name, "hips");
    EXPECT_EQ(model.bones[0].translation, (math::Vec3{0, 1, 0}));
    const gmo::GmoBone& spine = model.bones[1];
    EXPECT_EQ(spine.name, "spine");
    // Parent and part are indices into the model's bone and part lists.
    EXPECT_EQ(spine.parent, 0);
    EXPECT_EQ(spine.part, 0);
    EXPECT_EQ(spine.bone_table, (std::vector<std::int32_t>{0, 1}));
    // There is one bind matrix for each of the two bone table entries.
    ASSERT_EQ(spine.bind_matrices.size(), 2u);
    EXPECT_EQ(spine.bind_matrices[1].m[13], -2.0f);

    ASSERT_EQ(model.parts.size(), 1u);
    const gmo::GmoPart& body = model.parts[0];
    EXPECT_EQ(body.name, "body");
    ASSERT_EQ(body.vertex_arrays.size(), 1u);
    const gmo::GmoVertexArray& skin = body.vertex_arrays[0];
    EXPECT_EQ(skin.stride, 32u);
    EXPECT_EQ(skin.index_format, 2u);
    ASSERT_EQ(skin.vertices.size(), 4u);
    EXPECT_EQ(skin.vertices[3], (gmo::GmoVertex{.position = {1, 1, 0}, .normal = {0, 0, 1}, .uv = {1, 1},
                                                .weights = {0.75f, 0.25f}, .weight_count = 2,
                                                .has_normal = true, .has_uv = true}));
    ASSERT_EQ(body.meshes.size(), 1u);
    // The primitive equals the flags here because no flag bits above the low byte are set.
    const gmo::GmoDraw strip{.array = 0, .primitive = 4, .flags = 4, .indices = {0, 1, 2, 3}};
    EXPECT_EQ(body.meshes[0], (gmo::GmoMesh{.name = "cloth", .material = 1, .bone_palette = {1, 0}, .draws = {strip}}));

    ASSERT_EQ(model.materials.size(), 2u);
    EXPECT_EQ(model.materials[0].name, "matte");
    EXPECT_EQ(model.materials[1], (gmo::GmoMaterial{.name = "cloth", .color = {0.5f, 0.5f, 0.5f, 1}, .texture = 0,
                                                    .has_blend = true, .blend_operation = 0, .blend_source = 6,
                                                    .blend_destination = 7}));
    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[0].source_name, "cloth.bmp");
    // Texture data is kept as raw bytes.
    EXPECT_EQ(model.textures[0].data, (GmoBytes{2, 0, 0, 0, 'B', 'M'}));
    EXPECT_EQ(model.textures[1], (gmo::GmoTexture{.name = "eye", .source_name = "eye"}));

    ASSERT_EQ(model.motions.size(), 1u);
    const gmo::GmoMotion& idle = model.motions[0];
    EXPECT_EQ(idle.name, "idle");
    EXPECT_EQ(idle.end_frame, 30.0f);
    EXPECT_FALSE(idle.has_playback_rate);
    ASSERT_EQ(idle.curves.size(), 2u);
    EXPECT_EQ(idle.curves[0].name, "spine_move");
    EXPECT_EQ(idle.curves[1].values, (std::vector<float>{0, 0, 0, 1}));
    // Each channel holds a bone position, the attribute value between them and a curve position.
    EXPECT_EQ(idle.channels, (std::vector<gmo::GmoMotionChannel>{{1, 72, 0}, {1, 75, 1}}));
}

TEST(GmoReader, RootMayHoldMoreThanTheModel) {
    // The file header's second word is not read; the model is the first type 3 child.
    GmoBytes file = kest::test::build_gmo_file(
        GmoChunkSpec{.type = 2, .children = {gmo_attribute(0x8003, {}), GmoChunkSpec{.type = 3, .name = "m"}}});
    // Byte 12 begins the second header word; filling it with 0xFF changes nothing.
    file[12] = 0xFF;
    // The short 0x8003 attribute is passed over, and the first type 3 chunk gives a model with
    // only its name set.
    EXPECT_EQ(gmo::parse_gmo(file), (gmo::GmoModel{.name = "m"}));
}

}  // namespace
