/*
 * Tests the FFmpeg helpers: finding the program, decoding to WAV, and encoding 16-bit PCM to FLAC
 * or Opus. Tests that need real behaviour skip when ffmpeg or ffprobe is absent. The others use
 * shell-script fakes from write_script that record their arguments to args.txt beside themselves,
 * so the exact command line can be inspected. work_folders_in finds leftover "kest_psp_atrac_"
 * folders, used to show that encoding removes its work folder on success and on failure. tone
 * supplies repeatable interleaved samples for every encode.
 */
#include "convert/ffmpeg_tools.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "convert/wav_reader.hpp"
#include "core/json.hpp"
#include "support/fake_program.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

using test::write_script;

// Stands in for FFmpeg: records its arguments (one per line) beside itself and copies the file
// after "-i" to the last argument, or fails when told to.
fs::path write_fake_ffmpeg(const test::TempRoot& root, bool fail = false) {
    // With fail set, the script exits before recording anything. Otherwise the loop keeps the
    // value after "-i" and the last argument. cp makes the output a byte copy of the input, so an
    // encode yields the source WAV and the verification decode returns it unchanged.
    return write_script(root, "fake/ffmpeg",
                        std::string(fail ? "exit 1\n" : "") +
                            "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                            "prev=; input=; last=\n"
                            "for a in \"$@\"; do [ \"$prev\" = -i ] && input=$a; prev=$a; last=$a; done\n"
                            "cp \"$input\" \"$last\"\n");
}

// Each run overwrites args.txt, so this returns only the most recent run's arguments.
std::vector<std::string> fake_arguments(const test::TempRoot& root) {
    return test::read_lines(root.path() / "fake" / "args.txt");
}

// The i + 1 bound stops a key in the last position from reading past the end; an empty list never
// enters the loop and returns false.
bool contains_pair(const std::vector<std::string>& arguments, const std::string& key, const std::string& value) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == key && arguments[i + 1] == value) return true;
    }
    return false;
}

// A missing folder returns an empty list instead of letting directory_iterator throw; rfind at
// position 0 is a prefix test.
std::vector<fs::path> work_folders_in(const fs::path& folder) {
    std::vector<fs::path> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("kest_psp_atrac_", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

// i / channels is the frame index and i % channels shifts each channel's phase. For example,
// stereo i = 3 is frame 1 of channel 1: 8000 × sin(1.05) ≈ 6939.4, truncated to 6939. The
// amplitude keeps every value inside int16.
std::vector<std::int16_t> tone(std::size_t frames, unsigned channels) {
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(8000.0 * std::sin(double(i / channels) * 0.05 + double(i % channels)));
    }
    return samples;
}

// --- finding FFmpeg --------------------------------------------------------------------------

TEST(FindFfmpegTest, PrefersTheCopyInTheFfmpegFolder) {
    const test::TempRoot root;
    const auto bundled = write_script(root, "ffmpeg/ffmpeg", "exit 0\n");
    EXPECT_EQ(find_ffmpeg(root.path()), bundled);
}

TEST(FindFfmpegTest, UsesTheProgramBesideTheRoot) {
    const test::TempRoot root;
    const auto beside = write_script(root, "ffmpeg", "exit 0\n");
    EXPECT_EQ(find_ffmpeg(root.path()), beside);
}

// The bundled copy exits 1 and so counts as not answering; the result is the bare name "ffmpeg",
// which needs a real ffmpeg on PATH.
TEST(FindFfmpegTest, SkipsACopyThatDoesNotAnswerAndFallsBackToPath) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const test::TempRoot root;
    write_script(root, "ffmpeg/ffmpeg", "exit 1\n");
    EXPECT_EQ(find_ffmpeg(root.path()), fs::path("ffmpeg"));
}

// PATH points at an empty folder, so no copy is found anywhere and the error message must tell the
// user to restore the ffmpeg folder.
TEST(FindFfmpegTest, NoFfmpegAnywhereThrowsItsMessage) {
    const test::TempRoot root;
    const test::ScopedEnv path("PATH", root.cache().string());
    try {
        find_ffmpeg(root.path());
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Game data import requires FFmpeg. Restore the ffmpeg folder from the Kest release download.");
    }
}

// --- decoding --------------------------------------------------------------------------------

TEST(DecodeAudioTest, DecodesAFlacBackToTheSamePcm) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const test::TempRoot root;
    const auto samples = tone(500, 2);
    const auto flac = root.path() / "in.flac";
    encode_pcm16(flac, 44100, 2, samples, AudioCompression::flac, "ffmpeg");

    // The output folders do not exist yet, so decoding must create them.
    const auto output = root.path() / "made" / "here" / "out.wav";
    decode_audio_to_wav(flac, output, "ffmpeg");
    const auto info = read_decoded_wav(output);
    EXPECT_EQ(info.sample_rate, 44100u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.frames, 500u);
    // FLAC is lossless: the decoded bytes end with exactly our samples
    const std::string wav = test::read_bytes(output);
    // Comparing only the last samples × 2 bytes works whatever the WAV header length is.
    EXPECT_EQ(wav.substr(wav.size() - samples.size() * 2), test::pcm16_bytes(samples));
}

