// Envelope, bone and time nodes.
#include "filetypes/xg/xg_reader.hpp"

#include "support/error_of.hpp"
#include "support/xg_builder.hpp"
#include "xg_parse.hpp"

#include <gtest/gtest.h>

namespace {

using kest::test::error_of;
using kest::test::XgBuilder;
namespace xg = kest::filetypes::xg;
using kest::math::Vec4;
using Groups = std::vector<std::vector<std::uint32_t>>;

// Any value with the top bit set closes a group; this all-ones value is the one the cases use as a
// terminator.
constexpr std::uint32_t end_of_group = 0xFFFFFFFFu;

TEST(XgEnvelope, VertexTargetsSplitAtNegativeValues) {
    struct Case {
        std::vector<std::uint32_t> values;
        Groups groups;
    };
    // Two terminators in a row leave an empty group between them. Values after the last terminator
    // still form a final group, and an empty list gives no groups at all.
    const std::vector<Case> cases = {
        {{3, 4, end_of_group, 7, end_of_group}, {{3, 4}, {7}}},
        {{3, end_of_group, end_of_group, 5}, {{3}, {}, {5}}},
        {{end_of_group}, {{}}},
        {{3, 4}, {{3, 4}}},
        {{}, {}},
        {{0x7FFFFFFFu, 0x80000000u}, {{0x7FFFFFFFu}}},  // any value with the top bit closes
    };
    for (const Case& c : cases) {
        XgBuilder xg;
        // The whole value list goes into a single vertexTargets property, so the grouping comes
        // from the values alone.
        xg.define("xgEnvelope", "e").prop("vertexTargets").u32_list(c.values).end();
        EXPECT_EQ(parse(xg).envelopes.at(0).vertex_targets, c.groups) << c.values.size() << " values";
    }
}

// startVertex is overwritten, so the later 12 wins over 9. Each weights property gives a count and
// then four floats per entry, and both weights and vertexTargets append across repeats: 2 + 1
// weight rows and the groups {1, 2} then {3}.
TEST(XgEnvelope, WeightsAndTargetsAppendAcrossProperties) {
    XgBuilder xg;
    xg.define("xgEnvelope", "e").prop("startVertex").u32(9).prop("startVertex").u32(12);
    xg.prop("weights").u32(2).floats({0.5f, 0.5f, 0, 0, 1, 0, 0, 0});
    xg.prop("vertexTargets").u32_list({1, 2, end_of_group});
    xg.prop("weights").u32(1).floats({0.25f, 0.25f, 0.25f, 0.25f});
    xg.prop("vertexTargets").u32_list({3});
    // The reference also names an output attribute, but only the node name is kept.
    xg.prop("inputGeometry").ref("source", "outputGeometry");
    xg.end();
    const xg::XgEnvelope e = parse(xg).envelopes.at(0);
    EXPECT_EQ(e.name, "e");
    EXPECT_EQ(e.start_vertex, 12u);
    EXPECT_EQ(e.weights, (std::vector<Vec4>{{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}}));
    EXPECT_EQ(e.vertex_targets, (Groups{{1, 2}, {3}}));
    EXPECT_EQ(e.input_geometry, "source");
}

// The twelfth character (index 11) picks the slot: '2', '3' and '4' give slots 1 to 3. No twelfth
// character, or '9', gives slot 0, so "nine" replaces "plain". A repeated slot keeps the later
// reference.
TEST(XgEnvelope, OnlyTheTwelfthCharacterChoosesTheMatrixSlot) {
    XgBuilder xg;
    xg.define("xgEnvelope", "e");
    xg.prop("inputMatrix").ref("plain").prop("inputMatrix2x").ref("two");
    xg.prop("inputMatrix3").ref("three_old").prop("inputMatrix3").ref("three");
    xg.prop("inputMatrix4").ref("four").prop("inputMatrix9").ref("nine");
    xg.end();
    EXPECT_EQ(parse(xg).envelopes.at(0).input_matrices, (std::array<std::string, 4>{"nine", "two", "three", "four"}));

    XgBuilder one;
    one.define("xgEnvelope", "e").prop("inputMatrix1").ref("first").prop("inputMatrix0").ref("zero").end();
    // Both '1' and '0' land in slot 0, so whichever property comes last wins.
    EXPECT_EQ(parse(one).envelopes.at(0).input_matrices[0], "zero");
}

// "input" is shorter than "inputMatrix", so it is not taken as a matrix slot and falls through to
// the unhandled-property error.
TEST(XgEnvelope, ShortNamesAreNotMatrixInputs) {
    XgBuilder xg;
    xg.define("xgEnvelope", "e").prop("input").ref("x").end();
    EXPECT_EQ(error_of([&] { parse(xg); }), "Unhandled xgEnvelope property: input");
}

// The bare bone shows the defaults: an identity rest matrix and no input. The second bone stores
// the values 0 to 15 in order, so the signs show exactly which elements are flipped.
TEST(XgBone, RestMatrixIsMirroredAndDefaultsToIdentity) {
    XgBuilder xg;
    xg.define("xgBone", "bare").end();
    xg.define("xgBone", "b").prop("restMatrix");
    for (int i = 0; i < 16; ++i) xg.f32(static_cast<float>(i));
    xg.prop("inputMatrix").ref("m", "outputMatrix").end();
    const xg::XgScene scene = parse(xg);
    ASSERT_EQ(scene.bones.size(), 2u);
    EXPECT_EQ(scene.bones[0].rest_matrix, kest::math::mat4_identity());
    EXPECT_EQ(scene.bones[0].input_matrix, "");
    EXPECT_EQ(scene.bones[1].name, "b");
    EXPECT_EQ(scene.bones[1].rest_matrix.m,
              (std::array<float, 16>{0, 1, -2, 3, 4, 5, -6, 7, -8, -9, 10, -11, 12, 13, -14, 15}));
    EXPECT_EQ(scene.bones[1].input_matrix, "m");
}

// The xgTime node adds no record, yet the bone after it is still read, which shows its properties
// were consumed. A property it does not know is an error.
TEST(XgTime, IsReadAndDropped) {
    XgBuilder xg;
    xg.define("xgTime", "clock").prop("numFrames").u32(30).prop("time").f32(2.5f).end();
    xg.define("xgBone", "after").end();
    const xg::XgScene scene = parse(xg);
    EXPECT_EQ(scene.bones.size(), 1u);

    XgBuilder other;
    other.define("xgTime", "clock").prop("rate").u32(60).end();
    EXPECT_EQ(error_of([&] { parse(other); }), "Unhandled xgTime property: rate");
}

}  // namespace
