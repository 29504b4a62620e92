// The file as a whole: header, declarations and definitions, the dag section, the texture
// table, the local matrices, the lookups.
#include "filetypes/xg/xg_reader.hpp"

#include "support/error_of.hpp"
#include "support/xg_builder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using kest::test::error_of;
using kest::test::XgBuilder;
namespace xg = kest::filetypes::xg;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

// This parses raw bytes directly, without a builder.
xg::XgScene parse(const Bytes& bytes) { return xg::parse_xg(bytes); }

// Checks that every record list and the local matrix map are empty.
void expect_empty(const xg::XgScene& scene) {
    EXPECT_TRUE(scene.bg_geometries.empty());
    EXPECT_TRUE(scene.materials.empty());
    EXPECT_TRUE(scene.multi_pass_materials.empty());
    EXPECT_TRUE(scene.vec3_interpolators.empty());
    EXPECT_TRUE(scene.quat_interpolators.empty());
    EXPECT_TRUE(scene.vertex_interpolators.empty());
    EXPECT_TRUE(scene.normal_interpolators.empty());
    EXPECT_TRUE(scene.tex_coord_interpolators.empty());
    EXPECT_TRUE(scene.shape_interpolators.empty());
    EXPECT_TRUE(scene.bg_matrices.empty());
    EXPECT_TRUE(scene.bones.empty());
    EXPECT_TRUE(scene.envelopes.empty());
    EXPECT_TRUE(scene.dag_meshes.empty());
    EXPECT_TRUE(scene.dag_transforms.empty());
    EXPECT_TRUE(scene.dag.empty());
    EXPECT_TRUE(scene.local_matrices.empty());
}

// A builder with nothing added yields only the file header.
TEST(XgStructure, HeaderAloneIsAnEmptyScene) { expect_empty(parse(XgBuilder().take())); }

// These are hand-laid bytes with no builder: an 8-byte signature, then tokens each written as a
// one-byte length and its characters. The xgTime node is read and dropped, and only the dag entry
// remains.
TEST(XgStructure, TheDocumentedExampleReadsItsDag) {
    const Bytes bytes = {'X',  'G',  'B',  'v',  '1',  '.',  '0',  '0',         //
                         0x06, 0x78, 0x67, 0x54, 0x69, 0x6D, 0x65, 0x01, 0x54,  // xgTime T
                         0x01, 0x7B,                                            // {
                         0x09, 0x6E, 0x75, 0x6D, 0x46, 0x72, 0x61, 0x6D, 0x65, 0x73, 0x1E,
                         0x00, 0x00, 0x00, 0x01, 0x7D,                                      // }
                         0x03, 0x64, 0x61, 0x67, 0x01, 0x7B,                                // dag {
                         0x04, 0x72, 0x6F, 0x6F, 0x74, 0x01, 0x5B, 0x01, 0x61, 0x01, 0x5D,  // root [ a ]
                         0x01, 0x7D};
    const xg::XgScene scene = parse(bytes);
    ASSERT_EQ(scene.dag.size(), 1u);
    EXPECT_EQ(scene.dag[0].name, "root");
    EXPECT_EQ(scene.dag[0].children, Names{"a"});
}

// A declaration is skipped whatever its type, even a material's, and leaves no record. A
// definition of an unknown type stops the parse with the type's name.
TEST(XgStructure, DeclarationsOfAnyTypeAreSkippedButUnknownDefinitionsFail) {
    XgBuilder declared;
    declared.declare("xgSomethingNew", "x").declare("xgMaterial", "m");
    expect_empty(parse(declared.take()));

    XgBuilder defined;
    defined.define("xgSomethingNew", "x").end();
    EXPECT_EQ(error_of([&] { parse(defined.take()); }), "Unhandled XG node type: xgSomethingNew");
}

// The raw bytes after the dag section would not parse as a node, so a clean result shows that
// reading stops once the dag ends.
TEST(XgStructure, DagEntriesKeepTheirChildrenAndNothingAfterTheSectionIsRead) {
    XgBuilder xg;
    xg.dag({{"root", {"a", "b"}}, {"leaf", {}}}).raw({0xFF, 0x00, 0x13});
    const xg::XgScene scene = parse(xg.take());
    ASSERT_EQ(scene.dag.size(), 2u);
    EXPECT_EQ(scene.dag[0].name, "root");
    EXPECT_EQ(scene.dag[0].children, (Names{"a", "b"}));
    EXPECT_EQ(scene.dag[1].name, "leaf");
    EXPECT_TRUE(scene.dag[1].children.empty());
}

// Texture names match without regard to case, and a reference loses its folder prefix
// ("Folder\\Late" finds "late"). A later url on the same node replaces the earlier one. The result
// is lowercased with forward slashes, and in this example the leading Disc component is dropped.
TEST(XgStructure, MaterialTexturesResolveThroughTheFirstTextureOfTheirName) {
    XgBuilder xg;
    xg.define("xgTexture", "TEX").prop("url").str("old.tm2").prop("mipmap_depth").u32(3);
    xg.prop("url").str("Disc\\Maps\\First.TM2").end();
    xg.define("xgTexture", "tex").prop("url").str("second.tm2").end();
    xg.define("xgTexture", "bare").end();
    // The table is complete only at the end: a material may come before its texture.
    xg.define("xgMaterial", "early").prop("inputTexture").ref("Folder\\Late").end();
    xg.define("xgTexture", "late").prop("url").str("LATE.TM2").end();
    xg.define("xgMaterial", "uses_tex").prop("inputTexture").ref("Tex").end();
    xg.define("xgMaterial", "unlisted").prop("inputTexture").ref("Other.TM2").end();
    xg.define("xgMaterial", "urlless").prop("inputTexture").ref("BARE").end();
    xg.define("xgMaterial", "plain").end();
    const xg::XgScene scene = parse(xg.take());

    ASSERT_EQ(scene.materials.size(), 5u);
    EXPECT_EQ(scene.materials[0].texture, "late.tm2");
    // "Tex" matches the first node, TEX, so the later "tex" node is never used.
    EXPECT_EQ(scene.materials[1].texture, "maps/first.tm2");  // the later url of the first node
    // A reference that no texture node matches keeps its own file name, lowercased.
    EXPECT_EQ(scene.materials[2].texture, "other.tm2");
    EXPECT_EQ(scene.materials[3].texture, "");  // its texture node has no url
    EXPECT_EQ(scene.materials[4].texture, "");
}

