/*
 * Checks that MoviePlayer decodes MP4 movies the way ffmpeg does. Each test builds its movies in a
 * temporary folder with write_test_movie, opens them and compares the player's report with
 * ffprobe's. It then drains the frames or sound with polling helpers. These sleep 1 ms whenever
 * the decoder threads have nothing ready and give up after 60 seconds. Tests that need the ffmpeg
 * tools skip when those are not installed. Other tests cover the error texts and closing or
 * reopening while decoding is under way.
 */
#include "media/media_stream.hpp"
#include "movie/movie_player.hpp"

#include "support/movie_builder.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kest::movie {
namespace {

using media::ffmpeg_error_message;

namespace fs = std::filesystem;

// Expands to an if with no braces, and GTEST_SKIP returns from the test body. So the macro must
// stand as its own statement at the start of a test.
#define SKIP_WITHOUT_FFMPEG()                                                    \
    if (!test::have_program("ffmpeg") || !test::have_program("ffprobe"))         \
    GTEST_SKIP() << "ffmpeg not installed"

// write_test_movie returns an empty string on success and the failure text otherwise. An EXPECT
// rather than an ASSERT lets the path still be returned, so the later open fails with the player's
// own error.
fs::path make_movie(const test::TempRoot& root, const std::string& name, const test::TestMovie& spec) {
    const fs::path file = root.path() / name;
    const std::string failure = test::write_test_movie(file, spec);
    EXPECT_EQ(failure, "");
    return file;
}

// Runs ffprobe with only errors logged and CSV output without section names, giving bare
// comma-separated values. The sscanf below expects them in the order width, height, frame rate as
// num/den, and frame count. A nonzero exit is recorded as a failure, but the output is still
// returned.
std::string probe(const fs::path& file, const std::vector<std::string>& what) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), what.begin(), what.end());
    argv.insert(argv.end(), {"-of", "csv=p=0", file.string()});
    const auto result = test::run_program(argv);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
}

