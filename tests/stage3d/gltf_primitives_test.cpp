// How glTF meshes become the asset's primitives: selection, triangles, vertex streams, the
// skin-weight merge and the geometry tracks.

#include "gltf_test_models.hpp"
#include "stage3d/gltf_model_asset.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace gltf_primitives_test {
namespace {

using namespace kest::runtime::model;
using kest::math::Vec2;
using kest::math::Vec3;
using kest::test::GltfBuilder;
using nlohmann::json;

class GltfPrimitives : public testing::Test {
protected:
    // A mesh of one primitive over three vertices; `edit` changes the primitive's JSON.
    GltfModelAsset load_primitive(const std::function<void(json& primitive, GltfBuilder&)>& edit) {
        // Every model is written to a fresh numbered folder, so no load reads an earlier test's
        // files.
        GltfBuilder b;
        const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        // The position accessor is created first and holds three vertices; the edit can add
        // attributes, indices or extras around it.
        json primitive = {{"attributes", {{"POSITION", positions}}}};
        edit(primitive, b);
        b.document()["nodes"] = json::array({{{"mesh", 0}}});
        b.document()["meshes"] = json::array({{{"name", "m"}, {"primitives", {primitive}}}});
        return load_gltf_model_asset(b.write(root.path() / std::to_string(++models)));
    }

    // The joints and weights a vertex gets from its streams.
    GltfVertex skinned_vertex(const std::vector<std::uint32_t>& joints0, const std::vector<float>& weights0,
                              const std::vector<std::uint32_t>& joints1 = {}, const std::vector<float>& weights1 = {}) {
        // All three vertices get the same streams, so the one vertex returned stands for all of
        // them.
        const GltfModelAsset asset = load_primitive([&](json& p, GltfBuilder& b) {
            const auto repeat = [](const auto& values) {  // the same four values for all three vertices
                // repeat works for both index vectors and weight vectors, because its result has
                // the same type as its input.
                std::remove_cvref_t<decltype(values)> all;
                for (int i = 0; i < 3; ++i) all.insert(all.end(), values.begin(), values.end());
                return all;
            };
            p["attributes"]["JOINTS_0"] = b.unsigned_ints(repeat(joints0), "VEC4");
            p["attributes"]["WEIGHTS_0"] = b.floats(repeat(weights0), "VEC4");
            if (!joints1.empty()) {
                p["attributes"]["JOINTS_1"] = b.unsigned_ints(repeat(joints1), "VEC4");
                p["attributes"]["WEIGHTS_1"] = b.floats(repeat(weights1), "VEC4");
            }
        });
        return asset.primitives.at(0).vertices.at(2);
    }

    kest::test::TempRoot root;
    int models = 0;
};

TEST_F(GltfPrimitives, SelectionAndTriangles) {
    // A primitive with mode 5, a triangle strip in glTF, produces no primitive.
    EXPECT_TRUE(load_primitive([](json& p, GltfBuilder&) { p["mode"] = 5; }).primitives.empty());
    // A primitive without POSITION produces no primitive, even when it has other attributes.
    EXPECT_TRUE(load_primitive([](json& p, GltfBuilder&) { p["attributes"].erase("POSITION"); p["attributes"]["NORMAL"] = 0; })
                    .primitives.empty());

    const auto indices_of = [&](const std::vector<std::uint16_t>& indices) {
        const GltfModelAsset asset =
            load_primitive([&](json& p, GltfBuilder& b) { p["indices"] = b.unsigned_shorts(indices, "SCALAR"); });
        // 99 marks the case where no primitive was made, which no real index list produces here.
        return asset.primitives.empty() ? std::vector<std::uint32_t>{99} : asset.primitives[0].indices;
    };
    // The seventh index cannot complete a triangle and is dropped.
    EXPECT_EQ(indices_of({0, 1, 2, 2, 1, 0, 1}), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));  // 7 indices
    // Only three vertices exist, so the triangle that uses index 3 is dropped whole and the other
    // triangle is kept.
    EXPECT_EQ(indices_of({0, 1, 3, 2, 1, 0}), (std::vector<std::uint32_t>{2, 1, 0}));  // 3 names no vertex
    EXPECT_EQ(indices_of({0, 1, 3}), (std::vector<std::uint32_t>{99}));  // no triangle left: no primitive

