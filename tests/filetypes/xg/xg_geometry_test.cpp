// Vertex blocks, geometry nodes, and the triangles a mesh builds from its primitive data.
#include "filetypes/xg/xg_reader.hpp"

#include "support/error_of.hpp"
#include "support/xg_builder.hpp"
#include "support/xg_models.hpp"
#include "xg_parse.hpp"

#include <gtest/gtest.h>

namespace {

using kest::test::error_of;
using kest::test::xg_color;
using kest::test::xg_normal;
using kest::test::xg_position;
using kest::test::xg_uv;
using kest::test::XgBuilder;
namespace xg = kest::filetypes::xg;
using kest::math::Vec2;
using kest::math::Vec3;
using kest::math::Vec4;
using Indices = std::vector<std::uint32_t>;

// Each vertices property here is two u32 words, a flags word and then a zero. The density property
// after g's block still parses, which shows the reader took exactly those eight bytes, even with
// the high flag bits set in h.
TEST(XgGeometry, AnEmptyBlockIsEightBytesWhateverItsFlags) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g").prop("vertices").u32(0).u32(0).prop("density").u32(5).end();
    xg.define("xgBgGeometry", "h").prop("vertices").u32(0xFFFF0000).u32(0).end();
    const xg::XgScene scene = parse(xg);
    ASSERT_EQ(scene.bg_geometries.size(), 2u);
    EXPECT_TRUE(scene.bg_geometries[0].vertices.empty());
    EXPECT_TRUE(scene.bg_geometries[1].vertices.empty());
}

// The position is written with four components, {1, 2, 3, 9}. The fourth is dropped and z is
// negated, so 3 becomes -3. Normal, colour and uv take the defaults shown, and has_uv stays false
// because no uv part was present.
TEST(XgGeometry, PositionOnlyVerticesTakeTheDefaultsAndMirrorZ) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g").prop("vertices").vertices(xg_position, {{.position = {1, 2, 3, 9}}}).end();
    const xg::XgScene scene = parse(xg);
    ASSERT_EQ(scene.bg_geometries.at(0).vertices.size(), 1u);
    const xg::XgVertex& v = scene.bg_geometries[0].vertices[0];
    EXPECT_EQ(v.position, (Vec3{1, 2, -3}));
    EXPECT_EQ(v.normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(v.color, (Vec4{1, 1, 1, 1}));
    EXPECT_EQ(v.uv, (Vec2{0, 0}));
    EXPECT_FALSE(v.has_uv);
}

// Each vertex is read as position, normal, colour, then uv. The z of both position and normal is
// negated (-0.125 from 0.125, 6 from -6, 1 from -1), while colour and uv keep their written
// values.
TEST(XgGeometry, FullVerticesReadEveryPartInOrder) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g").prop("vertices");
    xg.vertices(xg_position | xg_normal | xg_color | xg_uv,
                {{{1, 2, 3, 1}, {0.5f, 0.25f, 0.125f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.75f, -1.5f}},
                 {{-4, -5, -6, 1}, {0, 0, -1}, {1, 0, 0, 0.5f}, {2, 3}}});
    xg.end();
    const auto vertices = parse(xg).bg_geometries.at(0).vertices;
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[0],
              (xg::XgVertex{{1, 2, -3}, {0.5f, 0.25f, -0.125f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.75f, -1.5f}, true}));
    EXPECT_EQ(vertices[1], (xg::XgVertex{{-4, -5, 6}, {0, 0, 1}, {1, 0, 0, 0.5f}, {2, 3}, true}));
}

// The extra 0x100 bit beside xg_uv does not stop the uv from being read. With no position part,
// the position is zero rather than taken from the file.
TEST(XgGeometry, UvOnlyVerticesKeepTheOtherDefaults) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g").prop("vertices").vertices(xg_uv | 0x100, {{.uv = {0.5f, 0.25f}}}).end();
    const auto v = parse(xg).bg_geometries.at(0).vertices.at(0);
    EXPECT_EQ(v, (xg::XgVertex{{0, 0, 0}, {0, 1, 0}, {1, 1, 1, 1}, {0.5f, 0.25f}, true}));
}

