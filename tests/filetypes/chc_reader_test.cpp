/*
 * Checks the CHC chart reader from two sides. A fixture table builds PS2 and bonus-disc files with
 * the support builders and expects read to return the chart each builder recorded. A defect table
 * feeds broken or truncated bytes and expects the exact error text. Minimal builds a small file
 * whose record offsets are known, so a defect can patch single little-endian words at those
 * offsets or cut the file short. Standalone tests pin the header word that turns on the audio mix,
 * the values a bonus-disc chart reads back, the hex format of offsets, and that 64 by 64 charts
 * pass the count check.
 */
#include "filetypes/chc/chc_reader.hpp"
#include "support/chart_compare.hpp"
#include "support/chc_builder.hpp"
#include "support/error_of.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kest::ChartData;
using kest::test::expect_same_chart;
using kest::filetypes::chc::read;
using kest::test::build_extra_chc;
using kest::test::build_ps2_chc;
using kest::test::ChcFile;
using kest::test::ChcOptions;
using kest::test::make_test_chart;

// Yields the message read throws for these bytes, so defect cases can compare it word for word.
std::string read_error(const std::string& bytes) {
    return kest::test::error_of([&] { read(kest::ByteSpan(bytes)); });
}

// Formats as upper-case hex with a 0x prefix, the form the reader's messages use; for example, 396
// becomes "0x18C". This lets expected messages be built from computed offsets.
std::string hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

struct Fixture {
    std::string name;
    ChcFile file;
    // gtest prints a parameter through PrintTo when a case fails, so a failing fixture is reported
    // by its name rather than its bytes.
    friend void PrintTo(const Fixture& f, std::ostream* out) { *out << f.name; }
};

std::vector<Fixture> fixtures() {
    ChartData four_players = make_test_chart(2, 4, 3);
    ChartData long_trace = make_test_chart(1, 1, 0);
    // Three hundred trace entries, 960 apart, each with a value rising by 0.01, give one chart a
    // long trace list to read back.
    for (int i = 0; i < 300; ++i)
        long_trace.sections[0].charts[0].traces.push_back({960 * i, 960, 0.01f * static_cast<float>(i), 0});
    ChartData cue_per_section = make_test_chart(3, 2, 1);  // as many sections as cues
    ChartData no_mix = make_test_chart(1, 1, 1);
    ChartData wild_mix = make_test_chart(1, 1, 1);
    // MixDependsOnTheHeaderWord shows this same pair reading back as volume 0 and pan 32767. This
    // fixture checks that the round trip still matches the builder's expected chart.
    wild_mix.audio_mix_channels[0] = {-5, 40000};
    ChartData sixteen_byte_names = make_test_chart(1, 1, 1);
    // Both names are exactly sixteen characters long, testing names at that length.
    sixteen_byte_names.cues[0].fallback_name = "ABCDEFGHIJKLMNOP";
    sixteen_byte_names.cues[0].audio_section_name = "0123456789ABCDEF";
    ChartData extra = make_test_chart(3, 4, 2);
    extra.win_a = {120.0f, 239.0f};

    // Each entry varies one thing: section count, player count, an omitted section count, slack
    // after a chart body, a header word without the mix, out-of-range mix values, full-length
    // names, or the bonus-disc layout.
    return {
        {"OneSection", build_ps2_chc(make_test_chart(1, 1, 2))},
        {"BranchingSections", build_ps2_chc(make_test_chart(5, 2, 2))},
        {"FourPlayers", build_ps2_chc(four_players)},
        {"TraceWithManyPoints", build_ps2_chc(long_trace)},
        {"NoSectionCount", build_ps2_chc(cue_per_section, ChcOptions{.omit_section_count = true})},
        {"ChartBodySlack", build_ps2_chc(make_test_chart(2, 2, 2), ChcOptions{.chart_slack = 8})},
        {"HeaderWithoutMix", build_ps2_chc(no_mix, ChcOptions{.header_word = 0x14FF})},
        {"MixClamped", build_ps2_chc(wild_mix)},
        {"SixteenByteNames", build_ps2_chc(sixteen_byte_names)},
        {"BonusDisc", build_extra_chc(extra)},
        // The largest section count the reader accepts, in both layouts.
        {"MostSections", build_ps2_chc(make_test_chart(256, 1, 0))},
        {"BonusDiscMostSections", build_extra_chc(make_test_chart(256, 1, 0))},
    };
}

class ChcReaderFixture : public testing::TestWithParam<Fixture> {};

// read parses the built bytes, and expect_same_chart compares the result with the chart the
// builder returned alongside them.
TEST_P(ChcReaderFixture, ReadsWhatWasBuilt) {
    expect_same_chart(read(kest::ByteSpan(GetParam().file.bytes)), GetParam().file.expected);
}

// The generator turns each name into the test's suffix, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ChcReaderFixture, testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.name; });