    // Without indices, the vertices in order; every vertex is kept, used or not.
    const GltfModelAsset plain = load_primitive([](json&, GltfBuilder&) {});
    ASSERT_EQ(plain.primitives.size(), 1u);
    EXPECT_EQ(plain.primitives[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(plain.primitives[0].name, "m:0");
    // Without a NORMAL stream, vertices default to pointing up.
    EXPECT_EQ(plain.primitives[0].vertices[1].normal, (Vec3{0, 1, 0}));
    EXPECT_FALSE(plain.primitives[0].skinned);
}

TEST_F(GltfPrimitives, AMeshUsedByTwoNodesGivesOneRecordPerNode) {
    GltfBuilder b = kest::test::skinned_quad();
    b.document()["nodes"].push_back({{"name", "copy"}, {"mesh", 0}});
    const GltfModelAsset asset = load_gltf_model_asset(b.write(root.path() / "twice"));
    ASSERT_EQ(asset.primitives.size(), 2u);
    EXPECT_EQ(asset.primitives[0].node, 0);
    EXPECT_EQ(asset.primitives[0].skin, 0);
    // The added node is index 3, after the quad's three nodes; it names no skin, so its record
    // gets -1.
    EXPECT_EQ(asset.primitives[1].node, 3);
    EXPECT_EQ(asset.primitives[1].skin, -1);
}

TEST_F(GltfPrimitives, SkinWeightMerge) {
    struct Case {
        std::string name;
        GltfVertex vertex;
        std::array<std::uint16_t, 4> joints;
        std::array<float, 4> weights;
    };
    // The sum of the four heaviest weights in the second case: 0.3 + 0.25 + 0.2 + 0.1.
    const float w = 0.85f;
    for (const Case& c : std::vector<Case>{
             {"a joint named twice is summed; equal weights keep their order",
              skinned_vertex({3, 3, 5, 0}, {0.25f, 0.25f, 0.5f, 0}), {3, 5, 0, 0}, {0.5f, 0.5f, 0, 0}},
             {"the four heaviest of both sets, scaled to sum to 1",
              skinned_vertex({1, 2, 3, 4}, {0.1f, 0.3f, 0.05f, 0.2f}, {5, 6, 0, 0}, {0.25f, 0.1f, 0, 0}),
              {2, 5, 4, 1},
              {0.3f / w, 0.25f / w, 0.2f / w, 0.1f / w}},
             {"no weight: no joints", skinned_vertex({1, 2, 3, 4}, {0, 0, 0, 0}), {0, 0, 0, 0}, {0, 0, 0, 0}},
             {"tiny and negative weights are ignored", skinned_vertex({1, 2, 3, 4}, {1e-7f, -1, 0.5f, 0}),
              {3, 0, 0, 0}, {1, 0, 0, 0}},
             {"joint numbers past 16 bits saturate", skinned_vertex({70000, 0, 0, 0}, {1, 0, 0, 0}),
              {65535, 0, 0, 0}, {1, 0, 0, 0}},
         }) {
        EXPECT_EQ(c.vertex.joints, c.joints) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.vertex.weights[i], c.weights[i]) << c.name << " slot " << i;
    }

    // A weight stream shorter than the vertex's four slots gives the vertex no weights.
    const GltfModelAsset shortened = load_primitive([](json& p, GltfBuilder& b) {
        // The joint stream covers all three vertices, but the weight stream's eight floats cover
        // only vertices 0 and 1.
        p["attributes"]["JOINTS_0"] = b.unsigned_bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
        p["attributes"]["WEIGHTS_0"] = b.floats({1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    });
    EXPECT_EQ(shortened.primitives[0].vertices[1].weights[0], 1.0f);
    EXPECT_EQ(shortened.primitives[0].vertices[2].weights[0], 0.0f);
    // The primitive still counts as skinned even though one vertex got no weights.
    EXPECT_TRUE(shortened.primitives[0].skinned);
}

TEST_F(GltfPrimitives, SkinnedFlagAndCullFunction) {
    const GltfModelAsset overridden = load_primitive([](json& p, GltfBuilder& b) {
        p["attributes"]["JOINTS_0"] = b.unsigned_bytes(std::vector<std::uint8_t>(12, 0), "VEC4");
        p["attributes"]["WEIGHTS_0"] = b.floats(std::vector<float>(12, 0.25f), "VEC4");
        // The extras override the skin streams; a negative cull_func is clamped to 0.
        p["extras"] = {{"kest", {{"skinned", false}, {"cull_func", -4}}}};
    });
    EXPECT_FALSE(overridden.primitives[0].skinned);
    EXPECT_EQ(overridden.primitives[0].cull_func, 0);
    const GltfModelAsset real = load_primitive([](json& p, GltfBuilder&) { p["extras"] = {{"kest", {{"cull_func", 2.7}}}}; });
    // A fractional cull_func is truncated.
    EXPECT_EQ(real.primitives[0].cull_func, 2);
}

TEST_F(GltfPrimitives, VertexColours) {
    const GltfModelAsset rgba = load_primitive([](json& p, GltfBuilder& b) {
        // The final true marks the bytes as normalised, so 255 reads as 1 and 51 as 0.2.
        p["attributes"]["COLOR_0"] = b.unsigned_bytes({255, 0, 0, 255, 0, 255, 0, 51, 0, 0, 255, 0}, "VEC4", 0, true);
    });
    EXPECT_EQ(rgba.primitives[0].vertices[1].color, (kest::math::Vec4{0, 1, 0, 0.2f}));
}

TEST_F(GltfPrimitives, GeometryTracks) {
    GltfBuilder morph = kest::test::morph_triangle();
    const GltfModelAsset asset = load_gltf_model_asset(morph.write(root.path() / "morph"));
    ASSERT_EQ(asset.primitives.size(), 1u);
    const GltfPrimitive& flag = asset.primitives[0];
    EXPECT_EQ(flag.cull_func, 2);
    // Type 1 is the linear interpolation used by the evaluation tests.
    EXPECT_EQ(flag.position_track.interpolation_type, 1);
    EXPECT_EQ(flag.position_track.times, (std::vector<float>{0, 10}));
    ASSERT_EQ(flag.position_track.frames.size(), 2u);
    EXPECT_EQ(flag.position_track.frames[1][2], (Vec3{0, 1, 2}));
    EXPECT_TRUE(flag.normal_track.frames.empty());

    // Three times but two accessors: two frames. A short accessor leaves the other vertices
    // at zero; texture coordinates take two floats per vertex.
    const GltfModelAsset cut = load_primitive([](json& p, GltfBuilder& b) {
        const int one = b.floats({5, 5, 5}, "VEC3");
        const int uv = b.floats({1, 2, 3, 4, 5, 6}, "VEC2");
        p["extras"] = {{"kest",
                        {{"geometry_animation",
                          {{"position", {{"times", {0, 5, "x"}}, {"accessors", {one, 1.9}}}},
                           {"texcoord", {{"times", {0}}, {"accessors", {uv}}}},
                           {"normal", "not an object"}}}}}};
    });
    const GltfPrimitive& p = cut.primitives[0];
    EXPECT_EQ(p.position_track.times, (std::vector<float>{0, 5}));
    ASSERT_EQ(p.position_track.frames.size(), 2u);
    // `one` holds a single VEC3, so vertices 1 and 2 of the frame stay at zero.
    EXPECT_EQ(p.position_track.frames[0], (std::vector<Vec3>{{5, 5, 5}, {0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(p.position_track.frames[1], p.position_track.frames[0]);  // accessor 1.9 is accessor 1
    EXPECT_EQ(p.texcoord_track.frames[0], (std::vector<Vec2>{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_TRUE(p.normal_track.times.empty());

    EXPECT_THROW(load_primitive([](json& p, GltfBuilder&) {
                     // Unlike a bad time, an accessor entry that is not a number makes the whole
                     // load throw.
                     p["extras"] = {{"kest", {{"geometry_animation", {{"normal", {{"times", {0}}, {"accessors", {"x"}}}}}}}}};
                 }),
                 std::runtime_error);
}

}  // namespace
}  // namespace gltf_primitives_test