// The second vertices property replaces the first, so two vertices become one. The inputGeometry
// refs accumulate in file order, and the ref's output name ("envelopeOut") is not kept.
TEST(XgGeometry, VerticesReplaceAndInputsAppend) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g");
    xg.prop("inputGeometry").ref("env_a", "envelopeOut");
    xg.prop("vertices").vertices(xg_position, {{.position = {1, 1, 1, 1}}, {.position = {2, 2, 2, 1}}});
    xg.prop("vertices").vertices(xg_position, {{.position = {3, 3, 3, 1}}});
    xg.prop("inputGeometry").ref("shape_b");
    xg.end();
    const xg::XgBgGeometry g = parse(xg).bg_geometries.at(0);
    EXPECT_EQ(g.name, "g");
    ASSERT_EQ(g.vertices.size(), 1u);
    EXPECT_EQ(g.vertices[0].position, (Vec3{3, 3, -3}));
    EXPECT_EQ(g.input_geometries, (std::vector<std::string>{"env_a", "shape_b"}));
}

// Each Indices field holds one primitive kind's count followed by its data list. triangles is the
// expected flat index list, three entries per triangle.
struct PrimitiveCase {
    const char* what;
    std::uint32_t prim_type;
    Indices fan;  // count, then the data list; empty: no properties
    Indices strip;
    Indices list;
    Indices triangles;
};

// Each kind's count property, then its data list, as a mesh stores them.
void primitives(XgBuilder& xg, const char* count_name, const char* data_name, const Indices& count_and_data) {
    // An empty field writes neither property, so the mesh lacks that kind entirely rather than
    // having a count of zero.
    if (count_and_data.empty()) return;
    xg.prop(count_name).u32(count_and_data[0]);
    // The first entry went out as the single count word; everything after it becomes the data
    // list.
    xg.prop(data_name).u32_list(Indices(count_and_data.begin() + 1, count_and_data.end()));
}

TEST(XgGeometry, MeshTrianglesFromFansStripsAndLists) {
    // With primType 0, each record is a length followed by that many indices. With primType 5, the
    // data starts with one first vertex and then gives one length per record, each run starting
    // where the previous one ended. Sequential strip example: start 10, lengths 4 and 3 give the
    // strip 10..13, then the list 14,15,16.
    const std::vector<PrimitiveCase> cases = {
        {"indexed fan", 0, {1, 4, 7, 8, 9, 10}, {}, {}, {7, 8, 9, 7, 9, 10}},
        {"indexed fans of fewer than three give nothing", 0, {2, 2, 1, 2, 3, 4, 5, 6}, {}, {}, {4, 5, 6}},
        {"indexed strip alternates its winding", 0, {}, {1, 5, 0, 1, 2, 3, 4}, {}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"indexed strip skips degenerate triangles", 0, {}, {1, 4, 1, 2, 2, 3}, {}, {}},
        {"degenerate triangles still count for the winding", 0, {}, {1, 5, 1, 1, 2, 3, 4}, {}, {2, 1, 3, 2, 3, 4}},
        {"indexed list drops left-over indices", 0, {}, {}, {1, 7, 0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}},
        {"the walk ends at the end of the data", 0, {}, {}, {3, 3, 0, 1, 2}, {0, 1, 2}},
        {"a record is clipped to the indices present", 0, {}, {}, {1, 9, 0, 1, 2}, {0, 1, 2}},
        {"records beyond the count are not read", 0, {}, {}, {1, 3, 0, 1, 2, 3, 3, 4, 5}, {0, 1, 2}},
        {"sequential strip", 5, {}, {2, 10, 4, 3}, {}, {10, 11, 12, 12, 11, 13, 14, 15, 16}},
        {"sequential fans past the data are empty", 5, {3, 0, 4}, {}, {}, {0, 1, 2, 0, 2, 3}},
        {"sequential list drops left-over indices", 5, {}, {}, {1, 20, 5}, {20, 21, 22}},
        {"fans, then strips, then lists",
         0,
         {1, 3, 0, 1, 2},
         {1, 3, 3, 4, 5},
         {1, 3, 6, 7, 8},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"no counts, no triangles", 0, {}, {}, {}, {}},
        {"a count without data gives nothing", 5, {1}, {}, {}, {}},
    };
    // Strip triangle i uses indices i, i+1, i+2, with the first two swapped when i is odd. For
    // {0,1,2,3,4} that gives 0,1,2 / 2,1,3 / 2,3,4. A triangle with a repeated index is dropped,
    // but it still advances i.
    for (const PrimitiveCase& c : cases) {
        XgBuilder xg;
        // The runs of a sequential list may cover as many vertices as the file's longest
        // vertex list holds; their indices are not compared with it.
        xg.define("xgBgGeometry", "g").prop("vertices").vertices(xg_uv, std::vector<kest::test::XgVertexSpec>(7)).end();
        xg.define("xgDagMesh", "mesh").prop("primType").u32(c.prim_type);
        primitives(xg, "triFanCount", "triFanData", c.fan);
        primitives(xg, "triStripCount", "triStripData", c.strip);
        primitives(xg, "triListCount", "triListData", c.list);
        xg.end();
        // The case label is printed on failure.
        EXPECT_EQ(parse(xg).dag_meshes.at(0).triangles, c.triangles) << c.what;
    }
}

