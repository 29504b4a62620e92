/*
 * Tests the conversion of PSP audio banks. A file of one to three ATRAC3 RIFF streams laid out in
 * alternating stripes is split back into its streams, and FFmpeg decodes each stream to stereo
 * 16-bit WAV. The decoded PCM is read and merged into one interleaved track with two channels per
 * stream, then encoded and listed as a cue in audio.json. The helpers are tested on their own
 * first. Then convert_psp_atrac_audio runs end to end with a shell script passed as the FFmpeg
 * program; the script answers from prepared WAV files and records its arguments. Those runs also
 * check cue names, progress lines, removal of the kest_psp_atrac_ working folder and replacement
 * of the manifest through a .tmp file.
 */
#include "convert/psp_atrac_audio.hpp"

#include "core/json.hpp"
#include "support/atrac_builder.hpp"
#include "support/capture_stream.hpp"
#include "support/error_of.hpp"
#include "support/fake_program.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace kest::convert {
namespace {

namespace fs = std::filesystem;
using psp_atrac::Pcm16Stereo;
using test::error_of;
using Bytes = std::vector<std::uint8_t>;

// A lone stream occupies the whole file, so splitting returns it unchanged.
TEST(PspStripes, ASingleStreamIsTheWholeFile) {
    const Bytes stream = test::riff_stream(6000);
    const auto streams = psp_atrac::split_striped_riff(stream);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0], stream);
}

TEST(PspStripes, StreamsAreGatheredFromAlternateStripes) {
    // Two and three streams of unequal lengths must come back byte for byte and in their original
    // order.
    for (const auto& sizes : std::vector<std::vector<std::uint32_t>>{{25000, 15000}, {10240, 30000, 20481}}) {
        std::vector<Bytes> streams;
        for (std::size_t k = 0; k < sizes.size(); ++k) streams.push_back(test::riff_stream(sizes[k], 0x0270, std::uint8_t(k + 1)));
        EXPECT_EQ(psp_atrac::split_striped_riff(test::stripe_streams(streams)), streams) << sizes.size() << " streams";
    }
}

// One malformed input together with the exact message split_striped_riff must throw for it.
struct BadFile {
    const char* label;
    Bytes bytes;
    std::string error;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.label; }

std::vector<BadFile> bad_files() {
    std::vector<Bytes> four;
    // Four streams is one more than the splitter accepts.
    for (int k = 0; k < 4; ++k) four.push_back(test::riff_stream(10240));
    Bytes truncated = test::riff_stream(6000);
    // Cutting the bytes leaves a stream whose declared length runs past the end of the file.
    truncated.resize(5000);
    Bytes tiny = test::riff_stream(48);
    tiny[4] = 4;  // the header claims 12 bytes in all
    return {
        {"not_riff", Bytes(100, 0), "PSP audio file has no striped RIFF streams"},
        {"too_short_for_riff", Bytes{'R', 'I', 'F', 'F'}, "PSP audio file has no striped RIFF streams"},
        {"four_streams", test::stripe_streams(four), "PSP audio file contains more than three streams"},
        {"pcm_stream", test::riff_stream(6000, 1), "PSP RIFF stream is not ATRAC3"},
        {"length_past_file", truncated, "PSP striped RIFF stream is truncated"},
        {"too_short_for_format", tiny, "Unexpected end of audio data"},
    };
}

class PspStripeErrors : public testing::TestWithParam<BadFile> {};

TEST_P(PspStripeErrors, Rejects) {
    // error_of runs the call and returns the thrown message, or "(no error)" when nothing is
    // thrown.
    EXPECT_EQ(error_of([&] { psp_atrac::split_striped_riff(GetParam().bytes); }), GetParam().error);
}

// The name generator uses each label, so a failing case shows up under its own name.
INSTANTIATE_TEST_SUITE_P(Cases, PspStripeErrors, testing::ValuesIn(bad_files()),
                         [](const auto& info) { return std::string(info.param.label); });

