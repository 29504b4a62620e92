#include "filetypes/imc/ps_adpcm.hpp"

#include "support/ads_builder.hpp"
#include "support/ps_adpcm_encoder.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

namespace {

using kest::filetypes::imc::adpcm_step;
using kest::filetypes::imc::decode_adpcm;
using kest::test::Bytes;
using kest::test::append_block;

std::int64_t max_abs_difference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                                 std::size_t begin, std::size_t end) {
    std::int64_t worst = 0;
    for (std::size_t i = begin; i < end; ++i) worst = std::max<std::int64_t>(worst, std::abs(a[i] - b[i]));
    return worst;
}

struct StepCase {
    const char* label;
    int nibble, shift, coefficient_1, coefficient_2;
    std::int32_t previous_1, previous_2;
    std::int16_t output;
    std::int32_t history;  // previous_1 afterwards: the unclamped value
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.label; }

class AdpcmStep : public testing::TestWithParam<StepCase> {};

TEST_P(AdpcmStep, DecodesOneNibble) {
    const StepCase& c = GetParam();
    std::int32_t previous_1 = c.previous_1;
    std::int32_t previous_2 = c.previous_2;
    std::vector<std::int16_t> output;
    adpcm_step(c.nibble, c.shift, c.coefficient_1, c.coefficient_2, previous_1, previous_2, output);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0], c.output);
    EXPECT_EQ(previous_1, c.history);
    EXPECT_EQ(previous_2, c.previous_1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdpcmStep,
    testing::Values(StepCase{"largest_positive_code", 7, 0, 0, 0, 0, 0, 28672, 28672},
                    StepCase{"most_negative_code", 8, 0, 0, 0, 0, 0, -32768, -32768},
                    StepCase{"shift_12", 7, 12, 0, 0, 0, 0, 7, 7},
                    StepCase{"negative_code_shifted", 15, 12, 0, 0, 0, 0, -1, -1},
                    // The history keeps the unclamped value, so the prediction overshoots too.
                    StepCase{"history_is_unclamped", 0, 0, 60, 0, 40000, 0, 32767, 37500},
                    StepCase{"clamps_below", 8, 0, 60, 0, -40000, 0, -32768, -70268},
                    // The prediction is rounded: (115*10 - 52*3 + 32) >> 6 = 16.
                    StepCase{"prediction_rounds", 0, 12, 115, -52, 10, 3, 16, 16},
                    StepCase{"prediction_rounds_negative", 0, 12, 60, 0, -1, 0, -1, -1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PsAdpcm, DecodesEncodedWaveformWithinCodecError) {
    const auto waveform = kest::test::test_waveform(28 * 40);
    const auto decoded = decode_adpcm(kest::test::encode_ps_adpcm(waveform));
    ASSERT_EQ(decoded.size(), waveform.size());
    // Four bits per sample with a shift chosen per block: a few hundredths of full scale.
    EXPECT_LE(max_abs_difference(decoded, waveform, 0, waveform.size()), 600);
}

// The block decoder folds the prediction differently for speed; it must give exactly what
// stepping nibble by nibble gives, on arbitrary blocks of every filter and shift.
TEST(PsAdpcm, BlockDecoderMatchesSteppingEveryNibble) {
    Bytes blocks;
    std::uint32_t seed = 7;
    for (int b = 0; b < 400; ++b) {
        seed = seed * 1103515245u + 12345u;
        blocks.push_back(static_cast<std::uint8_t>(seed >> 24));  // filters 0 to 15, shifts 0 to 15
        blocks.push_back(0);
        for (int i = 0; i < 14; ++i) {
            seed = seed * 1103515245u + 12345u;
            blocks.push_back(static_cast<std::uint8_t>(seed >> 16));
        }
    }
    std::vector<std::int16_t> stepped;
    std::int32_t previous_1 = 0;
    std::int32_t previous_2 = 0;
    for (std::size_t b = 0; b < blocks.size() / 16; ++b) {
        const auto filter = kest::filetypes::imc::adpcm_filter(blocks[b * 16] >> 4);
        const int shift = kest::filetypes::imc::adpcm_shift(blocks[b * 16] & 0x0F);
        for (std::size_t i = 2; i < 16; ++i) {
            const std::uint8_t byte = blocks[b * 16 + i];
            adpcm_step(byte & 0x0F, shift, filter.coefficient_1, filter.coefficient_2, previous_1, previous_2, stepped);
            adpcm_step(byte >> 4, shift, filter.coefficient_1, filter.coefficient_2, previous_1, previous_2, stepped);
        }
    }
    EXPECT_EQ(decode_adpcm(blocks), stepped);
}

TEST(PsAdpcm, BlockFlagsEndTheData) {
    Bytes blocks = kest::test::encode_ps_adpcm(kest::test::test_waveform(28 * 4), 0);
    const auto all = decode_adpcm(blocks);
    EXPECT_EQ(all.size(), 4u * 28);

    Bytes last = blocks;
    kest::test::set_adpcm_flags(last, 1, 1);  // decoded, then the end
    EXPECT_EQ(decode_adpcm(last), std::vector<std::int16_t>(all.begin(), all.begin() + 56));

    Bytes stop = blocks;
    kest::test::set_adpcm_flags(stop, 2, 7);  // ends before this block
    EXPECT_EQ(decode_adpcm(stop), std::vector<std::int16_t>(all.begin(), all.begin() + 56));

    kest::test::set_adpcm_flags(stop, 0, 7);
    EXPECT_TRUE(decode_adpcm(stop).empty());

    // Loop flags do not end anything; a trailing partial block is ignored.
    Bytes looped = blocks;
    kest::test::set_adpcm_flags(looped, 1, 4);
    kest::test::set_adpcm_flags(looped, 2, 3);
    looped.resize(looped.size() + 15, 0x11);
    EXPECT_EQ(decode_adpcm(looped), all);
}

TEST(PsAdpcm, OutOfRangeFilterAndShiftAreMapped) {
    std::array<std::uint8_t, 28> nibbles{};
    nibbles.fill(1);
    // A first block leaves a non-zero history, so a filter with coefficients would show.
    Bytes reference = kest::test::adpcm_block(0, 0, 0, nibbles);
    Bytes mapped = reference;
    append_block(reference, kest::test::adpcm_block(0, 12, 0, nibbles));
    append_block(mapped, kest::test::adpcm_block(5, 12, 0, nibbles));
    append_block(mapped, kest::test::adpcm_block(15, 13, 0, nibbles));
    append_block(reference, kest::test::adpcm_block(0, 12, 0, nibbles));
    EXPECT_EQ(decode_adpcm(mapped), decode_adpcm(reference));
    const auto decoded = decode_adpcm(mapped);
    EXPECT_EQ(decoded[28], 1);
    EXPECT_EQ(decoded[56], 1);
}

TEST(PsAdpcm, HostileHistoryStaysDefined) {
    // Filter 4 driven by the largest codes and alternating filters grows the unclamped history
    // without bound; the output stays clamped and the arithmetic stays defined.
    Bytes blocks;
    std::array<std::uint8_t, 28> nibbles{};
    nibbles.fill(7);
    for (int i = 0; i < 200; ++i) append_block(blocks, kest::test::adpcm_block(1 + i % 4, 0, 0, nibbles));
    const auto decoded = decode_adpcm(blocks);
    ASSERT_EQ(decoded.size(), 200u * 28);
    EXPECT_EQ(decoded.back(), 32767);
}

// FFmpeg's adpcm_psx decoder reads the same blocks behind an ADS header. Its prediction is
// truncated where ours is rounded, so blocks with a filter differ by a few steps; blocks with
// filter 0 have no prediction and match exactly.
TEST(PsAdpcm, AgreesWithFfmpegDecoder) {
    if (!kest::test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const auto waveform = kest::test::test_waveform(28 * 60, 9000.0, 37.0);
    Bytes blocks = kest::test::encode_ps_adpcm(waveform, 0);
    // A few blocks of pure filter 0 in the middle, after filtered ones.
    std::array<std::uint8_t, 28> nibbles{};
    for (int i = 0; i < 28; ++i) nibbles[i] = static_cast<std::uint8_t>(i % 16);
    for (int i = 0; i < 3; ++i) append_block(blocks, kest::test::adpcm_block(0, 2 + i, 0, nibbles));
    append_block(blocks, kest::test::encode_ps_adpcm(waveform, 0));

    kest::test::TempRoot root;
    const auto ads = root.path() / "clip.ads";
    const auto raw = root.path() / "clip.raw";
    {
        const Bytes file = kest::test::build_ads(48000, 1, 16, blocks);
        std::ofstream(ads, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    const auto result = kest::test::run_program({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "ads", "-i",
                                                 ads.string(), "-f", "s16le", "-c:a", "pcm_s16le", raw.string()});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string pcm = kest::test::read_bytes(raw);
    std::vector<std::int16_t> theirs(pcm.size() / 2);
    std::memcpy(theirs.data(), pcm.data(), theirs.size() * 2);

    const auto ours = decode_adpcm(blocks);
    ASSERT_EQ(theirs.size(), ours.size());
    std::int64_t worst = 0;
    for (std::size_t b = 0; b < blocks.size() / 16; ++b) {
        const std::size_t begin = b * 28;
        const std::int64_t difference = max_abs_difference(ours, theirs, begin, begin + 28);
        if ((blocks[b * 16] >> 4) == 0) {
            EXPECT_EQ(difference, 0) << "block " << b;
        }
        worst = std::max(worst, difference);
    }
    // The two predictions differ by at most one unit per sample; filter 4 feeds that back with
    // a total gain (sum of its impulse response's magnitudes) just under 116.
    EXPECT_LE(worst, 116);
    EXPECT_GT(worst, 0) << "the rounding rules differ, so some filtered block should differ";
}

}  // namespace
