/*
 * Tests the IMC bank reader and subsong decoder, using banks from the test builders and PS-ADPCM
 * data from the test encoder. read_table splits a bank into named subsongs by its table of
 * offsets. decode_subsong turns one subsong into interleaved PCM frames, and find_loop_frames
 * scans channel 0's block flags for loop points. Each gets success cases plus a parameterised
 * table of inputs with the exact error message or result expected. Expected samples come from
 * decode_adpcm on the same encoded channel, so these tests check layout and flags rather than the
 * codec.
 */
#include "filetypes/imc/imc_bank.hpp"
#include "filetypes/imc/ps_adpcm.hpp"

#include "support/error_of.hpp"
#include "support/byte_writer.hpp"
#include "support/imc_builder.hpp"
#include "support/ps_adpcm_encoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <stdexcept>

namespace {

namespace imc = kest::filetypes::imc;
using kest::test::Bytes;
using kest::test::error_of;
using kest::test::append_block;

// Each block holds 28 samples, so blocks counts ADPCM blocks. last_flags goes on the final block:
// 1 ends the data, and 0 leaves it open for tests that set flags themselves.
Bytes mono_blocks(std::size_t blocks, std::uint8_t last_flags = 1) {
    return kest::test::encode_ps_adpcm(kest::test::test_waveform(28 * blocks), last_flags);
}

TEST(ImcTable, ReadsEntriesAndCutsSubsongs) {
    const Bytes first = kest::test::imc_subsong(48000, 1, {mono_blocks(2)});
    const Bytes second = kest::test::imc_subsong(22050, 2, {mono_blocks(2), mono_blocks(2)});
    const Bytes bank = kest::test::build_imc_bank({{"BGM_A", first, 1, 2, 3},
                                                   {"exactly16bytes!!", {}, 4, 5, 6},
                                                   {"SE", second, 7, 8, 9}});
    const auto subsongs = imc::read_table(bank);
    ASSERT_EQ(subsongs.size(), 3u);
    EXPECT_EQ(subsongs[0].name, "BGM_A");
    // The table is a 4-byte count followed by one 32-byte entry per subsong, so the first subsong
    // starts after 4 + 3 × 32 = 100 bytes.
    EXPECT_EQ(subsongs[0].offset, 4u + 3 * 32);
    EXPECT_EQ(subsongs[0].bytes, first);
    EXPECT_EQ((std::array{subsongs[0].param_1, subsongs[0].param_2, subsongs[0].param_3}),
              (std::array<std::uint32_t, 3>{1, 2, 3}));
    // A name filling all 16 bytes has no terminator; equal offsets give an empty subsong.
    EXPECT_EQ(subsongs[1].name, "exactly16bytes!!");
    EXPECT_EQ(subsongs[1].index, 1u);
    EXPECT_TRUE(subsongs[1].bytes.empty());
    EXPECT_EQ(subsongs[2].bytes, second);
    EXPECT_EQ(subsongs[2].param_3, 9u);
}

// A malformed input, labelled for the test name, paired with the exact exception text that
// error_of must capture.
struct BadBank {
    const char* label;
    Bytes bytes;
    std::string error;
};

// Lets gtest print a failing parameter by its label instead of dumping its bytes.
void PrintTo(const BadBank& c, std::ostream* os) { *os << c.label; }

// Overwrites one entry's offset field in place: bytes 16 to 19 of that 32-byte entry, after the
// 4-byte count, least significant byte first.
Bytes with_offset(Bytes bank, std::size_t entry, std::uint32_t offset) {
    for (int i = 0; i < 4; ++i) bank[4 + entry * 32 + 16 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    return bank;
}

// Each case breaks one rule. table_truncated keeps the count and the first entry but only 20 bytes
// of the second. offset_past_end points B one byte beyond the file. offsets_descending moves B to
// 10, below A's offset.
std::vector<BadBank> bad_banks() {
    const Bytes two = kest::test::build_imc_bank({{"A", Bytes(40, 0)}, {"B", Bytes(40, 0)}});
    // The table of 4097 zeroed entries is complete, so only the count limit can reject it, not a
    // short file.
    Bytes count_4097 = kest::test::ByteWriter().u32(4097).zeros(4097 * 32).take();
    // Only the count is present. The count message is still what comes back, so the count is
    // rejected before any table-size complaint.
    const Bytes huge_count = kest::test::ByteWriter().u32(0xFFFFFFFF).take();
    return {
        {"too_small", Bytes{1, 0, 0}, "IMC too small"},
        {"count_zero", Bytes(36, 0), "Unreasonable IMC subsong count: 0"},
        {"count_4097", count_4097, "Unreasonable IMC subsong count: 4097"},
        {"count_huge", huge_count, "Unreasonable IMC subsong count: 4294967295"},
        {"table_truncated", Bytes(two.begin(), two.begin() + 4 + 32 + 20), "IMC table extends past end of file"},
        {"offset_past_end", with_offset(two, 1, std::uint32_t(two.size() + 1)), "IMC subsong offset out of range: B"},
        {"offsets_descending", with_offset(two, 1, 10), "IMC subsong offsets are not ascending"},
    };
}

class ImcTableErrors : public testing::TestWithParam<BadBank> {};

TEST_P(ImcTableErrors, Rejects) {
    EXPECT_EQ(error_of([&] { imc::read_table(GetParam().bytes); }), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImcTableErrors, testing::ValuesIn(bad_banks()),
                         [](const auto& info) { return std::string(info.param.label); });

// An offset equal to the file size (4 + 32 + 16 = 52 here) is accepted and gives an empty subsong.
// One byte more is the offset_past_end error.
TEST(ImcTable, OffsetAtEndOfFileGivesEmptyLastSubsong) {
    const Bytes bank = with_offset(kest::test::build_imc_bank({{"A", Bytes(16, 0)}}), 0, 4 + 32 + 16);
    const auto subsongs = imc::read_table(bank);
    ASSERT_EQ(subsongs.size(), 1u);
    EXPECT_TRUE(subsongs[0].bytes.empty());
}

TEST(ImcSubsong, DeinterleavesChunksPerChannel) {
    // Two channels, two blocks per chunk, three rows; each channel decoded on its own.
    const Bytes left = kest::test::encode_ps_adpcm(kest::test::test_waveform(28 * 6, 10000, 50));
    const Bytes right = kest::test::encode_ps_adpcm(kest::test::test_waveform(28 * 6, 3000, 20));
    const auto decoded = imc::decode_subsong(kest::test::imc_subsong(44100, 2, {left, right}));
    EXPECT_EQ(decoded.sample_rate, 44100u);
    EXPECT_EQ(decoded.channels, 2u);
    const auto left_pcm = imc::decode_adpcm(left);
    const auto right_pcm = imc::decode_adpcm(right);
    // Frames are interleaved: sample 2f is the left channel's frame f and 2f + 1 is the right's.
    // Both channels decode to the same length.
    ASSERT_EQ(decoded.samples.size(), 2 * left_pcm.size());
    for (std::size_t f = 0; f < left_pcm.size(); ++f) {
        ASSERT_EQ(decoded.samples[2 * f], left_pcm[f]) << f;
        ASSERT_EQ(decoded.samples[2 * f + 1], right_pcm[f]) << f;
    }
}

TEST(ImcSubsong, ShorterChannelIsPaddedWithZeros) {
    const Bytes left = mono_blocks(2);
    Bytes right = mono_blocks(2);
    // End-before on block 0 leaves the right channel with no samples. The output still keeps the
    // left's 2 × 28 = 56 frames, with zeros in the right slot.
    kest::test::set_adpcm_flags(right, 0, imc::adpcm_flag_end_before);
    Bytes subsong = kest::test::imc_subsong(48000, 2, {left, right});
    subsong.resize(subsong.size() + 9, 0xEE);  // bytes after the last chunk are ignored
    const auto decoded = imc::decode_subsong(subsong);
    ASSERT_EQ(decoded.samples.size(), 2u * 56);
    const auto left_pcm = imc::decode_adpcm(left);
    for (std::size_t f = 0; f < 56; ++f) {
        ASSERT_EQ(decoded.samples[2 * f], left_pcm[f]);
        ASSERT_EQ(decoded.samples[2 * f + 1], 0);
    }
}

class ImcSubsongErrors : public testing::TestWithParam<BadBank> {};

TEST_P(ImcSubsongErrors, Rejects) {
    EXPECT_EQ(error_of([&] { imc::decode_subsong(GetParam().bytes); }), GetParam().error);
}

// Header rejections: under 16 bytes, zero or nine channels, a 44000 rate, a zero count, a total
// not divisible by the channel count, and data shorter than the counts predict.
std::vector<BadBank> bad_subsongs() {
    using kest::test::imc_subsong_raw;
    return {
        {"too_small", Bytes(15, 0), "IMC subsong too small"},
        {"no_channels", imc_subsong_raw(0, 48000, 1, 1, Bytes(16)), "Invalid IMC channel count"},
        {"nine_channels", imc_subsong_raw(9, 48000, 1, 9, Bytes(144)), "Invalid IMC channel count"},
        {"odd_rate", imc_subsong_raw(1, 44000, 1, 1, Bytes(16)), "Invalid IMC sample rate"},
        {"no_blocks", imc_subsong_raw(1, 48000, 0, 1, Bytes(16)), "Invalid IMC block counts"},
        {"no_chunks", imc_subsong_raw(1, 48000, 1, 0, Bytes(16)), "Invalid IMC block counts"},
        {"chunks_not_per_channel", imc_subsong_raw(2, 48000, 1, 3, Bytes(48)),
         "IMC total block count is not divisible by channel count"},
        {"no_block_data", imc_subsong_raw(1, 48000, 1, 1), "IMC subsong shorter than header predicts"},
        // k × m × 16 overflows 64 bits; the check must not wrap around to a small size.
        {"counts_overflow", imc_subsong_raw(1, 48000, 0xFFFFFFFF, 0xFFFFFFFF, Bytes(64)),
         "IMC subsong shorter than header predicts"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ImcSubsongErrors, testing::ValuesIn(bad_subsongs()),
                         [](const auto& info) { return std::string(info.param.label); });

// flags holds channel 0's flags, one per block. start and end are the expected frame numbers, with
// -1 for both when no loop is found.
struct LoopCase {
    const char* label;
    std::vector<std::uint8_t> flags;  // channel 0's block flags in stream order
    std::int64_t start, end;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.label; }

class ImcLoops : public testing::TestWithParam<LoopCase> {};

// Channel 0's flags are walked across rows: a two-channel subsong with two blocks per chunk
// puts channel 1's chunk (all flags 0) between channel 0's.
TEST_P(ImcLoops, FindsLoopFrames) {
    const LoopCase& c = GetParam();
    // Rounds up to an even block count so each channel fills whole two-block chunks; for example,
    // 5 flags give 6 blocks. Blocks beyond the flags keep flag 0.
    std::size_t blocks = (c.flags.size() + 1) / 2 * 2;
    // Encoded with last flag 0, so only the flags set below can end or loop the data.
    Bytes left = mono_blocks(blocks, 0);
    Bytes right = mono_blocks(blocks, 0);
    for (std::size_t b = 0; b < c.flags.size(); ++b) kest::test::set_adpcm_flags(left, b, c.flags[b]);
    const auto loop = imc::find_loop_frames(kest::test::imc_subsong(48000, 2, {left, right}));
    EXPECT_EQ(loop, (std::pair<std::int64_t, std::int64_t>{c.start, c.end}));
}

// Frames count 28 per block. Flag 4 on block b starts at 28b, flag 3 on b ends after it at 28(b +
// 1), and flag 7 on b ends at 28b. So {0, 4, 0, 3, 1} gives 28 and 112, and the first of two
// starts wins. A start with no end, or an end with no start, gives -1 for both. Flag 1 stops the
// walk and hides a later 3.
INSTANTIATE_TEST_SUITE_P(Cases, ImcLoops,
                         testing::Values(LoopCase{"start_and_end", {0, 4, 0, 3, 1}, 28, 112},
                                         LoopCase{"no_loop", {0, 0, 1}, -1, -1},
                                         LoopCase{"end_marker_closes_loop", {0, 4, 7}, 28, 56},
                                         LoopCase{"end_marker_alone", {0, 7}, -1, -1},
                                         LoopCase{"start_only", {4, 0, 0, 0}, -1, -1},
                                         LoopCase{"end_bits_among_others", {0, 4, 8 | 3}, 28, 84},
                                         LoopCase{"first_start_counts", {4, 4, 3, 0}, 0, 84},
                                         LoopCase{"stops_at_last_block", {0, 4, 1, 3}, -1, -1}),
                         [](const auto& info) { return std::string(info.param.label); });

// A header under 16 bytes still throws. The unusable headers below instead make find_loop_frames
// return -1, -1, and the sample rate is not checked.
TEST(ImcLoops, UnusableHeadersHaveNoLoop) {
    using kest::test::imc_subsong_raw;
    EXPECT_EQ(error_of([] { imc::find_loop_frames(Bytes(15, 0)); }), "IMC subsong too small");
    // Two blocks: a loop start on the first and a loop end on the second, so a usable header gives
    // frames 0 to 56.
    const Bytes looped = kest::test::adpcm_block(0, 0, 4, {});
    Bytes data = looped;
    append_block(data, kest::test::adpcm_block(0, 0, 3, {}));
    const std::pair<std::int64_t, std::int64_t> none{-1, -1};
    EXPECT_EQ(imc::find_loop_frames(imc_subsong_raw(1, 12345, 1, 2, data)), (std::pair<std::int64_t, std::int64_t>{0, 56}))
        << "the sample rate plays no part";
    // Zero channels.
    EXPECT_EQ(imc::find_loop_frames(imc_subsong_raw(0, 48000, 1, 2, data)), none);
    // Zero count in the third field.
    EXPECT_EQ(imc::find_loop_frames(imc_subsong_raw(1, 48000, 0, 2, data)), none);
    // Three blocks cannot be split between two channels.
    EXPECT_EQ(imc::find_loop_frames(imc_subsong_raw(2, 48000, 1, 3, data)), none);
    // The header predicts three blocks, but only two are present.
    EXPECT_EQ(imc::find_loop_frames(imc_subsong_raw(1, 48000, 1, 3, data)), none);
}

}  // namespace