// Builds interleaved stereo frames where left is base + f and right is its negation, so ramp(3,
// 100) gives 100, -100, 101, -101, 102, -102, at 48000 Hz unless another rate is given.
Pcm16Stereo ramp(std::size_t frames, std::int16_t base, std::uint32_t rate = 48000) {
    Pcm16Stereo pcm{rate, {}};
    for (std::size_t f = 0; f < frames; ++f) {
        pcm.samples.push_back(static_cast<std::int16_t>(base + f));
        pcm.samples.push_back(static_cast<std::int16_t>(-base - std::int16_t(f)));
    }
    return pcm;
}

TEST(PspMerge, TwoStreamsGiveFourChannelsPaddedToTheLongest) {
    // Each merged frame holds stream 0's left and right, then stream 1's, giving 1000 frames of
    // four samples.
    const auto merged = psp_atrac::merge_streams({ramp(1000, 100), ramp(900, 5000)});
    ASSERT_EQ(merged.size(), 4u * 1000);
    EXPECT_EQ((std::vector<std::int16_t>(merged.begin(), merged.begin() + 4)),
              (std::vector<std::int16_t>{100, -100, 5000, -5000}));
    // Frame 899 is the shorter stream's last one: its left sample is 5000 + 899.
    EXPECT_EQ(merged[4 * 899 + 2], 5899);
    // From frame 900 on, the first stream continues while the second stream's channels are zero.
    for (std::size_t f = 900; f < 1000; ++f) {
        ASSERT_EQ(merged[4 * f], std::int16_t(100 + f));
        ASSERT_EQ(merged[4 * f + 2], 0);
        ASSERT_EQ(merged[4 * f + 3], 0);
    }
}

TEST(PspMerge, RejectsBadStreamSets) {
    // No streams and four streams are both refused, and so are streams decoded at different rates.
    EXPECT_EQ(error_of([] { psp_atrac::merge_streams({}); }), "Unsupported PSP ATRAC stream count");
    EXPECT_EQ(error_of([] { psp_atrac::merge_streams({ramp(1, 0), ramp(1, 0), ramp(1, 0), ramp(1, 0)}); }),
              "Unsupported PSP ATRAC stream count");
    EXPECT_EQ(error_of([] { psp_atrac::merge_streams({ramp(1, 0), ramp(1, 0, 44100)}); }),
              "Decoded PSP streams use different sample rates");
}

struct WavCase {
    const char* label;
    std::string bytes;
    std::string error;  // empty: read successfully
};

void PrintTo(const WavCase& c, std::ostream* os) { *os << c.label; }

std::vector<WavCase> wav_cases() {
    using test::build_riff_wave;
    using test::wav_fmt_body;
    // The fmt body shared by the stereo cases, and two_frames, the bytes of the samples 1, -1, 2,
    // -2 that every accepted case must read back.
    const std::string stereo = wav_fmt_body(1, 2, 48000, 4, 16);
    const std::string two_frames = test::pcm16_bytes({1, -1, 2, -2});
    // Accepted: other chunks before the data, a later data chunk replacing an earlier one, and the
    // extensible fmt form. Mono, 8-bit and empty data all count as not stereo PCM16, and six data
    // bytes are not whole four-byte frames. The header_only literal is given an explicit length
    // because it holds zero bytes that would otherwise end the string.
    return {
        {"plain", test::pcm16_wav(48000, 2, {1, -1, 2, -2}), ""},
        {"list_before_data", build_riff_wave({{"fmt ", stereo}, {"LIST", "abc"}, {"data", two_frames}}), ""},
        {"later_data_replaces", build_riff_wave({{"fmt ", stereo}, {"data", "wxyz"}, {"data", two_frames}}), ""},
        {"extensible", build_riff_wave({{"fmt ", test::wav_extensible_fmt_body(1, 2, 48000, 16)}, {"data", two_frames}}), ""},
        {"mono", test::pcm16_wav(48000, 1, {1, 2}), "Decoded ATRAC WAV is not stereo PCM16"},
        {"eight_bit", build_riff_wave({{"fmt ", wav_fmt_body(1, 2, 48000, 2, 8)}, {"data", "ab"}}),
         "Decoded ATRAC WAV is not stereo PCM16"},
        {"empty_data", test::pcm16_wav(48000, 2, {}), "Decoded ATRAC WAV is not stereo PCM16"},
        {"half_frame", build_riff_wave({{"fmt ", stereo}, {"data", "abcdef"}}), "Decoded ATRAC WAV is not frame aligned"},
        {"too_small", "RIFF", "Decoded WAV is too small: "},
        {"not_wav", std::string(44, 'x'), "Decoded audio is not a WAV file"},
        {"header_only", std::string("RIFF\4\0\0\0WAVEfmt", 16), "Decoded ATRAC WAV is not stereo PCM16"},
        {"truncated_chunk", build_riff_wave({{"fmt ", stereo}, {"data", two_frames, 100}}),
         "Decoded WAV contains a truncated chunk"},
        {"small_format", build_riff_wave({{"fmt ", "abcd"}, {"data", two_frames}}), "Decoded WAV format chunk is too small"},
    };
}

