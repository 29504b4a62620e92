#include "filetypes/gmo/gmo_reader.hpp"

#include "filetypes/gmo/part.hpp"
#include "support/error_of.hpp"
#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

namespace gmo = kest::filetypes::gmo;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::GmoVertexFormat;
using kest::test::build_gmo_model;
using kest::test::gmo_attribute;
using kest::test::gmo_draw;
using kest::test::gmo_vertex_array;
using kest::test::gmo_word_attribute;
using kest::test::gmo_words;

constexpr std::uint16_t mesh_material = 0x8061;
constexpr std::uint16_t bone_palette = 0x8062;

// Eight 8-bit positions, so draws have vertices to name.
GmoChunkSpec eight_vertices(const std::string& name, std::uint32_t index_format) {
    return gmo_vertex_array(name, GmoVertexFormat{.position = 1, .index = index_format}.word(), 8, 1, GmoBytes(24, 0));
}

GmoChunkSpec mesh(const std::string& name, std::vector<GmoChunkSpec> children) {
    return GmoChunkSpec{.type = 6, .name = name, .children = std::move(children)};
}

gmo::GmoPart read_part(std::vector<GmoChunkSpec> children) {
    const GmoBytes file =
        build_gmo_model("model", {GmoChunkSpec{.type = 5, .name = "body", .children = std::move(children)}});
    return gmo::parse_gmo(file).parts.at(0);
}

TEST(GmoPart, DrawsReadTheIndexWidthOfTheirArray) {
    const gmo::GmoPart part = read_part({
        eight_vertices("bytes", 1),
        eight_vertices("shorts", 2),
        eight_vertices("words", 3),
        mesh("mesh", {
                         gmo_draw(0x71000, 0x3, 3, {0, 7, 2, 0xAA}),  // a fourth byte of padding is not read
                         gmo_draw(0x71001, 0x4, 4, kest::test::ByteWriter().u16(1).u16(2).u16(3).u16(0x1234).take()),
                         gmo_draw(0x71002, 0x5, 2, gmo_words({6, 0x12345678})),
                     }),
    });
    EXPECT_EQ(part.name, "body");
    ASSERT_EQ(part.vertex_arrays.size(), 3u);
    EXPECT_EQ(part.vertex_arrays[1].name, "shorts");
    EXPECT_EQ(part.vertex_arrays[1].index_format, 2u);
    ASSERT_EQ(part.meshes.size(), 1u);
    const std::vector<gmo::GmoDraw>& draws = part.meshes[0].draws;
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0], (gmo::GmoDraw{.array = 0, .primitive = 3, .flags = 3, .indices = {0, 7, 2}}));
    // Indices are kept as stored, whether or not the array has such a vertex.
    EXPECT_EQ(draws[1], (gmo::GmoDraw{.array = 1, .primitive = 4, .flags = 4, .indices = {1, 2, 3, 0x1234}}));
    EXPECT_EQ(draws[2], (gmo::GmoDraw{.array = 2, .primitive = 5, .flags = 5, .indices = {6, 0x12345678}}));
}

TEST(GmoPart, SequentialDrawsRunFromTheirStartIndex) {
    // The array has no index format: a sequential draw does not consult it.
    const gmo::GmoPart part = read_part({
        eight_vertices("plain", 0),
        mesh("mesh", {gmo_draw(0x71000, 0x104, 4, gmo_words({2}))}),
    });
    EXPECT_EQ(part.meshes.at(0).draws.at(0),
              (gmo::GmoDraw{.array = 0, .primitive = 4, .flags = 0x104, .indices = {2, 3, 4, 5}}));
}

struct SequentialCase {
    std::uint32_t start;
    std::uint32_t count;
    std::vector<std::uint32_t> indices;
};

// A run is as long as its count, but never longer than its array: no run of consecutive
// indices beyond that could name only vertices that exist. Where it starts is not checked.
TEST(GmoPart, SequentialDrawsAreNoLongerThanTheirArray) {
    const std::vector<SequentialCase> cases = {
        {0, 7, {0, 1, 2, 3, 4, 5, 6}},
        {0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, 9, {0, 1, 2, 3, 4, 5, 6, 7}},
        {5, 0xFFFFFFFF, {5, 6, 7, 8, 9, 10, 11, 12}},
        {8, 3, {8, 9, 10}},
        {0xFFFFFFFF, 3, {0xFFFFFFFF, 0, 1}},
    };
    for (const SequentialCase& c : cases) {
        const gmo::GmoPart part = read_part({
            eight_vertices("plain", 0),
            mesh("mesh", {gmo_draw(0x71000, 0x103, c.count, gmo_words({c.start}))}),
        });
        EXPECT_EQ(part.meshes.at(0).draws.at(0).indices, c.indices) << c.start << " " << c.count;
    }
}

