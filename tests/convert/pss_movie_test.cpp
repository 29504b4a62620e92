/*
 * Tests the PSS movie converter: finding an ADS audio sub-stream inside private-stream packets,
 * gathering its bytes back together, building FFmpeg argument lists, naming temporary files, and
 * the whole conversion with its retries. Streams are built in memory from support builders. The
 * conversion tests run a shell script in place of FFmpeg that logs each call's arguments, so a
 * test can count attempts and see which demuxer and codec each attempt used. The last two tests
 * run the real ffmpeg and ffprobe and are skipped when either is missing.
 */
#include "convert/pss_movie.hpp"

#include "support/ads_builder.hpp"
#include "support/error_of.hpp"
#include "support/fake_program.hpp"
#include "support/ps_adpcm_encoder.hpp"
#include "support/pss_builder.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>

namespace kest::convert {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::error_of;
using test::files_in;

// Joins the parts in order; an empty list gives an empty vector.
Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A small ADS block: mono 22050 Hz PS-ADPCM, `blocks` blocks.
Bytes small_ads(std::size_t blocks, std::uint32_t channels = 1, std::uint32_t sample_format = 2) {
    // The waveform length is a multiple of 28, the sample count of one PS-ADPCM frame, so the body
    // fills whole frames. Channel count and sample format only change the header, which lets tests
    // build headers the extractor refuses (9 or 0 channels, format 3).
    return test::build_ads(22050, channels, 512, test::encode_ps_adpcm(test::test_waveform(28 * blocks), 0),
                           sample_format);
}

// The prefix is taken by value so it can be extended and returned; the result is the prefix bytes
// followed by the ADS bytes.
Bytes with_payload_prefix(Bytes prefix, const Bytes& ads) {
    prefix.insert(prefix.end(), ads.begin(), ads.end());
    return prefix;
}

// One input stream and the result find_ads_stream should give; when `expected.found` is false the
// other fields are not compared.
struct LocationCase {
    const char* label;
    Bytes stream;
    AdsStreamLocation expected;
};

// Lets gtest print the label instead of dumping the bytes.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.label; }

// Each payload starts with the sub-stream id byte and then three more bytes before the ADS header.
// That is why the found cases expect id_offset 0 and header_offset 4, both counted within the
// payload.
std::vector<LocationCase> location_cases() {
    const Bytes ads = small_ads(2);
    const Bytes payload = with_payload_prefix({0xA1, 0x00, 0x00, 0x00}, ads);
    const Bytes noise = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00};
    // Bytes 4 and 5 of an MPEG packet hold its length, so clearing them makes a zero-length
    // packet, which must not be found.
    Bytes zero_length = test::private_stream_packet(payload);
    zero_length[4] = zero_length[5] = 0;
    Bytes past_end = test::private_stream_packet(payload);
    // Setting the high length byte to 0xFF makes the packet claim more bytes than the stream
    // holds.
    past_end[4] = 0xFF;
    // Noise before the packet is skipped, and the MPEG-2 header and all three MPEG-1 header forms
    // reach the same payload. In id_after_other_bytes the id 0xA7 sits at offset 1, after a 0x01
    // byte. An ADS header 30 bytes in, a payload with no id byte and a bare ADS with no packets
    // are all reported as not found.
    return {
        {"mpeg2_header", concat({noise, test::private_stream_packet(payload, 5)}), {0xA1, 4, 0, true}},
        {"mpeg1_time_stamp", concat({test::private_stream_packet_mpeg1(payload, 0x21, 2, true)}), {0xA1, 4, 0, true}},
        {"mpeg1_two_time_stamps", test::private_stream_packet_mpeg1(payload, 0x31), {0xA1, 4, 0, true}},
        {"mpeg1_no_time_stamp", test::private_stream_packet_mpeg1(payload, 0x0F, 3), {0xA1, 4, 0, true}},
        {"id_after_other_bytes", test::private_stream_packet(with_payload_prefix({0x01, 0xA7, 0xA0, 0}, ads)),
         {0xA7, 4, 1, true}},
        {"header_too_deep", test::private_stream_packet(with_payload_prefix(Bytes(30, 0xA0), ads)), {}},
        {"no_id_byte", test::private_stream_packet(with_payload_prefix({0x80, 0x00}, ads)), {}},
        {"zero_length_packet", zero_length, {}},
        {"packet_past_end", past_end, {}},
        {"no_packets", Bytes(ads.begin(), ads.end()), {}},
    };
}

