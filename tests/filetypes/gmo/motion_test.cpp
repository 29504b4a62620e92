/*
 * Reads type 11 motion chunks through parse_gmo. It checks that the frame range, playback rate,
 * curves and channels come from the motion's attribute and curve children. Float, padded-half and
 * packed-half keys are all covered. Attributes that are too short, or that repeat, leave the
 * defaults.
 */
#include "filetypes/gmo/gmo_reader.hpp"

#include "support/gmo_builder.hpp"

#include <gtest/gtest.h>

namespace {

namespace gmo = kest::filetypes::gmo;
using kest::test::ByteWriter;
using kest::test::GmoBytes;
using kest::test::GmoChunkSpec;
using kest::test::build_gmo_model;
using kest::test::gmo_attribute;
using kest::test::gmo_curve;
using kest::test::gmo_float_attribute;
using kest::test::gmo_floats;
using kest::test::gmo_word_attribute;

// Attribute types for the motion's frame range, playback rate and channel entries.
constexpr std::uint16_t frame_range = 0x80B1;
constexpr std::uint16_t playback_rate = 0x80B2;
constexpr std::uint16_t channel = 0x80B3;

// Half-precision words of the values the tests use.
constexpr std::uint16_t half_0 = 0x0000, half_1 = 0x3C00, half_2 = 0x4000, half_0_5 = 0x3800, half_30 = 0x4F80,
                        half_minus_2 = 0xC000;

gmo::GmoMotion read_motion(std::vector<GmoChunkSpec> children) {
    const GmoBytes file =
        build_gmo_model("model", {GmoChunkSpec{.type = 11, .name = "walk", .children = std::move(children)}});
    // at(0) throws if the file yields no motion, so every test needs one.
    return gmo::parse_gmo(file).motions.at(0);
}

TEST(GmoMotion, ReadsFrameRangeRateCurvesAndChannels) {
    // The first channel keeps bone position 1 and curve position 0 but not its third word. The
    // 15-byte channel is one byte short of its four words and is dropped. In the "turn" curve,
    // each 0xFFFF word is padding and is never decoded.
    const gmo::GmoMotion motion = read_motion({
        gmo_float_attribute(frame_range, {0, 59}),
        gmo_float_attribute(playback_rate, {60}),
        gmo_curve("move", 0, 3, 2, gmo_floats({0, 1, 2, 3, 30, -1, -2, -3})),
        gmo_word_attribute(channel, {0x41001, 72, 0xDEAD, 0xC0000}),
        // A part reference names no bone; a curve position is kept even with no such curve.
        gmo_word_attribute(channel, {0x51000, 75, 0, 0xC0009}),
        gmo_attribute(channel, GmoBytes(15, 0)),  // 15 bytes: skipped
        gmo_curve("turn", 0x80, 2, 2, ByteWriter().u16(half_0).u16(half_1).u16(half_2).u16(0xFFFF)
                                          .u16(half_30).u16(half_0_5).u16(half_minus_2).u16(0xFFFF).take()),
    });
    EXPECT_EQ(motion.name, "walk");
    // The start and end frames are the two floats of the frame range attribute.
    EXPECT_EQ(motion.start_frame, 0.0f);
    EXPECT_EQ(motion.end_frame, 59.0f);
    EXPECT_TRUE(motion.has_playback_rate);
    EXPECT_EQ(motion.playback_rate, 60.0f);
    ASSERT_EQ(motion.curves.size(), 2u);
    // Each key is a time followed by `dimensions` values, so the 8 floats split into times 0 and
    // 30.
    EXPECT_EQ(motion.curves[0], (gmo::GmoCurve{.name = "move", .format = 0, .dimensions = 3,
                                               .times = {0, 30}, .values = {1, 2, 3, -1, -2, -3}}));
    // Format 0x80 with two values: keys of 6 bytes padded to 8.
    EXPECT_EQ(motion.curves[1], (gmo::GmoCurve{.name = "turn", .format = 0x80, .dimensions = 2,
                                               .times = {0, 30}, .values = {1, 2, 0.5f, -2}}));
    EXPECT_EQ(motion.channels, (std::vector<gmo::GmoMotionChannel>{{1, 72, 0}, {-1, 75, 9}}));
}

TEST(GmoMotion, HalfKeysAreUnpaddedUnderOtherFormatWords) {
    const gmo::GmoMotion motion = read_motion({
        gmo_curve("packed", 0x81, 2, 2, ByteWriter().u16(half_0).u16(half_1).u16(half_2)
                                            .u16(half_30).u16(half_0_5).u16(half_minus_2).take()),
        gmo_curve("empty", 0, 64, 0, {}),
    });
    ASSERT_EQ(motion.curves.size(), 2u);
    EXPECT_EQ(motion.curves[0].times, (std::vector<float>{0, 30}));
    EXPECT_EQ(motion.curves[0].values, (std::vector<float>{1, 2, 0.5f, -2}));
    // 64 dimensions is the upper limit, and a curve with no keys is accepted with empty times and
    // values.
    EXPECT_EQ(motion.curves[1], (gmo::GmoCurve{.name = "empty", .format = 0, .dimensions = 64}));
}

TEST(GmoMotion, ShortOrMissingAttributesLeaveTheDefaults) {
    const gmo::GmoMotion motion = read_motion({
        gmo_attribute(frame_range, {0, 0, 0x80, 0x3F, 0, 0, 0}),  // seven bytes
        gmo_float_attribute(frame_range, {1, 2}),                // a later one does not count
        gmo_attribute(playback_rate, {0, 0, 0x80}),
    });
    // The 3-byte playback rate is too short for a float, so the motion equals a default one apart
    // from its name.
    EXPECT_EQ(motion, (gmo::GmoMotion{.name = "walk"}));
}

}  // namespace
