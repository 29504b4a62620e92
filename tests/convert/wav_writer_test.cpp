/*
 * Writes WAV files through write_wav_file and reads the bytes back to check each RIFF header field
 * at its little-endian offset, the payload copied unchanged, and a zero pad byte after an
 * odd-sized payload. One parameterised table covers the plain 16-byte fmt chunk and the 40-byte
 * extensible one. A second table covers each format error, which must be thrown before any folder
 * is created. A further test hands the files to ffprobe and soxi when both are installed, and a
 * last one checks the error for a target that is a folder.
 */
#include "convert/wav_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

namespace kest::convert {
namespace {

// Assembles four bytes little-endian, lowest first. Bytes 10 00 00 00 read as 16. Each byte goes
// through uint8_t first so a signed char above 0x7F cannot sign-extend into the higher bits.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    return std::uint32_t(std::uint8_t(bytes[offset])) | std::uint32_t(std::uint8_t(bytes[offset + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[offset + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[offset + 3])) << 24;
}
// Reads two bytes little-endian the same way as u32_at. The shifted value is promoted to int, so
// the cast back to 16 bits drops nothing.
std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(std::uint8_t(bytes[offset]) | std::uint8_t(bytes[offset + 1]) << 8);
}

// Builds integer PCM (format tag 1). The writer may use the extensible form unless the last
// argument is false.
WavFormat pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool extensible = true) {
    WavFormat format;
    format.sample_rate = rate;
    format.channels = channels;
    format.bits_per_sample = bits;
    format.format_tag = 1;
    format.allow_extensible = extensible;
    return format;
}

// Holds one expected layout: the whole file size, the RIFF size field (file size minus 8), the fmt
// chunk size and tag, and where the "data" id starts. That offset is 12 + 8 + fmt_size, so 36 for
// the plain chunk and 60 for the extensible one.
struct LayoutCase {
    const char* name;
    WavFormat format;
    std::size_t data_bytes;
    std::size_t file_size;
    std::uint32_t riff_size;
    std::uint32_t fmt_size;
    std::uint16_t tag;
    std::size_t data_id_offset;
};

// gtest calls this to name the case in failure output, instead of dumping the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class WavLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayoutTest, WritesTheHeaderFieldsAndTheBytesUnchanged) {
    const auto& c = GetParam();
    const test::TempRoot root;
    // c.data_bytes is zero in the empty case, so the loop below writes nothing and the file is the
    // header alone.
    std::vector<std::uint8_t> data(c.data_bytes);
    // Gives each byte a distinct value, so a shifted or reordered payload fails the comparison of
    // the bytes.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(0xA0 + i);
    // Neither "new" nor "folder" exists yet, so the writer has to create the missing parent
    // folders.
    const auto path = root.path() / "new" / "folder" / "out.wav";
    write_wav_file(path, c.format, ByteSpan(data));

    const std::string file = test::read_bytes(path);
    // An ASSERT, because every check after it indexes into the file by fixed offsets.
    ASSERT_EQ(file.size(), c.file_size);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(file, 4), c.riff_size);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(file, 16), c.fmt_size);
    EXPECT_EQ(u16_at(file, 20), c.tag);
    EXPECT_EQ(u16_at(file, 22), c.format.channels);
    EXPECT_EQ(u32_at(file, 24), c.format.sample_rate);
    // Block align is one frame's bytes, e.g. 2 channels × 16 bits / 8 = 4. The byte rate checked
    // next is 4 × 48000 = 192000.
    const std::uint32_t block_align = c.format.channels * c.format.bits_per_sample / 8;
    EXPECT_EQ(u32_at(file, 28), block_align * c.format.sample_rate);
    EXPECT_EQ(u16_at(file, 32), block_align);
    EXPECT_EQ(u16_at(file, 34), c.format.bits_per_sample);
    EXPECT_EQ(file.substr(c.data_id_offset, 4), "data");
    // The data chunk's size is the payload length without the pad byte: 3 for the odd case, even
    // though the file holds 4 bytes there.
    EXPECT_EQ(u32_at(file, c.data_id_offset + 4), c.data_bytes);
    EXPECT_EQ(file.substr(c.data_id_offset + 8, data.size()), std::string(data.begin(), data.end()));
    // RIFF chunks are word-aligned, so an odd payload is followed by one zero byte that counts in
    // file_size but not in the data size.
    if (c.data_bytes % 2 != 0) {
        EXPECT_EQ(file.back(), '\0');
    }
}

