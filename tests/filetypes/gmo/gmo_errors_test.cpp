/*
 * Builds malformed GMO files, some with the test builder and some byte by byte, and checks that
 * parse_gmo rejects each one with its exact message. The faults cover the file header, the chunk
 * bounds, the nesting depth, vertex arrays, draws, bone and material vectors, and curves. A second
 * test confirms that the valid cases one step inside each limit still parse. The last test checks
 * that the vertex readers name the field they were reading when the data runs out.
 */
#include "filetypes/gmo/gmo_reader.hpp"
#include "filetypes/gmo/vertex_array.hpp"

#include "support/error_of.hpp"
#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

namespace gmo_errors_test {
namespace {

namespace gmo = kest::filetypes::gmo;
using kest::test::ByteWriter;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::GmoVertexFormat;
using kest::test::build_gmo_model;
using kest::test::concat;
using kest::test::error_of;
using kest::test::gmo_attribute;
using kest::test::gmo_curve;
using kest::test::gmo_draw;
using kest::test::gmo_vertex_array;
using kest::test::gmo_words;

// Every truncation error is this prefix followed by the name of the field being read.
const std::string end_of = "Unexpected end of GMO while reading ";
const std::string bounds = "Invalid GMO chunk bounds";

// The 16-byte file header: a 12-byte magic field and one 32-bit word, with no root chunk after it.
GmoBytes magic_and_word() { return ByteWriter().fixed_text("OMG.00.1PSP", 12).u32(0).take(); }

// A full chunk header with the given bounds and nothing after it.
GmoBytes header(std::uint16_t type, std::uint16_t name_end, std::uint32_t size, std::uint32_t data_end,
                std::uint32_t data_start) {
    // The fields go type, name end, size, data end, data start, and each bound is measured from
    // the chunk's own start.
    return ByteWriter().u16(type).u16(name_end).u32(size).u32(data_end).u32(data_start).take();
}

// A file whose root (type 2, no name or data) holds `children` byte for byte.
GmoBytes root_holding(const GmoBytes& children) {
    // The name end, data end and data start are all 16, so the root has no name, arguments or
    // data, and its size of 16 plus the children makes them its whole body.
    return concat(concat(magic_and_word(), header(2, 16, static_cast<std::uint32_t>(16 + children.size()), 16, 16)),
                  children);
}

GmoChunkSpec chain(int levels) {
    GmoChunkSpec chunk{.type = 0x42};
    // Each pass nests the previous spec as the only child. Below the model, a chain of
    // max_chunk_depth chunks goes deeper than the limit allows.
    for (int i = 1; i < levels; ++i) chunk = GmoChunkSpec{.type = 0x42, .children = {chunk}};
    return chunk;
}

// A model with one part that holds an 8-bit-indexed array of four 8-bit positions and `more`.
GmoBytes part_with(std::vector<GmoChunkSpec> more, std::uint32_t index_format = 1) {
    std::vector<GmoChunkSpec> children = {
        gmo_vertex_array("arr", GmoVertexFormat{.position = 1, .index = index_format}.word(), 4, 1, GmoBytes(12, 0))};
    children.insert(children.end(), more.begin(), more.end());
    return build_gmo_model("m", {GmoChunkSpec{.type = 5, .children = std::move(children)}});
}

GmoBytes mesh_with_draw(GmoChunkSpec draw, std::uint32_t index_format = 1) {
    // The draw sits in a type 6 mesh beside the array, so the draw's reference 0x71000 names that
    // array.
    return part_with({GmoChunkSpec{.type = 6, .children = {std::move(draw)}}}, index_format);
}

GmoBytes array_only(std::uint32_t format, std::uint32_t count, std::size_t data_size, std::uint32_t morphs = 1) {
    // The data size is chosen freely, so the byte count can be made to miss or to wrap.
    return build_gmo_model(
        "m", {GmoChunkSpec{.type = 5,
                           .children = {gmo_vertex_array("arr", format, count, morphs, GmoBytes(data_size, 0))}}});
}

GmoBytes curve_only(GmoChunkSpec curve) {
    return build_gmo_model("m", {GmoChunkSpec{.type = 11, .children = {std::move(curve)}}});
}

struct ErrorCase {
    const char* what;
    GmoBytes file;
    std::string message;
};

std::vector<ErrorCase> error_cases() {
    // Float positions make each vertex 12 bytes, so two vertices fill 24.
    const std::uint32_t float_position = GmoVertexFormat{.position = 3}.word();
    return {
        {"empty file", {}, "Not a GMO file"},
        {"shorter than the header", ByteWriter().fixed_text("OMG.00.1PSP", 12).zeros(3).take(), "Not a GMO file"},
        {"wrong magic", ByteWriter().fixed_text("OMG.00.1PS2", 12).u32(0).take(), "Not a GMO file"},
        {"header without a root", magic_and_word(), end_of + "chunk header"},
        {"root header cut after eight bytes", concat(magic_and_word(), GmoBytes{2, 0, 16, 0, 32, 0, 0, 0}),
         end_of + "chunk header"},
        {"short root header cut", concat(magic_and_word(), GmoBytes{2, 0x80, 8, 0}), end_of + "chunk header"},
        {"root of type 3", kest::test::build_gmo_file({.type = 3}), "GMO root chunk is not type 2"},
        {"root as a short chunk", kest::test::build_gmo_file(gmo_attribute(0x8002, {})),
         "GMO root chunk is not type 2"},
        {"root without a model", kest::test::build_gmo_file({.type = 2, .children = {{.type = 4}}}),
         "GMO has no model chunk"},
        {"attribute of size 7", root_holding(GmoBytes{0x41, 0x80, 0, 0, 7, 0, 0, 0}), "Invalid GMO attribute size"},
        {"attribute past its parent", root_holding(GmoBytes{0x41, 0x80, 0, 0, 12, 0, 0, 0}),
         "Invalid GMO attribute size"},
        {"chunk size below 16", root_holding(header(4, 16, 15, 15, 15)), bounds},
        {"chunk past its parent", root_holding(header(4, 16, 32, 16, 16)), bounds},
        {"name end below 16", root_holding(header(4, 15, 16, 16, 16)), bounds},
        {"data start before the name end", root_holding(concat(header(4, 20, 24, 24, 18), GmoBytes(8, 0))), bounds},
        {"data end before the data start", root_holding(concat(header(4, 16, 24, 18, 20), GmoBytes(8, 0))), bounds},
        {"size below the data end", root_holding(concat(header(4, 16, 20, 24, 16), GmoBytes(4, 0))), bounds},
        {"chunks nested too deeply", build_gmo_model("m", {chain(gmo::max_chunk_depth)}),
         "GMO chunks are nested too deeply"},

        {"vertex array header too small",
         build_gmo_model("m", {GmoChunkSpec{.type = 5, .children = {{.type = 7, .args = gmo_words({0x180, 1, 1})}}}}),
         "GMO vertex array header is too small"},
        {"vertex array without positions", array_only(GmoVertexFormat{.normal = 3, .position = 0}.word(), 1, 12),
         "GMO vertex array has no position format"},
        {"vertex data four bytes too long", array_only(float_position, 2, 24 + 4),
         "GMO vertex array has an invalid byte count: arr"},
        {"vertex data one byte short", array_only(float_position, 2, 23),
         "GMO vertex array has an invalid byte count: arr"},
        {"vertex data missing a morph target", array_only(float_position, 2, 24, 2),
         "GMO vertex array has an invalid byte count: arr"},
        {"no vertices", array_only(float_position, 0, 0), "GMO vertex array has an invalid byte count: arr"},
        // 0x15555556 x 12 is 8 modulo 2^32.
        {"vertex count wrapping in 32 bits", array_only(float_position, 0x15555556, 8),
         "GMO vertex array has an invalid byte count: arr"},

        {"draw of 15 bytes", mesh_with_draw(gmo_attribute(0x8066, GmoBytes(15, 0))), "GMO draw attribute is too small"},
        {"draw of another kind of reference", mesh_with_draw(gmo_draw(0x51000, 3, 0, {})),
         "GMO draw references an invalid vertex array"},
        {"draw of an array the part lacks", mesh_with_draw(gmo_draw(0x71001, 3, 0, {})),
         "GMO draw references an invalid vertex array"},
        {"sequential draw without a start", mesh_with_draw(gmo_draw(0x71000, 0x103, 3, {})),
         "Sequential GMO draw is missing its start index"},
        {"indexed draw of an array without index format", mesh_with_draw(gmo_draw(0x71000, 3, 3, {0, 1, 2, 0}), 0),
         "GMO draw has an unsupported or truncated index stream"},
        {"index stream cut short", mesh_with_draw(gmo_draw(0x71000, 3, 3, {0, 0, 1, 0}), 2),
         "GMO draw has an unsupported or truncated index stream"},
        // 0x40000001 x 4 is 4 modulo 2^32.
        {"index count wrapping in 32 bits", mesh_with_draw(gmo_draw(0x71000, 3, 0x40000001, gmo_words({0})), 3),
         "GMO draw has an unsupported or truncated index stream"},

        {"bone translation of 11 bytes",
         build_gmo_model("m", {{.type = 4, .children = {gmo_attribute(0x8048, GmoBytes(11, 0))}}}),
         "GMO Vec3 attribute is too small"},
        {"bone scale of 8 bytes",
         build_gmo_model("m", {{.type = 4, .children = {gmo_attribute(0x804C, GmoBytes(8, 0))}}}),
         "GMO Vec3 attribute is too small"},
        {"bone rotation of 12 bytes",
         build_gmo_model("m", {{.type = 4, .children = {gmo_attribute(0x804B, GmoBytes(12, 0))}}}),
         "GMO Vec4 attribute is too small"},
        {"material colour of 15 bytes",
         build_gmo_model("m", {{.type = 8, .children = {gmo_attribute(0x8082, GmoBytes(15, 0))}}}),
         "GMO Vec4 attribute is too small"},

        {"curve header of 12 bytes", curve_only({.type = 12, .args = gmo_words({0, 1, 0})}),
         "GMO curve header is too small"},
        {"curve without dimensions", curve_only(gmo_curve("c", 0, 0, 0, {})), "GMO curve has invalid dimensions"},
        {"curve of 65 dimensions", curve_only(gmo_curve("c", 0, 65, 0, {})), "GMO curve has invalid dimensions"},
        {"float keys cut short", curve_only(gmo_curve("c", 0, 1, 2, GmoBytes(15, 0))),
         "GMO curve key data is truncated"},
        {"padded half keys cut short", curve_only(gmo_curve("c", 0x80, 2, 2, GmoBytes(13, 0))),
         "GMO curve key data is truncated"},
        // 8 + 8 x 0x40000000 is 8 modulo 2^32.
        {"key count wrapping in 32 bits", curve_only(gmo_curve("c", 0, 1, 0x40000001, GmoBytes(8, 0))),
         "GMO curve key data is truncated"},
    };
}

// error_of returns the thrown message, or "(no error)" when nothing is thrown.
TEST(GmoErrors, EachFaultHasItsMessage) {
    for (const ErrorCase& c : error_cases()) {
        EXPECT_EQ(error_of([&] { gmo::parse_gmo(c.file); }), c.message) << c.what;
    }
}

TEST(GmoErrors, FaultsAreDecodeErrors) {
    // The same fault is caught both as gmo::DecodeError and as kest::DecodeError.
    EXPECT_THROW(gmo::parse_gmo(GmoBytes{}), gmo::DecodeError);
    EXPECT_THROW(gmo::parse_gmo(magic_and_word()), kest::DecodeError);
}

TEST(GmoErrors, TheBoundaryCasesNextToEachFaultAreAccepted) {
    const std::uint32_t float_position = GmoVertexFormat{.position = 3}.word();
    // Up to three bytes beyond 24 are accepted, while four are rejected in the table above.
    EXPECT_EQ(error_of([&] { gmo::parse_gmo(array_only(float_position, 2, 24 + 3)); }), "(no error)");
    // Two padded half keys need 8 + 6 = 14 bytes, because the last key's two bytes of padding may
    // be missing.
    EXPECT_EQ(error_of([&] { gmo::parse_gmo(curve_only(gmo_curve("c", 0x80, 2, 2, GmoBytes(14, 0)))); }), "(no error)");
    // One dimension and two keys need 2 x (4 + 4) = 16 bytes exactly; 15 fails.
    EXPECT_EQ(error_of([&] { gmo::parse_gmo(curve_only(gmo_curve("c", 0, 1, 2, GmoBytes(16, 0)))); }), "(no error)");
    // A sequential draw with its start word needs no index format, so format 0 passes here.
    EXPECT_EQ(error_of([&] { gmo::parse_gmo(mesh_with_draw(gmo_draw(0x71000, 0x103, 3, gmo_words({1})), 0)); }),
              "(no error)");
    // Three 16-bit indices need 6 bytes; the 4-byte stream in the table is the one rejected.
    EXPECT_EQ(error_of([&] { gmo::parse_gmo(mesh_with_draw(gmo_draw(0x71000, 3, 3, {0, 0, 1, 0, 2, 0}), 2)); }),
              "(no error)");
}

TEST(GmoErrors, ReadsPastTheEndNameTheirField) {
    const GmoBytes three = {1, 2, 3};
    // A float32 component needs 4 bytes, and only 3 exist.
    EXPECT_EQ(error_of([&] { gmo::read_vertex_component(three, 0, gmo::component_type::float32, true, "position x"); }),
              end_of + "position x");
    // Offset 9 lies past the 3-byte span, even for a one-byte component.
    EXPECT_EQ(error_of([&] { gmo::read_vertex_component(three, 9, gmo::component_type::int8, false, "weight"); }),
              end_of + "weight");
    EXPECT_EQ(error_of([&] { gmo::read_vertex_color(three, 0, gmo::color_format::rgba8888); }),
              end_of + "RGBA8888 alpha");
    // Component type 0 reads nothing and yields 0.
    EXPECT_EQ(gmo::read_vertex_component(three, 0, 0, true, "none"), 0.0f);
}

}  // namespace
}  // namespace gmo_errors_test
