// A whole model as the game lays it out: declarations first, then a skinned mesh whose bones
// hang on animated matrices, a vertex animation on top, a multi-pass material with a texture,
// and the dag. Read back field by field.
#include "filetypes/xg/xg_reader.hpp"

#include "support/xg_models.hpp"

#include <gtest/gtest.h>

namespace {

using kest::test::xg_normal;
using kest::test::xg_position;
using kest::test::xg_uv;
using kest::test::XgBuilder;
namespace xg = kest::filetypes::xg;
using kest::math::Quat;
using kest::math::Vec2;
using kest::math::Vec3;
using kest::math::Vec4;
using Names = std::vector<std::string>;
using Indices = std::vector<std::uint32_t>;

using kest::test::skinned_animated_model;

// Each block below checks one kind of record from skinned_animated_model in the order the reader
// stores them, and then the by-name lookups tie the blocks together; an index that shifts in the
// model changes several blocks at once.
TEST(XgScene, ASkinnedAnimatedModelReadsBackFieldByField) {
    const xg::XgScene scene = xg::parse_xg(skinned_animated_model());

    ASSERT_EQ(scene.materials.size(), 2u);
    const xg::XgMaterial& skin = scene.materials[0];
    EXPECT_EQ(skin.name, "skin_mat");
    EXPECT_EQ(skin.texture, "chars/skin.tm2");
    EXPECT_EQ(skin.diffuse, (Vec4{0.8f, 0.6f, 0.4f, 1.0f}));
    EXPECT_EQ(skin.flags, 1u);
    EXPECT_TRUE(skin.uses_texture_alpha);
    const xg::XgMaterial& glow = scene.materials[1];
    EXPECT_EQ(glow.name, "glow_mat");
    // An empty texture string marks a material with no texture, and such a material reads
    // uses_texture_alpha as false.
    EXPECT_EQ(glow.texture, "");
    EXPECT_EQ(glow.blend_type, 3u);
    EXPECT_EQ(glow.u_tile, 1u);
    EXPECT_FALSE(glow.uses_texture_alpha);
    ASSERT_EQ(scene.multi_pass_materials.size(), 1u);
    EXPECT_EQ(scene.multi_pass_materials[0].materials, (Names{"skin_mat", "glow_mat"}));

    ASSERT_EQ(scene.vec3_interpolators.size(), 1u);
    const xg::XgVec3Interpolator& hip_pos = scene.vec3_interpolators[0];
    EXPECT_EQ(hip_pos.name, "hip_pos");
    EXPECT_EQ(hip_pos.type, 1u);
    EXPECT_EQ(hip_pos.times, (std::vector<float>{0, 15, 30}));
    EXPECT_EQ(hip_pos.keys, (std::vector<Vec3>{{0, 1, 0}, {0, 1.5f, 0.5f}, {0, 1, 0}}));
    EXPECT_TRUE(hip_pos.targets.empty());
    ASSERT_EQ(scene.quat_interpolators.size(), 1u);
    EXPECT_EQ(scene.quat_interpolators[0].keys, (std::vector<Quat>{{0, 0, 0, 1}, {0, 0.7071068f, 0, 0.7071068f}}));
    EXPECT_EQ(scene.quat_interpolators[0].times, (std::vector<float>{0, 30}));

    ASSERT_EQ(scene.bg_matrices.size(), 2u);
    // Inputs are node names, not indices: hip_m takes its position and rotation from the two
    // interpolators and its parent from root_m, and an empty string (input_scale here) means that
    // input is absent.
    const xg::XgBgMatrix& hip = scene.bg_matrices[1];
    EXPECT_EQ(hip.name, "hip_m");
    EXPECT_EQ(hip.position, (Vec3{0, 1, 0}));
    EXPECT_EQ(hip.input_position, "hip_pos");
    EXPECT_EQ(hip.input_rotation, "hip_rot");
    EXPECT_EQ(hip.input_scale, "");
    EXPECT_EQ(hip.input_parent_matrix, "root_m");
    // Local matrices keep the translation in elements 12 to 14, with z negated as the structure
    // tests show, so hip_m's position {0, 1, 0} gives 1 in element 13.
    EXPECT_EQ(scene.local_matrices.at("root_m").m[14], -2.0f);
    EXPECT_EQ(scene.local_matrices.at("hip_m").m[13], 1.0f);

    ASSERT_EQ(scene.bones.size(), 2u);
    EXPECT_EQ(scene.bones[0].name, "root_bone");
    EXPECT_EQ(scene.bones[0].input_matrix, "root_m");
    EXPECT_EQ(scene.bones[0].rest_matrix.m[14], 2.0f);  // element 14 mirrored
    EXPECT_EQ(scene.bones[1].input_matrix, "hip_m");
    EXPECT_EQ(scene.bones[1].rest_matrix.m[13], -1.0f);

    ASSERT_EQ(scene.bg_geometries.size(), 2u);
    const xg::XgBgGeometry& source = scene.bg_geometries[0];
    EXPECT_EQ(source.name, "source_geo");
    EXPECT_TRUE(source.input_geometries.empty());
    const xg::XgBgGeometry& skinned = scene.bg_geometries[1];
    EXPECT_EQ(skinned.name, "skin_geo");
    EXPECT_EQ(skinned.input_geometries, (Names{"env", "wave"}));
    ASSERT_EQ(skinned.vertices.size(), 3u);
    // The fields are position, normal, colour, texture coordinate and a trailing flag. The next
    // check shows that the skinned geometry carries the same vertex list as its source.
    EXPECT_EQ(skinned.vertices[1], (xg::XgVertex{{1, 0, -1}, {0, 0, -1}, {1, 1, 1, 1}, {1, 0}, true}));
    EXPECT_EQ(skinned.vertices, source.vertices);

    ASSERT_EQ(scene.envelopes.size(), 1u);
    const xg::XgEnvelope& env = scene.envelopes[0];
    EXPECT_EQ(env.name, "env");
    EXPECT_EQ(env.start_vertex, 0u);
    // There is one weight row per vertex, and each vertex_targets group here holds a single vertex
    // index.
    EXPECT_EQ(env.weights, (std::vector<Vec4>{{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}));
    EXPECT_EQ(env.vertex_targets, (std::vector<Indices>{{0}, {1}, {2}}));
    EXPECT_EQ(env.input_geometry, "source_geo");
    // There are four matrix slots, and slots with no input stay empty strings.
    EXPECT_EQ(env.input_matrices, (std::array<std::string, 4>{"root_bone", "hip_bone", "", ""}));

    ASSERT_EQ(scene.vertex_interpolators.size(), 1u);
    const xg::XgVertexInterpolator& wave = scene.vertex_interpolators[0];
    EXPECT_EQ(wave.type, 1u);
    EXPECT_EQ(wave.times, (std::vector<float>{0, 10}));
    // Keys hold one vector of positions per time. Each vector has one entry because targets names
    // only vertex 2.
    EXPECT_EQ(wave.keys, (std::vector<std::vector<Vec3>>{{{0, 0, -1}}, {{0, 0.5f, -1}}}));
    EXPECT_EQ(wave.targets, (Indices{2}));

    ASSERT_EQ(scene.dag_meshes.size(), 1u);
    const xg::XgDagMesh& body = scene.dag_meshes[0];
    EXPECT_EQ(body.name, "body");
    EXPECT_EQ(body.input_geometry, "skin_geo");
    EXPECT_EQ(body.input_material, "passes");
    EXPECT_EQ(body.prim_type, 4u);
    EXPECT_EQ(body.cull_func, 1u);
    EXPECT_EQ(body.triangles, (Indices{0, 1, 2}));

    ASSERT_EQ(scene.dag_transforms.size(), 2u);
    EXPECT_EQ(scene.dag_transforms[0].name, "root_t");
    EXPECT_EQ(scene.dag_transforms[0].input_matrix, "root_m");
    EXPECT_EQ(scene.dag_transforms[1].input_matrix, "hip_m");
    // Dag entries refer to transforms and meshes by name: root_t has hip_t as its child, and hip_t
    // has the mesh body.
    ASSERT_EQ(scene.dag.size(), 2u);
    EXPECT_EQ(scene.dag[0].name, "root_t");
    EXPECT_EQ(scene.dag[0].children, (Names{"hip_t"}));
    EXPECT_EQ(scene.dag[1].children, (Names{"body"}));

    // The lookups the model writer uses find these records by name.
    EXPECT_EQ(scene.find_bg_geometry(body.input_geometry), &skinned);
    EXPECT_EQ(scene.find_envelope(skinned.input_geometries[0]), &env);
    EXPECT_EQ(scene.find_vertex_interpolator(skinned.input_geometries[1]), &wave);
    EXPECT_EQ(scene.find_multi_pass_material(body.input_material), &scene.multi_pass_materials[0]);
    EXPECT_EQ(scene.find_bone(env.input_matrices[1]), &scene.bones[1]);
    EXPECT_EQ(scene.find_quat_interpolator(hip.input_rotation), &scene.quat_interpolators[0]);

    // Kinds that the model never defines stay empty rather than holding default records.
    EXPECT_TRUE(scene.normal_interpolators.empty());
    EXPECT_TRUE(scene.tex_coord_interpolators.empty());
    EXPECT_TRUE(scene.shape_interpolators.empty());
}

// A file cut anywhere either ends at a node boundary (a valid, smaller scene) or fails with
// the reader's own error; it never reads past its end.
TEST(XgScene, EveryCutOfTheModelEndsCleanly) {
    // Every prefix is tried, from zero bytes up to one byte short of the whole file.
    const std::vector<std::uint8_t> bytes = skinned_animated_model();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        try {
            // A cut passes if parsing returns or throws DecodeError. Any other exception escapes
            // the catch and fails the test.
            xg::parse_xg(cut);
        } catch (const xg::DecodeError&) {
        }
    }
}

}  // namespace
