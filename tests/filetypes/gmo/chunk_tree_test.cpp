/*
 * Checks how parse_chunk turns a byte range into a tree of GMO chunks, built here with
 * encode_gmo_chunk from GmoChunkSpec values. Each parsed chunk records its offset, size, name,
 * argument area, data area and children. Full chunks have a 16-byte header, and short chunks (the
 * 0x80xx attribute types) have an 8-byte header with only a data area. The tests also cover lookup
 * with find_child_chunks and first_child_chunk, the nesting limit, the 32-bit offset bound,
 * reference_position and half_to_float.
 */
#include "filetypes/gmo/chunk.hpp"

#include "filetypes/gmo/gmo_model.hpp"
#include "support/error_of.hpp"
#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

namespace gmo = kest::filetypes::gmo;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::encode_gmo_chunk;
using kest::test::error_of;
using kest::test::gmo_word_attribute;

TEST(GmoChunkTree, FullChunkRecordsItsAreasAndChildren) {
    const GmoChunkSpec spec{.type = 0x7,
                            .name = "arrays",
                            .args = {1, 2, 3, 4},
                            .data = {5, 6},
                            .children = {gmo_word_attribute(0x8061, {0x82001}), {.type = 0x42, .name = "x"}}};
    GmoBytes bytes(8, 0xEE);  // the chunk need not start the data
    const GmoBytes chunk_bytes = encode_gmo_chunk(spec);
    bytes.insert(bytes.end(), chunk_bytes.begin(), chunk_bytes.end());

    // The second argument is where the chunk starts and the third is the end of the range it may
    // fill, so the eight leading 0xEE bytes are never read.
    const gmo::GmoChunk chunk = gmo::parse_chunk(bytes, 8, bytes.size());
    EXPECT_EQ(chunk.type, 0x7);
    EXPECT_FALSE(chunk.is_short());
    EXPECT_EQ(chunk.offset, 8u);
    EXPECT_EQ(chunk.size, chunk_bytes.size());
    EXPECT_EQ(chunk.name, "arrays");
    // The chunk starts at 8, its header takes 16 bytes, and the six-letter name fills an 8-byte
    // field, so the argument area begins at 32.
    EXPECT_EQ(chunk.args_offset, 8u + 16 + 8);
    EXPECT_EQ(chunk.args_length, 4u);
    // The data follows the four argument bytes, at 36.
    EXPECT_EQ(chunk.data_offset, 8u + 16 + 8 + 4);
    EXPECT_EQ(chunk.data_length, 2u);
    ASSERT_EQ(chunk.children.size(), 2u);

    const gmo::GmoChunk& attribute = chunk.children[0];
    EXPECT_EQ(attribute.type, 0x8061);
    EXPECT_TRUE(attribute.is_short());
    // The first child follows the two data bytes, at 38.
    EXPECT_EQ(attribute.offset, 8u + 16 + 8 + 4 + 2);
    // Twelve bytes: the 8-byte short header plus the one 32-bit word of the attribute.
    EXPECT_EQ(attribute.size, 12u);
    EXPECT_EQ(attribute.data_offset, attribute.offset + 8);
    EXPECT_EQ(attribute.data_length, 4u);
    // A short chunk has no argument area or name, and it reports both offset and length as zero.
    EXPECT_EQ(attribute.args_offset, 0u);
    EXPECT_EQ(attribute.args_length, 0u);
    EXPECT_TRUE(attribute.name.empty());

    // A chunk of a type no reader knows is still part of the tree.
    const gmo::GmoChunk& unknown = chunk.children[1];
    EXPECT_EQ(unknown.type, 0x42);
    EXPECT_EQ(unknown.name, "x");
    // Siblings are laid end to end, so the second child begins where the 12-byte attribute ends.
    EXPECT_EQ(unknown.offset, attribute.offset + 12);
}