// An existing non-audio file at the output path is overwritten rather than refused.
TEST(DecodeAudioTest, ReplacesAnExistingOutput) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const test::TempRoot root;
    const auto input = root.write("in.wav", test::pcm16_wav(8000, 1, {1, 2, 3, 4}));
    const auto output = root.write("out.wav", "not audio at all");
    decode_audio_to_wav(input, output, "ffmpeg");
    EXPECT_EQ(read_decoded_wav(output).frames, 4u);
}

TEST(DecodeAudioTest, InputThatIsNotAudioFailsNamingTheInput) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const test::TempRoot root;
    const auto input = root.write("noise.opus", "this is not an audio file");
    try {
        decode_audio_to_wav(input, root.path() / "out.wav", "ffmpeg");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "FFmpeg failed to decode runtime audio: " + input.string());
    }
    EXPECT_FALSE(fs::exists(root.path() / "out.wav"));
}

// A nonexistent program path must raise an error instead of blocking.
TEST(DecodeAudioTest, MissingFfmpegFailsWithoutHanging) {
    const test::TempRoot root;
    const auto input = root.write("in.wav", test::pcm16_wav(8000, 1, {1, 2}));
    EXPECT_THROW(decode_audio_to_wav(input, root.path() / "out.wav", root.path() / "no-ffmpeg"), std::runtime_error);
}

// --- encoding --------------------------------------------------------------------------------

TEST(EncodePcmTest, FlacReportsTheInputAndProbesRight) {
    if (!test::have_program("ffmpeg") || !test::have_program("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    const test::TempRoot root;
    const auto output = root.path() / "bank" / "cue.flac";
    // Eight interleaved stereo samples make four frames, which the reported info must show.
    const std::vector<std::int16_t> eight = {1, -1, 2, -2, 3, -3, 4, -4};
    const auto info = encode_pcm16(output, 48000, 2, eight, AudioCompression::flac, "ffmpeg");
    EXPECT_EQ(info.sample_rate, 48000u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bits_per_sample, 16u);
    EXPECT_EQ(info.frames, 4u);
    // A successful encode leaves no work folder beside its output.
    EXPECT_TRUE(work_folders_in(output.parent_path()).empty());

    const auto probe = test::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels",
                                          "-of", "json", output.string()});
    ASSERT_EQ(probe.exit_code, 0) << probe.output;
    // at(0) throws if ffprobe reported no stream, failing the test instead of reading garbage.
    const auto stream = json::parse(probe.output).find("streams")->array.at(0);
    EXPECT_EQ(json::as_string(json::require(stream, "codec_name")), "flac");
    EXPECT_EQ(json::as_number(json::require(stream, "channels")), 2);
}

TEST(EncodePcmTest, OpusReportsWhatFfmpegDecodes) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const test::TempRoot root;
    const auto output = root.path() / "cue.opus";
    const auto info = encode_pcm16(output, 48000, 6, tone(960, 6), AudioCompression::opus, "ffmpeg");
    EXPECT_EQ(info.sample_rate, 48000u);
    EXPECT_EQ(info.channels, 6u);
    EXPECT_EQ(info.bits_per_sample, 16u);
    // Opus may add or trim encoder padding; the length is what comes back, close to the input
    EXPECT_NEAR(double(info.frames), 960.0, 960.0 * 0.5);
    EXPECT_TRUE(work_folders_in(root.path()).empty());
}

// Holds the expected bit rate and whether "-mapping_family 255" should appear for a channel count.
struct OpusArgumentCase {
    unsigned channels;
    const char* bit_rate;
    bool mapping_family;
};

void PrintTo(const OpusArgumentCase& c, std::ostream* os) { *os << c.channels << " channels"; }

class OpusArgumentTest : public ::testing::TestWithParam<OpusArgumentCase> {};

// The copying fake returns the source unchanged, so the 10 reported frames can only come from
// decoding the encoded file. The pcm_s16le argument shows that this decode was the last run.
TEST_P(OpusArgumentTest, ResultComesFromTheVerificationDecode) {
    const auto& c = GetParam();
    const test::TempRoot root;
    const auto ffmpeg = write_fake_ffmpeg(root);
    const auto output = root.path() / "out" / "cue.opus";
    const auto info = encode_pcm16(output, 48000, c.channels, tone(10, c.channels), AudioCompression::opus, ffmpeg);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.frames, 10u);

    // the fake's last run was the decode of the encoded file
    const auto arguments = fake_arguments(root);
    ASSERT_FALSE(arguments.empty());
    EXPECT_TRUE(contains_pair(arguments, "-c:a", "pcm_s16le"));
}

