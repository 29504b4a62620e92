/*
 * Tests read_runtime_wav, which loads a RIFF WAV file into a PcmBuffer holding its sample rate,
 * channel count and interleaved signed 16-bit samples. Each case writes raw bytes into a TempRoot
 * folder and reads them back by path. Accepted layouts check the decoded fields. Refused inputs
 * check the exact runtime_error text, which is a fixed prefix followed by the file's path. Both
 * tables run as parameterised suites whose case names become the test names.
 */
#include "audio/runtime_wav.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

namespace kest {
namespace {

using namespace std::string_literals;
using test::build_riff_wave;
using test::pcm16_bytes;
using test::wav_fmt_body;

// Stereo 16-bit PCM at 48000 Hz, with a block align of 4 (2 channels × 2 bytes); most cases below
// reuse this format body.
const std::string stereo16 = wav_fmt_body(1, 2, 48000, 4, 16);

TEST(RuntimeWavTest, ReadsSamplesAsSigned16Bit) {
    const test::TempRoot root;
    const auto path = root.write("a.wav", test::pcm16_wav(44100, 2, {1, -1, 32767, -32768, 0, 300}));
    const PcmBuffer pcm = read_runtime_wav(path);
    EXPECT_EQ(pcm.sample_rate, 44100);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.samples, (std::vector<std::int16_t>{1, -1, 32767, -32768, 0, 300}));
    // Six interleaved samples over two channels make 6 / 2 = 3 frames; the extremes 32767 and
    // -32768 show the bytes are read as signed.
    EXPECT_EQ(pcm.frame_count(), 3);
}

// One accepted file: its bytes, and the channel count and samples the reader must return for them.
struct AcceptCase {
    const char* name;
    std::string bytes;
    std::int32_t channels;
    std::vector<std::int16_t> samples;
};

// gtest prints parameters through PrintTo, so a failing case shows its name rather than a dump of
// its bytes.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class RuntimeWavAcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(RuntimeWavAcceptTest, Reads) {
    const test::TempRoot root;
    const PcmBuffer pcm = read_runtime_wav(root.write("a.wav", GetParam().bytes));
    EXPECT_EQ(pcm.channels, GetParam().channels);
    EXPECT_EQ(pcm.samples, GetParam().samples);
}

