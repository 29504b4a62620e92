// Broken SSQ files: truncations, wrong tags, unsupported blocks and counts that announce far
// more records than the file holds.

#include "filetypes/ssq/ssq.hpp"
#include "ssq_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace ssq_errors_test {
namespace {

using kest::test::full_sequence;
using kest::test::minimal_sequence;
using kest::test::SsqBuilder;
using kest::test::ssq_error;

// Every bit of the 32-bit count is set, which announces far more records than any fixture file
// holds.
constexpr std::uint32_t huge = 0xFFFFFFFF;

// Every truncation message starts this way; the label names the field that was being read when the
// bytes ran out.
std::string end_of_data(const std::string& label) {
    return "Unexpected end of SSQ while reading " + label;
}

// Gives lower-case hex without a prefix, matching the offsets in tag messages; an offset of 88
// gives "58".
std::string hex(std::size_t offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", offset);
    return text;
}

// bytes is a generator, so each case builds its file only when it runs, and message is the exact
// expected text.
struct ErrorCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::string message;
};

// gtest prints a failing case by its name instead of dumping its bytes and its function object.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class SsqErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(SsqErrors, FailWithMessage) {
    // ssq_error returns "(no error)" when parsing succeeds, so a file that parses counts as a
    // failed case here.
    EXPECT_EQ(ssq_error(GetParam().bytes()), GetParam().message);
}

// The full sequence cut `offset` bytes after the mark `label`.
std::function<std::vector<std::uint8_t>()> cut(std::string label, std::size_t offset) {
    // Each call builds a new full sequence, so cases never share a builder. prefix keeps the first
    // at(label) + offset bytes.
    return [label, offset] {
        const SsqBuilder b = full_sequence();
        return b.prefix(b.at(label) + offset);
    };
}

// The full sequence with the word `offset` bytes after the mark `label` replaced.
std::function<std::vector<std::uint8_t>()> patched(std::string label, std::size_t offset, std::uint32_t value) {
    return [label, offset, value] {
        SsqBuilder b = full_sequence();
        // Only one word changes and no mark moves, so the parser reaches the patched field just as
        // it would in the full file.
        b.patch_u32(b.at(label) + offset, value);
        return b.bytes();
    };
}

// The full sequence with the four bytes at the mark `label` turned into "XXXX".
std::function<std::vector<std::uint8_t>()> bad_tag(std::string label, std::size_t offset = 0) {
    return patched(label, offset, 0x58585858);
}

std::string wrong_tag(const std::string& tag, const std::string& name, const std::string& mark, std::size_t offset = 0) {
    // Patching leaves offsets unchanged, so the marks of a fresh full_sequence give the tag's
    // position in the patched file.
    return "SSQ expected " + tag + " while reading " + name + " at 0x" + hex(full_sequence().at(mark) + offset);
}

