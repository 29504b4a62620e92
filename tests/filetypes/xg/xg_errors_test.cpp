// Damaged and hostile files: each fails with the reader's DecodeError and the message that
// names what broke.
#include "filetypes/xg/xg_reader.hpp"

#include "support/error_of.hpp"
#include "support/xg_builder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace xg_errors_test {
namespace {

using kest::test::error_of;
using kest::test::xg_color;
using kest::test::xg_position;
using kest::test::XgBuilder;
namespace xg = kest::filetypes::xg;
using Bytes = std::vector<std::uint8_t>;

// what labels the failing case, file builds its bytes when the case runs, and message is the exact
// text expected.
struct ErrorCase {
    const char* what;
    std::function<Bytes()> file;
    std::string message;
};

// The file `build` makes, cut right after the structure `build` adds last.
Bytes cut_after(const std::function<void(XgBuilder&)>& before, const std::function<void(XgBuilder&)>& build,
                std::size_t keep) {
    // start marks where build's output begins; keep counts bytes from there.
    XgBuilder xg;
    before(xg);
    const std::size_t start = xg.size();
    build(xg);
    // The cut must fall inside what build wrote, or the case would not be truncated at all.
    EXPECT_LT(start + keep, xg.size());
    return xg.cut(start + keep);
}

// Raw text bytes with no length prefix, as the header is checked.
Bytes header(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every truncation shares this prefix and names the field that ran out.
std::string end_of(std::string_view label) { return "Unexpected end of XG while reading " + std::string(label); }

// Built once on first call and shared by every run of the test.
const std::vector<ErrorCase>& error_cases() {
    static const std::vector<ErrorCase> cases = {
        {"empty file", [] { return Bytes{}; }, "XG file does not start with XGBv1.00"},
        {"seven header bytes", [] { return header("XGBv1.0"); }, "XG file does not start with XGBv1.00"},
        {"header in another case", [] { return header("XGbv1.00"); }, "XG file does not start with XGBv1.00"},

        {"node type length past the end",
         [] {
             // Too few bytes remain for the node type string.
             return XgBuilder().raw({9, 'x', 'g'}).take();
         },
         end_of("XG node type")},
        {"node name missing", [] { return XgBuilder().str("xgBone").take(); }, end_of("XG node name")},
        {"marker missing", [] { return XgBuilder().str("xgBone").str("b").take(); },
         end_of("XG declaration/definition marker")},
        {"marker neither ; nor {", [] { return XgBuilder().str("xgMaterial").str("m1").str("(").take(); },
         "XG node definition missing opening brace for xgMaterial m1"},
        {"unknown definition", [] { return XgBuilder().define("xgCamera", "c").end().take(); },
         "Unhandled XG node type: xgCamera"},
        {"definition ends before its close", [] { return XgBuilder().define("xgBone", "b").take(); },
         end_of("xgBone property")},
        {"property name cut",
         [] {
             // The property name stops short, so the error names the xgBone property being read.
             return XgBuilder().define("xgBone", "b").raw({5, 'r'}).take();
         },
         end_of("xgBone property")},

        {"dag not opened", [] { return XgBuilder().str("dag").str("[").take(); }, "XG dag missing opening brace"},
        {"dag open missing", [] { return XgBuilder().str("dag").take(); }, end_of("dag open")},
        {"dag entry missing", [] { return XgBuilder().str("dag").str("{").take(); }, end_of("dag node")},
        {"dag entry without [", [] { return XgBuilder().str("dag").str("{").str("a").str("]").take(); },
         "XG dag node missing '['"},
        {"dag bracket missing", [] { return XgBuilder().str("dag").str("{").str("a").take(); }, end_of("dag bracket")},
        {"dag child list not closed", [] { return XgBuilder().str("dag").str("{").str("a").str("[").str("b").take(); },
         end_of("dag child")},

        {"texture url cut",
         [] {
             // The url string is cut after its first character.
             return XgBuilder().define("xgTexture", "t").prop("url").raw({4, 'a'}).take();
         },
         end_of("xgTexture url")},
        {"texture mipmap depth cut",
         [] { return XgBuilder().define("xgTexture", "t").prop("mipmap_depth").raw({1}).take(); },
         end_of("xgTexture mipmap_depth")},

        {"vertex count cut", [] { return XgBuilder().define("xgBgGeometry", "g").prop("vertices").u32(1).take(); },
         end_of("vertex count")},
        {"vertex w cut",
         [] {
             // Keeps 8 + 12 bytes of what vertices() wrote: the 12 after the first 8 are read,
             // then the vertex w field runs out.
             return cut_after([](XgBuilder& xg) { xg.define("xgBgGeometry", "g").prop("vertices"); },
                              [](XgBuilder& xg) { xg.vertices(xg_position, {{}}); }, 8 + 12);
         },
         end_of("vertex w reserved")},
        {"second vertex cut inside its colour",
         [] {
             return cut_after([](XgBuilder& xg) { xg.define("xgBgGeometry", "g").prop("vertices"); },
                              [](XgBuilder& xg) {
                                  // The cut keeps the first vertex and stops partway into the
                                  // second's colour, as the message names.
                                  xg.vertices(15, {{}, {}});
                              },
                              8 + 52 + 28 + 8);
         },
         end_of("color b")},
        {"vertices with no known part",
         [] { return XgBuilder().define("xgBgGeometry", "g").prop("vertices").u32(16).u32(3).take(); },
         "XG geometry has vertices but no recognized vertex fields"},
        {"a vertex count beyond the file",
         [] {
             // A count of 0xFFFFFFFF still fails with the ordinary truncation message: two floats
             // supply r and g, so b runs out.
             return XgBuilder()
                 .define("xgBgGeometry", "g")
                 .prop("vertices")
                 .u32(xg_color)
                 .u32(0xFFFFFFFFu)
                 .floats({1, 1})
                 .take();
         },
         end_of("color b")},
        {"geometry input output missing",
         [] { return XgBuilder().define("xgBgGeometry", "g").prop("inputGeometry").str("e").take(); },
         end_of("xgBgGeometry output")},

        {"primitive data beyond the file",
         [] { return XgBuilder().define("xgDagMesh", "m").prop("triStripData").u32(0x40000000u).u32(1).take(); },
         end_of("primitive data")},
        {"primitive data size cut",
         [] {
             // Only two bytes stand where the size is expected.
             return XgBuilder().define("xgDagMesh", "m").prop("primData").raw({1, 0}).take();
         },
         end_of("primitive data size")},
        {"mesh material output missing",
         [] { return XgBuilder().define("xgDagMesh", "m").prop("inputMaterial").str("x").take(); },
         end_of("xgDagMesh material output")},

        {"matrix rotation cut",
         [] {
             // Three floats are not enough for the rotation.
             return XgBuilder().define("xgBgMatrix", "m").prop("rotation").floats({0, 0, 0}).take();
         },
         end_of("xgBgMatrix rotation")},
        {"material diffuse cut after three values",
         [] {
             // Three floats supply the diffuse colour, so the fourth, a, runs out.
             return XgBuilder().define("xgMaterial", "m").prop("diffuse").floats({1, 1, 1}).take();
         },
         end_of("xgMaterial diffuse a")},
        {"material specular exponent cut",
         [] {
             // Three floats supply the specular colour, so the exponent runs out.
             return XgBuilder().define("xgMaterial", "m").prop("specular").floats({1, 1, 1}).take();
         },
         end_of("xgMaterial specular exponent")},

        {"times count beyond the values",
         [] {
             // Three times are declared but only two follow.
             return XgBuilder().define("xgVec3Interpolator", "v").prop("times").u32(3).floats({1, 2}).take();
         },
         end_of("xgVec3Interpolator time")},
        {"a hostile times count",
         [] { return XgBuilder().define("xgQuatInterpolator", "q").prop("times").u32(0xFFFFFFFFu).take(); },
         end_of("xgQuatInterpolator time")},
        {"a hostile key count",
         [] { return XgBuilder().define("xgShapeInterpolator", "s").prop("keys").u32(0xFFFFFFFFu).take(); },
         end_of("vertex flags")},
        {"a hostile position count",
         [] { return XgBuilder().define("xgVertexInterpolator", "v").prop("keys").u32(1).u32(0x20000000u).take(); },
         end_of("xgVertexInterpolator position")},
        {"texture coordinate v cut",
         [] { return XgBuilder().define("xgTexCoordInterpolator", "t").prop("keys").u32(1).u32(1).f32(0).take(); },
         end_of("xgTexCoordInterpolator v")},
        {"normal key count cut",
         [] {
             // Only two bytes stand where the key count is expected.
             return XgBuilder().define("xgNormalInterpolator", "n").prop("keys").raw({1, 0}).take();
         },
         end_of("xgNormalInterpolator key count")},
        {"vec3 targets cut",
         [] { return XgBuilder().define("xgVec3Interpolator", "v").prop("targets").u32(2).u32(1).take(); },
         end_of("xgVec3Interpolator target")},
        {"input time output missing",
         [] { return XgBuilder().define("xgVec3Interpolator", "v").prop("inputTime").str("clock").take(); },
         end_of("input output")},

        {"envelope cut after the seventh weight",
         [] {
             // Two vertices take weights in fours: the seven floats fill the first group and three
             // of the second, so the second's weight3 runs out.
             return XgBuilder().define("xgEnvelope", "e").prop("weights").u32(2).floats({1, 2, 3, 4, 5, 6, 7}).take();
         },
         end_of("xgEnvelope weight3")},
        {"a hostile target count",
         [] { return XgBuilder().define("xgEnvelope", "e").prop("vertexTargets").u32(0xFFFFFFFFu).u32(1).take(); },
         end_of("xgEnvelope target")},
        {"envelope matrix output missing",
         [] { return XgBuilder().define("xgEnvelope", "e").prop("inputMatrix3").str("m").take(); },
         end_of("xgEnvelope matrix output")},
        {"bone rest matrix cut",
         [] {
             // Fifteen floats, one short of the 16 the rest matrix needs.
             XgBuilder xg;
             xg.define("xgBone", "b").prop("restMatrix");
             for (int i = 0; i < 15; ++i) xg.f32(0);
             return xg.take();
         },
         end_of("xgBone restMatrix")},
        {"time value cut",
         [] {
             // Only two bytes stand where the time value is expected.
             return XgBuilder().define("xgTime", "t").prop("time").raw({0, 0}).take();
         },
         end_of("xgTime value")},
    };
    return cases;
}

// Each case runs alone; the streamed what names the case when its message differs.
TEST(XgErrors, DamagedFilesFailWithTheirMessage) {
    for (const ErrorCase& c : error_cases()) {
        const Bytes bytes = c.file();
        EXPECT_EQ(error_of([&] { xg::parse_xg(bytes); }), c.message) << c.what;
    }
}

// Both a short header and a definition that never closes throw xg::DecodeError itself.
TEST(XgErrors, TheErrorIsTheReadersOwnType) {
    EXPECT_THROW(xg::parse_xg(header("XGBv")), xg::DecodeError);
    EXPECT_THROW(xg::parse_xg(XgBuilder().define("xgBone", "b").take()), xg::DecodeError);
}

// Each of the 16 node types must reject an unknown property and quote its name, even when that
// name is empty.
TEST(XgErrors, UnknownPropertiesNameTheirNodeType) {
    for (const char* type :
         {"xgTexture", "xgBgGeometry", "xgDagMesh", "xgBgMatrix", "xgDagTransform", "xgMaterial", "xgMultiPassMaterial",
          "xgVec3Interpolator", "xgQuatInterpolator", "xgVertexInterpolator", "xgNormalInterpolator",
          "xgTexCoordInterpolator", "xgShapeInterpolator", "xgEnvelope", "xgBone", "xgTime"}) {
        XgBuilder xg;
        xg.define(type, "n").prop("bogus").u32(0).end();
        EXPECT_EQ(error_of([&] { xg::parse_xg(xg.take()); }), std::string("Unhandled ") + type + " property: bogus");
        XgBuilder empty_name;
        empty_name.define(type, "n").prop("").end();
        EXPECT_EQ(error_of([&] { xg::parse_xg(empty_name.take()); }), std::string("Unhandled ") + type + " property: ");
    }
    XgBuilder matrix;
    // xgBgMatrix accepts inputParentMatrix but rejects inputMatrix.
    matrix.define("xgBgMatrix", "m").prop("inputMatrix").ref("other").end();
    EXPECT_EQ(error_of([&] { xg::parse_xg(matrix.take()); }), "Unhandled xgBgMatrix property: inputMatrix");
}

// m0 has no parent and each later mi names m(i-1), so length 3 gives m2 under m1 under m0, a depth
// of 3.
Bytes matrix_chain(std::size_t length) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "m0").end();
    for (std::size_t i = 1; i < length; ++i) {
        xg.define("xgBgMatrix", "m" + std::to_string(i))
            .prop("inputParentMatrix")
            .ref("m" + std::to_string(i - 1))
            .end();
    }
    return xg.take();
}