// A run costs its draw a few bytes whatever its count, so the draws of a whole model together
// name at most four indices per byte of the file; any single array may be drawn over and over
// within that. Runs and index streams count alike, and so do all parts of the model.
TEST(GmoPart, AllDrawsOfAModelNameAtMostFourIndicesPerByteOfTheFile) {
    constexpr std::uint32_t vertices = 256;
    const auto array = [&] {
        const std::uint32_t format = GmoVertexFormat{.position = 1, .index = 1}.word();
        return gmo_vertex_array("a", format, vertices, 1, GmoBytes(3 * vertices, 0));
    };
    // The last draw of the model names `last` indices, in a part of its own; its size is the
    // same whatever `last` (a stream of 8-bit indices always has room for 256).
    const std::vector<std::pair<const char*, std::function<GmoChunkSpec(std::uint32_t)>>> tails = {
        {"run", [](std::uint32_t last) { return gmo_draw(0x71000, 0x104, last, gmo_words({0})); }},
        {"stream", [](std::uint32_t last) { return gmo_draw(0x71000, 0x3, last, GmoBytes(vertices, 0)); }},
    };
    for (const auto& [kind, tail] : tails) {
        // `runs` draws over the whole array of the first part, then the tail.
        const auto file = [&](std::uint32_t runs, std::uint32_t last) {
            const std::vector<GmoChunkSpec> draws(runs, gmo_draw(0x71000, 0x104, vertices, gmo_words({0})));
            return build_gmo_model("model",
                                   {GmoChunkSpec{.type = 5, .name = "body", .children = {array(), mesh("m", draws)}},
                                    GmoChunkSpec{.type = 5, .name = "tail", .children = {array(), mesh("n", {tail(last)})}}});
        };
        const auto bound = [&](std::uint32_t runs) { return gmo::max_gmo_draw_indices(file(runs, 0).size()); };
        std::uint32_t runs = 1;
        while (std::uint64_t{runs + 1} * vertices <= bound(runs + 1)) ++runs;
        const std::uint64_t last = bound(runs) - std::uint64_t{runs} * vertices;
        ASSERT_LT(last, vertices) << kind;
        ASSERT_EQ(bound(runs), 4 * file(runs, 0).size()) << kind;

        const gmo::GmoModel at_bound = gmo::parse_gmo(file(runs, static_cast<std::uint32_t>(last)));
        std::uint64_t named = 0;
        for (const gmo::GmoPart& part : at_bound.parts) {
            for (const gmo::GmoDraw& draw : part.meshes.at(0).draws) named += draw.indices.size();
        }
        EXPECT_EQ(named, bound(runs)) << kind;
        EXPECT_EQ(at_bound.parts.at(1).meshes.at(0).draws.at(0).indices.size(), last) << kind;

        EXPECT_EQ(kest::test::error_of([&] { gmo::parse_gmo(file(runs, static_cast<std::uint32_t>(last + 1))); }),
                  "GMO draws name more indices than the file's size allows")
            << kind;
    }
}

TEST(GmoPart, MeshesTakeTheirFirstMaterialAndPalette) {
    const gmo::GmoPart part = read_part({
        eight_vertices("a", 1),
        mesh("plain", {}),
        mesh("dressed", {gmo_word_attribute(mesh_material, {0x82002}), gmo_word_attribute(mesh_material, {0x82005}),
                         gmo_word_attribute(bone_palette, {3, 0, 4, 0x41001}),
                         gmo_word_attribute(bone_palette, {1, 9})}),
        // A short first attribute leaves the default even when a later one would fit.
        mesh("short", {gmo_attribute(mesh_material, {1, 2, 3}), gmo_word_attribute(mesh_material, {0x82001}),
                       gmo_attribute(bone_palette, {1, 0, 0})}),
        mesh("foreign", {gmo_word_attribute(mesh_material, {0xA2000}),
                         gmo_word_attribute(bone_palette, {3, 1, 2})}),  // promises more than it holds
        // 4 + 4 x 0x40000001 wraps to 8 in 32 bits; the payload of 8 bytes must not pass for it.
        mesh("wrapping", {gmo_word_attribute(bone_palette, {0x40000001, 7})}),
    });
    ASSERT_EQ(part.meshes.size(), 5u);
    EXPECT_EQ(part.meshes[0], (gmo::GmoMesh{.name = "plain"}));
    EXPECT_EQ(part.meshes[1].name, "dressed");
    EXPECT_EQ(part.meshes[1].material, 2);
    EXPECT_EQ(part.meshes[1].bone_palette, (std::vector<std::uint32_t>{0, 4, 0x41001}));
    EXPECT_EQ(part.meshes[2].material, -1);
    EXPECT_TRUE(part.meshes[2].bone_palette.empty());
    EXPECT_EQ(part.meshes[3].material, -1);
    EXPECT_TRUE(part.meshes[3].bone_palette.empty());
    EXPECT_TRUE(part.meshes[4].bone_palette.empty());
}

}  // namespace