// This fake records its arguments and then exits 1, so encode_pcm16 throws and args.txt holds the
// encode command itself.
TEST_P(OpusArgumentTest, BitRateAndMappingFollowTheChannelCount) {
    const auto& c = GetParam();
    const test::TempRoot root;
    // this fake stops after recording the encode's arguments, so the verification never runs
    const auto ffmpeg = write_script(root, "fake/ffmpeg",
                                     "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\nexit 1\n");
    const auto output = root.path() / "cue.opus";
    EXPECT_THROW(encode_pcm16(output, 48000, c.channels, tone(10, c.channels), AudioCompression::opus, ffmpeg),
                 std::runtime_error);
    const auto arguments = fake_arguments(root);
    const std::vector<std::string> head = {"-y", "-hide_banner", "-loglevel", "error", "-i"};
    ASSERT_GE(arguments.size(), head.size() + 1);
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 5), head);
    // The input is a "source.wav" written into the work folder, not the caller's samples directly.
    EXPECT_EQ(fs::path(arguments[5]).filename(), "source.wav");
    EXPECT_TRUE(contains_pair(arguments, "-map_metadata", "-1"));
    EXPECT_TRUE(contains_pair(arguments, "-c:a", "libopus"));
    EXPECT_TRUE(contains_pair(arguments, "-application", "audio"));
    EXPECT_TRUE(contains_pair(arguments, "-vbr", "on"));
    EXPECT_TRUE(contains_pair(arguments, "-compression_level", "10"));
    EXPECT_TRUE(contains_pair(arguments, "-b:a", c.bit_rate));
    EXPECT_EQ(contains_pair(arguments, "-mapping_family", "255"), c.mapping_family);
    // The output is passed as an absolute path.
    EXPECT_EQ(fs::path(arguments.back()), fs::absolute(output));
}

// One and two channels use 160k with no mapping family; three use 192k and six use 384k, both with
// family 255.
INSTANTIATE_TEST_SUITE_P(Channels, OpusArgumentTest,
                         ::testing::Values(OpusArgumentCase{1, "160k", false}, OpusArgumentCase{2, "160k", false},
                                           OpusArgumentCase{3, "192k", true}, OpusArgumentCase{6, "384k", true}));

TEST(EncodePcmTest, FlacArguments) {
    const test::TempRoot root;
    const auto ffmpeg = write_fake_ffmpeg(root);
    encode_pcm16(root.path() / "cue.flac", 48000, 2, tone(4, 2), AudioCompression::flac, ffmpeg);
    const auto arguments = fake_arguments(root);
    EXPECT_TRUE(contains_pair(arguments, "-c:a", "flac"));
    // FLAC is encoded at compression level 8, against 10 for Opus.
    EXPECT_TRUE(contains_pair(arguments, "-compression_level", "8"));
    EXPECT_FALSE(contains_pair(arguments, "-c:a", "libopus"));
}

// Seven samples cannot fill stereo frames, and the "fresh" parent folder is never created, so the
// check runs before any directory work.
TEST(EncodePcmTest, IncompleteFramesFailBeforeAnyFileIsTouched) {
    const test::TempRoot root;
    const auto output = root.path() / "fresh" / "cue.flac";
    const std::vector<std::int16_t> seven(7);
    try {
        encode_pcm16(output, 48000, 2, seven, AudioCompression::flac, "ffmpeg");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot encode audio with incomplete sample frames");
    }
    EXPECT_FALSE(fs::exists(output.parent_path()));
}

TEST(EncodePcmTest, InvalidFormatsAreRefused) {
    const test::TempRoot root;
    const std::vector<std::int16_t> samples(4);
    // Zero or negative rates, zero channels and 70000 channels all get the same error message.
    for (const auto& [rate, channels] : {std::pair{0, 2u}, std::pair{48000, 0u}, std::pair{-1, 2u},
                                         std::pair{48000, 70000u}}) {
        try {
            encode_pcm16(root.path() / "x.flac", rate, channels, samples, AudioCompression::flac, "ffmpeg");
            ADD_FAILURE() << rate << " Hz, " << channels << " channels accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot encode audio with an invalid format");
        }
    }
}

// The fake fails before writing anything. The error names the codec and output path, no work
// folder remains and no output file exists.
TEST(EncodePcmTest, FailedEncodeLeavesNoWorkFolderBehind) {
    const test::TempRoot root;
    const auto ffmpeg = write_fake_ffmpeg(root, true);
    const auto output = root.path() / "out" / "cue.opus";
    try {
        encode_pcm16(output, 48000, 2, tone(16, 2), AudioCompression::opus, ffmpeg);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "FFmpeg failed to encode opus audio: " + output.string());
    }
    EXPECT_TRUE(work_folders_in(output.parent_path()).empty());
    EXPECT_FALSE(fs::exists(output));
}

// A missing program is reported with the same encode message as a failed run, here naming "flac".
TEST(EncodePcmTest, MissingFfmpegFailsNamingTheCodec) {
    const test::TempRoot root;
    const auto output = root.path() / "cue.flac";
    try {
        encode_pcm16(output, 48000, 1, tone(4, 1), AudioCompression::flac, root.path() / "no-ffmpeg");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "FFmpeg failed to encode flac audio: " + output.string());
    }
    EXPECT_TRUE(work_folders_in(root.path()).empty());
}

}  // namespace
}  // namespace kest::convert