// Both definitions of "m" stay in bg_matrices, but the lookup and the local matrix map take the
// first one, so four matrices give three local entries.
TEST(XgStructure, LocalMatricesComeFromTheFirstMatrixOfEachNameMirrored) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "m").prop("position").floats({1, 2, 3}).end();
    xg.define("xgBgMatrix", "m").prop("position").floats({7, 8, 9}).end();
    // 90 degrees about x: mirrored, it turns the other way.
    const float h = std::sqrt(0.5f);
    xg.define("xgBgMatrix", "turn").prop("rotation").floats({h, 0, 0, h}).prop("scale").floats({2, 2, 2}).end();
    xg.define("xgBgMatrix", "still").end();
    const xg::XgScene scene = parse(xg.take());

    ASSERT_EQ(scene.bg_matrices.size(), 4u);
    EXPECT_EQ(scene.bg_matrices[1].position, (kest::math::Vec3{7, 8, 9}));
    EXPECT_EQ(scene.find_bg_matrix("m"), &scene.bg_matrices[0]);
    ASSERT_EQ(scene.local_matrices.size(), 3u);

    // Position {1, 2, 3} becomes the translation {1, 2, -3}: only z is negated.
    kest::math::Mat4 moved;
    moved.m[12] = 1;
    moved.m[13] = 2;
    moved.m[14] = -3;
    EXPECT_EQ(scene.local_matrices.at("m"), moved);
    EXPECT_EQ(scene.local_matrices.at("still"), kest::math::mat4_identity());

    // The scale of 2 carries through the rotation, and the mirroring sets -2 in element 6 and 2 in
    // element 9. The comparison uses a tolerance because of sqrt(0.5) rounding.
    const std::array<float, 16> turned{2, 0, 0, 0, 0, 0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 1};
    const auto& turn = scene.local_matrices.at("turn").m;
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(turn[i], turned[i], 1e-6f) << "element " << i;
}

// Each kind is defined twice under the same name, and every finder returns the first copy; the
// count of two bones shows that both copies are stored.
TEST(XgStructure, LookupsGiveTheFirstRecordOfANameOrNone) {
    XgBuilder xg;
    for (int copy = 0; copy < 2; ++copy) {
        xg.define("xgBgGeometry", "d").end();
        xg.define("xgMultiPassMaterial", "d").end();
        xg.define("xgVec3Interpolator", "d").end();
        xg.define("xgQuatInterpolator", "d").end();
        xg.define("xgVertexInterpolator", "d").end();
        xg.define("xgNormalInterpolator", "d").end();
        xg.define("xgTexCoordInterpolator", "d").end();
        xg.define("xgShapeInterpolator", "d").end();
        xg.define("xgBgMatrix", "d").end();
        xg.define("xgBone", "d").end();
        xg.define("xgEnvelope", "d").end();
    }
    const xg::XgScene scene = parse(xg.take());

    EXPECT_EQ(scene.find_bg_geometry("d"), &scene.bg_geometries.at(0));
    EXPECT_EQ(scene.find_multi_pass_material("d"), &scene.multi_pass_materials.at(0));
    EXPECT_EQ(scene.find_vec3_interpolator("d"), &scene.vec3_interpolators.at(0));
    EXPECT_EQ(scene.find_quat_interpolator("d"), &scene.quat_interpolators.at(0));
    EXPECT_EQ(scene.find_vertex_interpolator("d"), &scene.vertex_interpolators.at(0));
    EXPECT_EQ(scene.find_normal_interpolator("d"), &scene.normal_interpolators.at(0));
    EXPECT_EQ(scene.find_tex_coord_interpolator("d"), &scene.tex_coord_interpolators.at(0));
    EXPECT_EQ(scene.find_shape_interpolator("d"), &scene.shape_interpolators.at(0));
    EXPECT_EQ(scene.find_bg_matrix("d"), &scene.bg_matrices.at(0));
    EXPECT_EQ(scene.find_bone("d"), &scene.bones.at(0));
    EXPECT_EQ(scene.find_envelope("d"), &scene.envelopes.at(0));
    EXPECT_EQ(scene.bones.size(), 2u);

    // Names compare byte for byte.
    EXPECT_EQ(scene.find_bg_geometry("D"), nullptr);
    EXPECT_EQ(scene.find_bone("d "), nullptr);
    EXPECT_EQ(scene.find_envelope(""), nullptr);
}

// Both move construction and move assignment leave the source with every list and the local matrix
// map empty, while the target keeps the records.
TEST(XgStructure, AMovedSceneLeavesItsSourceEmpty) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "m").end().define("xgMaterial", "a").end().dag({{"m", {}}});
    xg::XgScene source = parse(xg.take());
    xg::XgScene moved = std::move(source);
    EXPECT_EQ(moved.bg_matrices.size(), 1u);
    EXPECT_EQ(moved.local_matrices.size(), 1u);
    expect_empty(source);  // NOLINT(bugprone-use-after-move): the emptied source is the point

    xg::XgScene assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.materials.size(), 1u);
    expect_empty(moved);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
