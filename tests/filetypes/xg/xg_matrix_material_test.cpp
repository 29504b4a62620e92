// Matrix, dag transform, material and multi-pass material nodes.
#include "filetypes/xg/xg_reader.hpp"

#include "support/error_of.hpp"
#include "support/xg_builder.hpp"
#include "xg_parse.hpp"

#include <gtest/gtest.h>

namespace {

using kest::test::error_of;
using kest::test::XgBuilder;
namespace xg = kest::filetypes::xg;
using kest::math::Quat;
using kest::math::Vec3;
using kest::math::Vec4;
using Names = std::vector<std::string>;

TEST(XgMatrix, DefaultsWithoutProperties) {
    XgBuilder xg;
    // With no properties: zero position, a quaternion with w last set to 1, unit scale and empty
    // inputs. The local matrix is still recorded under the node's name, as the identity.
    xg.define("xgBgMatrix", "m").end();
    const xg::XgScene scene = parse(xg);
    const xg::XgBgMatrix& m = scene.bg_matrices.at(0);
    EXPECT_EQ(m.name, "m");
    EXPECT_EQ(m.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(m.rotation, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(m.scale, (Vec3{1, 1, 1}));
    EXPECT_TRUE(m.input_position.empty());
    EXPECT_TRUE(m.input_rotation.empty());
    EXPECT_TRUE(m.input_scale.empty());
    EXPECT_TRUE(m.input_parent_matrix.empty());
    EXPECT_EQ(scene.local_matrices.at("m"), kest::math::mat4_identity());
}

TEST(XgMatrix, KeepsTheFileValuesAndItsInputs) {
    XgBuilder xg;
    xg.define("xgBgMatrix", "parent").end();
    xg.define("xgBgMatrix", "m");
    // The second position replaces the first.
    xg.prop("position").floats({9, 9, 9}).prop("position").floats({1, 2, 3});
    xg.prop("rotation").floats({0, 0, 0, 2}).prop("scale").floats({4, 5, 6});
    xg.prop("inputPosition").ref("pos_track", "outputVec3");
    xg.prop("inputRotation").ref("rot_track").prop("inputScale").ref("scale_track");
    xg.prop("inputParentMatrix").ref("parent", "outputMatrix");
    xg.end();
    const xg::XgScene scene = parse(xg);
    // Index 1, because the bare "parent" matrix is defined first.
    const xg::XgBgMatrix& m = scene.bg_matrices.at(1);
    EXPECT_EQ(m.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(m.rotation, (Quat{0, 0, 0, 2}));  // neither normalised nor mirrored
    EXPECT_EQ(m.scale, (Vec3{4, 5, 6}));
    EXPECT_EQ(m.input_position, "pos_track");
    EXPECT_EQ(m.input_rotation, "rot_track");
    EXPECT_EQ(m.input_scale, "scale_track");
    EXPECT_EQ(m.input_parent_matrix, "parent");

    // The local matrix takes the normalised rotation: the identity, scaled and moved.
    const std::array<float, 16> expected{4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 6, 0, 1, 2, -3, 1};
    EXPECT_EQ(scene.local_matrices.at("m").m, expected);
}

TEST(XgDagTransform, NamesItsMatrix) {
    XgBuilder xg;
    // The output name of the ref is dropped. A transform without inputMatrix keeps an empty name.
    xg.define("xgDagTransform", "t").prop("inputMatrix").ref("m", "outputMatrix").end();
    xg.define("xgDagTransform", "bare").end();
    const xg::XgScene scene = parse(xg);
    ASSERT_EQ(scene.dag_transforms.size(), 2u);
    EXPECT_EQ(scene.dag_transforms[0].name, "t");
    EXPECT_EQ(scene.dag_transforms[0].input_matrix, "m");
    EXPECT_EQ(scene.dag_transforms[1].input_matrix, "");
}

TEST(XgMaterial, ReadsEveryFieldAndIgnoresSpecular) {
    XgBuilder xg;
    xg.define("xgMaterial", "skin");
    xg.prop("blendType").u32(2).prop("shadingType").u32(3);
    xg.prop("diffuse").floats({0.5f, 0.25f, 0.125f, 0.75f});
    // specular is accepted without error, and no material field is checked against it.
    xg.prop("specular").floats({9, 9, 9, 40});
    // vTile keeps the full u32 value, 0xFFFFFFFF.
    xg.prop("flags").u32(0x10).prop("textureEnv").u32(1).prop("uTile").u32(2).prop("vTile").u32(0xFFFFFFFFu);
    // Besides dropping the drive and folding case, the backslashes become forward slashes.
    xg.prop("inputTexture").ref("C:\\TEX\\Wall.TM2", "outputTexture");
    xg.end();
    const xg::XgMaterial m = parse(xg).materials.at(0);
    EXPECT_EQ(m.name, "skin");
    EXPECT_EQ(m.texture, "tex/wall.tm2");  // the drive is dropped, case folded
    EXPECT_EQ(m.diffuse, (Vec4{0.5f, 0.25f, 0.125f, 0.75f}));
    EXPECT_EQ(m.blend_type, 2u);
    EXPECT_EQ(m.shading_type, 3u);
    EXPECT_EQ(m.flags, 0x10u);
    EXPECT_EQ(m.texture_env, 1u);
    EXPECT_EQ(m.u_tile, 2u);
    EXPECT_EQ(m.v_tile, 0xFFFFFFFFu);
    EXPECT_FALSE(m.uses_texture_alpha);
}

TEST(XgMaterial, DefaultsWithoutProperties) {
    XgBuilder xg;
    xg.define("xgMaterial", "m").end();
    const xg::XgMaterial m = parse(xg).materials.at(0);
    EXPECT_EQ(m.texture, "");
    // Diffuse defaults to opaque white.
    EXPECT_EQ(m.diffuse, (Vec4{1, 1, 1, 1}));
    EXPECT_EQ(m.blend_type, 0u);
    EXPECT_EQ(m.flags, 0u);
    EXPECT_FALSE(m.uses_texture_alpha);
}

TEST(XgMaterial, TextureAlphaFromBlendTypeFiveOrFlagBitZero) {
    struct Case {
        std::vector<std::pair<const char*, std::uint32_t>> properties;
        bool expected;
    };
    // uses_texture_alpha is true when the final blendType is 5 or the final flags has bit 0 set.
    // Both orders of blendType 2 with flags 3 agree, so the result depends on the final values,
    // not on which property comes last.
    const std::vector<Case> cases = {
        {{{"blendType", 5}}, true},
        {{{"flags", 1}, {"blendType", 5}}, true},
        {{{"blendType", 2}, {"flags", 3}}, true},
        {{{"flags", 3}, {"blendType", 2}}, true},
        {{{"flags", 2}}, false},
        {{{"flags", 1}, {"flags", 0}}, false},  // the last flags count
        {{{"blendType", 4}}, false},
    };
    for (const Case& c : cases) {
        XgBuilder xg;
        xg.define("xgMaterial", "m");
        for (const auto& [name, value] : c.properties) xg.prop(name).u32(value);
        xg.end();
        // Only the first property's name labels a failure, so several cases share a label.
        EXPECT_EQ(parse(xg).materials.at(0).uses_texture_alpha, c.expected) << c.properties.front().first;
    }
}

TEST(XgMultiPassMaterial, ListsItsMaterialsInOrder) {
    XgBuilder xg;
    xg.define("xgMultiPassMaterial", "passes");
    // Refs are kept in file order, duplicates included.
    xg.prop("inputMaterial").ref("base").prop("inputMaterial").ref("glow").prop("inputMaterial").ref("base");
    xg.end();
    // A node with no inputMaterial gives an empty list.
    xg.define("xgMultiPassMaterial", "none").end();
    const xg::XgScene scene = parse(xg);
    ASSERT_EQ(scene.multi_pass_materials.size(), 2u);
    EXPECT_EQ(scene.multi_pass_materials[0].name, "passes");
    EXPECT_EQ(scene.multi_pass_materials[0].materials, (Names{"base", "glow", "base"}));
    EXPECT_EQ(scene.multi_pass_materials[1].name, "none");
    EXPECT_TRUE(scene.multi_pass_materials[1].materials.empty());
}

}  // namespace
