/*
 * Tests read_decoded_wav, which reads a WAV file from disk and reports its sample rate, channel
 * count and frame count. Accepted cases show that other chunks are skipped, that the extensible
 * format is read, and that only the first data chunk counts. Refused cases pin the exact message
 * for each failure, some with the file path appended.
 */
#include "convert/wav_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

namespace kest::convert {
namespace {

using namespace std::string_literals;
using test::build_riff_wave;
using test::WavChunk;
using test::wav_fmt_body;

// PCM tag 1, 2 channels, 48000 Hz, block align 4, 16 bits, so each frame is 4 bytes.
const std::string stereo16 = wav_fmt_body(1, 2, 48000, 4, 16);

struct ReadCase {
    const char* name;
    std::string bytes;
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t frames;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class DecodedWavReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DecodedWavReadTest, ReportsFormatAndFrames) {
    const auto& c = GetParam();
    const test::TempRoot root;
    // The reader takes a path, so each case is written to a temporary file first.
    const auto info = read_decoded_wav(root.write("in.wav", c.bytes));
    EXPECT_EQ(info.sample_rate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, DecodedWavReadTest,
    ::testing::Values(
        ReadCase{"empty_data", build_riff_wave({{"fmt ", stereo16}, {"data", ""}}), 48000, 2, 0},
        ReadCase{"list_before_data",
                 build_riff_wave({{"fmt ", stereo16}, {"LIST", "INFOISFT\x03\0\0\0abc"s}, {"data", std::string(40, 'x')}}),
                 48000, 2, 10},
        ReadCase{"extensible_pcm",
                 build_riff_wave({{"fmt ", test::wav_extensible_fmt_body(1, 6, 44100, 16)}, {"data", std::string(36, 'x')}}),
                 44100, 6, 3},
        // only the first data chunk counts
        ReadCase{"second_data_ignored",
                 build_riff_wave({{"fmt ", stereo16}, {"data", std::string(8, 'x')}, {"data", std::string(16, 'y')}}),
                 48000, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    std::string bytes;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class DecodedWavErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DecodedWavErrorTest, FailsWithItsMessage) {
    const auto& c = GetParam();
    const test::TempRoot root;
    const auto path = root.write("in.wav", c.bytes);
    try {
        read_decoded_wav(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        std::string expected = c.message;
        // An expected message that ends in a space means the file path follows it; any other
        // message must match exactly.
        if (expected.back() == ' ') expected += path.string();
        EXPECT_EQ(error.what(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, DecodedWavErrorTest,
    ::testing::Values(
        ErrorCase{"too_small", "RIFF\0\0\0\0WAV"s, "Decoded WAV is too small: "},
        ErrorCase{"not_riff", "RIFX\0\0\0\0WAVEfmt \0\0\0\0"s, "Decoded audio is not a WAV file"},
        ErrorCase{"not_wave", "RIFF\0\0\0\0AVI fmt \0\0\0\0"s, "Decoded audio is not a WAV file"},
        ErrorCase{"shorter_than_20", "RIFF\0\0\0\0WAVEfmt "s, "Decoded WAV has an unsupported PCM format"},
        ErrorCase{"truncated_chunk", build_riff_wave({{"fmt ", stereo16}, {"data", "abcd", 400}}),
                  "Decoded WAV contains a truncated chunk"},
        ErrorCase{"small_format", build_riff_wave({{"fmt ", std::string(14, '\0')}, {"data", ""}}),
                  "Decoded WAV format chunk is too small"},
        ErrorCase{"eight_bit", build_riff_wave({{"fmt ", wav_fmt_body(1, 1, 8000, 1, 8)}, {"data", "ab"}}),
                  "Decoded WAV has an unsupported PCM format"},
        ErrorCase{"float", build_riff_wave({{"fmt ", wav_fmt_body(3, 1, 8000, 4, 32)}, {"data", "abcd"}}),
                  "Decoded WAV has an unsupported PCM format"},
        ErrorCase{"no_data", build_riff_wave({{"fmt ", stereo16}}), "Decoded WAV has an unsupported PCM format"},
        ErrorCase{"no_format", build_riff_wave({{"data", "abcd"}}), "Decoded WAV has an unsupported PCM format"},
        ErrorCase{"bad_block_align", build_riff_wave({{"fmt ", wav_fmt_body(1, 2, 48000, 2, 16)}, {"data", "abcd"}}),
                  "Decoded WAV has an unsupported PCM format"},
        ErrorCase{"not_frame_aligned", build_riff_wave({{"fmt ", stereo16}, {"data", "abcdef"}}),
                  "Decoded WAV has an unsupported PCM format"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path that does not exist gives its own read error with the path appended.
TEST(DecodedWavReaderTest, MissingFileIsReported) {
    const test::TempRoot root;
    const auto path = root.path() / "absent.wav";
    try {
        read_decoded_wav(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not read decoded WAV: " + path.string());
    }
}

}  // namespace
}  // namespace kest::convert