// 5375 is 0x14FF, the word HeaderWithoutMix uses. With it, no mix is read and every channel keeps
// its default; with 5376 the mix is read. Channel 3's volume -5 and pan 40000 come back as 0 and
// 32767, so out-of-range values are clamped.
TEST(ChcReader, MixDependsOnTheHeaderWord) {
    ChartData chart = make_test_chart(1, 1, 1);
    chart.audio_mix_channels[3] = {-5, 40000};
    const ChartData plain = read(kest::ByteSpan(build_ps2_chc(chart, ChcOptions{.header_word = 5375}).bytes));
    EXPECT_FALSE(plain.audio_mix_authored);
    EXPECT_TRUE(plain.audio_mix_channels == kest::AudioMix{});
    const ChartData mixed = read(kest::ByteSpan(build_ps2_chc(chart, ChcOptions{.header_word = 5376}).bytes));
    EXPECT_TRUE(mixed.audio_mix_authored);
    EXPECT_EQ(mixed.audio_mix_channels[3].volume, 0);
    EXPECT_EQ(mixed.audio_mix_channels[3].pan, 32767);
}

// A bonus-disc file keeps frame numbers 120 and 239 as given, and lose_post reads back equal to
// lose_pre. The speed factor 240 and player 3's harmony values 0.5 and 0.03 are expected even
// though the test sets none of them.
TEST(ChcReader, BonusDiscChartKeepsWholeFramesAndDefaultFactors) {
    ChartData chart = make_test_chart(1, 2, 1);
    chart.win_a = {120.0f, 239.0f};
    chart.lose_pre = {300.0f, 310.0f};
    const ChartData read_back = read(kest::ByteSpan(build_extra_chc(chart).bytes));
    EXPECT_EQ(read_back.win_a.first_frame, 120.0f);
    EXPECT_EQ(read_back.win_a.last_frame, 239.0f);
    EXPECT_TRUE(read_back.lose_post == read_back.lose_pre);
    EXPECT_EQ(read_back.gameplay_speed_factor, 240.0f);
    EXPECT_EQ(read_back.players[3].harmony.starting_energy, 0.5f);
    EXPECT_EQ(read_back.players[3].harmony.charge_gain_press, 0.03f);
    EXPECT_EQ(read_back.sections[0].player_count, 2u);
    EXPECT_EQ(read_back.sections[0].charts_per_player, 1u);
}

// Reader::fail can be called on its own: it appends " at file offset " and the offset in
// upper-case hex to the message.
TEST(ChcReader, PrintsOffsetsInUpperCaseHex) {
    EXPECT_EQ(kest::test::error_of([] { kest::filetypes::chc::Reader::fail("Boom", 0x1A4); }),
              "Boom at file offset 0x1A4");
}

// A one-section, one-chart PS2 file without tempo changes or conditions, so the tests below
// can find every field by its offset.
struct Minimal {
    ChcFile file;
    std::size_t section = 0;  // offset of the "CHLS" record
    std::size_t chart = 0;    // offset of the "CHCH" record
    std::size_t energy = 0;   // offset of the energy/damage count

    explicit Minimal(bool bonus = false) {
        ChartData chart_data = make_test_chart(1, 1, 1);
        chart_data.sections[0].tempo_changes.clear();
        file = bonus ? build_extra_chc(chart_data) : build_ps2_chc(chart_data);
        section = file.expected.sections[0].file_offset;
        chart = file.expected.sections[0].charts[0].file_offset;
        // The energy/damage count word sits 644 bytes before the end, with the last 640 bytes
        // after it. EnergyCount19 shows the reader requires that count to be 20.
        energy = file.bytes.size() - 4 - 640;
    }

    // The file with words replaced: {offset, new value} pairs.
    std::string patched(std::initializer_list<std::pair<std::size_t, std::uint32_t>> words) const {
        // Each word is written least significant byte first; for example, 257 becomes 01 01 00 00.
        // Indexing is unchecked, so every offset needs four bytes of file after it.
        std::string bytes = file.bytes;
        for (const auto& [offset, value] : words)
            for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    }
    std::string patched(std::size_t offset, std::uint32_t value) const { return patched({{offset, value}}); }
};

struct Defect {
    std::string name;
    std::string bytes;
    std::string message;
    friend void PrintTo(const Defect& d, std::ostream* out) { *out << d.name; }
};

