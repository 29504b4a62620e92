#include "filetypes/gmo/gmo_reader.hpp"

#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

namespace {

namespace gmo = kest::filetypes::gmo;
namespace math = kest::math;
using kest::test::ByteWriter;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::GmoVertexFormat;
using kest::test::GmoVertexWriter;
using kest::test::gmo_attribute;
using kest::test::gmo_curve;
using kest::test::gmo_draw;
using kest::test::gmo_float_attribute;
using kest::test::gmo_floats;
using kest::test::gmo_vertex_array;
using kest::test::gmo_word_attribute;

// A small skinned model as a converter would meet it: two bones, one part drawn by the second
// bone with a weighted, textured strip, two materials, a texture with its image and one
// without, and a motion that moves and turns the second bone. Chunks of different kinds are
// interleaved, and chunks of kinds no reader knows sit among them.
GmoChunkSpec sample_model() {
    const GmoVertexFormat format{.uv = 2, .normal = 3, .position = 3, .weights = 1, .index = 2, .weight_count = 2};
    GmoVertexWriter vertices;
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& corner : corners) {
        vertices.vertex().u8(96).u8(32).align(2);
        vertices.u16(static_cast<unsigned>(corner[0] * 32768)).u16(static_cast<unsigned>(corner[1] * 32768));
        vertices.align(4).f32(0).f32(0).f32(1).f32(corner[0]).f32(corner[1]).f32(0);
    }
    const GmoBytes strip = ByteWriter().u16(0).u16(1).u16(2).u16(3).take();
    return GmoChunkSpec{
        .type = 3,
        .name = "hero",
        .children = {
            GmoChunkSpec{.type = 4,
                         .name = "hips",
                         .children = {gmo_float_attribute(0x8048, {0, 1, 0})}},
            GmoChunkSpec{.type = 0x77, .name = "unknown"},
            GmoChunkSpec{.type = 5,
                         .name = "body",
                         .children = {gmo_vertex_array("skin", format.word(), 4, 1, vertices.take()),
                                      GmoChunkSpec{.type = 6,
                                                   .name = "cloth",
                                                   .children = {gmo_word_attribute(0x8061, {0x82001}),
                                                                gmo_word_attribute(0x8062, {2, 1, 0}),
                                                                gmo_draw(0x71000, 0x4, 4, strip)}}}},
            GmoChunkSpec{.type = 4,
                         .name = "spine",
                         .children = {gmo_word_attribute(0x8041, {0x41000}), gmo_word_attribute(0x804E, {0x51000}),
                                      gmo_word_attribute(0x8044, {2, 0x41000, 0x41001}),
                                      gmo_attribute(0x8045, ByteWriter().u32(2).bytes(gmo_floats({
                                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1,
                                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1})).take())}},
            GmoChunkSpec{.type = 8, .name = "matte", .children = {gmo_float_attribute(0x8082, {1, 1, 1, 1})}},
            GmoChunkSpec{.type = 8,
                         .name = "cloth",
                         .children = {gmo_float_attribute(0x8082, {0.5f, 0.5f, 0.5f, 1}),
                                      GmoChunkSpec{.type = 9,
                                                   .children = {gmo_word_attribute(0x8091, {0xA2000}),
                                                                gmo_word_attribute(0x8094, {0, 6, 7})}}}},
            GmoChunkSpec{.type = 10,
                         .name = "cloth_tex",
                         .children = {gmo_attribute(0x8012, {'c', 'l', 'o', 't', 'h', '.', 'b', 'm', 'p', 0, 0, 0}),
                                      gmo_attribute(0x8013, {2, 0, 0, 0, 'B', 'M'})}},
            GmoChunkSpec{.type = 10,
                         .name = "eye",
                         .children = {gmo_attribute(0x8012, {'e', 'y', 'e', 0})}},
            GmoChunkSpec{.type = 11,
                         .name = "idle",
                         .children = {gmo_float_attribute(0x80B1, {0, 30}),
                                      gmo_curve("spine_move", 0, 3, 2, gmo_floats({0, 0, 0, 0, 30, 0, 0.5f, 0})),
                                      gmo_curve("spine_turn", 0, 4, 1, gmo_floats({0, 0, 0, 0, 1})),
                                      gmo_word_attribute(0x80B3, {0x41001, 72, 0, 0xC0000}),
                                      gmo_word_attribute(0x80B3, {0x41001, 75, 0, 0xC0001})}},
            gmo_attribute(0x8099, {1, 2, 3, 4}),
        }};
}

TEST(GmoReader, AssemblesTheModelFromItsChunksInFileOrder) {
    const GmoChunkSpec second_model{.type = 3, .name = "ignored", .children = {GmoChunkSpec{.type = 4, .name = "x"}}};
    const GmoBytes file = kest::test::build_gmo_file(
        GmoChunkSpec{.type = 2, .name = "root",
                     .children = {GmoChunkSpec{.type = 0x40}, sample_model(), second_model}});
    const gmo::GmoModel model = gmo::parse_gmo(file);

    EXPECT_EQ(model.name, "hero");
    ASSERT_EQ(model.bones.size(), 2u);
    EXPECT_EQ(model.bones[0].name, "hips");
    EXPECT_EQ(model.bones[0].translation, (math::Vec3{0, 1, 0}));
    const gmo::GmoBone& spine = model.bones[1];
    EXPECT_EQ(spine.name, "spine");
    EXPECT_EQ(spine.parent, 0);
    EXPECT_EQ(spine.part, 0);
    EXPECT_EQ(spine.bone_table, (std::vector<std::int32_t>{0, 1}));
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
    const gmo::GmoDraw strip{.array = 0, .primitive = 4, .flags = 4, .indices = {0, 1, 2, 3}};
    EXPECT_EQ(body.meshes[0], (gmo::GmoMesh{.name = "cloth", .material = 1, .bone_palette = {1, 0}, .draws = {strip}}));

    ASSERT_EQ(model.materials.size(), 2u);
    EXPECT_EQ(model.materials[0].name, "matte");
    EXPECT_EQ(model.materials[1], (gmo::GmoMaterial{.name = "cloth", .color = {0.5f, 0.5f, 0.5f, 1}, .texture = 0,
                                                    .has_blend = true, .blend_operation = 0, .blend_source = 6,
                                                    .blend_destination = 7}));
    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[0].source_name, "cloth.bmp");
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
    EXPECT_EQ(idle.channels, (std::vector<gmo::GmoMotionChannel>{{1, 72, 0}, {1, 75, 1}}));
}

TEST(GmoReader, RootMayHoldMoreThanTheModel) {
    // The file header's second word is not read; the model is the first type 3 child.
    GmoBytes file = kest::test::build_gmo_file(
        GmoChunkSpec{.type = 2, .children = {gmo_attribute(0x8003, {}), GmoChunkSpec{.type = 3, .name = "m"}}});
    file[12] = 0xFF;
    EXPECT_EQ(gmo::parse_gmo(file), (gmo::GmoModel{.name = "m"}));
}

}  // namespace
