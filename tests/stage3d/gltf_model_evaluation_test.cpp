// Posing a loaded model: node matrices, clips and their timing, cross-fades, skinning
// matrices and geometry tracks, against values worked out by hand.

#include "gltf_test_models.hpp"
#include "stage3d/gltf_model_evaluation.hpp"
#include "support/error_of.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kest::runtime::model;
using kest::math::Mat4;
using kest::math::Quat;
using kest::math::Vec2;
using kest::math::Vec3;
using kest::math::Vec4;

// root_half is the square root of a half, the sine and cosine of 45 degrees, so a unit vector
// turned 45 degrees about z from +y lands at (-root_half, root_half).
constexpr float root_half = 0.70710678f;

// The point M p.
Vec3 apply(const Mat4& m, const Vec3& p) {
    // Reads the matrix column-major, with elements 12 to 14 as the translation, and treats the
    // point as having w = 1 so that the translation is applied.
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

void expect_near(const Vec3& actual, const Vec3& expected, const std::string& what) {
    // An absolute tolerance of 1e-5 absorbs the rounding left by composing several rotations;
    // `what` names the failing check in the test output.
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

void expect_identity(const Mat4& m, const std::string& what) {
    // Checks all sixteen elements against mat4_identity at 1e-6 and reports the index of any
    // element that differs.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], kest::math::mat4_identity().m[i], 1e-6f) << what << " element " << i;
}

TEST(GltfEvaluation, SkinnedQuadAtChosenTimes) {
    kest::test::TempRoot root;
    kest::test::GltfBuilder builder = kest::test::skinned_quad();
    // The model is written to disk under the temporary root and then loaded back, so these checks
    // also depend on the loader.
    const GltfModelAsset asset = load_gltf_model_asset(builder.write(root.path() / "quad"));

    // Frame 15 at 30 frames per second is time 0.5: the arm has turned 45 degrees, the hip
    // has not stepped yet.
    const Mat4 arm = node_world_matrix(asset, 2, 0, 15);
    // The hip (node 1) still sits at its first STEP key, (0, 1, 0), and the arm is 1 above it,
    // which puts the arm's origin at (0, 2, 0).
    expect_near(apply(arm, {0, 0, 0}), {0, 2, 0}, "arm origin");
    // Turning the local point (0, 1, 0) by 45 degrees about z gives (-root_half, root_half), which
    // is then added to the arm origin (0, 2, 0).
    expect_near(apply(arm, {0, 1, 0}), {-root_half, 2 + root_half, 0}, "arm tip");

    // Skin 0 is evaluated for mesh node 0 at frame 15 with no blend; there is one matrix per joint
    // listed in the skin, hip first.
    const std::vector<Mat4> joints = skin_joint_matrices(asset, 0, 0, 0, 15, false, 0, 0, 0, 0, 0);
    ASSERT_EQ(joints.size(), 2u);
    // An identity joint matrix means the hip's posed world matrix still cancels its inverse bind
    // matrix exactly.
    expect_identity(joints[0], "the hip is at rest");
    // The arm's joint matrix turns the rest pose about the arm's origin (0, 2, 0).
    expect_near(apply(joints[1], {0, 3, 0}), {-root_half, 2 + root_half, 0}, "skinned vertex");
    expect_near(apply(joints[1], {0, 2, 0}), {0, 2, 0}, "pivot");

    // Frame 30 is time 1: the arm at 90 degrees, the hip stepped to (0, 3, 0).
    const std::vector<Mat4> end = skin_joint_matrices(asset, 0, 0, 0, 30, false, 0, 0, 0, 0, 0);
    // The hip's key moves it from (0, 1, 0) to (0, 3, 0), so its joint matrix carries the rest
    // origin up by 2.
    expect_near(apply(end[0], {0, 0, 0}), {0, 2, 0}, "hip moved up by 2");
    // The rest vertex (0, 3, 0) lies 1 above the arm pivot. Turning it 90 degrees gives the offset
    // (-1, 0, 0), and the pivot is now at (0, 4, 0), so the result is (-1, 4, 0).
    expect_near(apply(end[1], {0, 3, 0}), {-1, 4, 0}, "arm tip after the step and the turn");
    // Frame 29.9 is just short of time 1, so the STEP channel keeps its first key and the hip's
    // origin stays at (0, 1, 0).
    expect_near(apply(node_world_matrix(asset, 1, 0, 29.9f), {0, 0, 0}), {0, 1, 0}, "STEP holds until time 1");

    // A cross-fade of frames 0 and 30 at a half: the hip halfway, the arm at 45 degrees.
    const Mat4 faded = node_world_matrix_blended(asset, 2, 0, 0, 0, 30, 0.5f);
    // The hip is halfway between y = 1 and y = 3, at y = 2, which puts the arm origin at (0, 3,
    // 0). A tip of unit length at 45 degrees shows that the rotations are blended as rotations;
    // mixing matrix elements at a half would give the shorter offset (-0.5, 0.5).
    expect_near(apply(faded, {0, 1, 0}), {-root_half, 3 + root_half, 0}, "blended arm tip");
    // The blend flag is set, so frames 9 and 99 play no part in this result. The expected hip
    // origin (0, 1, 0) lies halfway between its rest position at frame 0 and its +2 offset at
    // frame 30.
    const std::vector<Mat4> blended = skin_joint_matrices(asset, 0, 0, 9, 99, true, 0, 0, 0, 30, 0.5f);
    expect_near(apply(blended[0], {0, 0, 0}), {0, 1, 0}, "blended hip");
}

TEST(GltfEvaluation, MorphTriangleFollowsItsTrack) {
    kest::test::TempRoot root;
    kest::test::GltfBuilder builder = kest::test::morph_triangle();
    const GltfModelAsset asset = load_gltf_model_asset(builder.write(root.path() / "morph"));
    const GltfPrimitive& flag = asset.primitives.at(0);
    // A frame before the first key time is held at the first frame's position.
    EXPECT_EQ(evaluate_geometry_animation(flag, -5)[1].position, (Vec3{1, 0, 0}));
    // 2.5 is a quarter of the way through the key span 0 to 10, so vertex 1 is a quarter of the
    // way along its z travel from 0 to 2.
    EXPECT_EQ(evaluate_geometry_animation(flag, 2.5f)[1].position, (Vec3{1, 0, 0.5f}));
    // A frame past the last key time holds the last frame, where vertex 2 is (0, 1, 2).
    EXPECT_EQ(evaluate_geometry_animation(flag, 50)[2].position, (Vec3{0, 1, 2}));
    EXPECT_EQ(evaluate_geometry_animation_blended(flag, 0, 10, 0.25f)[0].position, (Vec3{0, 0, 0.5f}));
    // A blend factor of 7 is clamped to 1 and gives frame 10 exactly.
    EXPECT_EQ(evaluate_geometry_animation_blended(flag, 0, 10, 7)[0].position, (Vec3{0, 0, 2}));
}

// A hand-built asset: node 0 at (0, 0, 5) with child node 1 at (1, 0, 0).
GltfModelAsset two_nodes() {
    // The link is set in both directions, with children on the parent and parent on the child; the
    // hierarchy tests below edit one side only.
    GltfModelAsset asset;
    asset.nodes.resize(2);
    asset.nodes[0].translation = {0, 0, 5};
    asset.nodes[0].children = {1};
    asset.nodes[1].translation = {1, 0, 0};
    asset.nodes[1].parent = 0;
    return asset;
}

GltfChannel channel(std::int32_t node, std::int32_t path, std::vector<float> times, std::vector<Vec4> values,
                    std::string interpolation = "LINEAR") {
    // The braces follow the field order of GltfChannel: node, path, interpolation, times, values.
    return {node, path, std::move(interpolation), std::move(times), std::move(values)};
}

TEST(GltfEvaluation, Hierarchy) {
    GltfModelAsset asset = two_nodes();
    // The child's own offset (1, 0, 0) is composed with its parent's (0, 0, 5).
    expect_near(apply(node_world_matrix(asset, 1, 0, 0), {0, 0, 0}), {1, 0, 5}, "child");
    // An index past the node list, or -1, returns the identity instead of throwing.
    expect_identity(node_world_matrix(asset, 7, 0, 0), "unknown node");
    expect_identity(node_world_matrix(asset, -1, 0, 0), "no node");

    // Giving node 0 the parent 1 makes 0 and 1 each the other's parent.
    asset.nodes[0].parent = 1;
    EXPECT_EQ(kest::test::error_of([&] { node_world_matrix(asset, 1, 0, 0); }), "glTF node hierarchy contains a cycle");
    // error_of returns "(no error)" when the call does not throw; this asset has no skins, and the
    // call completes even though the hierarchy has a cycle.
    EXPECT_EQ(kest::test::error_of([&] { skin_joint_matrices(asset, 0, 0, 0, 0, false, 0, 0, 0, 0, 0); }), "(no error)");

    // A chain far deeper than any stack: climbed in a loop.
    GltfModelAsset deep;
    deep.nodes.resize(200000);
    for (std::size_t i = 0; i < deep.nodes.size(); ++i) {
        deep.nodes[i].translation = {0, 1, 0};
        // Node 0 gets parent -1, which makes it the root; every other node hangs below the node
        // before it.
        deep.nodes[i].parent = static_cast<std::int32_t>(i) - 1;
    }
    // Each translation of 1 is a whole number below 2^24, so the float sum of 200000 is exact and
    // fits within the tolerance.
    expect_near(apply(node_world_matrix(deep, 199999, 0, 0), {0, 0, 0}), {0, 200000, 0}, "deep chain");
}

TEST(GltfEvaluation, ClipChoiceAndTiming) {
    // Three animations move node 0 along x by 1, 2 and 3 per second of channel time.
    GltfModelAsset asset;
    asset.nodes.resize(1);
    for (float speed : {1.0f, 2.0f, 3.0f}) {
        GltfAnimation animation;
        // The keys at times 0 and 2 reach 2 * speed, so x equals speed times the channel time.
        animation.channels.push_back(channel(0, channel_translation, {0, 2}, {{0, 0, 0, 0}, {2 * speed, 0, 0, 0}}));
        asset.animations.push_back(animation);
    }
    const auto x_at = [&](std::uint32_t clip, float frame) { return evaluate_node_pose(asset, 0, clip, frame).translation.x; };

    // With indexed_clips unset, the clip argument is ignored and global_animation picks the
    // animation; at 30 frames per second, frame 15 is time 0.5.
    EXPECT_FLOAT_EQ(x_at(0, 15), 0.5f);  // global animation 0 at time 15 / 30
    asset.global_animation = 2;
    // Animation 2 has speed 3, and 3 * 0.5 = 1.5.
    EXPECT_FLOAT_EQ(x_at(0, 15), 1.5f);
    asset.global_animation = 3;  // no such animation: the static pose
    EXPECT_FLOAT_EQ(x_at(0, 15), 0.0f);

    // With indexed_clips set, the clip number picks the animation, and a timing record with the
    // same index maps frames to progress through the channel times.
    asset.indexed_clips = true;
    asset.animations[0].start_frame = 0;
    asset.animations[0].end_frame = 60;
    // The span is 60 / 1 = 60 frames starting at frame 0; the 1 at the end is given no effect by
    // any case below.
    asset.animation_timings = {{60, 1, 0, 1}};
    struct Case {
        std::uint32_t clip;
        float frame;
        float x;
        const char* why;
    };
    asset.animations[2].start_frame = 100;
    // Fixed timing converts frames to seconds from the animation's start_frame, instead of using
    // progress through a span.
    asset.animations[2].fixed_timing = true;
    for (const Case& c : {
             Case{0, 30, 1, "the timing record: progress 0.5 of channel times 0 to 2"},
             Case{0, 90, 2, "held at the end"},
             Case{0, -10, 0, "held at the start"},
             Case{7, 130, 3, "clip 7 of 3 plays the last, fixed timing: (130 - 100) / 30 s"},
         }) {
        // Case 0 at frame 30 gives progress 30 / 60 = 0.5, which is time 1 of 0 to 2 and x = 1.
        // Frame 90 clamps to progress 1 and frame -10 to 0. Clip 7 falls back to animation 2,
        // where (130 - 100) / 30 = 1 s and x = 3 * 1.
        EXPECT_FLOAT_EQ(x_at(c.clip, c.frame), c.x) << c.why;
    }
    // Past the timing records, the animation's own frames: no span, so progress 0.
    EXPECT_FLOAT_EQ(x_at(1, 30), 0.0f);
    asset.animations[1].end_frame = 40;
    // The span runs from frame 0 to 40, so frame 30 is progress 0.75, which is time 1.5 and x = 2
    // * 1.5.
    EXPECT_FLOAT_EQ(x_at(1, 30), 3.0f);  // progress 0.75 of times 0 to 2: time 1.5, speed 2

    asset.animation_timings = {{120, 2, 10, 3}};
    // The record spans 120 / 2 = 60 frames starting at frame 10, so frame 40 is progress 0.5, time
    // 1 and x = 1.
    EXPECT_FLOAT_EQ(x_at(0, 40), 1.0f);  // (40 - 10) / (120 / 2): progress 0.5

    asset.indexed_clips = false;
    asset.global_animation = 0;
    asset.frame_rate = 0;
    // A frame rate of 0 is not divided by; the frame 1.5 is used directly as 1.5 s, giving x = 1.5
    // at speed 1.
    EXPECT_FLOAT_EQ(x_at(0, 1.5f), 1.5f);  // no frame rate: the frame is the time
}

TEST(GltfEvaluation, Channels) {
    const GltfChannel step = channel(0, channel_translation, {0, 1}, {{1, 0, 0, 0}, {2, 0, 0, 0}}, "STEP");
    // STEP holds the earlier key right up to the next key time.
    EXPECT_EQ(sample_channel(step, 0.99f).x, 1.0f);
    // At exactly the second key's time, STEP switches to that key's value.
    EXPECT_EQ(sample_channel(step, 1).x, 2.0f);
    const GltfChannel cubic = channel(0, channel_translation, {0, 1}, {{1, 0, 0, 0}, {2, 0, 0, 0}}, "CUBICSPLINE");
    // With a single value per key and no tangents, the cubic-spline channel gives the linear
    // midpoint here.
    EXPECT_EQ(sample_channel(cubic, 0.5f).x, 1.5f);
    const GltfChannel more_times = channel(0, channel_translation, {0, 1, 2, 3}, {{1, 0, 0, 0}, {2, 0, 0, 0}});
    // There are four times but only two values, so at 2.5 the result holds the last value that
    // exists.
    EXPECT_EQ(sample_channel(more_times, 2.5f).x, 2.0f);
    // A channel with no keys gives the zero vector, not a default scale of 1.
    EXPECT_EQ(sample_channel(channel(0, channel_scale, {}, {}), 1), (Vec4{0, 0, 0, 0}));
    const GltfChannel close = channel(0, channel_translation, {0, 1e-7f, 1}, {{1, 0, 0, 0}, {5, 0, 0, 0}, {9, 0, 0, 0}});
    // The keys are 1e-7 apart, and the result is the first key's value rather than the linear
    // midpoint 3.
    EXPECT_EQ(sample_channel(close, 0.5e-7f).x, 1.0f);
    // Rotations take the shorter arc.
    const GltfChannel turn = channel(0, channel_rotation, {0, 1}, {{0, 0, 0, 1}, {0, 0, 0, -1}});
    // (0, 0, 0, -1) is the same rotation as the identity; a plain component blend at a half would
    // give the zero quaternion.
    EXPECT_EQ(sample_channel(turn, 0.5f), (Vec4{0, 0, 0, 1}));
}

TEST(GltfEvaluation, AnimatedMatrixNodeIsComposed) {
    GltfModelAsset asset;
    asset.nodes.resize(1);
    asset.nodes[0].has_matrix = true;
    asset.nodes[0].matrix.m[12] = 9;
    // When no channel targets the node, its stored matrix is used as it is.
    EXPECT_EQ(node_world_matrix(asset, 0, 0, 0).m[12], 9.0f);
    GltfAnimation spin;
    // The key (0, 0, root_half, root_half) is a 90 degree turn about z, written x, y, z, w.
    spin.channels.push_back(channel(0, channel_rotation, {0}, {{0, 0, root_half, root_half}}));
    asset.animations.push_back(spin);
    const Mat4 m = node_world_matrix(asset, 0, 0, 0);
    // Once a channel targets the node, its pose is built from translation, rotation and scale, so
    // the matrix's translation of 9 no longer applies.
    EXPECT_EQ(m.m[12], 0.0f);
    expect_near(apply(m, {1, 0, 0}), {0, 1, 0}, "turned, no longer the matrix");
}

TEST(GltfEvaluation, BlendFactors) {
    GltfModelAsset asset = two_nodes();
    GltfAnimation a, b;
    // Animation 0 rotates node 1 and does not translate it, so in pose A the node keeps its rest
    // offset (1, 0, 0). The rotation does not move the node's origin.
    a.channels.push_back(channel(1, channel_rotation, {0}, {{0, 0, 0, 2}}));  // normalised at load in practice
    b.channels.push_back(channel(1, channel_translation, {0}, {{3, 0, 0, 0}}));
    asset.animations = {a, b};
    // indexed_clips lets clip numbers 0 and 1 pick animations a and b directly.
    asset.indexed_clips = true;
    const auto tip = [&](float factor) { return apply(node_world_matrix_blended(asset, 1, 0, 0, 1, 0, factor), {0, 0, 0}); };
    expect_near(tip(0), {1, 0, 5}, "pose A");
    expect_near(tip(1), {3, 0, 5}, "pose B");
    // Factors above 1 are clamped to pose B.
    expect_near(tip(1.7f), {3, 0, 5}, "clamped to B");
    // The translations are mixed linearly: x goes from 1 toward 3, giving 2.
    expect_near(tip(0.5f), {2, 0, 5}, "halfway");
}

TEST(GltfEvaluation, SkinMatrices) {
    GltfModelAsset asset = two_nodes();
    asset.skins.push_back({"self", {1}, {kest::math::mat4_identity()}});
    // Skin 0 is evaluated for node 1, which is also the skin's only joint.
    const auto joints = skin_joint_matrices(asset, 0, 1, 0, 0, false, 0, 0, 0, 0, 0);
    ASSERT_EQ(joints.size(), 1u);
    // The result is the identity even though node 1 sits at (1, 0, 5). This shows that joint
    // matrices are taken relative to the mesh node's own world matrix.
    expect_identity(joints[0], "a skin whose joint is the mesh node");
    // Skin 1 and skin -1 do not exist; the result is an empty list, not an error.
    EXPECT_TRUE(skin_joint_matrices(asset, 1, 1, 0, 0, false, 0, 0, 0, 0, 0).empty());
    EXPECT_TRUE(skin_joint_matrices(asset, -1, 1, 0, 0, false, 0, 0, 0, 0, 0).empty());
}

TEST(GltfEvaluation, GeometryTracks) {
    GltfPrimitive p;
    p.vertices.resize(3);
    p.vertices[2].color = {0.5f, 0.5f, 0.5f, 1};
    // Interpolation type 0 steps between frames. Frame 0 covers all three vertices, while frame 1
    // covers only vertex 0.
    p.position_track = {0, {0, 10}, {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {{9, 9, 9}}}};
    // Type 1 interpolates linearly. Frame 0 gives vertex 0 the normal (0, 2, 0) and frame 1 gives
    // it (2, 0, 0); vertex 1 has a zero normal in both.
    p.normal_track = {1, {0, 10}, {{{0, 2, 0}, {0, 0, 0}}, {{2, 0, 0}, {0, 0, 0}}}};
    // A single frame at time 0 that covers only vertex 0.
    p.texcoord_track = {1, {0}, {{{0.5f, 0.5f}}}};
    const auto at = [&](float frame) { return evaluate_geometry_animation(p, frame); };

    EXPECT_EQ(at(9.99f)[0].position, (Vec3{1, 1, 1}));  // steps: frame 0 up to 10
    EXPECT_EQ(at(10)[0].position, (Vec3{9, 9, 9}));
    // Frame 1 has no entry for vertex 1, so that vertex keeps its loaded position, which is zero
    // here.
    EXPECT_EQ(at(10)[1].position, (Vec3{0, 0, 0}));  // a short frame leaves the rest as loaded
    EXPECT_EQ(at(9.99f)[2].position, (Vec3{3, 3, 3}));
    EXPECT_EQ(at(0)[0].normal, (Vec3{0, 1, 0}));  // renormalised
    EXPECT_EQ(at(0)[1].normal, (Vec3{0, 1, 0}));  // a zero normal points up
    const Vec3 half = at(5)[0].normal;
    // Halfway between (0, 1, 0) and (1, 0, 0) is (0.5, 0.5, 0), which renormalises to (root_half,
    // root_half, 0).
    EXPECT_NEAR(half.x, root_half, 1e-6f);
    EXPECT_NEAR(half.y, root_half, 1e-6f);
    EXPECT_EQ(at(3)[0].uv, (Vec2{0.5f, 0.5f}));
    EXPECT_EQ(at(3)[1].uv, (Vec2{0, 0}));
    // No colour track exists, so the loaded colour comes through unchanged.
    EXPECT_EQ(at(3)[2].color, (Vec4{0.5f, 0.5f, 0.5f, 1}));

    EXPECT_TRUE(sample_geometry_track(GeometryTrack<Vec3>{}, 4).empty());
    // An empty primitive gives no vertices at all, not a default vertex.
    EXPECT_TRUE(evaluate_geometry_animation(GltfPrimitive{}, 4).empty());

    const auto blended = evaluate_geometry_animation_blended(p, 0, 10, 0.5f);
    // The position track is type STEP, yet the blend mixes the two frames it evaluates: (1, 1, 1)
    // and (9, 9, 9) at a half give (5, 5, 5).
    EXPECT_EQ(blended[0].position, (Vec3{5, 5, 5}));
    // Halfway between 3 and the loaded 0 is 1.5.
    EXPECT_EQ(blended[2].position, (Vec3{1.5f, 1.5f, 1.5f}));  // frame B keeps vertex 2 as loaded
    // Each frame's normal is evaluated first, giving (0, 1, 0) and (1, 0, 0); the blend of these
    // is then renormalised.
    EXPECT_NEAR(blended[0].normal.x, root_half, 1e-6f);
}

}  // namespace