class PspDecodedWav : public testing::TestWithParam<WavCase> {};

TEST_P(PspDecodedWav, ReadsOnlyStereoPcm16) {
    test::TempRoot root;
    const fs::path wav = root.write("stream_0.wav", GetParam().bytes);
    // Each accepted case must decode to these exact values; in a refused case the throw skips
    // these checks and only the message is compared.
    const std::string error = error_of([&] {
        const Pcm16Stereo pcm = psp_atrac::read_decoded_atrac_wav(wav);
        EXPECT_EQ(pcm.sample_rate, 48000u);
        EXPECT_EQ(pcm.samples, (std::vector<std::int16_t>{1, -1, 2, -2}));
    });
    if (GetParam().error.empty()) {
        EXPECT_EQ(error, "(no error)");
    } else {
        // Compared as a prefix because some messages end with more detail, such as the one for the
        // four-byte file.
        EXPECT_EQ(error.substr(0, GetParam().error.size()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PspDecodedWav, testing::ValuesIn(wav_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PspDecodedWav, MissingFileNamesIt) {
    test::TempRoot root;
    // The missing path is part of the message.
    EXPECT_EQ(error_of([&] { psp_atrac::read_decoded_atrac_wav(root.path() / "none.wav"); }),
              "Could not read decoded WAV: " + (root.path() / "none.wav").string());
}

// Stands in for FFmpeg. Decoding a stream ("stream_<k>.at3") copies the prepared
// "fake/stream_<k>.wav" to the output and records the arguments in "fake/args_<k>.txt";
// "fake/fail_<k>" makes that stream fail. Any other call (the encoder) goes to the real FFmpeg
// when `real_encoder` is set, else copies its input to its output.
fs::path write_fake_decoder(const test::TempRoot& root, bool real_encoder) {
    // The loop takes the argument after -i as the input and the last argument as the output. For
    // an .at3 input, k is its base name without the stream_ prefix, so stream_1.at3 is answered
    // from fake/stream_1.wav and logged to fake/args_1.txt, one argument per line.
    return test::write_script(
        root, "fake/ffmpeg",
        "dir=$(dirname \"$0\")\n"
        "prev=; input=; last=\n"
        "for a in \"$@\"; do [ \"$prev\" = -i ] && input=$a; prev=$a; last=$a; done\n"
        "case \"$input\" in\n"
        "  *.at3)\n"
        "    k=$(basename \"$input\" .at3); k=${k#stream_}\n"
        "    printf '%s\\n' \"$@\" > \"$dir/args_$k.txt\"\n"
        "    [ -e \"$dir/fail_$k\" ] && exit 1\n"
        "    cp \"$dir/stream_$k.wav\" \"$last\" ;;\n"
        "  *)\n" +
            std::string(real_encoder ? "    exec ffmpeg \"$@\" ;;\n" : "    cp \"$input\" \"$last\" ;;\n") +
            "esac\n");
}

void prepare_decoded(const test::TempRoot& root, std::size_t k, const Pcm16Stereo& pcm) {
    // Writes the stereo WAV that the script returns when stream k is decoded.
    root.write("fake/stream_" + std::to_string(k) + ".wav", test::pcm16_wav(pcm.sample_rate, 2, pcm.samples));
}

std::vector<fs::path> leftovers(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // rfind at position 0 can only match at the start, so this keeps entries whose names begin
        // with the working-folder prefix.
        if (entry.path().filename().string().rfind("kest_psp_atrac_", 0) == 0) found.push_back(entry.path());
    }
    return found;
}

PspAudioSource source(const std::string& name, std::size_t streams) {
    std::vector<Bytes> riffs;
    // The .at3 contents are never decoded for real in these tests, so only the number of striped
    // streams matters.
    for (std::size_t k = 0; k < streams; ++k) riffs.push_back(test::riff_stream(12000, 0x0270, std::uint8_t(k)));
    return PspAudioSource{name, test::stripe_streams(riffs)};
}

TEST(PspAtracAudio, DecodesEachStreamAndMergesThemIntoOneCue) {
    test::TempRoot root;
    const fs::path ffmpeg = write_fake_decoder(root, false);
    prepare_decoded(root, 0, ramp(1000, 100));
    prepare_decoded(root, 1, ramp(900, 5000));
    const fs::path out = root.path() / "psp" / "audio";

    test::CaptureStdout printed;
    // Two streams give a four-channel cue, and the printed line shows the source name and its
    // position among all sources.
    const auto cues = convert_psp_atrac_audio({source("bgm_01", 2)}, out, AudioCompression::flac, ffmpeg);
    EXPECT_EQ(printed.text(), "converting PSP audio bgm_01 (1/1)\n");

    ASSERT_EQ(cues.size(), 1u);
    // The cue name is the source name in capitals and the file adds the compression's extension;
    // frames is the longer stream's 1000 and the loop start stays -1.
    EXPECT_EQ(cues[0].name, "BGM_01");
    EXPECT_EQ(cues[0].file, "BGM_01.flac");
    EXPECT_EQ(cues[0].channels, 4u);
    EXPECT_EQ(cues[0].frames, 1000u);
    EXPECT_EQ(cues[0].sample_rate, 48000u);
    EXPECT_EQ(cues[0].loop_start_frame, -1);

    // The fake encoder copied the merged PCM that the encoder wrote as its WAV input.
    const std::string encoded = test::read_bytes(out / "BGM_01.flac");
    const auto merged = psp_atrac::merge_streams({ramp(1000, 100), ramp(900, 5000)});
    // With the copying encoder the cue file is the merged WAV itself, so its last bytes are the
    // merged samples.
    EXPECT_EQ(encoded.substr(encoded.size() - merged.size() * 2), test::pcm16_bytes(merged));

    const auto arguments = test::read_lines(root.path() / "fake" / "args_1.txt");
    // Eleven arguments: the fixed options, the .at3 input, the rate and codec options and the .wav
    // output.
    ASSERT_EQ(arguments.size(), 11u);
    EXPECT_EQ((std::vector<std::string>(arguments.begin(), arguments.begin() + 5)),
              (std::vector<std::string>{"-nostdin", "-v", "error", "-y", "-i"}));
    EXPECT_EQ(fs::path(arguments[5]).filename(), "stream_1.at3");
    // The stream file lies one folder below the output folder, in the working folder that must be
    // gone afterwards.
    EXPECT_EQ(fs::path(arguments[5]).parent_path().parent_path(), out);
    EXPECT_EQ((std::vector<std::string>(arguments.begin() + 6, arguments.begin() + 10)),
              (std::vector<std::string>{"-ar", "48000", "-c:a", "pcm_s16le"}));
    EXPECT_EQ(fs::path(arguments[10]).filename(), "stream_1.wav");

    EXPECT_TRUE(leftovers(out).empty());
    // The manifest lists one cue for the one source.
    EXPECT_EQ(json::as_array(json::require(json::read_file(out / "audio.json"), "cues")).array.size(), 1u);
}

TEST(PspAtracAudio, RealEncoderWritesTheMergedChannels) {
    // Needs the real tools, because the script passes the encoding call on to the ffmpeg found on
    // the PATH.
    if (!test::have_program("ffmpeg") || !test::have_program("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    test::TempRoot root;
    const fs::path ffmpeg = write_fake_decoder(root, true);
    prepare_decoded(root, 0, ramp(1000, 100));
    prepare_decoded(root, 1, ramp(900, 5000));
    prepare_decoded(root, 2, ramp(500, -3000));
    const fs::path out = root.path() / "audio";
    {
        test::CaptureStdout quiet;
        convert_psp_atrac_audio({source("bgm", 3)}, out, AudioCompression::flac, ffmpeg);
    }
    const auto probe = test::run_program({"ffprobe", "-v", "error", "-show_entries",
                                          "stream=codec_name,sample_rate,channels,duration_ts", "-of", "csv=p=0",
                                          (out / "BGM.flac").string()});
    // Three stereo streams give six channels, and the length is the longest stream's 1000 frames
    // at 48000 Hz.
    EXPECT_EQ(probe.output, "flac,48000,6,1000\n");
}

TEST(PspAtracAudio, NamesAreNumberedWhenTheyRepeat) {
    test::TempRoot root;
    const fs::path ffmpeg = write_fake_decoder(root, false);
    // Every source has one stream, so only stream 0's WAV is needed.
    prepare_decoded(root, 0, ramp(10, 1));
    const fs::path out = root.path() / "audio";
    test::CaptureStdout printed;
    const auto cues = convert_psp_atrac_audio({source("bgm", 1), source("BGM", 1), source("", 1)}, out,
                                              AudioCompression::opus, ffmpeg);
    // An empty name still prints its line, leaving two spaces before the count.
    EXPECT_EQ(printed.text(),
              "converting PSP audio bgm (1/3)\nconverting PSP audio BGM (2/3)\nconverting PSP audio  (3/3)\n");
    std::vector<std::string> names, files;
    for (const auto& cue : cues) {
        names.push_back(cue.name);
        files.push_back(cue.file);
    }
    // "bgm" and "BGM" both become BGM, so the second gets _1; the empty name becomes CUE_ followed
    // by its zero-based position 2 among the sources.
    EXPECT_EQ(files, (std::vector<std::string>{"BGM.opus", "BGM_1.opus", "CUE_2.opus"}));
    EXPECT_EQ(names, (std::vector<std::string>{"BGM", "BGM_1", "CUE_2"}));
}

TEST(PspAtracAudio, AFailingStreamEndsTheConversionAndCleansUp) {
    test::TempRoot root;
    const fs::path ffmpeg = write_fake_decoder(root, false);
    prepare_decoded(root, 0, ramp(10, 1));
    prepare_decoded(root, 1, ramp(10, 2));
    const fs::path out = root.path() / "audio";
    root.write("audio/KEEP.flac", "already here");
    // The first file converts; the second's stream 1 fails.
    {
        test::CaptureStdout quiet;
        // A full run comes first, so the output folder already holds converted files before the
        // failing run.
        convert_psp_atrac_audio({source("first", 2)}, out, AudioCompression::flac, ffmpeg);
        // Removing this run's manifest lets the check below show that the failing run writes none.
        fs::remove(out / "audio.json");
        // From here on, every decode of stream 1 fails while stream 0 still succeeds.
        root.write("fake/fail_1", "");
        EXPECT_EQ(error_of([&] {
                      // Source a needs only stream 0 and converts; source b then fails on its
                      // stream 1.
                      convert_psp_atrac_audio({source("a", 1), source("b", 2)}, out, AudioCompression::flac, ffmpeg);
                  }),
                  "FFmpeg could not decode PSP ATRAC3 audio");
    }
    // After the failure the working folder is removed and no manifest is written, while unrelated
    // files and cues already converted stay.
    EXPECT_TRUE(leftovers(out).empty());
    EXPECT_FALSE(fs::exists(out / "audio.json"));
    EXPECT_TRUE(fs::exists(out / "KEEP.flac"));
    EXPECT_TRUE(fs::exists(out / "A.flac")) << "cue files of earlier sources stay";
}

TEST(PspAtracAudio, AMissingFfmpegFailsLikeAFailingOne) {
    test::TempRoot root;
    {
        test::CaptureStdout quiet;
        // A path with no program behind it fails the decode step with the same message.
        EXPECT_EQ(error_of([&] {
                      convert_psp_atrac_audio({source("a", 1)}, root.path() / "audio", AudioCompression::flac,
                                              root.path() / "no-ffmpeg");
                  }),
                  "FFmpeg could not decode PSP ATRAC3 audio");
    }
    // No working folder is left behind in this case either.
    EXPECT_TRUE(leftovers(root.path() / "audio").empty());
}

TEST(PspAtracAudio, NoSourcesWriteAnEmptyManifest) {
    test::TempRoot root;
    const fs::path out = root.path() / "audio";
    // With no sources FFmpeg is never called, and the returned cue list is empty.
    EXPECT_TRUE(convert_psp_atrac_audio({}, out, AudioCompression::opus, "ffmpeg").empty());
    // The exact manifest text: the format, version and layout fields and an empty cues array.
    EXPECT_EQ(test::read_bytes(out / "audio.json"),
              "{\n  \"format\": \"kest-audio\",\n  \"version\": 1,\n  \"layout\": \"interleaved-voices\",\n"
              "  \"cues\": [\n  ]\n}\n");
}

// A manifest written in place would change every file sharing its inode, and a crash half-way
// would leave half a manifest; through ".tmp" and a rename the old file is replaced whole.
TEST(PspAtracAudio, TheManifestReplacesTheOldOneThroughARename) {
    test::TempRoot root;
    const fs::path out = root.path() / "audio";
    const fs::path kept = root.write("audio/kept.json", "old\n");
    // audio.json starts out as a second name for kept.json's inode.
    fs::create_hard_link(kept, out / "audio.json");
    convert_psp_atrac_audio({}, out, AudioCompression::flac, "ffmpeg");
    // kept.json keeps its old text, so the new manifest arrived by rename rather than by
    // overwriting the shared inode.
    EXPECT_EQ(test::read_bytes(kept), "old\n");
    EXPECT_NE(test::read_bytes(out / "audio.json").find("\"kest-audio\""), std::string::npos);
    EXPECT_FALSE(fs::exists(out / "audio.json.tmp"));
}

// The handheld manifest's errors name the manifest, not the temporary file it goes through.
TEST(PspAtracAudio, ManifestFailuresNameTheManifest) {
    test::TempRoot root;
    const fs::path unmade = root.path() / "missing" / "audio.json";
    // With no parent folder the temporary file cannot be created, and the message says create and
    // names the manifest.
    EXPECT_EQ(error_of([&] { psp_atrac::write_audio_manifest(unmade, {}, AudioCompression::flac); }),
              "Could not create PSP audio manifest: " + unmade.string());

    const fs::path occupied = root.path() / "bank" / "audio.json";
    // A non-empty folder at the manifest's name lets the temporary be written but blocks the
    // rename, which is reported as a write failure.
    fs::create_directories(occupied / "inside");
    EXPECT_EQ(error_of([&] { psp_atrac::write_audio_manifest(occupied, {}, AudioCompression::flac); }),
              "Could not write PSP audio manifest: " + occupied.string());
    // The temporary written before the failed rename is removed.
    EXPECT_FALSE(fs::exists(root.path() / "bank" / "audio.json.tmp"));
}

}  // namespace
}  // namespace kest::convert
