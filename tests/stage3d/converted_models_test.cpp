// The models the converters write, read back the two ways the program depends on: the
// Khronos validator finds no error in them, and the 3D stage's loader gets back the vertices,
// transforms and matrices the converters were given.
#include "convert/gmo_model_conversion.hpp"
#include "convert/xg_model_conversion.hpp"
#include "stage3d/gltf_model_asset.hpp"
#include "support/gltf_validator.hpp"
#include "support/gmo_models.hpp"
#include "support/temp_root.hpp"
#include "support/xg_packages.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace model = kest::runtime::model;
using kest::math::Vec3;

// Marks the current test skipped when the validator cannot be run, naming the model by its folder
// and file (e.g. "chara/model.gltf"); otherwise it expects zero errors and prints the validator's
// full report when there are any.
void expect_valid(const fs::path& gltf) {
    if (!kest::test::gltf_validator_available())
        GTEST_SKIP() << kest::test::gltf_validator_skip_message(
            "the converted model " + (gltf.parent_path().filename() / gltf.filename()).string() + " is");
    const auto result = kest::test::validate_gltf(gltf);
    EXPECT_EQ(result.errors, 0) << result.report;
}

TEST(ConvertedModels, XgModelsAreValidAndLoadBack) {
    kest::test::TempRoot root;
    const fs::path out = root.path() / "models";
    // One texture and two models; the skinned model gets one timing entry, {90, 1, 0, 2}.
    const auto package = kest::test::build_xgm(
        {kest::test::xgm_texture("Skin.TM2")},
        {kest::test::xgm_model("chara.xg", kest::test::skinned_animated_model(), {{90, 1, 0, 2}}),
         kest::test::xgm_model("tri.xg", kest::test::textured_triangle_model("Chars\\Skin.TM2"))});
    // Each model is written to its own folder named after the model file without ".xg", so
    // "chara.xg" lands in out/chara/model.gltf.
    ASSERT_EQ(kest::convert::convert_xgm_models(package, out).converted.size(), 2u);
    expect_valid(out / "chara" / "model.gltf");
    expect_valid(out / "tri" / "model.gltf");

    const model::GltfModelAsset asset = model::load_gltf_model_asset(out / "chara" / "model.gltf");
    EXPECT_EQ(asset.source_model, "chara.xg");
    ASSERT_EQ(asset.animation_timings.size(), 1u);
    // The 90 is the first field of the timing entry given to the package above.
    EXPECT_EQ(asset.animation_timings[0].playback_length, 90.0f);
    ASSERT_EQ(asset.nodes.size(), 3u);
    EXPECT_EQ(asset.nodes[0].translation, (Vec3{0, 0, -2}));  // z mirrored
    EXPECT_EQ(asset.nodes[1].parent, 0);
    EXPECT_EQ(asset.nodes[2].parent, 1);
    ASSERT_EQ(asset.skins.size(), 1u);
    EXPECT_EQ(asset.skins[0].joints, (std::vector<std::int32_t>{0, 1}));
    // Entries 13 and 14 of the second joint's inverse bind matrix carry the converted offsets of
    // that joint.
    EXPECT_EQ(asset.skins[0].inverse_bind_matrices[1].m[13], -1.0f);
    EXPECT_EQ(asset.skins[0].inverse_bind_matrices[1].m[14], 2.0f);
    ASSERT_EQ(asset.primitives.size(), 2u);  // one per material pass
    const model::GltfPrimitive& body = asset.primitives[0];
    EXPECT_EQ(body.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(body.vertices.size(), 3u);
    EXPECT_EQ(body.vertices[1].position, (Vec3{1, 0, -1}));
    EXPECT_EQ(body.vertices[1].normal, (Vec3{0, 0, -1}));
    EXPECT_EQ(body.vertices[1].weights, (std::array<float, 4>{0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(body.vertices[1].joints, (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
    EXPECT_EQ(body.cull_func, 1);
    EXPECT_TRUE(body.skinned);
    ASSERT_EQ(body.position_track.times.size(), 2u);
    // The second keyframe moves the third vertex to {0, 0.5, -1}.
    EXPECT_EQ(body.position_track.frames[1][2], (Vec3{0, 0.5f, -1}));
    ASSERT_EQ(asset.materials.size(), 2u);
    // The material refers to "Chars\Skin.TM2", but the loaded texture path ends in a lower-case
    // "skin.png".
    EXPECT_EQ(asset.materials[0].texture_path.filename(), "skin.png");
    ASSERT_EQ(asset.animations.size(), 1u);
    EXPECT_EQ(asset.animations[0].name, "KEST_GLOBAL_XG");
}

// The edge shapes the mends are about: no material, no geometry at all, a shape animation
// with morph targets, and a GMO model without materials or textures.
TEST(ConvertedModels, EdgeShapedModelsAreValid) {
    using kest::test::XgBuilder;
    kest::test::TempRoot root;
    const fs::path out = root.path() / "models";
    // A triangle mesh whose material reference is the name "nothing", placed alone in the DAG.
    XgBuilder no_material;
    kest::test::add_triangle_mesh(no_material, "geo", "tri", "nothing");
    no_material.dag({{"tri", {}}});
    // A geometry whose vertices property holds only two zero words, and a mesh that uses it.
    XgBuilder no_geometry;
    no_geometry.define("xgBgGeometry", "g").prop("vertices").u32(0).u32(0).end();
    no_geometry.define("xgDagMesh", "m").prop("inputGeometry").ref("g").end();
    no_geometry.dag({{"m", {}}});
    XgBuilder shape;
    // A type 1 shape interpolator with key times 0 and 5 and two keys of three positions each.
    shape.define("xgShapeInterpolator", "s").prop("type").u32(1).prop("times").f32_list({0, 5});
    shape.prop("keys").u32(2);
    for (int k = 0; k < 2; ++k) {
        // Four floats per vertex with w = 1; only the third vertex changes, its y going from 1 at
        // key 0 to 2 at key 1.
        shape.u32(kest::test::xg_position).u32(3).floats({0, 0, 0, 1, 1, 0, 0, 1, 0, 1 + float(k), 0, 1});
    }
    shape.end();
    shape.define("xgMaterial", "mat").end();
    shape.define("xgBgGeometry", "geo").prop("vertices");
    shape.vertices(kest::test::xg_position, {{{0, 0, 0, 1}}, {{1, 0, 0, 1}}, {{0, 1, 0, 1}}});
    // The geometry takes its input from the interpolator, so its vertices come through the shape
    // animation.
    shape.prop("inputGeometry").ref("s").end();
    shape.define("xgDagMesh", "tri").prop("primType").u32(4).prop("triListCount").u32(1);
    shape.prop("triListData").u32_list({3, 0, 1, 2}).prop("inputGeometry").ref("geo").prop("inputMaterial").ref("mat").end();
    shape.dag({{"tri", {}}});
    // No textures in this package.
    const auto package = kest::test::build_xgm({}, {kest::test::xgm_model("a.xg", no_material.take()),
                                                    kest::test::xgm_model("b.xg", no_geometry.take()),
                                                    kest::test::xgm_model("c.xg", shape.take())});
    // All three models convert; none of the edge shapes is dropped.
    ASSERT_EQ(kest::convert::convert_xgm_models(package, out).converted.size(), 3u);
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        expect_valid(out / name / "model.gltf");
        EXPECT_NO_THROW(model::load_gltf_model_asset(out / name / "model.gltf"));
    }

    // A skinned GMO model stripped of materials, textures and motions.
    kest::filetypes::gmo::GmoModel bare = kest::test::skinned_model();
    bare.materials.clear();
    bare.textures.clear();
    bare.motions.clear();
    // The written path comes back in the record, so the checks use record.gltf_path rather than
    // building the path.
    const auto record = kest::convert::convert_gmo_model(bare, root.path() / "bare");
    expect_valid(record.gltf_path);
    EXPECT_NO_THROW(model::load_gltf_model_asset(record.gltf_path));
}

TEST(ConvertedModels, GmoModelsAreValidAndLoadBack) {
    kest::test::TempRoot root;
    // The folder "0_hero" gives a source_model of "hero", without the leading "0_".
    const fs::path folder = root.path() / "0_hero";
    const auto record = kest::convert::convert_gmo_model(kest::test::skinned_model(), folder);
    expect_valid(record.gltf_path);

    const model::GltfModelAsset asset = model::load_gltf_model_asset(record.gltf_path);
    EXPECT_TRUE(asset.gmo_format);
    EXPECT_TRUE(asset.indexed_clips);
    EXPECT_EQ(asset.source_model, "hero");
    ASSERT_EQ(asset.nodes.size(), 2u);
    EXPECT_EQ(asset.nodes[0].translation, (Vec3{0, 1, 0}));
    EXPECT_EQ(asset.nodes[1].parent, 0);
    ASSERT_EQ(asset.skins.size(), 1u);
    EXPECT_EQ(asset.skins[0].inverse_bind_matrices[1].m[13], -1.0f);
    ASSERT_EQ(asset.primitives.size(), 2u);  // opaque, then the alpha-blended half
    EXPECT_EQ(asset.primitives[0].vertices[1].position, (Vec3{1, 0, 0}));
    EXPECT_EQ(asset.primitives[0].vertices[1].joints[0], 1);  // palette entry 0 is bone-table position 1
    // Both primitives read the same six-vertex accessors; the second one's indices, 3 to 5, pick
    // out its own half.
    EXPECT_EQ(asset.primitives[1].vertices.size(), 6u);  // the shared vertex accessors
    EXPECT_EQ(asset.primitives[1].indices, (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(asset.materials[1].blend_type, 5);
    ASSERT_EQ(asset.animations.size(), 1u);
    EXPECT_TRUE(asset.animations[0].fixed_timing);
    // The GMO animation keeps a fixed timing at 60 per second rather than the timing entries the
    // XG models carry.
    EXPECT_EQ(asset.animations[0].playback_rate, 60.0f);
}

}  // namespace
