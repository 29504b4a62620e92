// The six interpolator node types: shared properties, each kind's keys, and targets.
#include "filetypes/xg/xg_reader.hpp"

#include "support/error_of.hpp"
#include "support/xg_builder.hpp"
#include "xg_parse.hpp"

#include <gtest/gtest.h>

namespace {

using kest::test::error_of;
using kest::test::xg_position;
using kest::test::xg_uv;
using kest::test::XgBuilder;
namespace xg = kest::filetypes::xg;
using kest::math::Quat;
using kest::math::Vec2;
using kest::math::Vec3;
using Floats = std::vector<float>;
using Indices = std::vector<std::uint32_t>;

TEST(XgInterpolator, TypeAloneLeavesEverythingEmpty) {
    XgBuilder xg;
    // Only type is set, so times, keys and targets all stay empty.
    xg.define("xgVec3Interpolator", "v").prop("type").u32(1).end();
    const xg::XgVec3Interpolator v = parse(xg).vec3_interpolators.at(0);
    EXPECT_EQ(v.name, "v");
    EXPECT_EQ(v.type, 1u);
    EXPECT_TRUE(v.times.empty());
    EXPECT_TRUE(v.keys.empty());
    EXPECT_TRUE(v.targets.empty());
}

TEST(XgInterpolator, Vec3KeysTimesAndTargetsAppend) {
    XgBuilder xg;
    // A later type replaces an earlier one, so 1 becomes 0. times, keys and targets instead append
    // across repeated properties.
    xg.define("xgVec3Interpolator", "v").prop("type").u32(1).prop("type").u32(0);
    xg.prop("inputTime").ref("clock", "outputTime");
    xg.prop("times").f32_list({0, 10}).prop("times").f32_list({20, 30, 40});
    // Each keys property is a u32 key count followed by three floats per key. Unlike vertex
    // positions, these are kept as written, without negating z.
    xg.prop("keys").u32(2).floats({1, 2, 3, 4, 5, 6}).prop("keys").u32(1).floats({7, 8, 9});
    xg.prop("targets").u32_list({4, 5}).prop("targets").u32_list({6});
    xg.end();
    const xg::XgVec3Interpolator v = parse(xg).vec3_interpolators.at(0);
    EXPECT_EQ(v.type, 0u);
    EXPECT_EQ(v.times, (Floats{0, 10, 20, 30, 40}));
    EXPECT_EQ(v.keys, (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));  // not mirrored
    EXPECT_EQ(v.targets, (Indices{4, 5, 6}));
}

TEST(XgInterpolator, QuaternionKeysAreStoredAsTheyAre) {
    XgBuilder xg;
    xg.define("xgQuatInterpolator", "q").prop("type").u32(1).prop("times").f32_list({0, 1});
    // Two keys of four floats each, stored in file order. {0,0,1,1} shows they are not normalised.
    xg.prop("keys").u32(2).floats({0, 0, 1, 1, 0.5f, 0, 0, 0}).end();
    const xg::XgQuatInterpolator q = parse(xg).quat_interpolators.at(0);
    EXPECT_EQ(q.keys, (std::vector<Quat>{{0, 0, 1, 1}, {0.5f, 0, 0, 0}}));
    EXPECT_EQ(q.times, (Floats{0, 1}));
}

TEST(XgInterpolator, VertexAndNormalKeysAreListsMirroredInZ) {
    // Both node types produce the same XgVertexInterpolator type and the same key layout.
    for (const char* type : {"xgVertexInterpolator", "xgNormalInterpolator"}) {
        XgBuilder xg;
        xg.define(type, "k");
        // Key count 2, then each key is a length followed by that many xyz triples. The first key
        // has length 0 and so is empty; the second holds two points whose z is negated.
        xg.prop("keys").u32(2).u32(0).u32(2).floats({1, 2, 3, 4, 5, 6});
        xg.prop("targets").u32_list({1, 2, 3}).prop("targets").u32_list({7, 8});
        xg.end();
        const xg::XgScene scene = parse(xg);
        const xg::XgVertexInterpolator& k = std::string(type) == "xgVertexInterpolator"
                                                ? scene.vertex_interpolators.at(0)
                                                : scene.normal_interpolators.at(0);
        ASSERT_EQ(k.keys.size(), 2u) << type;
        EXPECT_TRUE(k.keys[0].empty()) << type;
        EXPECT_EQ(k.keys[1], (std::vector<Vec3>{{1, 2, -3}, {4, 5, -6}})) << type;
        EXPECT_EQ(k.targets, (Indices{7, 8})) << type;  // the last list replaces
    }
}

TEST(XgInterpolator, TexCoordKeysArePairs) {
    XgBuilder xg;
    // One key of length 2, followed by two float pairs. The -2 in the second pair shows v is kept
    // as written, not mirrored.
    xg.define("xgTexCoordInterpolator", "uv").prop("keys").u32(1).u32(2).floats({0.25f, 0.5f, 1.5f, -2});
    xg.prop("targets").u32_list({3, 1}).end();
    const xg::XgTexCoordInterpolator uv = parse(xg).tex_coord_interpolators.at(0);
    ASSERT_EQ(uv.keys.size(), 1u);
    EXPECT_EQ(uv.keys[0], (std::vector<Vec2>{{0.25f, 0.5f}, {1.5f, -2}}));
    EXPECT_EQ(uv.targets, (Indices{3, 1}));
}

TEST(XgInterpolator, ShapeKeysAreWholeVertexBlocks) {
    XgBuilder xg;
    xg.define("xgShapeInterpolator", "s").prop("type").u32(1).prop("times").f32_list({0, 5});
    // Each shape key is a full vertex block in the same format as geometry vertices. It gets the
    // same defaults and the same z negation (3 becomes -3).
    xg.prop("keys").u32(2);
    xg.vertices(xg_position | xg_uv, {{.position = {1, 2, 3, 1}, .uv = {0.5f, 0.75f}}});
    // A block with no part flags and no vertices yields an empty key.
    xg.vertices(0, {});
    xg.end();
    const xg::XgShapeInterpolator s = parse(xg).shape_interpolators.at(0);
    ASSERT_EQ(s.keys.size(), 2u);
    EXPECT_EQ(s.keys[0], (std::vector<xg::XgVertex>{{{1, 2, -3}, {0, 1, 0}, {1, 1, 1, 1}, {0.5f, 0.75f}, true}}));
    EXPECT_TRUE(s.keys[1].empty());
}

TEST(XgInterpolator, TargetsAreNotAPropertyOfQuaternionOrShapeInterpolators) {
    for (const char* type : {"xgQuatInterpolator", "xgShapeInterpolator"}) {
        XgBuilder xg;
        // These two types do not know targets, so it falls through to the unhandled-property
        // error, which names the node type and the property.
        xg.define(type, "x").prop("targets").u32_list({1}).end();
        EXPECT_EQ(error_of([&] { parse(xg); }), std::string("Unhandled ") + type + " property: targets");
    }
}

}  // namespace