TEST(GmoChunkTree, EmptyChunksOfBothShapes) {
    // N = H = L = Z = 16: no name, argument area, data or children.
    const GmoBytes full = encode_gmo_chunk({.type = 0x5});
    ASSERT_EQ(full.size(), 16u);
    const gmo::GmoChunk part = gmo::parse_chunk(full, 0, full.size());
    EXPECT_EQ(part.size, 16u);
    EXPECT_TRUE(part.name.empty());
    EXPECT_EQ(part.args_length, 0u);
    EXPECT_EQ(part.data_length, 0u);
    EXPECT_TRUE(part.children.empty());

    // A type with the high bit set, such as 0x8082, encodes as a bare 8-byte short header.
    const GmoBytes short_chunk = encode_gmo_chunk({.type = 0x8082});
    ASSERT_EQ(short_chunk.size(), 8u);
    const gmo::GmoChunk attribute = gmo::parse_chunk(short_chunk, 0, short_chunk.size());
    EXPECT_EQ(attribute.size, 8u);
    // The data area starts right after the 8-byte header and is empty.
    EXPECT_EQ(attribute.data_offset, 8u);
    EXPECT_EQ(attribute.data_length, 0u);
}

TEST(GmoChunkTree, NameFieldWithoutZeroByteIsKeptWhole) {
    const GmoBytes bytes = encode_gmo_chunk({.type = 0x4, .name = "bone"});  // exactly 4 bytes, no terminator
    EXPECT_EQ(gmo::parse_chunk(bytes, 0, bytes.size()).name, "bone");
}

TEST(GmoChunkTree, ChildSearchKeepsFileOrderAndExactTypes) {
    const GmoBytes bytes = encode_gmo_chunk({.type = 0x3,
                                             .children = {{.type = 0x4, .name = "a"},
                                                          {.type = 0x5, .name = "p"},
                                                          {.type = 0x4, .name = "b"},
                                                          gmo_word_attribute(0x8004, {1})}});
    const gmo::GmoChunk model = gmo::parse_chunk(bytes, 0, bytes.size());
    // The results are pointers into the parsed tree, kept in file order, and only exact type
    // matches count.
    const auto bones = gmo::find_child_chunks(model, 0x4);
    ASSERT_EQ(bones.size(), 2u);
    EXPECT_EQ(bones[0]->name, "a");
    EXPECT_EQ(bones[1]->name, "b");
    EXPECT_EQ(gmo::first_child_chunk(model, 0x5)->name, "p");
    // Short chunks are found by the same exact-type search; this one holds a single 4-byte word.
    EXPECT_EQ(gmo::first_child_chunk(model, 0x8004)->data_length, 4u);
    // A search that matches nothing returns nullptr rather than throwing.
    EXPECT_EQ(gmo::first_child_chunk(model, 0x6), nullptr);
}

// A chain of chunks, each the only child of the one before.
GmoBytes nested_chunks(int levels) {
    GmoChunkSpec chunk{.type = 0x42};
    // Each pass wraps the previous spec as the only child, so `levels` chunks are nested in all
    // and a value of 1 gives a single chunk.
    for (int i = 1; i < levels; ++i) chunk = GmoChunkSpec{.type = 0x42, .children = {chunk}};
    return encode_gmo_chunk(chunk);
}

TEST(GmoChunkTree, DepthIsBoundedWithAClearError) {
    // A chain exactly max_chunk_depth long parses, and one chunk more raises the named error.
    const GmoBytes deepest_allowed = nested_chunks(gmo::max_chunk_depth);
    EXPECT_EQ(error_of([&] { gmo::parse_chunk(deepest_allowed, 0, deepest_allowed.size()); }), "(no error)");
    const GmoBytes too_deep = nested_chunks(gmo::max_chunk_depth + 1);
    EXPECT_EQ(error_of([&] { gmo::parse_chunk(too_deep, 0, too_deep.size()); }), "GMO chunks are nested too deeply");
}