// Every frame of an opened movie, waiting for the decoder thread (bounded, so a hang fails).
std::vector<MovieFrame> take_all_frames(MoviePlayer& player) {
    // Takes frames until the player reports finished. When no frame is ready it sleeps 1 ms rather
    // than spinning. If the deadline passes, the frames so far are returned and the count checks
    // fail instead of the test hanging.
    std::vector<MovieFrame> frames;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!player.is_finished() && std::chrono::steady_clock::now() < give_up) {
        MovieFrame frame;
        if (player.take_frame(frame)) {
            frames.push_back(std::move(frame));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return frames;
}

// Works like take_all_frames but for sound. It also checks that every chunk carries the sample
// rate and channel count the player reported after open.
std::vector<std::int16_t> take_all_audio(MoviePlayer& player) {
    std::vector<std::int16_t> samples;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!player.is_audio_finished() && std::chrono::steady_clock::now() < give_up) {
        MovieAudioChunk chunk;
        if (player.take_audio(chunk)) {
            EXPECT_EQ(chunk.sample_rate, player.sample_rate());
            EXPECT_EQ(chunk.channels, player.channels());
            samples.insert(samples.end(), chunk.samples.begin(), chunk.samples.end());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return samples;
}

// With -count_frames, ffprobe decodes the whole stream, so nb_read_frames is the true number of
// frames the player must deliver. Each frame must be width × height × 4 RGBA bytes with every
// alpha byte at 255, checked from index 3 in steps of 4.
TEST(MoviePlayer, FramesMatchWhatFfprobeCounts) {
    SKIP_WITHOUT_FFMPEG();
    test::TempRoot root;
    const fs::path file = make_movie(root, "pattern.mp4", {.width = 96, .height = 64, .seconds = 1.0});
    const std::string counted = probe(file, {"-select_streams", "v:0", "-count_frames", "-show_entries",
                                             "stream=width,height,avg_frame_rate,nb_read_frames"});
    int width = 0, height = 0, num = 0, den = 0, count = 0;
    ASSERT_EQ(std::sscanf(counted.c_str(), "%d,%d,%d/%d,%d", &width, &height, &num, &den, &count), 5) << counted;

    MoviePlayer player;
    ASSERT_TRUE(player.open(file)) << player.error_text();
    EXPECT_EQ(player.width(), width);
    EXPECT_EQ(player.height(), height);
    EXPECT_DOUBLE_EQ(player.frame_rate(), double(num) / den);
    EXPECT_NEAR(player.frame_rate(), 29.97, 0.001);
    const std::vector<MovieFrame> frames = take_all_frames(player);
    EXPECT_EQ(int(frames.size()), count);
    for (const MovieFrame& frame : frames) {
        ASSERT_EQ(frame.rgba.size(), std::size_t(width) * height * 4);
        for (std::size_t i = 3; i < frame.rgba.size(); i += 4) ASSERT_EQ(frame.rgba[i], 255);
    }
    EXPECT_FALSE(player.has_error()) << player.error_text();
    // The test pattern moves: the frames are not one picture repeated.
    EXPECT_NE(frames.front().rgba, frames.back().rgba);
}

// For mono and then stereo, ffmpeg decodes the same file to raw signed 16-bit little-endian
// samples. The player's samples must match that count exactly, and each sample within 1. The
// memcpy reads those bytes as host int16, which assumes a little-endian host.
TEST(MoviePlayer, SoundTrackMatchesFfmpegsOwnPcm) {
    SKIP_WITHOUT_FFMPEG();
    for (const int channels : {1, 2}) {
        test::TempRoot root;
        const fs::path file = make_movie(root, "tone.mp4", {.seconds = 1.5, .sample_rate = 48000, .channels = channels});
        const fs::path raw = root.path() / "tone.raw";
        const auto converted = test::run_program(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-vn", "-f", "s16le", raw.string()});
        ASSERT_EQ(converted.exit_code, 0) << converted.output;
        const std::string bytes = test::read_bytes(raw);
        std::vector<std::int16_t> expected(bytes.size() / 2);
        std::memcpy(expected.data(), bytes.data(), expected.size() * 2);

        MoviePlayer player;
        ASSERT_TRUE(player.open(file)) << player.error_text();
        EXPECT_EQ(player.sample_rate(), 48000);
        EXPECT_EQ(player.channels(), channels);
        const std::vector<std::int16_t> samples = take_all_audio(player);
        ASSERT_EQ(samples.size(), expected.size()) << channels << " channels";
        std::size_t differing = 0;
        // The int16 values are promoted to int before subtracting, so the difference cannot
        // overflow. Each sample off by more than 1 adds one to the count.
        for (std::size_t i = 0; i < samples.size(); ++i) differing += std::abs(samples[i] - expected[i]) > 1;
        EXPECT_EQ(differing, 0u) << channels << " channels";
        EXPECT_TRUE(player.is_audio_finished());
    }
}

// The split-colour movie is red on top and blue below. Pixels are read at (y × 64 + x) × 4, with
// row 0 as the top, at y 4 and y 43 of the 48 rows. A frame stored bottom row first would swap the
// colours. The frame is taken straight after open with no waiting, so the test relies on the first
// frame being ready by then.
TEST(MoviePlayer, FramesArriveTopRowFirst) {
    SKIP_WITHOUT_FFMPEG();
    test::TempRoot root;
    const fs::path file = make_movie(root, "split.mp4", {.width = 64, .height = 48, .seconds = 0.2,
                                                         .sample_rate = 0, .split_colours = true});
    MoviePlayer player;
    ASSERT_TRUE(player.open(file)) << player.error_text();
    MovieFrame frame;
    ASSERT_TRUE(player.take_frame(frame));
    const auto pixel = [&](int x, int y) { return &frame.rgba[(std::size_t(y) * 64 + x) * 4]; };
    for (const int x : {2, 32, 61}) {
        EXPECT_GT(pixel(x, 4)[0], 200) << "top row red at x " << x;
        EXPECT_LT(pixel(x, 4)[2], 60);
        EXPECT_LT(pixel(x, 43)[0], 60) << "bottom row blue at x " << x;
        EXPECT_GT(pixel(x, 43)[2], 200);
    }
}

// A sample rate of 0 builds a movie with no sound. The player then reports rate and channels as 0,
// is audio-finished at once and has no chunk to give. The 0.3-second picture still yields 9
// frames.
TEST(MoviePlayer, AMovieWithoutSoundOpensSilent) {
    SKIP_WITHOUT_FFMPEG();
    test::TempRoot root;
    const fs::path file = make_movie(root, "silent.mp4", {.seconds = 0.3, .sample_rate = 0});
    MoviePlayer player;
    ASSERT_TRUE(player.open(file)) << player.error_text();
    EXPECT_EQ(player.sample_rate(), 0);
    EXPECT_EQ(player.channels(), 0);
    EXPECT_TRUE(player.is_audio_finished());
    MovieAudioChunk chunk;
    EXPECT_FALSE(player.take_audio(chunk));
    EXPECT_EQ(take_all_frames(player).size(), 9u);
}

// A missing file, a folder with a movie's name, and an empty path all report that the file does
// not exist. A text file fails inside FFmpeg's open with FFmpeg's code, and a sound-only file
// fails for lacking video. rfind at 0 tests that the error starts with the expected text. After
// any refusal the player counts as finished and reports width 0.
TEST(MoviePlayer, RefusedFilesSayWhy) {
    SKIP_WITHOUT_FFMPEG();
    test::TempRoot root;
    const fs::path sound_only = root.path() / "sound.mp4";
    const auto made = test::run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                         "sine=duration=0.2", "-c:a", "aac", sound_only.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const fs::path garbage = root.write("garbage.mp4", "this is not a movie at all");
    const fs::path missing = root.path() / "missing.mp4";
    fs::create_directories(root.path() / "folder.mp4");

    const struct {
        fs::path file;
        std::string error_start;
    } cases[] = {
        {missing, "Movie file does not exist: " + missing.string()},
        {root.path() / "folder.mp4", "Movie file does not exist: "},
        {fs::path(), "Movie file does not exist: "},
        {garbage, "Open MP4 with FFmpeg failed (-1094995529: Invalid data found when processing input)"},
        {sound_only, "MP4 file has no video stream"},
    };
    for (const auto& c : cases) {
        MoviePlayer player;
        EXPECT_FALSE(player.open(c.file)) << c.file;
        EXPECT_TRUE(player.has_error());
        EXPECT_EQ(player.error_text().rfind(c.error_start, 0), 0u) << player.error_text();
        EXPECT_TRUE(player.is_finished());
        EXPECT_EQ(player.width(), 0);
    }
}

// The message is "<action> failed (<code>: <FFmpeg's text>)", here for an invalid-data code and
// for -2, which is no such file.
TEST(MoviePlayer, ErrorTextsCarryFfmpegsCode) {
    EXPECT_EQ(ffmpeg_error_message("Decode MP4 video", -1094995529),
              "Decode MP4 video failed (-1094995529: Invalid data found when processing input)");
    EXPECT_EQ(ffmpeg_error_message("Open MP4 with FFmpeg", -2),
              "Open MP4 with FFmpeg failed (-2: No such file or directory)");
}

// With nothing taken for 50 ms, the decoder threads fill their queues and block. close must still
// end them and reset the player: both finished flags set, width 0 and frame rate back to 30.
// Opening twice with no close between must drop the long movie. The shorter one reports its own
// 32-pixel width, has no sound and gives 6 frames for 0.2 seconds.
TEST(MoviePlayer, CloseWhileTheDecoderWaitsForRoomAndOpenAgain) {
    SKIP_WITHOUT_FFMPEG();
    test::TempRoot root;
    const fs::path longer = make_movie(root, "long.mp4", {.seconds = 3.0});
    const fs::path shorter = make_movie(root, "short.mp4", {.width = 32, .height = 32, .seconds = 0.2, .sample_rate = 0});
    MoviePlayer player;
    ASSERT_TRUE(player.open(longer)) << player.error_text();
    // Nothing is taken: both decoder threads fill their queues and wait for room.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    player.close();
    EXPECT_TRUE(player.is_finished());
    EXPECT_TRUE(player.is_audio_finished());
    EXPECT_EQ(player.width(), 0);
    EXPECT_EQ(player.frame_rate(), 30.0);

    ASSERT_TRUE(player.open(longer)) << player.error_text();
    // Opening another movie on the same player replaces the first completely.
    ASSERT_TRUE(player.open(shorter)) << player.error_text();
    EXPECT_EQ(player.width(), 32);
    EXPECT_EQ(player.sample_rate(), 0);
    EXPECT_EQ(take_all_frames(player).size(), 6u);
}

}  // namespace
}  // namespace kest::movie