// Makes length - 1 entries, t0 to t(length-2), each with the next name as its only child.
Bytes dag_chain(std::size_t length) {
    std::vector<kest::test::XgDagEntrySpec> entries;
    for (std::size_t i = 0; i + 1 < length; ++i)
        entries.push_back({"t" + std::to_string(i), {"t" + std::to_string(i + 1)}});
    XgBuilder xg;
    xg.dag(entries);
    return xg.take();
}

// Parent names resolve to the first matrix of that name, so a cycle among those first matrices
// fails whatever later repeats hold, and the message names the matrix the cycle runs through.
TEST(XgErrors, MatrixParentsThatLoopOrNestTooDeepFail) {
    const std::vector<ErrorCase> cases = {
        {"a matrix that is its own parent",
         [] { return XgBuilder().define("xgBgMatrix", "m").prop("inputParentMatrix").ref("m").end().take(); },
         "XG matrix parents form a cycle through m"},
        {"two matrices parenting each other",
         [] {
             XgBuilder xg;
             xg.define("xgBgMatrix", "root").end();
             xg.define("xgBgMatrix", "a").prop("inputParentMatrix").ref("b").end();
             xg.define("xgBgMatrix", "b").prop("inputParentMatrix").ref("a").end();
             return xg.take();
         },
         "XG matrix parents form a cycle through a"},
        {"a loop among the first matrices of their names, whatever comes after",
         [] {
             XgBuilder xg;
             xg.define("xgBgMatrix", "a").prop("inputParentMatrix").ref("b").end();
             xg.define("xgBgMatrix", "b").prop("inputParentMatrix").ref("a").end();
             xg.define("xgBgMatrix", "a").end();
             xg.define("xgBgMatrix", "b").end();
             return xg.take();
         },
         "XG matrix parents form a cycle through a"},
        {"a loop entered from a later matrix of a repeated name",
         [] {
             XgBuilder xg;
             xg.define("xgBgMatrix", "a").end();
             xg.define("xgBgMatrix", "a").prop("inputParentMatrix").ref("c").end();
             xg.define("xgBgMatrix", "c").prop("inputParentMatrix").ref("d").end();
             xg.define("xgBgMatrix", "d").prop("inputParentMatrix").ref("c").end();
             return xg.take();
         },
         "XG matrix parents form a cycle through c"},
        {"a matrix chain one level too deep", [] { return matrix_chain(xg::max_hierarchy_depth + 1); },
         "XG matrix parents nest deeper than 1024 levels at m0"},
    };
    for (const ErrorCase& c : cases) {
        const Bytes bytes = c.file();
        EXPECT_EQ(error_of([&] { xg::parse_xg(bytes); }), c.message) << c.what;
    }
}

