/*
 * Builds small GMO models with gmo_builder and checks what parse_gmo reads from their chunks.
 * Bones come from type 4 chunks, materials from type 8 chunks with type 9 layer children, and
 * textures from type 10 chunks, each in chunk order. The tests probe how attributes are chosen:
 * the first usable one wins, and payloads too short for their content are skipped. References that
 * don't point at the expected kind of object are dropped or read as -1.
 */
#include "filetypes/gmo/gmo_reader.hpp"

#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

namespace gmo = kest::filetypes::gmo;
namespace math = kest::math;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::build_gmo_model;
using kest::test::gmo_attribute;
using kest::test::gmo_float_attribute;
using kest::test::gmo_word_attribute;

// Attribute type codes the builder writes into bone, material, layer and texture chunks, and the
// reader looks for.
constexpr std::uint16_t parent = 0x8041;
constexpr std::uint16_t bone_table = 0x8044;
constexpr std::uint16_t bind_matrices = 0x8045;
constexpr std::uint16_t translation = 0x8048;
constexpr std::uint16_t rotation = 0x804B;
constexpr std::uint16_t scale = 0x804C;
constexpr std::uint16_t bone_part = 0x804E;
constexpr std::uint16_t state = 0x8081;
constexpr std::uint16_t color = 0x8082;
constexpr std::uint16_t layer_texture = 0x8091;
constexpr std::uint16_t layer_blend = 0x8094;

// Wraps the children in one chunk named "model", serialises it and parses the bytes back.
gmo::GmoModel read_model(std::vector<GmoChunkSpec> children) {
    return gmo::parse_gmo(build_gmo_model("model", std::move(children)));
}

GmoChunkSpec chunk(std::uint16_t type, const std::string& name, std::vector<GmoChunkSpec> children = {}) {
    return GmoChunkSpec{.type = type, .name = name, .children = std::move(children)};
}

// A bind-matrix payload: the count, then `count` matrices whose elements count up from `first`.
GmoBytes matrices(std::uint32_t count, std::uint32_t stored, float first) {
    kest::test::ByteWriter out;
    out.u32(count);
    for (std::uint32_t i = 0; i < stored * 16; ++i) out.f32(first + static_cast<float>(i));
    return out.take();
}

// Fills the 16 elements with first, first + 1 and so on, matching one matrix of matrices(). For
// example, matrices(2, 2, 0.5) holds counting_matrix(0.5) then counting_matrix(16.5).
math::Mat4 counting_matrix(float first) {
    math::Mat4 m;
    std::iota(m.m.begin(), m.m.end(), first);
    return m;
}

