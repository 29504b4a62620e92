// Loading converted model folders: the document, the "kest" extras, nodes, materials, skins
// and animations, and every way a model file can be broken.

#include "gltf_test_models.hpp"
#include "stage3d/gltf_model_asset.hpp"
#include "support/error_of.hpp"
#include "support/gltf_validator.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace gltf_model_loader_test {
namespace {

using namespace kest::runtime::model;
using kest::math::Mat4;
using kest::math::Quat;
using kest::math::Vec3;
using kest::math::Vec4;
using kest::test::error_of;
using kest::test::GltfBuilder;
using nlohmann::json;

// Each test in this fixture writes its model into folder and loads it from there; root holds the
// files only while the test runs.
class GltfLoader : public testing::Test {
protected:
    GltfModelAsset load(GltfBuilder& builder) { return load_gltf_model_asset(builder.write(folder)); }
    // The model is written before error_of is called, so a failure while writing cannot be
    // mistaken for an error from the loader.
    std::string load_error(GltfBuilder& builder) {
        const auto path = builder.write(folder);
        return error_of([&] { load_gltf_model_asset(path); });
    }

    kest::test::TempRoot root;
    std::filesystem::path folder = root.path() / "MODELS/3_ST03_A";
};

TEST_F(GltfLoader, TestModelsPassTheKhronosValidator) {
    // Tests that need the external validator are skipped when it is not available.
    if (!kest::test::gltf_validator_available())
        GTEST_SKIP() << kest::test::gltf_validator_skip_message("the loader's test models are");
    // The textured triangle builder is given the same folder it is written to below; each model
    // goes into its own subfolder named after it.
    for (auto [name, builder] : {std::pair{"skinned quad", kest::test::skinned_quad()},
                                 std::pair{"morph triangle", kest::test::morph_triangle()},
                                 std::pair{"textured triangle", kest::test::textured_triangle(folder / "textured triangle")}}) {
        const auto path = builder.write(folder / name);
        const kest::test::GltfValidation validation = kest::test::validate_gltf(path);
        // On failure, the validator's full report is printed next to the model's name.
        EXPECT_EQ(validation.errors, 0) << name << "\n" << validation.report;
        EXPECT_NO_THROW(load_gltf_model_asset(path)) << name;
    }
}

TEST_F(GltfLoader, SkinnedQuad) {
    GltfBuilder builder = kest::test::skinned_quad();
    const GltfModelAsset asset = load(builder);
    // write puts the document at model.gltf in the folder, and the loader keeps its path in
    // normalised form.
    EXPECT_EQ(asset.path, (folder / "model.gltf").lexically_normal());
    // The name comes back as the disc's bytes, whatever JSON escape carried it.
    EXPECT_EQ(asset.source_model, "ST\xE9_ARM.XG");
    // The quad carries no frame rate of its own, so 30 is the default.
    EXPECT_EQ(asset.frame_rate, 30.0f);
    EXPECT_FALSE(asset.indexed_clips);
    EXPECT_FALSE(asset.gmo_format);

    ASSERT_EQ(asset.nodes.size(), 3u);
    EXPECT_EQ(asset.nodes[0].name, "quad");
    // Node 1 is the root of the hip and arm chain, and node 2 (the arm) hangs from it one unit
    // higher.
    EXPECT_EQ(asset.nodes[1].parent, -1);
    EXPECT_EQ(asset.nodes[2].parent, 1);
    EXPECT_EQ(asset.nodes[2].translation, (Vec3{0, 1, 0}));
    EXPECT_FALSE(asset.nodes[2].has_matrix);

    ASSERT_EQ(asset.skins.size(), 1u);
    EXPECT_EQ(asset.skins[0].joints, (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(asset.skins[0].inverse_bind_matrices.size(), 2u);
    // -2 in the y translation undoes the arm joint's bind position (0, 2, 0), which the evaluation
    // tests use as its pivot.
    EXPECT_EQ(asset.skins[0].inverse_bind_matrices[1].m[13], -2.0f);

    ASSERT_EQ(asset.primitives.size(), 1u);
    const GltfPrimitive& quad = asset.primitives[0];
    // A primitive is named after its mesh, followed by a colon and its index within that mesh.
    EXPECT_EQ(quad.name, "quad:0");
    EXPECT_EQ(quad.node, 0);
    EXPECT_EQ(quad.skin, 0);
    // -1 marks a primitive with no material.
    EXPECT_EQ(quad.material, -1);
    EXPECT_TRUE(quad.skinned);
    EXPECT_EQ(quad.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(quad.vertices.size(), 4u);
    EXPECT_EQ(quad.vertices[2].position, (Vec3{1, 2, 0}));
    EXPECT_EQ(quad.vertices[2].normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(quad.vertices[2].uv.x, 1.0f);
    EXPECT_EQ(quad.vertices[2].color, (Vec4{1, 1, 1, 1}));
    // Joint slots are indices into the skin's joint list, so 0 and 1 stand for nodes 1 and 2;
    // vertex 2 is split evenly between them.
    EXPECT_EQ(quad.vertices[2].joints, (std::array<std::uint16_t, 4>{0, 1, 0, 0}));
    EXPECT_EQ(quad.vertices[2].weights, (std::array<float, 4>{0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(quad.vertices[0].weights, (std::array<float, 4>{1, 0, 0, 0}));

    ASSERT_EQ(asset.animations.size(), 1u);
    const GltfAnimation& wave = asset.animations[0];
    EXPECT_EQ(wave.name, "wave");
    ASSERT_EQ(wave.channels.size(), 2u);
    EXPECT_EQ(wave.channels[0].node, 2);
    EXPECT_EQ(wave.channels[0].path, channel_rotation);
    EXPECT_EQ(wave.channels[0].interpolation, "LINEAR");
    EXPECT_EQ(wave.channels[0].times, (std::vector<float>{0, 1}));
    ASSERT_EQ(wave.channels[0].values.size(), 2u);
    // Translation and rotation values are both stored as Vec4; for a rotation the components are
    // x, y, z, w.
    EXPECT_EQ(wave.channels[0].values[0], (Vec4{0, 0, 0, 1}));
    EXPECT_EQ(wave.channels[1].path, channel_translation);
    EXPECT_EQ(wave.channels[1].interpolation, "STEP");
    // The STEP key that lifts the hip to (0, 3, 0).
    EXPECT_EQ(wave.channels[1].values[1], (Vec4{0, 3, 0, 0}));
}

TEST_F(GltfLoader, TexturedTriangle) {
    GltfBuilder builder = kest::test::textured_triangle(folder);
    const GltfModelAsset asset = load(builder);
    ASSERT_EQ(asset.materials.size(), 1u);
    const GltfMaterial& brick = asset.materials[0];
    EXPECT_EQ(brick.name, "brick");
    // The image URI is resolved against the model's folder and normalised.
    EXPECT_EQ(brick.texture_path, (folder / "textures/wall.png").lexically_normal());
    EXPECT_EQ(brick.base_color, (Vec4{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(brick.blend_type, 5);  // the default of a blended material
    EXPECT_TRUE(brick.uses_texture_alpha);
    // wrap_texture stays false unless the sampler repeats.
    EXPECT_FALSE(brick.wrap_texture);  // the sampler clamps both ways
    EXPECT_EQ(brick.shading_type, 2);
    EXPECT_EQ(brick.u_tile, 1);
    EXPECT_EQ(brick.v_tile, 0);  // counts are never negative
    ASSERT_EQ(asset.primitives.size(), 1u);
    EXPECT_EQ(asset.primitives[0].material, 0);
    // RGB vertex colours are opaque.
    EXPECT_EQ(asset.primitives[0].vertices[1].color, (Vec4{0, 1, 0, 1}));
    EXPECT_FALSE(asset.primitives[0].skinned);
}

// A one-triangle model for the cases below; `edit` changes its document.
GltfBuilder triangle(const std::function<void(json&, GltfBuilder&)>& edit = {}) {
    GltfBuilder b;
    const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    b.document()["nodes"] = json::array({{{"mesh", 0}}});
    b.document()["meshes"] = json::array({{{"name", "t"}, {"primitives", {{{"attributes", {{"POSITION", positions}}}}}}}});
    // edit runs after the default document is built, so it can replace any part of it or add to
    // it.
    if (edit) edit(b.document(), b);
    return b;
}

TEST_F(GltfLoader, AssetExtras) {
    GltfBuilder plain = triangle();
    const GltfModelAsset defaults = load(plain);
    EXPECT_EQ(defaults.source_model, "");
    EXPECT_EQ(defaults.frame_rate, 30.0f);
    EXPECT_EQ(defaults.global_animation, 0);
    EXPECT_FALSE(defaults.indexed_clips);
    EXPECT_TRUE(defaults.animation_timings.empty());

    GltfBuilder set = triangle([](json& d, GltfBuilder&) {
        // The values are chosen so that each key tests one conversion: 1.9 is truncated to 1, a
        // number given as source_model falls back to the default, speed_mode -2 is clamped to 0,
        // and the timing entry 5, which is not an object, becomes an all-zero record.
        d["asset"]["extras"]["kest"] = {{"frame_rate", 25.0},
                                        {"global_animation", 1.9},
                                        {"animation_mode", "indexed-clips"},
                                        {"source_model", 7},  // not a string: the default
                                        {"animation_timings",
                                         {{{"playback_length", 60}, {"keyframe_interval", 2}, {"start_keyframe", 10},
                                           {"speed_mode", -2}},
                                          5}}};
    });
    const GltfModelAsset asset = load(set);
    EXPECT_EQ(asset.frame_rate, 25.0f);
    EXPECT_EQ(asset.global_animation, 1);
    EXPECT_TRUE(asset.indexed_clips);
    EXPECT_EQ(asset.source_model, "");
    // There is one record per array entry, so a malformed entry still takes its place as a record.
    EXPECT_EQ(asset.animation_timings, (std::vector<GltfAnimationTiming>{{60, 2, 10, 0}, {0, 0, 0, 0}}));

    GltfBuilder old = triangle([](json& d, GltfBuilder&) {
        // When animation_timings is absent, the older key xgm_animations supplies the records.
        d["asset"]["extras"]["kest"] = {{"xgm_animations", {{{"playback_length", 5}}}}};
    });
    EXPECT_EQ(load(old).animation_timings, (std::vector<GltfAnimationTiming>{{5, 0, 0, 0}}));
    GltfBuilder not_array = triangle([](json& d, GltfBuilder&) {
        d["asset"]["extras"]["kest"] = {{"animation_timings", json::object()},
                                        {"xgm_animations", {{{"playback_length", 5}}}}};
    });
    // animation_timings is present but not an array, so no records are read and xgm_animations is
    // not consulted either.
    EXPECT_TRUE(load(not_array).animation_timings.empty());
    // A "kest" extras value that is not an object leaves every setting at its default.
    GltfBuilder not_object = triangle([](json& d, GltfBuilder&) { d["asset"]["extras"]["kest"] = "kest"; });
    EXPECT_EQ(load(not_object).frame_rate, 30.0f);
}

TEST_F(GltfLoader, NodeTransforms) {
    GltfBuilder b = triangle([](json& d, GltfBuilder&) {
        // Node 0 has a translation with only two components and an unnormalised rotation. Node 1
        // has a full matrix. Node 2 lists node 0 along with two indices that name no node, and
        // node 3 lists node 0 again.
        d["nodes"] = json::array({{{"mesh", 0}, {"translation", {1, 2}}, {"rotation", {0, 0, 0, 2}}},
                                  {{"matrix", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}}},
                                  {{"children", {0, 9, -1}}},
                                  {{"children", {0}}}});
    });
    const GltfModelAsset asset = load(b);
    // A translation that is not three numbers is left at zero.
    EXPECT_EQ(asset.nodes[0].translation, (Vec3{0, 0, 0}));
    // The rotation (0, 0, 0, 2) comes back at unit length.
    EXPECT_EQ(asset.nodes[0].rotation, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(asset.nodes[0].parent, 3);  // listed twice: the later parent wins
    EXPECT_TRUE(asset.nodes[1].has_matrix);
    EXPECT_EQ(asset.nodes[1].matrix.m[12], 5.0f);
    // The translation is not taken out of the matrix; translation and scale keep their defaults.
    EXPECT_EQ(asset.nodes[1].translation, (Vec3{0, 0, 0}));
    EXPECT_EQ(asset.nodes[1].scale, (Vec3{1, 1, 1}));
    // children are kept exactly as listed, including 9 and -1, even though neither names a node.
    EXPECT_EQ(asset.nodes[2].children, (std::vector<std::int32_t>{0, 9, -1}));
}

TEST_F(GltfLoader, SkinsGetAnInverseBindMatrixPerJoint) {
    GltfBuilder b = triangle([](json& d, GltfBuilder& builder) {
        std::vector<float> floats(20, 0.0f);
        // The diagonal elements 0, 5, 10 and 15 of the first sixteen floats are set to 3; the four
        // floats after them cannot make a whole second matrix.
        floats[0] = floats[5] = floats[10] = floats[15] = 3.0f;
        const int partial = builder.floats(floats, "SCALAR");
        d["nodes"] = json::array({{{"mesh", 0}}, json::object(), json::object()});
        d["skins"] = json::array({{{"joints", {0, 1, 2}}}, {{"joints", {0, 1, 2}}, {"inverseBindMatrices", partial}}});
    });
    const GltfModelAsset asset = load(b);
    // A skin without inverseBindMatrices gets an identity for each joint.
    EXPECT_EQ(asset.skins[0].inverse_bind_matrices, std::vector<Mat4>(3, kest::math::mat4_identity()));
    ASSERT_EQ(asset.skins[1].inverse_bind_matrices.size(), 3u);
    EXPECT_EQ(asset.skins[1].inverse_bind_matrices[0].m[0], 3.0f);
    // Joints that the accessor runs out for are filled with the identity, so the list always has
    // one entry per joint.
    EXPECT_EQ(asset.skins[1].inverse_bind_matrices[1], kest::math::mat4_identity());
}

json animation_with(const json& kest) {
    // The animation has no samplers and no channels; only its "kest" extras are under test.
    return {{"name", "clip"}, {"samplers", json::array()}, {"channels", json::array()}, {"extras", {{"kest", kest}}}};
}

TEST_F(GltfLoader, AnimationTimingModes) {
    const auto model = [](json asset_kest, json animation_kest) {
        return triangle([=](json& d, GltfBuilder&) {
            d["asset"]["extras"]["kest"] = asset_kest;
            d["animations"] = json::array({animation_with(animation_kest)});
        });
    };
    // The GMO format marker turns on the timing-mode check that the last two cases compare.
    const json gmo = {{"format", "kest-gmo-model"}, {"animation_mode", "indexed-clips"}};

    GltfBuilder fixed = model(gmo, {{"start_frame", 10}, {"end_frame", 70}, {"timing_mode", "fixed-rate"},
                                    {"playback_rate", 30}});
    const GltfModelAsset a = load(fixed);
    EXPECT_TRUE(a.animations[0].fixed_timing);
    EXPECT_FALSE(a.animations[0].model_speed);
    EXPECT_EQ(a.animations[0].playback_rate, 30.0f);
    // The record's length, 60, is the end frame minus the start frame (70 - 10), and its start
    // keyframe is the start frame 10.
    EXPECT_EQ(a.animation_timings, (std::vector<GltfAnimationTiming>{{60, 2, 10, 3}}));

    GltfBuilder speed = model(gmo, {{"start_frame", 10}, {"timing_mode", "model-speed"}, {"playback_rate", 30}});
    const GltfModelAsset b = load(speed);
    EXPECT_TRUE(b.animations[0].model_speed);
    EXPECT_EQ(b.animations[0].playback_rate, 0.0f);  // read only for "fixed-rate"
    EXPECT_EQ(b.animations[0].end_frame, 10.0f);     // the start frame by default
    // The end frame is missing, so it equals the start, giving a length of 0.
    EXPECT_EQ(b.animation_timings, (std::vector<GltfAnimationTiming>{{0, 1, 10, 2}}));

    GltfBuilder xg = model({{"animation_mode", "indexed-clips"}}, {{"start_frame", 5}, {"end_frame", 2}});
    // The end frame comes before the start frame, and the length comes out as 0 rather than
    // negative.
    EXPECT_EQ(load(xg).animation_timings, (std::vector<GltfAnimationTiming>{{0, 1, 5, 1}}));

    GltfBuilder missing = model(gmo, {{"start_frame", 10}});
    // A GMO clip without timing_mode fails, and the error names the clip.
    EXPECT_EQ(load_error(missing), "Invalid GMO animation timing mode: clip");
    GltfBuilder not_gmo = model(json::object(), {{"start_frame", 10}});
    // Without the GMO marker, the same clip with no timing_mode loads.
    EXPECT_NO_THROW(load(not_gmo));
}

TEST_F(GltfLoader, TexturePathsStayInsideTheModelFolder) {
    const auto texture_of = [&](json image) {
        GltfBuilder b = triangle([&](json& d, GltfBuilder&) {
            d["materials"] = json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
            d["textures"] = json::array({{{"source", 0}}});
            d["images"] = json::array({image});
        });
        return load(b).materials[0].texture_path;
    };
    // Percent escapes are kept as literal characters in the file name rather than decoded.
    EXPECT_EQ(texture_of({{"uri", "textures/a%20b.png"}}), (folder / "textures/a%20b.png").lexically_normal());
    // The dot segments resolve to a path that stays inside the folder, so it is kept in normalised
    // form.
    EXPECT_EQ(texture_of({{"uri", "textures/./x/../wall.png"}}), folder / "textures/wall.png");
    for (const char* outside : {"../other/wall.png", "textures/../../wall.png", "/etc/passwd", "file:///etc/passwd",
                                "data:image/png;base64,AAAA"}) {
        // Any URI that escapes the folder, is absolute, or uses the file or data scheme gives an
        // empty texture path rather than an error.
        EXPECT_EQ(texture_of({{"uri", outside}}), std::filesystem::path()) << outside;
    }
    // An image stored in the buffer has no file.
    EXPECT_EQ(texture_of({{"bufferView", 0}, {"mimeType", "image/png"}}), std::filesystem::path());
}

TEST_F(GltfLoader, ReadSourceModelName) {
    GltfBuilder b = kest::test::skinned_quad();
    EXPECT_EQ(read_source_model_name(b.write(folder)), "ST\xE9_ARM.XG");
    // A missing file, broken JSON and a source_model that is not a string each give an empty name
    // instead of throwing.
    EXPECT_EQ(read_source_model_name(root.path() / "none/model.gltf"), "");
    EXPECT_EQ(read_source_model_name(root.write("bad/model.gltf", "{\"asset\": ")), "");
    EXPECT_EQ(read_source_model_name(
                  root.write("number/model.gltf", R"({"asset": {"extras": {"kest": {"source_model": 5}}}})")),
              "");
}

TEST_F(GltfLoader, Errors) {
    struct Case {
        std::string name;
        std::function<void(json&, GltfBuilder&)> edit;
        std::string error;
    };
    // Returns a reference into the document, so the edits made through it land in the builder's
    // JSON.
    const auto primitive = [](json& d) -> json& { return d["meshes"][0]["primitives"][0]; };
    for (const Case& c : std::vector<Case>{
             {"a geometry frame that names no accessor",
              [&](json& d, GltfBuilder&) {
                  // Accessor 9 does not exist, because the triangle has only the position
                  // accessor.
                  primitive(d)["extras"]["kest"]["geometry_animation"]["position"] = {{"times", {0}}, {"accessors", {9}}};
              },
              "glTF references an invalid accessor"},
             {"an inverse-bind accessor that does not exist",
              [](json& d, GltfBuilder&) {
                  d["skins"] = json::array({{{"joints", {0}}, {"inverseBindMatrices", 9}}});
              },
              "glTF references an invalid accessor"},
             {"an accessor without a buffer view",
              [](json& d, GltfBuilder&) { d["accessors"][0].erase("bufferView"); },
              "glTF accessor has no valid buffer view"},
             {"a matrix type the loader does not read",
              [&](json& d, GltfBuilder& b) {
                  // A MAT3 accessor holding nine floats, used as normals.
                  primitive(d)["attributes"]["NORMAL"] = b.floats(std::vector<float>(9, 0.0f), "MAT3");
              },
              "glTF accessor uses an unsupported type"},
             {"more elements than the view holds", [](json& d, GltfBuilder&) { d["accessors"][0]["count"] = 4; },
              "glTF accessor extends beyond its buffer"},
             {"an offset past the view", [](json& d, GltfBuilder&) { d["accessors"][0]["byteOffset"] = 4; },
              "glTF accessor extends beyond its buffer"},
             {"a count that wraps 64 bits",
              [](json& d, GltfBuilder&) {
                  // 0x4000000000000001 times a stride of 12 is 3 * 2^64 + 12, which wraps to just
                  // 12 in 64 bits; the check has to reject the count without relying on the
                  // wrapped product.
                  d["accessors"][0]["count"] = 0x4000000000000001ull;
                  d["bufferViews"][0]["byteStride"] = 12;
              },
              "glTF accessor extends beyond its buffer"},
             {"a view past its buffer",
              [](json& d, GltfBuilder&) { d["bufferViews"][0]["byteLength"] = 400; },
              "glTF accessor extends beyond its buffer"},
             {"a node that is its own grandparent",
              [](json& d, GltfBuilder&) {
                  // Node 0 lists node 1 as a child, and node 1 lists node 0.
                  d["nodes"] = json::array({{{"mesh", 0}, {"children", {1}}}, {{"children", {0}}}});
              },
              "glTF node hierarchy contains a cycle"},
         }) {
        GltfBuilder b = triangle(c.edit);
        EXPECT_EQ(load_error(b), c.error) << c.name;
    }
}

TEST_F(GltfLoader, FilesThatDoNotLoad) {
    const auto path = folder / "model.gltf";
    // A path that does not exist and a directory at the model's path both report "not found".
    EXPECT_EQ(error_of([&] { load_gltf_model_asset(path); }), "glTF model was not found: " + path.string());
    std::filesystem::create_directories(path);
    EXPECT_EQ(error_of([&] { load_gltf_model_asset(path); }), "glTF model was not found: " + path.string());

    const auto broken = root.write("broken/model.gltf", "{\"asset\": {\"version\": \"2.0\"},");
    // rfind with position 0 tests that the message starts with the prefix; the parser's own text
    // follows after ": ".
    EXPECT_EQ(error_of([&] { load_gltf_model_asset(broken); }).rfind("Could not load glTF model: " + broken.string() + ": ", 0), 0u);
    // A binary glTF header written to a .gltf file is rejected as an unloadable model.
    const auto binary = root.write("binary/model.gltf", std::string("glTF\x02\0\0\0", 8));
    EXPECT_EQ(error_of([&] { load_gltf_model_asset(binary); }).rfind("Could not load glTF model: " + binary.string(), 0), 0u);
}

TEST_F(GltfLoader, BuffersAreReadOnlyFromTheModelFolder) {
    const std::string secret(48, 'S');
    root.write("MODELS/secret.bin", secret);
    std::filesystem::create_directories(folder);
    // The link sits inside the model folder but points to the file one level above it.
    std::filesystem::create_symlink(root.path() / "MODELS/secret.bin", folder / "link.bin");
    const std::string outside = (root.path() / "MODELS/secret.bin").string();
    for (const std::string& uri : std::vector<std::string>{"../secret.bin", "..%2Fsecret.bin", outside, "link.bin",
                                                           "file://" + outside}) {
        GltfBuilder b = triangle([&](json& d, GltfBuilder&) {
            d["buffers"][0]["uri"] = uri;
        });
        // Matching the outside file's 48 bytes means a read that escaped the folder would not be
        // caught by a length check.
        b.buffer().resize(48);  // the same length as the file outside
        const std::string error = load_error(b);
        EXPECT_EQ(error.rfind("Could not load glTF model: ", 0), 0u) << uri << ": " << error;
    }
}

TEST_F(GltfLoader, DeepHierarchiesLoad) {
    GltfBuilder b = triangle([](json& d, GltfBuilder&) {
        json nodes = json::array({{{"mesh", 0}}});
        // Node i lists node i - 1 as its only child, forming one chain 20000 nodes deep.
        for (int i = 1; i < 20000; ++i) nodes.push_back({{"children", {i - 1}}});
        d["nodes"] = nodes;
    });
    const GltfModelAsset asset = load(b);
    EXPECT_EQ(asset.nodes[0].parent, 1);
    // Parents come from the children lists, so node 19999 is the root of the chain.
    EXPECT_EQ(asset.nodes[19998].parent, 19999);
}

}  // namespace
}  // namespace gltf_model_loader_test