TEST(XgErrors, HierarchiesThatBranchAndJoinAreNotLoops) {
    // A parent named twice, a parent that is no matrix, a child under two dag entries, and
    // chains exactly at the limit are all fine.
    XgBuilder xg;
    xg.define("xgBgMatrix", "root").end();
    xg.define("xgBgMatrix", "a").prop("inputParentMatrix").ref("root").end();
    xg.define("xgBgMatrix", "b").prop("inputParentMatrix").ref("root").end();
    xg.define("xgBgMatrix", "c").prop("inputParentMatrix").ref("not_a_matrix").end();
    // shared sits under both x and y, which is a join and not a loop.
    xg.dag({{"x", {"shared", "y"}}, {"y", {"shared"}}, {"shared", {}}});
    EXPECT_EQ(xg::parse_xg(xg.take()).dag.size(), 3u);

    // A name repeats, but each matrix is one node: the second a hangs under b, which hangs
    // under the first a, and nothing comes round. The same with a chain of names that all
    // repeat, each second matrix under the first of the next name.
    XgBuilder repeated;
    repeated.define("xgBgMatrix", "a").end();
    repeated.define("xgBgMatrix", "b").prop("inputParentMatrix").ref("a").end();
    repeated.define("xgBgMatrix", "a").prop("inputParentMatrix").ref("b").end();
    repeated.define("xgBgMatrix", "c").prop("inputParentMatrix").ref("a").end();
    repeated.define("xgBgMatrix", "b").prop("inputParentMatrix").ref("c").end();
    repeated.define("xgBgMatrix", "c").prop("inputParentMatrix").ref("b").end();
    const xg::XgScene scene = xg::parse_xg(repeated.take());
    ASSERT_EQ(scene.bg_matrices.size(), 6u);
    // bg_matrices[2] is the second a, and its parent name is kept as text.
    EXPECT_EQ(scene.bg_matrices[2].input_parent_matrix, "b");

    // Chains of max_hierarchy_depth - 1 and max_hierarchy_depth matrices are both accepted, so the
    // limit counts levels inclusively.
    EXPECT_EQ(xg::parse_xg(matrix_chain(xg::max_hierarchy_depth - 1)).bg_matrices.size(),
              xg::max_hierarchy_depth - 1);
    EXPECT_EQ(xg::parse_xg(matrix_chain(xg::max_hierarchy_depth)).bg_matrices.size(), xg::max_hierarchy_depth);
}

// The dag is read as the file lists it: a mesh only climbs it for its nearest transform, and
// the model converter stops where the climb comes round, so neither a loop nor a long chain
// is damage.
TEST(XgErrors, DagLoopsAndLongChainsAreReadAsListed) {
    // An entry naming itself as its child is kept as listed.
    const xg::XgScene self = xg::parse_xg(XgBuilder().dag({{"t", {"t"}}}).take());
    ASSERT_EQ(self.dag.size(), 1u);
    EXPECT_EQ(self.dag[0].children, (std::vector<std::string>{"t"}));
    const xg::XgScene ring =
        xg::parse_xg(XgBuilder().dag({{"leaf", {}}, {"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}).take());
    ASSERT_EQ(ring.dag.size(), 4u);
    EXPECT_EQ(ring.dag[3].name, "c");
    EXPECT_EQ(ring.dag[3].children, (std::vector<std::string>{"a"}));
    // dag_chain(5000) yields 4999 entries in one chain, well past the matrix depth limit, and all
    // are read.
    EXPECT_EQ(xg::parse_xg(dag_chain(5000)).dag.size(), 4999u);
}

}  // namespace
}  // namespace xg_errors_test