// The name-valued refs, primType and cullFunc all keep their last value. The second triListData
// replaces the first. triListCount arrives after its data and still applies, so the triangles are
// built only once the whole node has been read.
TEST(XgGeometry, MeshFieldsTakeTheirLastValues) {
    XgBuilder xg;
    xg.define("xgDagMesh", "body");
    xg.prop("inputGeometry").ref("old_geometry").prop("inputGeometry").ref("geometry", "outputGeometry");
    xg.prop("inputMaterial").ref("old_material").prop("inputMaterial").ref("material");
    xg.prop("primType").u32(4).prop("cullFunc").u32(2).prop("cullFunc").u32(1);
    xg.prop("primCount").u32(77).prop("primData").u32_list({3, 0, 1, 2});
    xg.prop("triListData").u32_list({3, 9, 9, 9}).prop("triListData").u32_list({3, 0, 1, 2});
    xg.prop("triListCount").u32(1);
    xg.end();
    const xg::XgDagMesh mesh = parse(xg).dag_meshes.at(0);
    EXPECT_EQ(mesh.name, "body");
    EXPECT_EQ(mesh.input_geometry, "geometry");
    EXPECT_EQ(mesh.input_material, "material");
    EXPECT_EQ(mesh.prim_type, 4u);
    EXPECT_EQ(mesh.cull_func, 1u);
    EXPECT_EQ(mesh.triangles, (Indices{0, 1, 2}));  // primData is not a primitive list
}

TEST(XgGeometry, ADamagedSequentialLengthFails) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g").prop("vertices").vertices(xg_uv, std::vector<kest::test::XgVertexSpec>(3)).end();
    xg.define("xgDagMesh", "m").prop("primType").u32(5).prop("triStripCount").u32(2);
    // Start 0, then runs of 3 and a length near the u32 maximum. Their sum is far beyond the
    // three-vertex list, so the parse fails rather than walking it.
    xg.prop("triStripData").u32_list({0, 3, 0xFFFFFFF0u}).end();
    EXPECT_EQ(error_of([&] { parse(xg); }), "XG sequential primitives cover more vertices than any vertex list of the file");
}