std::vector<Defect> defects() {
    // Fixed cut points trace the PS2 header. Cutting at 30 fails a seek and cutting at 200 cuts a
    // string. Cutting at 387 fails a seek and cutting at 390 fails the read of the speed factor.
    // The cue count word lies at 392, so patching it to 0xFFFFFFFF and cutting at 406 runs the
    // first cue string off the end.
    const Minimal ps2;
    // The bonus-disc file rejects one trailing byte, a nonzero word at section + 48, and chart
    // counts of 0 or 5 at section + 52.
    const Minimal bonus(true);
    // TooManySections writes 257, one past the 256 sections MostSections reads. TooManyCharts
    // writes 65 and 64 at section + 56 and section + 60, and its error points at the section
    // start. A chart size of 8 at chart + 8 overruns the body, while 0xFFFFFFF0 seeks past the
    // end.
    const std::string& good = ps2.file.bytes;
    return {
        {"NotAChart", "MORF" + std::string(400, '\0'), "Expected magic SNGS, got 0x46524F4D at file offset 0x0"},
        {"TwoBytes", "SN", "CHC reader read out of range"},
        {"ShorterThanThePathField", good.substr(0, 30), "CHC reader seek out of range"},
        {"TruncatedPathField", good.substr(0, 200), "CHC reader string out of range"},
        {"ShorterThanTheSpeedFactor", good.substr(0, 387), "CHC reader seek out of range"},
        {"TruncatedSpeedFactor", good.substr(0, 390), "CHC reader read out of range"},
        {"TruncatedCueCount", good.substr(0, 394), "CHC reader read out of range"},
        {"CueCountPastTheEnd", ps2.patched(392, 0xFFFFFFFF).substr(0, 406), "CHC reader string out of range"},
        {"NoCuesThenSections", [&] {
             // zero cues, and the section record follows at once: zero sections
             std::string bytes = ps2.patched(392, 0);
             // Erasing from 396 up to the section offset also drops the count word at section - 4,
             // so the CHLS tag follows the zero cue count directly. The reader then rejects the
             // section count at 396, which is 0x18C.
             bytes.erase(396, ps2.section - 396);
             return bytes;
         }(),
         "Unreasonable SongSection count at file offset 0x18C"},
        {"TooManySections", ps2.patched(ps2.section - 4, 257), "Unreasonable SongSection count at file offset " + hex(ps2.section - 4)},
        {"WrongSectionTag", ps2.patched(ps2.section, 0x4B434F52), "Expected magic CHLS, got 0x4B434F52 at file offset " + hex(ps2.section)},
        // 65 players of 64 charts: 4160 charts, over the limit.
        {"TooManyCharts", ps2.patched({{ps2.section + 56, 65}, {ps2.section + 60, 64}}),
         "Unreasonable chart count at file offset " + hex(ps2.section)},
        {"TruncatedChart", good.substr(0, ps2.chart + 50), "CHC reader read out of range"},
        {"TraceCountPastTheEnd", ps2.patched(ps2.chart + 44, 0x10000000), "CHC reader read out of range"},
        {"ChartBodyTooShort", ps2.patched(ps2.chart + 8, 8), "CHCH parser overran chart size at file offset " + hex(ps2.chart)},
        {"ChartBodyPastTheEnd", ps2.patched(ps2.chart + 8, 0xFFFFFFF0), "CHC reader seek out of range"},
        {"EnergyCount19", ps2.patched(ps2.energy, 19), "Expected energy/damage factor count 20 at file offset " + hex(ps2.energy)},
        {"TruncatedEnergyRecords", good.substr(0, good.size() - 1), "CHC reader read out of range"},
        {"BonusTrailingByte", bonus.file.bytes + '\0', "Unexpected trailing Strumlord Extra CHC data at file offset " + hex(bonus.file.bytes.size())},
        {"BonusSectionField", bonus.patched(bonus.section + 48, 1), "Unexpected Strumlord Extra CHLS field at file offset " + hex(bonus.section + 48)},
        {"BonusChartCount5", bonus.patched(bonus.section + 52, 5), "Unreasonable Strumlord Extra chart count at file offset " + hex(bonus.section + 52)},
        {"BonusChartCount0", bonus.patched(bonus.section + 52, 0), "Unreasonable Strumlord Extra chart count at file offset " + hex(bonus.section + 52)},
    };
}

class ChcReaderDefect : public testing::TestWithParam<Defect> {};

// Both the error text and the offset inside it must match exactly.
TEST_P(ChcReaderDefect, FailsWithItsMessage) { EXPECT_EQ(read_error(GetParam().bytes), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(Table, ChcReaderDefect, testing::ValuesIn(defects()),
                         [](const auto& info) { return info.param.name; });

// 64 players of 64 charts is 4096 charts, which the count check lets through, unlike the 4160 of
// TooManyCharts.
TEST(ChcReader, SixtyFourBySixtyFourChartsPassTheCountCheck) {
    const Minimal ps2;
    const std::string bytes = ps2.patched({{ps2.section + 56, 64}, {ps2.section + 60, 64}});
    // The count is accepted; the second chart record is missing, so the energy/damage count
    // word (20) stands where its tag should be.
    EXPECT_EQ(read_error(bytes), "Expected magic CHCH, got 0x14 at file offset " + hex(ps2.energy));
}

// Seven extra bytes after the energy records leave the PS2 result unchanged, whereas
// BonusTrailingByte shows one extra byte failing a bonus-disc file.
TEST(ChcReader, TrailingBytesAfterTheFactorsAreIgnored) {
    const Minimal ps2;
    expect_same_chart(read(kest::ByteSpan(ps2.file.bytes + std::string(7, '\x55'))), ps2.file.expected);
}

}  // namespace