// The cases show that an extensible format body is read and an unknown chunk before data is
// skipped. A second fmt chunk replaces the first, while a second data chunk is ignored. The lambda
// turns each case name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RuntimeWavAcceptTest,
    ::testing::Values(
        AcceptCase{"extensible_pcm",
                   build_riff_wave({{"fmt ", test::wav_extensible_fmt_body(1, 3, 48000, 16)},
                                    {"data", pcm16_bytes({1, 2, 3})}}),
                   3, {1, 2, 3}},
        AcceptCase{"chunk_before_data",
                   build_riff_wave({{"fmt ", stereo16}, {"LIST", "xyz"}, {"data", pcm16_bytes({5, 6})}}), 2, {5, 6}},
        // a mono data chunk of odd size would not be frame aligned, so an odd chunk with no pad
        // byte at the very end is a trailing chunk the walk must stop at cleanly
        AcceptCase{"odd_last_chunk_without_pad",
                   build_riff_wave({{"fmt ", stereo16}, {"data", pcm16_bytes({7, 8})}, {"junk", "abc", std::nullopt, false}}),
                   2, {7, 8}},
        AcceptCase{"later_format_overrides",
                   build_riff_wave({{"fmt ", wav_fmt_body(1, 1, 8000, 2, 16)}, {"fmt ", stereo16},
                                    {"data", pcm16_bytes({1, 2})}}),
                   2, {1, 2}},
        AcceptCase{"first_data_counts",
                   build_riff_wave({{"fmt ", stereo16}, {"data", pcm16_bytes({1, 2})}, {"data", pcm16_bytes({3, 4})}}),
                   2, {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// message holds only the expected prefix; the test appends the file's path before comparing.
struct ErrorCase {
    const char* name;
    std::string bytes;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RuntimeWavErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RuntimeWavErrorTest, FailsNamingTheFile) {
    const test::TempRoot root;
    const auto path = root.write("bad.wav", GetParam().bytes);
    try {
        read_runtime_wav(path);
        // Reached only if read_runtime_wav returns normally, which no case in this table may do.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // Whole-string equality pins both the wording and that the path comes last.
        EXPECT_EQ(std::string(error.what()), GetParam().message + path.string());
    }
}

// The literals use the s suffix so the NUL size bytes stay in the std::string instead of cutting
// it off after "RIFF". too_small is 11 bytes, one short of RIFF, size and WAVE. not_frame_aligned
// gives 6 data bytes against 4-byte stereo frames, leaving 6 % 4 = 2 over.
INSTANTIATE_TEST_SUITE_P(
    Refused, RuntimeWavErrorTest,
    ::testing::Values(
        ErrorCase{"too_small", "RIFF\0\0\0\0WAV"s, "Runtime WAV is too small: "},
        ErrorCase{"not_riff", "RIFX\0\0\0\0WAVE"s, "Runtime audio file is not a RIFF WAV: "},
        ErrorCase{"not_wave", "RIFF\0\0\0\0AVI "s, "Runtime audio file is not a RIFF WAV: "},
        ErrorCase{"header_only", "RIFF\0\0\0\0WAVE"s, "Runtime WAV is missing its format or sample data: "},
        ErrorCase{"truncated_chunk", build_riff_wave({{"fmt ", stereo16}, {"data", "abcd", 100}}),
                  "Runtime WAV contains a truncated chunk: "},
        ErrorCase{"small_format", build_riff_wave({{"fmt ", std::string(12, '\0')}, {"data", ""}}),
                  "Runtime WAV has an invalid format chunk: "},
        ErrorCase{"short_extensible",
                  build_riff_wave({{"fmt ", wav_fmt_body(0xFFFE, 2, 48000, 4, 16) + "\x16\0"s}, {"data", ""}}),
                  "Runtime WAV has an invalid extensible format: "},
        ErrorCase{"small_extension",
                  build_riff_wave({{"fmt ", test::wav_extensible_fmt_body(1, 2, 48000, 16, 20)}, {"data", ""}}),
                  "Runtime WAV has an invalid extensible format: "},
        ErrorCase{"no_data", build_riff_wave({{"fmt ", stereo16}}), "Runtime WAV is missing its format or sample data: "},
        ErrorCase{"eight_bit", build_riff_wave({{"fmt ", wav_fmt_body(1, 1, 8000, 1, 8)}, {"data", "ab"}}),
                  "Runtime WAV is not signed 16-bit PCM: "},
        ErrorCase{"float", build_riff_wave({{"fmt ", wav_fmt_body(3, 1, 8000, 4, 32)}, {"data", "abcd"}}),
                  "Runtime WAV is not signed 16-bit PCM: "},
        ErrorCase{"stereo_block_align_two", build_riff_wave({{"fmt ", wav_fmt_body(1, 2, 48000, 2, 16)}, {"data", "ab"}}),
                  "Runtime WAV has an invalid channel layout: "},
        ErrorCase{"no_channels", build_riff_wave({{"fmt ", wav_fmt_body(1, 0, 48000, 0, 16)}, {"data", ""}}),
                  "Runtime WAV has an invalid channel layout: "},
        ErrorCase{"not_frame_aligned", build_riff_wave({{"fmt ", stereo16}, {"data", "abcdef"}}),
                  "Runtime WAV sample data is not frame aligned: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeWavTest, MissingFileCannotBeOpened) {
    const test::TempRoot root;
    // The path lies inside the temporary folder but is never written, so opening it fails.
    const auto path = root.path() / "absent.wav";
    try {
        read_runtime_wav(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not open runtime WAV: " + path.string());
    }
}

}  // namespace
}  // namespace kest