// The runs of one list draw consecutive vertices of one geometry, so together they cover no
// more than the file's longest vertex list, wherever in the file that list is.
TEST(XgGeometry, SequentialRunsAreBoundedByTheLongestVertexList) {
    // The mesh comes before both geometries, yet the 40-vertex list declared later still sets the
    // bound. The list has runs of 3 and length, and the strip is one run of 40, which gives 38
    // triangles.
    const auto mesh_before_geometries = [](std::uint32_t length) {
        XgBuilder xg;
        xg.define("xgDagMesh", "m").prop("primType").u32(5).prop("triListCount").u32(2);
        xg.prop("triListData").u32_list({0, 3, length});
        xg.prop("triStripCount").u32(1).prop("triStripData").u32_list({0, 40}).end();
        xg.define("xgBgGeometry", "long").prop("vertices").vertices(xg_uv, std::vector<kest::test::XgVertexSpec>(40));
        xg.end();
        xg.define("xgBgGeometry", "short").prop("vertices").vertices(xg_uv, std::vector<kest::test::XgVertexSpec>(3));
        xg.end();
        return xg.take();
    };
    // The strip's 38 triangles come before the lists' ones.
    EXPECT_EQ(xg::parse_xg(mesh_before_geometries(36)).dag_meshes.at(0).triangles.size(), 38u * 3 + 3 + 36);
    // 3 + 37 = 40 still fits the bound. The run of 37 yields 12 triangles (36 indices) and drops
    // its one leftover index.
    EXPECT_EQ(xg::parse_xg(mesh_before_geometries(37)).dag_meshes.at(0).triangles.size(), 38u * 3 + 3 + 36);
    // 3 + 38 = 41 exceeds the 40 vertices of the longest list.
    EXPECT_EQ(error_of([&] { xg::parse_xg(mesh_before_geometries(38)); }),
              "XG sequential primitives cover more vertices than any vertex list of the file");

    XgBuilder no_geometry;
    // With no vertex list in the file, the bound is zero, so even a single run of 3 fails.
    no_geometry.define("xgDagMesh", "m").prop("primType").u32(5).prop("triFanCount").u32(1);
    no_geometry.prop("triFanData").u32_list({0, 3}).end();
    EXPECT_EQ(error_of([&] { parse(no_geometry); }),
              "XG sequential primitives cover more vertices than any vertex list of the file");
}

// Meshes drawing one geometry between them draw its vertices once each: however many there
// are, each run is judged on its own.
TEST(XgGeometry, ManyMeshesMayDrawTheSameWholeGeometry) {
    // The meshes together cover four times 300 indices, yet the parse succeeds, because each
    // mesh's runs are checked separately rather than summed.
    const xg::XgScene scene = xg::parse_xg(kest::test::meshes_sharing_one_geometry(4, 300));
    ASSERT_EQ(scene.dag_meshes.size(), 4u);
    for (const xg::XgDagMesh& mesh : scene.dag_meshes) {
        ASSERT_EQ(mesh.triangles.size(), 300u);
        EXPECT_EQ(mesh.triangles.front(), 0u);
        EXPECT_EQ(mesh.triangles.back(), 299u);
    }
}

TEST(XgGeometry, AHugeSequentialCountOnlyWalksTheDataPresent) {
    XgBuilder xg;
    xg.define("xgBgGeometry", "g").prop("vertices").vertices(xg_uv, std::vector<kest::test::XgVertexSpec>(6)).end();
    // The count is the u32 maximum, but the data holds only start 0 and two runs of 3. The walk
    // stops at the end of the data after 6 indices, which fits the 6 vertices.
    xg.define("xgDagMesh", "m").prop("primType").u32(5).prop("triListCount").u32(0xFFFFFFFFu);
    xg.prop("triListData").u32_list({0, 3, 3}).end();
    EXPECT_EQ(parse(xg).dag_meshes.at(0).triangles, (Indices{0, 1, 2, 3, 4, 5}));
}

}  // namespace