// The expected sizes follow from the header length. The plain header is 44 bytes, so 4 data bytes
// give 48 and a RIFF size of 40. The extensible header is 68 bytes, so 24 bytes give 92 and a RIFF
// size of 84. Three 8-bit bytes plus one pad byte give 48.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavLayoutTest,
    ::testing::Values(
        // two channels never use the extensible form, even when it is allowed
        LayoutCase{"stereo_plain", pcm(48000, 2, 16), 4, 48, 40, 16, 1, 36},
        LayoutCase{"six_channels_extensible", pcm(48000, 6, 16), 24, 92, 24 + 60, 40, 0xFFFE, 60},
        LayoutCase{"six_channels_not_allowed", pcm(48000, 6, 16, false), 24, 68, 24 + 36, 16, 1, 36},
        LayoutCase{"mono_8bit_odd_padded", pcm(8000, 1, 8), 3, 48, 40, 16, 1, 36},
        LayoutCase{"empty_data", pcm(44100, 1, 16), 0, 44, 36, 16, 1, 36}),
    [](const auto& info) { return std::string(info.param.name); });

// Three channels with the default allow flag take the extensible form. The extension fields follow
// the 16 basic fmt bytes, starting at offset 36.
TEST(WavWriterTest, ExtensibleFormCarriesTheSubFormatGuid) {
    const test::TempRoot root;
    auto format = pcm(48000, 3, 16);
    format.channel_mask = 0x7;
    const std::vector<std::uint8_t> data(6);
    write_wav_file(root.path() / "x.wav", format, ByteSpan(data));
    const std::string file = test::read_bytes(root.path() / "x.wav");
    EXPECT_EQ(u16_at(file, 36), 22);  // extension size
    EXPECT_EQ(u16_at(file, 38), 16);  // valid bits
    // The channel mask is copied as given from the format.
    EXPECT_EQ(u32_at(file, 40), 0x7u);
    EXPECT_EQ(u32_at(file, 44), 1u);  // PCM sub-format
    // The remaining 12 bytes of the sub-format GUID must match exactly, compared as raw bytes with
    // the explicit length because they contain NULs.
    EXPECT_EQ(file.substr(48, 12), std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12));
}

// Checks the output against two independent external parsers. The test is skipped rather than
// failed when either tool is not on the path.
TEST(WavWriterTest, RealReadersAgreeOnRateChannelsAndLength) {
    if (!test::have_program("ffprobe") || !test::have_program("soxi")) GTEST_SKIP() << "ffprobe or soxi missing";
    const test::TempRoot root;
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t frames;
    };
    // The six-channel case is written in the extensible form, so both header forms go through the
    // readers.
    for (const Case c : {Case{48000, 2, 1000}, Case{22050, 1, 777}, Case{44100, 6, 300}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        // Two bytes per 16-bit sample: 1000 frames × 2 channels gives 4000 bytes.
        const std::vector<std::uint8_t> data(c.frames * c.channels * 2, 0x11);
        const auto path = root.path() / ("c" + std::to_string(c.channels) + ".wav");
        write_wav_file(path, pcm(c.rate, c.channels, 16), ByteSpan(data));

        const auto probe = test::run_program({"ffprobe", "-v", "error", "-show_entries",
                                              "stream=sample_rate,channels,duration_ts", "-of", "json",
                                              path.string()});
        ASSERT_EQ(probe.exit_code, 0) << probe.output;
        const auto stream = json::parse(probe.output).find("streams")->array.at(0);
        EXPECT_EQ(json::as_string(json::require(stream, "sample_rate")), std::to_string(c.rate));
        EXPECT_EQ(json::as_number(json::require(stream, "channels")), c.channels);
        // duration_ts counts samples per channel, so it must equal the frame count and not the
        // byte count.
        EXPECT_EQ(json::as_number(json::require(stream, "duration_ts")), double(c.frames));

        for (const auto& [flag, expected] : {std::pair{"-r", c.rate}, std::pair{"-c", std::uint32_t(c.channels)},
                                             std::pair{"-s", std::uint32_t(c.frames)}}) {
            const auto soxi = test::run_program({"soxi", flag, path.string()});
            ASSERT_EQ(soxi.exit_code, 0) << soxi.output;
            // std::stoul parses the leading number of the tool's output and ignores the trailing
            // newline.
            EXPECT_EQ(std::stoul(soxi.output), expected) << "soxi " << flag;
        }
    }
}

