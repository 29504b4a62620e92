/*
 * Checks the GMO vertex-array decoder end to end. Most tests build a model file with the test
 * builders, parse it with parse_gmo and inspect the vertex array in the model's one part; the
 * layout tests call vertex_layout directly for offsets and stride. The table of variant cases
 * pairs a format word with one hand-written vertex and the vertex it must decode to. Some cases
 * add dequantisation records, which go among the model's children before the part. Further tests
 * cover alignment inside later vertices, morph targets, which dequantisation record wins, and
 * read_dequantization keeping raw records.
 */
#include "filetypes/gmo/gmo_reader.hpp"
#include "filetypes/gmo/vertex_array.hpp"

#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

namespace {

namespace gmo = kest::filetypes::gmo;
using gmo::GmoVertex;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::GmoVertexFormat;
using kest::test::GmoVertexWriter;
using kest::test::build_gmo_model;
using kest::test::gmo_vertex_array;

// The dequantisation attribute: a mask, then its values as floats.
GmoChunkSpec dequantization_record(std::uint32_t mask, std::initializer_list<float> values) {
    // The mask comes first and the values follow in the same attribute payload. An empty value
    // list leaves only the mask, which DequantisationRecordsKeepTheirValues relies on.
    GmoBytes payload = kest::test::gmo_words({mask});
    const GmoBytes floats = kest::test::gmo_floats(values);
    payload.insert(payload.end(), floats.begin(), floats.end());
    return kest::test::gmo_attribute(0x8015, payload);
}

// A model whose one part holds one vertex array, after the model's other children.
gmo::GmoModel read_model_with_array(std::uint32_t format, std::uint32_t vertex_count, GmoBytes data,
                                    std::vector<GmoChunkSpec> model_children = {}, std::uint32_t morph_count = 1) {
    // The part is appended last, so any dequantisation records in model_children come before it
    // inside the model.
    model_children.push_back(GmoChunkSpec{
        .type = 5, .name = "part", .children = {gmo_vertex_array("array", format, vertex_count, morph_count, data)}});
    return gmo::parse_gmo(build_gmo_model("model", std::move(model_children)));
}

// The at() calls throw if parsing produced no part or no array, so the calling test fails there.
gmo::GmoVertexArray read_single_array(std::uint32_t format, std::uint32_t vertex_count, GmoBytes data,
                                      std::vector<GmoChunkSpec> model_children = {}, std::uint32_t morph_count = 1) {
    return read_model_with_array(format, vertex_count, std::move(data), std::move(model_children), morph_count)
        .parts.at(0)
        .vertex_arrays.at(0);
}

// One row of the format table. The name labels the trace. The stride is what vertex_layout must
// report and also the exact byte count the vertex must have. The expected vertex is compared whole
// with the first decoded vertex.
struct VariantCase {
    const char* name;
    GmoVertexFormat format;
    GmoBytes vertex;
    std::uint32_t stride;
    GmoVertex expected;
    // These are model-level records. When the list is empty, quantised values keep their plain
    // normalised scale, so s8 127 gives 1.0.
    std::vector<GmoChunkSpec> dequantization = {};
};

// Starts a writer with one vertex already begun, so each case can chain its fields and finish with
// take().
GmoVertexWriter vertex() {
    GmoVertexWriter w;
    w.vertex();
    return w;
}

std::vector<VariantCase> variant_cases() {
    // Quantised values are divided by their full scale: s8 127 and s16 32767 give 1.0, u16 texture
    // 49152 over 32768 gives 1.5, and u8 64 over 128 gives 0.5. Mask 0x180 holds position offsets
    // then scales, so x = 1 × 4 + 0.5 and z = 0 × 3 + 10. Mask 0x3 holds texture offsets (0.5,
    // 0.25) then scales (2, 4). Float components ignore both masks. Weights become zero if
    // negative and are then divided by their sum: -0.5, 1.5, 0.5 give 0, 0.75, 0.25.
    return {
        {"float position", {.position = 3}, vertex().f32(1.5f).f32(-2.0f).f32(3.0f).take(), 12,
         {.position = {1.5f, -2.0f, 3.0f}}},
        {"8-bit position", {.position = 1}, vertex().s8(127).s8(-127).s8(0).take(), 3,
         {.position = {1.0f, -1.0f, 0.0f}}},
        {"8-bit position with offsets and scales", {.position = 1}, vertex().s8(127).s8(-127).s8(0).take(), 3,
         {.position = {1.0f * 4.0f + 0.5f, -1.0f * 2.0f - 1.0f, 10.0f}},
         {dequantization_record(0x180, {0.5f, -1.0f, 10.0f, 4.0f, 2.0f, 3.0f})}},
        {"16-bit position scaled by two", {.position = 2}, vertex().s16(32767).s16(-32767).s16(16384).take(), 6,
         {.position = {2.0f, -2.0f, 16384.0f / 32767.0f * 2.0f}},
         {dequantization_record(0x180, {0, 0, 0, 2, 2, 2})}},
        {"float position ignores dequantisation", {.position = 3}, vertex().f32(1).f32(2).f32(3).take(), 12,
         {.position = {1, 2, 3}}, {dequantization_record(0x180, {5, 5, 5, 2, 2, 2})}},
        {"16-bit texture coordinates and normal", {.uv = 2, .normal = 2, .position = 3},
         vertex().u16(49152).u16(16384).s16(32767).s16(-32767).s16(0).align(4).f32(7).f32(8).f32(9).take(), 24,
         {.position = {7, 8, 9}, .normal = {1, -1, 0}, .uv = {1.5f, 0.5f}, .has_normal = true, .has_uv = true}},
        {"8-bit texture coordinates dequantised", {.uv = 1, .position = 1},
         vertex().u8(64).u8(200).s8(0).s8(0).s8(0).take(), 5,
         {.uv = {0.5f * 2.0f + 0.5f, 200.0f / 128.0f * 4.0f + 0.25f}, .has_uv = true},
         {dequantization_record(0x3, {0.5f, 0.25f, 2.0f, 4.0f})}},
        {"float texture coordinates as stored", {.uv = 3, .position = 3},
         vertex().f32(-0.25f).f32(1.25f).f32(0).f32(0).f32(0).take(), 20, {.uv = {-0.25f, 1.25f}, .has_uv = true},
         {dequantization_record(0x3, {0.5f, 0.25f, 2.0f, 4.0f})}},
        {"colour 5-6-5", {.color = 4, .position = 3}, vertex().u16(31 | 32 << 5).align(4).f32(0).f32(0).f32(0).take(),
         16, {.color = {1.0f, 32.0f / 63.0f, 0.0f, 1.0f}, .has_color = true}},
        {"colour 5-5-5-1 opaque", {.color = 5, .position = 2},
         vertex().u16(0x8000 | 31 | 15 << 5 | 1 << 10).s16(0).s16(0).s16(0).take(), 8,
         {.color = {1.0f, 15.0f / 31.0f, 1.0f / 31.0f, 1.0f}, .has_color = true}},
        {"colour 5-5-5-1 transparent", {.color = 5, .position = 1}, vertex().u16(31 << 10).s8(0).s8(0).s8(0).take(), 5,
         {.color = {0.0f, 0.0f, 1.0f, 0.0f}, .has_color = true}},
        {"colour 4-4-4-4", {.color = 6, .position = 1}, vertex().u16(0x1234).s8(0).s8(0).s8(0).take(), 5,
         {.color = {4.0f / 15.0f, 3.0f / 15.0f, 2.0f / 15.0f, 1.0f / 15.0f}, .has_color = true}},
        {"colour of four bytes", {.color = 7, .position = 1},
         vertex().u8(255).u8(128).u8(0).u8(64).s8(0).s8(0).s8(0).take(), 7,
         {.color = {1.0f, 128.0f / 255.0f, 0.0f, 64.0f / 255.0f}, .has_color = true}},
        {"colour codes below 4 mean no colour", {.color = 3, .position = 3}, vertex().f32(1).f32(1).f32(1).take(), 12,
         {.position = {1, 1, 1}}},
        {"8-bit normal", {.normal = 1, .position = 1}, vertex().s8(-127).s8(127).s8(0).s8(0).s8(0).s8(0).take(), 6,
         {.normal = {-1, 1, 0}, .has_normal = true}},
        {"float normal kept unnormalised", {.normal = 3, .position = 3},
         vertex().f32(0).f32(3).f32(4).f32(0).f32(0).f32(0).take(), 24, {.normal = {0, 3, 4}, .has_normal = true}},
        {"one 8-bit weight", {.position = 3, .weights = 1, .weight_count = 1},
         vertex().u8(128).align(4).f32(0).f32(0).f32(0).take(), 16, {.weights = {1.0f}, .weight_count = 1}},
        {"8-bit weights 64 and 64", {.position = 3, .weights = 1, .weight_count = 2},
         vertex().u8(64).u8(64).align(4).f32(0).f32(0).f32(0).take(), 16, {.weights = {0.5f, 0.5f}, .weight_count = 2}},
        {"8-bit weights 128 and 0", {.position = 3, .weights = 1, .weight_count = 2},
         vertex().u8(128).u8(0).align(4).f32(0).f32(0).f32(0).take(), 16, {.weights = {1.0f, 0.0f}, .weight_count = 2}},
        {"16-bit weights normalised to their sum", {.position = 2, .weights = 2, .weight_count = 3},
         vertex().u16(16384).u16(16384).u16(32768).s16(0).s16(0).s16(0).take(), 12,
         {.weights = {0.25f, 0.25f, 0.5f}, .weight_count = 3}},
        {"float weight with a 16-bit position", {.position = 2, .weights = 3, .weight_count = 1},
         vertex().f32(1.0f).s16(0).s16(0).s16(0).take(), 10, {.weights = {1.0f}, .weight_count = 1}},
        {"negative float weights become zero", {.position = 2, .weights = 3, .weight_count = 3},
         vertex().f32(-0.5f).f32(1.5f).f32(0.5f).s16(0).s16(0).s16(0).take(), 18,
         {.weights = {0.0f, 0.75f, 0.25f}, .weight_count = 3}},
        {"weights summing to zero stay zero", {.position = 1, .weights = 3, .weight_count = 2},
         vertex().f32(0).f32(-1).s8(0).s8(0).s8(0).take(), 11, {.weight_count = 2}},
        {"eight 8-bit weights", {.position = 3, .weights = 1, .weight_count = 8},
         vertex().u8(16).u8(16).u8(16).u8(16).u8(16).u8(16).u8(16).u8(16).f32(0).f32(0).f32(0).take(), 20,
         {.weights = {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f}, .weight_count = 8}},
        {"every component", {.uv = 3, .color = 7, .normal = 3, .position = 3, .weights = 2, .weight_count = 3},
         vertex()
             .u16(32768).u16(0).u16(0)
             .align(4).f32(0.25f).f32(0.75f)
             .u8(0).u8(0).u8(0).u8(255)
             .f32(0).f32(0).f32(1)
             .f32(-1).f32(-2).f32(-3)
             .take(),
         44,
         {.position = {-1, -2, -3}, .normal = {0, 0, 1}, .uv = {0.25f, 0.75f}, .color = {0, 0, 0, 1},
          .weights = {1.0f}, .weight_count = 3, .has_normal = true, .has_uv = true, .has_color = true}},
    };
}

// Each row checks the layout alone, then the row's own byte count, then a full parse with one
// vertex and one morph. SCOPED_TRACE names the failing row.
TEST(GmoVertexArray, EachFormatVariantDecodesOneVertex) {
    for (const VariantCase& c : variant_cases()) {
        SCOPED_TRACE(c.name);
        const std::uint32_t format = c.format.word();
        EXPECT_EQ(gmo::vertex_layout(format).stride, c.stride);
        // A mismatch here means the row itself is wrong. ASSERT ends the whole test rather than
        // parsing a vertex of the wrong size.
        ASSERT_EQ(c.vertex.size(), c.stride);
        const gmo::GmoVertexArray array = read_single_array(format, 1, c.vertex, c.dequantization);
        EXPECT_EQ(array.name, "array");
        EXPECT_EQ(array.format, format);
        EXPECT_EQ(array.vertex_count, 1u);
        EXPECT_EQ(array.morph_count, 1u);
        EXPECT_EQ(array.stride, c.stride);
        ASSERT_EQ(array.vertices.size(), 1u);
        EXPECT_EQ(array.vertices[0], c.expected);
    }
}

// The 16-bit uv takes bytes 0 to 3 and the 16-bit normal spans 4 to 9. The float position rounds
// up to 12 and ends at 24.
TEST(GmoVertexArray, ComponentsAlignToTheirElementSize) {
    const gmo::GmoVertexLayout layout = gmo::vertex_layout(GmoVertexFormat{.uv = 2, .normal = 2, .position = 3}.word());
    EXPECT_EQ(layout.uv_offset, 0u);
    EXPECT_EQ(layout.normal_offset, 4u);
    EXPECT_EQ(layout.position_offset, 12u);
    EXPECT_EQ(layout.stride, 24u);

    // One 8-bit weight occupies byte 0, which pushes the float position to 4 and gives a stride of
    // 4 + 12 = 16. This format word makes the layout report one weight.
    const gmo::GmoVertexLayout weighted = gmo::vertex_layout(GmoVertexFormat{.position = 3, .weights = 1}.word());
    EXPECT_EQ(weighted.weight_count, 1u);
    EXPECT_EQ(weighted.position_offset, 4u);
    EXPECT_EQ(weighted.stride, 16u);

    // Three 8-bit weights fill bytes 0 to 2 and the 8-bit uv sits at 3 to 4. The 16-bit colour
    // moves to 6, and the 8-bit normal takes 8 to 10. The 16-bit position moves to 12 and ends the
    // 18-byte stride.
    const gmo::GmoVertexLayout all = gmo::vertex_layout(
        GmoVertexFormat{.uv = 1, .color = 4, .normal = 1, .position = 2, .weights = 1, .weight_count = 3}.word());
    EXPECT_EQ(all.uv_offset, 3u);
    EXPECT_EQ(all.color_offset, 6u);
    EXPECT_EQ(all.normal_offset, 8u);
    EXPECT_EQ(all.position_offset, 12u);
    EXPECT_EQ(all.stride, 18u);
}

TEST(GmoVertexArray, LaterVerticesAlignFromTheirOwnStart) {
    // Stride 7: the second vertex starts at an odd offset, and its 16-bit texture coordinates
    // do not move to an even one.
    const GmoVertexFormat format{.uv = 2, .position = 1};
    GmoVertexWriter w;
    w.vertex().u16(16384).u16(0).s8(127).s8(0).s8(0);
    w.vertex().u16(0).u16(32768).s8(-127).s8(0).s8(0);
    GmoBytes data = w.take();
    // Two vertices of 2 + 2 + 3 = 7 bytes each, with no padding between them.
    ASSERT_EQ(data.size(), 14u);
    const gmo::GmoVertexArray array = read_single_array(format.word(), 2, data);
    ASSERT_EQ(array.vertices.size(), 2u);
    EXPECT_EQ(array.vertices[0].uv, (kest::math::Vec2{0.5f, 0.0f}));
    EXPECT_EQ(array.vertices[0].position.x, 1.0f);
    // The second vertex's v is read from buffer offset 7 + 2 = 9, and u16 32768 there gives 1.0.
    EXPECT_EQ(array.vertices[1].uv, (kest::math::Vec2{0.0f, 1.0f}));
    EXPECT_EQ(array.vertices[1].position.x, -1.0f);
}

TEST(GmoVertexArray, OnlyTheFirstMorphTargetIsDecoded) {
    const GmoVertexFormat format{.position = 1};
    const GmoBytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 vertices x 2 morphs x 3 bytes
    const gmo::GmoVertexArray array = read_single_array(format.word(), 2, data, {}, 2);
    EXPECT_EQ(array.morph_count, 2u);
    ASSERT_EQ(array.vertices.size(), 2u);
    // Byte 4 sits at offset 3, so the first morph's vertices are stored one after another. Vertex
    // 1 of morph 0 therefore reads bytes 4, 5, 6, and its x is 4/127.
    EXPECT_EQ(array.vertices[1].position.x, 4.0f / 127.0f);

    // A morph count of 0 counts as 1; up to three padding bytes may follow the vertices.
    const gmo::GmoVertexArray padded = read_single_array(format.word(), 1, {1, 2, 3, 0, 0, 0}, {}, 0);
    EXPECT_EQ(padded.morph_count, 1u);
    EXPECT_EQ(padded.vertices.size(), 1u);
}

// Model records follow three rules. Payloads that are not whole words are dropped before they
// count. The first remaining record for a mask is the one used, even when it has too few values.
// Records inside a part are ignored.
TEST(GmoVertexArray, TheFirstRecordOfEachMaskDecidesTheDequantisation) {
    const GmoVertexFormat format{.uv = 1, .position = 1};
    // Before any dequantisation, the uv bytes 128, 128 decode to 1 each and the position bytes 127
    // decode to 1 each.
    const GmoBytes data = {128, 128, 127, 127, 127};
    const auto read = [&](std::vector<GmoChunkSpec> records) {
        return read_single_array(format.word(), 1, data, std::move(records)).vertices.at(0);
    };
    // Payloads that are not whole words, or hold no value, are skipped.
    const GmoVertex skipped = read({kest::test::gmo_attribute(0x8015, {0x80, 1, 0, 0, 0, 0}),
                                    kest::test::gmo_attribute(0x8015, {3, 0, 0}),
                                    dequantization_record(0x180, {1, 1, 1, 3, 3, 3})});
    // Only the third record applies, so each position component becomes 1 × 3 + 1 = 4. The texture
    // coordinates stay at 1 because no record carries mask 0x3.
    EXPECT_EQ(skipped.position, (kest::math::Vec3{4, 4, 4}));
    EXPECT_EQ(skipped.uv, (kest::math::Vec2{1, 1}));
    // A first record with too few values is not applied, and hides a later full one.
    const GmoVertex hidden = read({dequantization_record(0x180, {1, 1, 1, 3, 3}),
                                   dequantization_record(0x180, {1, 1, 1, 3, 3, 3})});
    // Five values are one short of three offsets and three scales. Position stays at 1 even though
    // a complete 0x180 record follows.
    EXPECT_EQ(hidden.position, (kest::math::Vec3{1, 1, 1}));
    // Records inside a part are not the model's.
    const GmoBytes file = build_gmo_model(
        "model", {GmoChunkSpec{.type = 5,
                               .children = {dequantization_record(0x180, {1, 1, 1, 3, 3, 3}),
                                            gmo_vertex_array("a", format.word(), 1, 1, data)}}});
    // The record comes before the array inside the part, yet the position still decodes to plain
    // 1.
    EXPECT_EQ(gmo::parse_gmo(file).parts.at(0).vertex_arrays.at(0).vertices.at(0).position,
              (kest::math::Vec3{1, 1, 1}));
}

// read_dequantization returns records as stored, whatever their value count. Records with two
// values and with zero values are both kept, while the two-byte payload is dropped.
TEST(GmoVertexArray, DequantisationRecordsKeepTheirValues) {
    const GmoBytes file = build_gmo_model(
        "model", {dequantization_record(0x180, {0.5f, 1.5f}), dequantization_record(0x3, {}),
                  kest::test::gmo_attribute(0x8015, {1, 2})});
    const gmo::GmoChunk root = gmo::parse_chunk(file, 16, file.size());
    // The root's first child is the chunk holding the three attributes, so it is the one handed to
    // read_dequantization.
    const std::vector<gmo::GmoDequantization> records = gmo::read_dequantization(file, root.children.at(0));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (gmo::GmoDequantization{0x180, {0.5f, 1.5f}}));
    EXPECT_EQ(records[1], (gmo::GmoDequantization{0x3, {}}));
}

}  // namespace