TEST(GmoChunkTree, ChunksEndWithinTheRangeOfTheirOffsets) {
    // A chunk at offset 16 claiming 0xFFFFFFFF bytes would end past what 32-bit chunk offsets
    // can describe. The view claims more bytes than it holds; only the header is ever read.
    GmoBytes bytes(16, 0);
    const GmoBytes header = encode_gmo_chunk({.type = 0x2});
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (int i = 4; i < 12; ++i) bytes[16 + i] = 0xFF;  // size and data end 0xFFFFFFFF: no children
    // The span claims 2^33 bytes, so the range end does not stop the chunk; 16 + 0xFFFFFFFF =
    // 0x10000000F passes 0xFFFFFFFF and must be rejected on that ground alone.
    const kest::ByteSpan huge(bytes.data(), std::size_t{1} << 33);
    EXPECT_EQ(error_of([&] { gmo::parse_chunk(huge, 16, huge.size); }), "Invalid GMO chunk bounds");
}

// A packed reference word, the kind it is read as, and the position expected back, or -1.
struct ReferenceCase {
    std::uint32_t value;
    gmo::Reference kind;
    std::int32_t position;
};

TEST(GmoChunkTree, ReferencesKeepTheirPositionOnlyInTheirKindsRange) {
    // The cases expect each kind to accept one 0x1000-wide range and return the low bits. For
    // example, 0x41FFF as a bone gives 0xFFF, while 0x40FFF and 0x42000 fall on either side and
    // give -1. A value in another kind's range, such as the part value 0x51002 read as a material,
    // also gives -1.
    const ReferenceCase cases[] = {
        {0x41000, gmo::Reference::bone, 0},          {0x41FFF, gmo::Reference::bone, 0xFFF},
        {0x40FFF, gmo::Reference::bone, -1},         {0x42000, gmo::Reference::bone, -1},
        {0x51002, gmo::Reference::part, 2},          {0x60000, gmo::Reference::part, -1},
        {0x71001, gmo::Reference::vertex_array, 1},  {0x82003, gmo::Reference::material, 3},
        {0x51002, gmo::Reference::material, -1},     {0xA2004, gmo::Reference::texture, 4},
        {0xC0005, gmo::Reference::curve, 5},         {0xC1000, gmo::Reference::curve, -1},
        {0xFFFFFFFF, gmo::Reference::texture, -1},   {0, gmo::Reference::bone, -1},
    };
    for (const ReferenceCase& c : cases) {
        EXPECT_EQ(gmo::reference_position(c.value, c.kind), c.position) << std::hex << c.value;
    }
}

TEST(GmoChunkTree, HalfFloatsConvertExactly) {
    const struct {
        std::uint16_t half;
        float value;
    } cases[] = {
        {0x0000, 0.0f},          {0x3C00, 1.0f},
        {0xC000, -2.0f},         {0x3555, 0.333251953125f},
        {0x7BFF, 65504.0f},      {0x0400, 6.103515625e-05f},          // smallest normal, 2^-14
        {0x0001, 5.9604644775390625e-08f},                          // smallest subnormal, 2^-24
        {0x03FF, 6.097555160522461e-05f},                           // largest subnormal
        {0x8001, -5.9604644775390625e-08f},
        {0x7C00, std::numeric_limits<float>::infinity()},
        {0xFC00, -std::numeric_limits<float>::infinity()},
    };
    // Each case must match exactly, including subnormals and infinities.
    for (const auto& c : cases) EXPECT_EQ(gmo::half_to_float(c.half), c.value) << std::hex << c.half;

    // Negative zero compares equal to 0.0f, so its sign bit is checked on its own.
    EXPECT_TRUE(std::signbit(gmo::half_to_float(0x8000)));
    EXPECT_EQ(gmo::half_to_float(0x8000), 0.0f);
    // NaN never compares equal, so both a quiet and a negative NaN are checked with isnan.
    EXPECT_TRUE(std::isnan(gmo::half_to_float(0x7E00)));
    EXPECT_TRUE(std::isnan(gmo::half_to_float(0xFC01)));
    // NaN payload bits move to the top of the single-precision mantissa.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(gmo::half_to_float(0x7C01)), 0x7F802000u);
}

}  // namespace