class AdsLocation : public testing::TestWithParam<LocationCase> {};

// Ids and offsets only mean something when a stream was found, so they are compared only then.
TEST_P(AdsLocation, FindsTheSubStream) {
    const AdsStreamLocation found = find_ads_stream(GetParam().stream);
    const AdsStreamLocation& expected = GetParam().expected;
    EXPECT_EQ(found.found, expected.found);
    if (expected.found) {
        EXPECT_EQ(found.id, expected.id);
        EXPECT_EQ(found.header_offset, expected.header_offset);
        EXPECT_EQ(found.id_offset, expected.id_offset);
    }
}

// Each instantiated test is named after its case label.
INSTANTIATE_TEST_SUITE_P(Cases, AdsLocation, testing::ValuesIn(location_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// 40 frames are split into 100-byte packets, and a packet of sub-stream 0xA3 follows each one. The
// result must equal the original ADS exactly, so only packets with the found id are kept, and in
// their original order.
TEST(AdsExtraction, GathersEveryPacketOfTheSubStream) {
    const Bytes ads = small_ads(40);
    auto packets = test::ads_packets(ads, 100);
    // Another sub-stream's packets in between are left out.
    const Bytes other = test::private_stream_packet({0xA3, 0, 0, 0, 'x', 'x', 'x', 'x'});
    Bytes stream;
    for (const auto& packet : packets) stream = concat({stream, packet, other});
    EXPECT_EQ(extract_ads_audio(stream), ads);
}

TEST(AdsExtraction, CutsTrailingBytesAndRefusesBadBlocks) {
    const Bytes ads = small_ads(4);
    Bytes longer = ads;
    longer.insert(longer.end(), 100, 0xEE);
    // 100 trailing 0xEE bytes are dropped, so the output length comes from the ADS data itself,
    // not from how much the packets carry.
    EXPECT_EQ(extract_ads_audio(concat(test::ads_packets(longer, 64))), ads);

    // Data one byte short of what the header needs gives an empty result instead of partial audio.
    const Bytes shorter(ads.begin(), ads.end() - 1);
    EXPECT_TRUE(extract_ads_audio(concat(test::ads_packets(shorter, 64))).empty());
    EXPECT_TRUE(extract_ads_audio(concat(test::ads_packets(small_ads(4, 9), 64))).empty());
    EXPECT_TRUE(extract_ads_audio(concat(test::ads_packets(small_ads(4, 0), 64))).empty());
    EXPECT_TRUE(extract_ads_audio(concat(test::ads_packets(small_ads(4, 1, 3), 64))).empty());
    Bytes no_body = ads;
    // Overwriting byte 32 with 'X' is refused too, as is empty input.
    no_body[32] = 'X';
    EXPECT_TRUE(extract_ads_audio(concat(test::ads_packets(no_body, 64))).empty());
    EXPECT_TRUE(extract_ads_audio({}).empty());
}

// With no audio file and the flags (false, true) there is no forced demuxer and the video codec is
// libx264 at CRF 18. The map "0:a:0?" is optional in FFmpeg, so a movie without audio still
// converts.
TEST(PssArguments, WithoutAudioFile) {
    const auto arguments = build_pss_ffmpeg_arguments("/m/a.pss", "", "/out/a.mp4", false, true);
    EXPECT_EQ(arguments, (std::vector<std::string>{"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-i",
                                                   "/m/a.pss", "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "libx264",
                                                   "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a",
                                                   "aac", "-b:a", "192k", "-ar", "48000", "-movflags", "+faststart",
                                                   "/out/a.mp4"}));
}

// (true, false) adds "-f mpeg" before the movie input and falls back to mpeg4 at -q:v 2. The ADS
// file becomes a second input read with the "ads" demuxer, and audio comes from it ("1:a:0"). apad
// together with -shortest pads the audio up to the video's length.
TEST(PssArguments, WithAudioFileAndForcedDemuxer) {
    const auto arguments = build_pss_ffmpeg_arguments("/m/a.pss", "/m/a.ads", "/out/a.mp4", true, false);
    EXPECT_EQ(arguments, (std::vector<std::string>{"-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-f",
                                                   "mpeg", "-i", "/m/a.pss", "-f", "ads", "-i", "/m/a.ads", "-map",
                                                   "0:v:0", "-map", "1:a:0", "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt",
                                                   "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-af",
                                                   "apad", "-shortest", "-movflags", "+faststart", "/out/a.mp4"}));
}

// Paths that start with '-' are made absolute, so FFmpeg cannot read them as options. Index 6 is
// the value after "-i" when no demuxer is forced.
TEST(PssArguments, RelativePathsCannotPassForOptions) {
    const auto arguments = build_pss_ffmpeg_arguments("-movie.pss", "", "-out.mp4", false, true);
    EXPECT_EQ(arguments[6], fs::absolute("-movie.pss").string());
    EXPECT_EQ(arguments.back(), fs::absolute("-out.mp4").string());
}

TEST(PssTempPath, NamesCarryTheClockAndACounter) {
    const fs::path first = make_pss_temp_path("/tmp/movies", ".pss");
    const fs::path second = make_pss_temp_path("/tmp/movies", ".ads");
    EXPECT_EQ(first.parent_path(), "/tmp/movies");
    const std::string a = first.filename().string();
    const std::string b = second.filename().string();
    ASSERT_EQ(a.rfind("kest_pss_", 0), 0u);
    EXPECT_EQ(first.extension(), ".pss");
    EXPECT_EQ(second.extension(), ".ads");
    // stoull reads the digits after the last '_' and stops at the extension's '.', so
    // "kest_pss_<ticks>_7.pss" gives 7.
    const auto counter = [](const std::string& name) {
        return std::stoull(name.substr(name.rfind('_') + 1));
    };
    EXPECT_EQ(counter(b), counter(a) + 1);
}

// Stands in for FFmpeg: appends its arguments (one line each, then "--") to "fake/calls.txt".
// It writes the output (the last argument) only from the attempt numbered in "fake/succeed_at"
// (1 to 4; none: never), and exits with 0 except when "fake/exit_1" exists.
fs::path write_recording_ffmpeg(const test::TempRoot& root) {
    // Each call appends its arguments and then "--". It counts the "--" lines to number itself, so
    // the first call sees 1, and it keeps its last argument as the output path.
    return test::write_script(root, "fake/ffmpeg",
                              "dir=$(dirname \"$0\")\n"
                              "printf '%s\\n' \"$@\" -- >> \"$dir/calls.txt\"\n"
                              "n=$(grep -c -- '^--$' \"$dir/calls.txt\")\n"
                              "for a in \"$@\"; do last=$a; done\n"
                              "[ -e \"$dir/exit_1\" ] && exit 1\n"
                              "[ -e \"$dir/succeed_at\" ] && [ \"$(cat \"$dir/succeed_at\")\" = \"$n\" ] && echo mp4 > \"$last\"\n"
                              "exit 0\n");
}

// Starts with one empty call, and each "--" closes the current call and opens a new one. The empty
// call left after the last "--" is popped, so a log with no lines gives no calls.
std::vector<std::vector<std::string>> fake_calls(const test::TempRoot& root) {
    std::vector<std::vector<std::string>> calls(1);
    for (const auto& line : test::read_lines(root.path() / "fake" / "calls.txt")) {
        if (line == "--") {
            calls.emplace_back();
        } else {
            calls.back().push_back(line);
        }
    }
    calls.pop_back();
    return calls;
}

// Matches whole arguments only, so "mpeg" does not match "mpeg4".
bool has(const std::vector<std::string>& arguments, const std::string& value) {
    return std::find(arguments.begin(), arguments.end(), value) != arguments.end();
}

// The movie is one packet holding a single zero byte, so there is no ADS. The first attempt exits
// 0 without writing the output, which still counts as a failure. The second attempt adds the mpeg
// demuxer but keeps libx264. Only the mp4 is left in the newly created folder.
TEST(PssMovie, AnEmptyRunIsRetriedWithTheMpegDemuxer) {
    test::TempRoot root;
    const fs::path ffmpeg = write_recording_ffmpeg(root);
    root.write("fake/succeed_at", "2");
    const fs::path output = root.path() / "movies" / "opening.mp4";
    convert_pss_movie(test::private_stream_packet({0x00}), output, ffmpeg);
    const auto calls = fake_calls(root);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(has(calls[0], "mpeg"));
    EXPECT_TRUE(has(calls[1], "mpeg"));
    EXPECT_TRUE(has(calls[1], "libx264"));
    EXPECT_TRUE(has(calls[0], "0:a:0?")) << "no ADS: the movie's own audio, if any";
    EXPECT_EQ(files_in(output.parent_path()), (std::set<std::string>{"opening.mp4"}));
}

// Every attempt exits 1, so all four run. The order is libx264, then mpeg4, then mpeg4 with the
// mpeg demuxer forced. The error names the output path, and nothing is left in the output folder.
TEST(PssMovie, AllFourAttemptsFailingLeaveNothingBehind) {
    test::TempRoot root;
    const fs::path ffmpeg = write_recording_ffmpeg(root);
    root.write("fake/exit_1", "");
    root.write("fake/succeed_at", "1");  // writes a file, but exits with 1
    const fs::path output = root.path() / "movies" / "opening.mp4";
    // This movie carries ADS audio, so the first attempt maps audio from the second input.
    const Bytes movie = concat(test::ads_packets(small_ads(4), 64));
    EXPECT_EQ(error_of([&] { convert_pss_movie(movie, output, ffmpeg); }),
              "FFmpeg failed to convert PSS movie: " + output.string());
    const auto calls = fake_calls(root);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(has(calls[0], "libx264"));
    EXPECT_TRUE(has(calls[2], "mpeg4"));
    EXPECT_TRUE(has(calls[3], "mpeg4") && has(calls[3], "mpeg"));
    EXPECT_TRUE(has(calls[0], "1:a:0"));
    EXPECT_TRUE(files_in(output.parent_path()).empty());
}

// Two conversions in a row must use different temporary names, and both outputs must remain.
TEST(PssMovie, TemporaryNamesDifferBetweenMovies) {
    test::TempRoot root;
    const fs::path ffmpeg = write_recording_ffmpeg(root);
    root.write("fake/succeed_at", "1");
    const Bytes movie = concat(test::ads_packets(small_ads(4), 64));
    convert_pss_movie(movie, root.path() / "movies" / "a.mp4", ffmpeg);
    const auto first = fake_calls(root);
    // Clearing the log means the second fake_calls sees only the second movie's call.
    fs::remove(root.path() / "fake" / "calls.txt");
    convert_pss_movie(movie, root.path() / "movies" / "b.mp4", ffmpeg);
    const auto second = fake_calls(root);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // The counter in "kest_pss_<ticks>_<counter>.pss" grows by two per movie (.pss and .ads).
    const auto counter = [](const std::vector<std::string>& call) {
        // The value after the first "-i" is the temporary .pss path. stem drops the extension, and
        // the number after the last '_' is the counter.
        const std::string name = fs::path(*(std::find(call.begin(), call.end(), "-i") + 1)).stem().string();
        return std::stoull(name.substr(name.rfind('_') + 1));
    };
    EXPECT_EQ(counter(second[0]), counter(first[0]) + 2);
    EXPECT_EQ(files_in(root.path() / "movies"), (std::set<std::string>{"a.mp4", "b.mp4"}));
}

struct MovieError {
    const char* label;
    Bytes movie;
    std::string error_prefix;
};

void PrintTo(const MovieError& c, std::ostream* os) { *os << c.label; }

// "loose_header" (a bare ADS) and an ADS header 40 bytes into the payload are not found by
// find_ads_stream. Their error still says the movie contains ADS audio, so the converter detects
// ADS apart from locating it.
std::vector<MovieError> movie_errors() {
    const std::string unextractable = "PSS movie contains Sony ADS audio, but Kest could not extract it: ";
    return {
        {"empty", {}, "Cannot convert an empty PSS movie"},
        {"nine_channels", concat(test::ads_packets(small_ads(4, 9), 64)), unextractable},
        {"sample_format_3", concat(test::ads_packets(small_ads(4, 1, 3), 64)), unextractable},
        {"header_deep_in_payload",
         test::private_stream_packet(with_payload_prefix(Bytes(40, 0xA0), small_ads(2))), unextractable},
        {"loose_header", small_ads(2), unextractable},
    };
}

class PssMovieErrors : public testing::TestWithParam<MovieError> {};

// Only the start of the message is compared, because some messages go on with details. No FFmpeg
// call may have been made.
TEST_P(PssMovieErrors, FailBeforeFfmpegRuns) {
    test::TempRoot root;
    const fs::path ffmpeg = write_recording_ffmpeg(root);
    const fs::path output = root.path() / "movies" / "m.mp4";
    const std::string error = error_of([&] { convert_pss_movie(GetParam().movie, output, ffmpeg); });
    EXPECT_EQ(error.substr(0, GetParam().error_prefix.size()), GetParam().error_prefix) << error;
    EXPECT_TRUE(fake_calls(root).empty());
    // The error can come before the output folder is created, so the folder is checked only if it
    // exists.
    if (fs::exists(output.parent_path())) {
        EXPECT_TRUE(files_in(output.parent_path()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PssMovieErrors, testing::ValuesIn(movie_errors()),
                         [](const auto& info) { return std::string(info.param.label); });

// A real program stream: one second of MPEG-2 video at 25 frames per second from FFmpeg, with
// half a second of ADS audio spliced in as private-stream-1 packets.
Bytes synthetic_movie(const test::TempRoot& root, bool with_audio) {
    const fs::path vob = root.path() / "source.vob";
    // One second of testsrc at 64×48 and 25 fps, encoded as MPEG-2 in a VOB container.
    const auto made = test::run_program({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg2video", "-f", "vob",
                                         vob.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    const std::string bytes = test::read_bytes(vob);
    const Bytes stream(bytes.begin(), bytes.end());
    if (!with_audio) return stream;
    // 11025 samples at 22050 Hz is half a second of audio.
    Bytes adpcm = test::encode_ps_adpcm(test::test_waveform(11025, 8000, 50), 0);
    // Rounds up to a multiple of 512 with zero padding; for example, 1000 bytes become (1511 /
    // 512) × 512 = 1024.
    adpcm.resize((adpcm.size() + 511) / 512 * 512, 0);
    // The ADS is cut into packets of up to 2000 bytes and spliced into the video stream.
    return test::splice_packets(stream, test::ads_packets(test::build_ads(22050, 1, 512, adpcm, 2), 2000));
}

std::string probe_movie(const fs::path& file, const std::vector<std::string>& what) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), what.begin(), what.end());
    // "csv=p=0" prints bare values, one line per stream, so results compare as plain strings.
    argv.insert(argv.end(), {"-of", "csv=p=0", file.string()});
    const auto result = test::run_program(argv);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
}

TEST(PssMovie, ConvertsAMovieWithAdsAudioThroughFfmpeg) {
    if (!test::have_program("ffmpeg") || !test::have_program("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    test::TempRoot root;
    const Bytes movie = synthetic_movie(root, true);
    // Guards the precondition that the splice produced a sub-stream the locator can find.
    ASSERT_TRUE(find_ads_stream(movie).found);
    // The nested output folders do not exist yet, so the conversion must create them.
    const fs::path output = root.path() / "GAME_DATA" / "movies" / "opening.mp4";
    convert_pss_movie(movie, output, "ffmpeg");
    EXPECT_EQ(files_in(output.parent_path()), (std::set<std::string>{"opening.mp4"}));
    EXPECT_EQ(probe_movie(output, {"-show_entries", "stream=codec_type,codec_name"}), "h264,video\naac,audio\n");
    EXPECT_EQ(probe_movie(output, {"-select_streams", "a:0", "-show_entries", "stream=sample_rate"}), "48000\n");
    // The audio is padded up to the picture's length: one second, within a frame.
    EXPECT_NEAR(std::atof(probe_movie(output, {"-show_entries", "format=duration"}).c_str()), 1.0, 0.04);
}

TEST(PssMovie, ConvertsAMovieWithoutAudio) {
    if (!test::have_program("ffmpeg") || !test::have_program("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    test::TempRoot root;
    const fs::path output = root.path() / "movie.mp4";
    convert_pss_movie(synthetic_movie(root, false), output, "ffmpeg");
    // With no audio source the optional map adds no audio stream, and the length still follows the
    // video.
    EXPECT_EQ(probe_movie(output, {"-show_entries", "stream=codec_type"}), "video\n");
    EXPECT_NEAR(std::atof(probe_movie(output, {"-show_entries", "format=duration"}).c_str()), 1.0, 0.04);
}

}  // namespace
}  // namespace kest::convert