struct FormatErrorCase {
    const char* name;
    WavFormat format;
    std::size_t data_bytes;
    const char* message;
};

void PrintTo(const FormatErrorCase& c, std::ostream* os) { *os << c.name; }

class WavFormatErrorTest : public ::testing::TestWithParam<FormatErrorCase> {};

// Each case must throw the exact message, and the folder under which the file would go must still
// be missing afterwards.
TEST_P(WavFormatErrorTest, RefusesBeforeTouchingTheDisk) {
    const auto& c = GetParam();
    const test::TempRoot root;
    const auto path = root.path() / "never" / "out.wav";
    // The checks come before any byte is read, so a huge claimed size needs no real buffer.
    const std::uint8_t byte = 0;
    try {
        // The span claims c.data_bytes bytes but points at one byte. It works only because
        // validation reads sizes, not contents.
        write_wav_file(path, c.format, ByteSpan(&byte, c.data_bytes));
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.message);
    }
    // "never" does not exist beforehand, so its absence shows the checks ran before any folder was
    // created.
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

// The numbers behind the limits: 0xFFFF'FFF0 + 36 header bytes passes 2^32 and would wrap the RIFF
// size field. 65535 channels × 2 bytes = 131070 does not fit the 16-bit block align. Five bytes
// are not a whole number of 6-byte 24-bit stereo frames. 4e9 × 4 bytes per second overflows the
// 32-bit byte rate.
INSTANTIATE_TEST_SUITE_P(
    Errors, WavFormatErrorTest,
    ::testing::Values(
        FormatErrorCase{"no_channels", pcm(48000, 0, 16), 4, "WAV channel count cannot be zero"},
        FormatErrorCase{"no_rate", pcm(0, 2, 16), 4, "WAV sample rate cannot be zero"},
        FormatErrorCase{"zero_bits", pcm(48000, 2, 0), 4, "WAV bits per sample must be a nonzero multiple of 8"},
        FormatErrorCase{"twelve_bits", pcm(48000, 2, 12), 4, "WAV bits per sample must be a nonzero multiple of 8"},
        FormatErrorCase{"data_too_big", pcm(48000, 1, 8), 0x1'0000'0000ull, "WAV sample data exceeds RIFF size limits"},
        // the data alone fits 32 bits but the RIFF size (data + headers) would wrap
        FormatErrorCase{"riff_size_wraps", pcm(48000, 1, 8), 0xFFFF'FFF0ull, "WAV sample data exceeds RIFF size limits"},
        FormatErrorCase{"block_align_too_big", pcm(48000, 65535, 16), 4, "WAV block alignment exceeds format limits"},
        FormatErrorCase{"not_frame_aligned", pcm(48000, 2, 24), 5, "WAV sample data is not frame aligned"},
        FormatErrorCase{"byte_rate_too_big", pcm(4'000'000'000u, 2, 16), 4, "WAV byte rate exceeds format limits"}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory in place of the file makes opening the output fail. The error names the path it
// tried.
TEST(WavWriterTest, UnwritablePathIsReported) {
    const test::TempRoot root;
    const std::vector<std::uint8_t> data(4);
    // the target is an existing folder
    try {
        write_wav_file(root.game_data(), pcm(48000, 2, 16), ByteSpan(data));
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not create WAV file: " + root.game_data().string());
    }
}

}  // namespace
}  // namespace kest::convert