// The parent word 0x41000 names bone 0, and the part words 0x51002 and 0x51000 give parts 2 and 0,
// in that order; arm.part takes the first. The table {3, 0x41001, 0x12345, 0x41000} is a count
// followed by three references, read as 1, -1 and 0.
TEST(GmoBone, ReadsPoseParentPartsAndSkinTables) {
    const gmo::GmoModel model = read_model({
        chunk(4, "root"),
        chunk(4, "arm",
              {gmo_word_attribute(parent, {0x41000}),
               gmo_float_attribute(translation, {1, 2, 3}),
               gmo_float_attribute(translation, {9, 9, 9}),  // only the first counts
               gmo_float_attribute(rotation, {0, 0.5f, 0, 0.5f}),
               gmo_float_attribute(scale, {2, 2, 2}),
               gmo_word_attribute(bone_part, {0x51002}),
               gmo_word_attribute(bone_part, {0x60000}),  // not a part reference
               gmo_word_attribute(bone_part, {0x51002}),  // already listed
               gmo_attribute(bone_part, {1, 0x10, 5}),    // too short to hold one
               gmo_word_attribute(bone_part, {0x51000}),
               gmo_word_attribute(bone_table, {3, 0x41001, 0x12345, 0x41000}),
               gmo_attribute(bind_matrices, matrices(2, 2, 0.5f))}),
    });
    ASSERT_EQ(model.bones.size(), 2u);
    EXPECT_EQ(model.bones[0], (gmo::GmoBone{.name = "root"}));
    const gmo::GmoBone& arm = model.bones[1];
    EXPECT_EQ(arm.name, "arm");
    EXPECT_EQ(arm.parent, 0);
    EXPECT_EQ(arm.translation, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(arm.rotation, (math::Quat{0, 0.5f, 0, 0.5f}));
    EXPECT_EQ(arm.scale, (math::Vec3{2, 2, 2}));
    EXPECT_EQ(arm.part_references, (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(arm.part, 2);
    EXPECT_EQ(arm.bone_table, (std::vector<std::int32_t>{1, -1, 0}));
    EXPECT_EQ(arm.bind_matrices, (std::vector<math::Mat4>{counting_matrix(0.5f), counting_matrix(16.5f)}));
}

// Each skin table claims more than its payload holds: three raw bytes, a count of 2 with one word,
// a count of 3 with two matrices, or counts whose needed size wraps. All stay empty, and a
// three-byte parent payload leaves the parent at -1.
TEST(GmoBone, SkinTablesThatDoNotFitTheirPayloadStayEmpty) {
    const gmo::GmoModel model = read_model({
        chunk(4, "short", {gmo_attribute(bone_table, {1, 0, 0}), gmo_attribute(bind_matrices, {1, 0, 0})}),
        chunk(4, "promising", {gmo_word_attribute(bone_table, {2, 0x41000}),
                               gmo_attribute(bind_matrices, matrices(3, 2, 0))}),
        // 4 + 4 x 0x40000000 and 4 + 64 x 0x04000000 wrap to 4 in 32 bits.
        chunk(4, "wrapping", {gmo_word_attribute(bone_table, {0x40000000}),
                              gmo_word_attribute(bind_matrices, {0x04000000})}),
        chunk(4, "unparented", {gmo_attribute(parent, {0, 0x10, 4})}),
    });
    ASSERT_EQ(model.bones.size(), 4u);
    for (const gmo::GmoBone& bone : model.bones) {
        SCOPED_TRACE(bone.name);
        EXPECT_TRUE(bone.bone_table.empty());
        EXPECT_TRUE(bone.bind_matrices.empty());
        EXPECT_EQ(bone.parent, -1);
    }
}

// A state keeps its first two words, so {0, 0, 99} gives {0, 0}, and a seven-byte state is
// dropped. Texture 1 comes from 0xA2001 in the second layer, because 0x12345 in the first is not
// taken as a texture. The blend 0, 6, 7 comes from the third layer, so the first layer's short
// blend, the last layer's blend and the third layer's texture are all ignored.
TEST(GmoMaterial, ReadsColourStatesAndTheFirstLayersThatGiveTextureAndBlend) {
    const gmo::GmoModel model = read_model({
        chunk(8, "plain"),
        chunk(8, "layered",
              {gmo_float_attribute(color, {0.25f, 0.5f, 0.75f, 0.5f}),
               gmo_word_attribute(state, {6, 1}),
               gmo_attribute(state, {1, 2, 3, 4, 5, 6, 7}),  // seven bytes: skipped
               gmo_word_attribute(state, {0, 0, 99}),
               chunk(9, "no texture yet", {gmo_word_attribute(layer_texture, {0x12345}),
                                           gmo_word_attribute(layer_blend, {1, 2})}),  // too short
               chunk(9, "texture", {gmo_word_attribute(layer_texture, {0xA2001})}),
               chunk(9, "blend", {gmo_word_attribute(layer_texture, {0xA2000}),
                                  gmo_word_attribute(layer_blend, {0, 6, 7})}),
               chunk(9, "late", {gmo_word_attribute(layer_blend, {1, 1, 1})})}),
    });
    ASSERT_EQ(model.materials.size(), 2u);
    EXPECT_EQ(model.materials[0], (gmo::GmoMaterial{.name = "plain"}));
    EXPECT_EQ(model.materials[0].color, (math::Vec4{0, 0, 0, 1}));
    const gmo::GmoMaterial& layered = model.materials[1];
    EXPECT_EQ(layered.name, "layered");
    EXPECT_EQ(layered.color, (math::Vec4{0.25f, 0.5f, 0.75f, 0.5f}));
    EXPECT_EQ(layered.states, (std::vector<gmo::GmoMaterialState>{{6, 1}, {0, 0}}));
    EXPECT_EQ(layered.texture, 1);
    EXPECT_TRUE(layered.has_blend);
    EXPECT_EQ(layered.blend_operation, 0u);
    EXPECT_EQ(layered.blend_source, 6u);
    EXPECT_EQ(layered.blend_destination, 7u);
}

// The source name stops at the first zero byte, so the trailing "x" is lost; with no zero byte,
// the whole payload becomes the name. Only the first 0x8013 payload is kept, whole, and a chunk
// without these attributes keeps empty fields.
TEST(GmoTexture, KeepsSourceNameAndEmbeddedImageBytes) {
    const GmoBytes image = {6, 0, 0, 0, 'B', 'M', 1, 2, 3, 4};
    const gmo::GmoModel model = read_model({
        chunk(10, "face", {gmo_attribute(0x8012, {'f', 'a', 'c', 'e', '.', 't', 'g', 'a', 0, 'x', 0, 0}),
                           gmo_attribute(0x8013, image), gmo_attribute(0x8013, {1})}),
        chunk(10, "shared", {gmo_attribute(0x8012, {'C', ':', '\\', 'B', 'O', 'D', 'Y'})}),  // no zero byte
        chunk(10, "bare"),
    });
    ASSERT_EQ(model.textures.size(), 3u);
    EXPECT_EQ(model.textures[0], (gmo::GmoTexture{.name = "face", .source_name = "face.tga", .data = image}));
    EXPECT_EQ(model.textures[1], (gmo::GmoTexture{.name = "shared", .source_name = "C:\\BODY"}));
    EXPECT_EQ(model.textures[2], (gmo::GmoTexture{.name = "bare"}));
}

}  // namespace