// Each cut lands inside a named field. For example, model_entry keeps the count, 16 more bytes and
// one further byte after "models", and fails in the clone flag. light_prelude cuts at 79 inside
// light0's prelude, while light_tag cuts at 82 in the tag that follows it.
INSTANTIATE_TEST_SUITE_P(
    Truncated, SsqErrors,
    testing::Values(
        ErrorCase{"empty_file", [] { return std::vector<std::uint8_t>{}; }, end_of_data("Stage")},
        ErrorCase{"short_tag", [] { return std::vector<std::uint8_t>{'G', 'M', 'S'}; }, end_of_data("Stage")},
        ErrorCase{"stage_version", [] { return full_sequence().prefix(6); }, end_of_data("stage version")},
        ErrorCase{"model_count", cut("models", 2), end_of_data("stage xg count")},
        ErrorCase{"model_entry", cut("models", 4 + 16 + 1), end_of_data("stage xg is clone")},
        ErrorCase{"gmpx_header", cut("model0", 12), end_of_data("GMPX zero/ignored")},
        ErrorCase{"position_vector", cut("model0 positions", 12), end_of_data("position xyz")},
        ErrorCase{"controllable_padding", cut("controllables", 4 + 44), end_of_data("player model controllable padding")},
        ErrorCase{"connection_index", cut("connections", 4), end_of_data("player model connection index")},
        ErrorCase{"effect_control", cut("effect control", 66), end_of_data("attack/defense model control")},
        ErrorCase{"camera_ambient", cut("camera", 36 + 16 + 4), end_of_data("camera base ambient rgb")},
        ErrorCase{"projection_far", cut("projections", 4 + 20), end_of_data("projection zfar")},
        ErrorCase{"ambient_blue", cut("ambients", 4 + 16), end_of_data("ambient color blue")},
        ErrorCase{"light_prelude", cut("light0", 79), end_of_data("light prelude")},
        ErrorCase{"light_tag", cut("light0", 82), end_of_data("LightSetup")},
        ErrorCase{"light_entries", cut("light0 entries", 63), end_of_data("light num20 entries")},
        ErrorCase{"light_color_entries", cut("light0 entries", 64 + 95), end_of_data("light num30 entries")},
        ErrorCase{"camera_extra_entries", cut("camera extra", 4 + 127), end_of_data("camera unknown 0x40 entries")},
        ErrorCase{"sprites_reserved", cut("sprites", 50), end_of_data("sprites reserved")},
        ErrorCase{"render_word", cut("fixed list", 40 + 80 + 60), end_of_data("fixed sprite render word")},
        ErrorCase{"base_word", cut("sprite0", 36 + 60), end_of_data("fixed sprite base word")},
        ErrorCase{"frame_count", cut("sprite1", 36 + 64 + 8), end_of_data("fixed sprite frame count")},
        ErrorCase{"texanim_name", cut("texanims", 4 + 44 + 8), end_of_data("texanim texture name")},
        ErrorCase{"cutout_y1", cut("cutouts", 4 + 12), end_of_data("texanim cutout y1")},
        ErrorCase{"texanim_interpolate", cut("texanim frames", 4 + 12), end_of_data("texanim interpolate")},
        ErrorCase{"psetup_count", cut("psetup", 36), end_of_data("PSetup mystery count")}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Apart from the patch, each file is whole, so the parser reaches the bad field and gives its
// structural message rather than end of data. The light tag sits 80 bytes after light1's mark,
// past its prelude.
INSTANTIATE_TEST_SUITE_P(
    Structure, SsqErrors,
    testing::Values(
        ErrorCase{"stage_tag", [] { return std::vector<std::uint8_t>{'G', 'M', 'S', 'Y', 0, 0x10, 0, 0}; },
                  "SSQ expected GMSX while reading Stage at 0x0"},
        ErrorCase{"model_tag", bad_tag("model2"), wrong_tag("GMPX", "ModelSetup", "model2")},
        ErrorCase{"camera_tag", bad_tag("camera"), wrong_tag("GMPX", "CameraSetup", "camera")},
        ErrorCase{"light_tag", bad_tag("light1", 80), wrong_tag("GMLT", "LightSetup", "light1", 80)},
        ErrorCase{"sprites_tag", bad_tag("sprites"), wrong_tag("GMSP", "SpritesSetup", "sprites")},
        ErrorCase{"fixed_list_tag", bad_tag("fixed list"), wrong_tag("GMF0", "FixedSpritesSetup", "fixed list")},
        ErrorCase{"fixed_sprite_tag", bad_tag("sprite1"), wrong_tag("GMSP", "FixedSprite", "sprite1")},
        ErrorCase{"fixed_counts_differ", patched("fixed list", 36, 3), "SSQ fixed sprite counts do not match"},
        ErrorCase{"other_sprites_after_fixed", patched("sprites", 44, 1),
                  "SSQ contains unsupported non-fixed sprite setup"},
        ErrorCase{"other_sprites_only",
                  [] {
                      // The minimal sequence has no fixed list, and a nonzero word 40 bytes into
                      // its sprites block is refused on its own.
                      SsqBuilder b = minimal_sequence(0x1200);
                      b.patch_u32(b.at("sprites") + 40, 5);
                      return b.bytes();
                  },
                  "SSQ contains unsupported non-fixed sprite setup"},
        ErrorCase{"psetup_payload", patched("psetup", 36, 1), "SSQ PSetup mystery payload is unsupported"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The full sequence with the count at `offset` bytes after the mark `label` made huge and
// the file cut `cut_offset` bytes after that mark, where the announced records would begin.
std::function<std::vector<std::uint8_t>()> huge_count(std::string label, std::size_t offset, std::size_t cut_offset) {
    // The count is patched before the cut, and the cut keeps nothing past the count, so the first
    // record read runs out of bytes.
    return [label, offset, cut_offset] {
        SsqBuilder b = full_sequence();
        b.patch_u32(b.at(label) + offset, huge);
        return b.prefix(b.at(label) + cut_offset);
    };
}

// Counts far beyond the data fail with the first record that does not fit, and reserve
// nothing for the records they announce.
INSTANTIATE_TEST_SUITE_P(
    HugeCounts, SsqErrors,
    testing::Values(
        ErrorCase{"imx_names",
                  [] {
                      SsqBuilder b;
                      b.stage_header(0x1200, {"a.imx"}).u32(0);
                      // Offset 40 holds the IMX name count in this header. The one real name
                      // reads, and the four zero bytes after it cannot hold the next.
                      b.patch_u32(40, huge);  // the IMX name count
                      return b.bytes();
                  },
                  end_of_data("stage imx name")},
        ErrorCase{"models",
                  [] {
                      SsqBuilder b;
                      // One real entry follows the huge count, so the second entry finds no bytes.
                      b.stage_header(0x1200, {}).u32(huge).model_entry({.name = "m.xg"});
                      return b.bytes();
                  },
                  end_of_data("stage xg name")},
        ErrorCase{"positions", huge_count("model0", 36, 44), end_of_data("position frame")},
        ErrorCase{"rotations",
                  [] {
                      // With a zero position count, the huge count at offset 40 is the one for
                      // rotations. The cut at 44 leaves no rotation bytes.
                      SsqBuilder b = full_sequence();
                      b.patch_u32(b.at("model0") + 36, 0);
                      b.patch_u32(b.at("model0") + 40, huge);
                      return b.prefix(b.at("model0") + 44);
                  },
                  end_of_data("rotation frame")},
        ErrorCase{"controllables", huge_count("controllables", 0, 4), end_of_data("player model controllable min angle")},
        ErrorCase{"connections", huge_count("connections", 0, 4), end_of_data("player model connection index")},
        ErrorCase{"projections", huge_count("projections", 0, 4), end_of_data("projection frame")},
        ErrorCase{"lights", huge_count("lights", 0, 4), end_of_data("light prelude")},
        ErrorCase{"light_rotations", huge_count("light0", 80 + 36, 80 + 44), end_of_data("light num20 entries")},
        ErrorCase{"light_colors",
                  [] {
                      // There is no cut here: with no rotations, the colour entries are read from
                      // the rest of the file, which runs out first.
                      SsqBuilder b = full_sequence();
                      b.patch_u32(b.at("light0") + 80 + 36, 0);
                      b.patch_u32(b.at("light0") + 80 + 40, huge);
                      return b.bytes();
                  },
                  end_of_data("light num30 entries")},
        ErrorCase{"camera_extra", huge_count("camera extra", 0, 4), end_of_data("camera unknown 0x40 entries")},
        ErrorCase{"fixed_sprites",
                  [] {
                      // The sprites header and the fixed list both carry the count. Patching both
                      // keeps them equal, so the count check passes and the read hits the end.
                      SsqBuilder b = full_sequence();
                      b.patch_u32(b.at("sprites") + 36, huge);
                      b.patch_u32(b.at("fixed list") + 36, huge);
                      return b.prefix(b.at("fixed list") + 40);
                  },
                  end_of_data("fixed sprite texture index")},
        ErrorCase{"sprite_transforms", huge_count("sprite0", 100, 112), end_of_data("fixed sprite transform frame")},
        ErrorCase{"texture_animations", huge_count("texanims", 0, 4), end_of_data("texanim magic/zero")},
        ErrorCase{"cutouts", huge_count("cutouts", 0, 4), end_of_data("texanim cutout x0")},
        ErrorCase{"texanim_frames", huge_count("texanim frames", 0, 4), end_of_data("texanim frame")},
        ErrorCase{"v1000_scales",
                  [] {
                      // This is a version 0x1000 stage with one 0x1100 model block holding three
                      // zero counts, a huge count, and 64 bytes that cannot hold what it
                      // announces.
                      SsqBuilder b;
                      b.stage_header(0x1000, {}).u32(1).model_entry({.name = "m.xg"});
                      b.gmpx_header(0x1100).u32(0).u32(0).u32(0).u32(huge).fill(64);
                      return b.bytes();
                  },
                  end_of_data("v1000 model scalar payload")}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// End of data, a count mismatch and an unsupported payload each throw DecodeError itself, not just
// any exception.
TEST(SsqErrorsAll, FailuresAreDecodeErrors) {
    using kest::filetypes::ssq::DecodeError;
    using kest::filetypes::ssq::parse_ssq;
    EXPECT_THROW(parse_ssq(std::vector<std::uint8_t>{}), DecodeError);
    EXPECT_THROW(parse_ssq(patched("fixed list", 36, 3)()), DecodeError);
    EXPECT_THROW(parse_ssq(patched("psetup", 36, 1)()), DecodeError);
}

TEST(SsqErrorsAll, EveryTruncationFailsWithEndOfData) {
    // A file that ends before its PSetup header is complete... except where the header is
    // optional: right before it, and where fewer than four of its bytes remain.
    const SsqBuilder b = full_sequence();
    const std::string prefix = "Unexpected end of SSQ while reading ";
    // Every shorter length must fail as end of data. ASSERT stops at the first bad length, so one
    // fault does not flood the log.
    for (std::size_t length = 0; length < b.at("psetup"); ++length) {
        const std::string message = ssq_error(b.prefix(length));
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << "cut at " << length << ": " << message;
    }
    // These are the four lengths from the PSetup mark up to three bytes past it, and each must
    // parse.
    for (std::size_t length = b.at("psetup"); length < b.at("psetup") + 4; ++length) {
        EXPECT_EQ(ssq_error(b.prefix(length)), "(no error)") << "cut at " << length;
    }
    // From four bytes into PSetup up to one byte short of the whole file, the started block must
    // be complete.
    for (std::size_t length = b.at("psetup") + 4; length < b.size(); ++length) {
        EXPECT_EQ(ssq_error(b.prefix(length)).rfind(prefix, 0), 0u) << "cut at " << length;
    }
}

}  // namespace
}  // namespace ssq_errors_test
