// FLAC and Opus cues decoded in process must give exactly the samples the FFmpeg program gives
// for the same file (what the runtime played before, and what the importer checks an Opus
// encode against), on cues made the way the importer makes them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "audio/audio_manager.hpp"
#include "audio/runtime_wav.hpp"
#include "convert/ffmpeg_tools.hpp"
#include "support/audio_file_damage.hpp"
#include "support/detached_work.hpp"
#include "support/log_capture.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

namespace kest {
namespace {

namespace fs = std::filesystem;

// A tone per channel with a full-scale square burst: Opus overshoots on the square's edges, so
// the float-to-16-bit clipping is exercised as well as the rounding.
std::vector<std::int16_t> test_signal(std::int64_t frames, int channels, int rate) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double t = static_cast<double>(f) / rate;
            double value = 0.45 * std::sin(2.0 * 3.14159265358979 * (220.0 + 110.0 * c) * t);
            if (f % 4800 < 1200) value = (f / 60) % 2 ? 1.0 : -1.0;
            samples[static_cast<std::size_t>(f * channels + c)] =
                static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
        }
    }
    return samples;
}

// A cue file encoded as the importer encodes one, and its record as the manifest gives it.
AudioCue encoded_cue(const test::TempRoot& root, const std::string& name, convert::AudioCompression compression,
                     int rate, int channels, std::int64_t frames) {
    const bool opus = compression == convert::AudioCompression::opus;
    AudioCue cue;
    cue.file = root.game_data() / (name + (opus ? ".opus" : ".flac"));
    cue.codec = opus ? "opus" : "flac";
    const convert::EncodedAudioInfo encoded = convert::encode_pcm16(
        cue.file, rate, static_cast<unsigned>(channels), test_signal(frames, channels, rate), compression, "ffmpeg");
    cue.frames = static_cast<std::int64_t>(encoded.frames);
    cue.sample_rate = static_cast<std::int32_t>(encoded.sample_rate);
    cue.channels = encoded.channels;
    return cue;
}

struct DecodeCase {
    const char* name;
    convert::AudioCompression compression;
    int rate;
    int channels;
    std::int64_t frames;
    std::int64_t loop_start = -1;
    std::int64_t loop_end = -1;
};

class CueDecodingTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(CueDecodingTest, InProcessDecodeEqualsTheFfmpegProgram) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const DecodeCase& c = GetParam();
    const test::TempRoot root;
    AudioCue cue = encoded_cue(root, c.name, c.compression, c.rate, c.channels, c.frames);

    const fs::path reference_wav = root.path() / "reference.wav";
    convert::decode_audio_to_wav(cue.file, reference_wav, "ffmpeg");
    const PcmBuffer reference = read_runtime_wav(reference_wav);

    cue.loop_start_frame = c.loop_start;
    cue.loop_end_frame = c.loop_end;
    const test::LogCapture log;
    const PcmBuffer decoded = decode_audio_cue(cue);
    EXPECT_EQ(log.err(), "");  // a sound cue is never taken for a damaged one

    EXPECT_EQ(decoded.sample_rate, reference.sample_rate);
    EXPECT_EQ(decoded.channels, reference.channels);
    ASSERT_EQ(decoded.samples.size(), reference.samples.size());
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = decoded.samples.size(); i-- > 0;) {
        if (decoded.samples[i] != reference.samples[i]) {
            ++differing;
            first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << "first difference at sample " << first << ": " << decoded.samples[first] << " vs "
                             << reference.samples[first];
}

INSTANTIATE_TEST_SUITE_P(
    ImporterCues, CueDecodingTest,
    testing::Values(DecodeCase{"flac_mono", convert::AudioCompression::flac, 48000, 1, 9000},
                    DecodeCase{"flac_stereo", convert::AudioCompression::flac, 44100, 2, 9000},
                    DecodeCase{"flac_4ch", convert::AudioCompression::flac, 48000, 4, 6000},
                    DecodeCase{"flac_6ch", convert::AudioCompression::flac, 48000, 6, 6000},
                    DecodeCase{"opus_mono", convert::AudioCompression::opus, 48000, 1, 9000},
                    DecodeCase{"opus_stereo", convert::AudioCompression::opus, 48000, 2, 9000},
                    DecodeCase{"opus_4ch", convert::AudioCompression::opus, 48000, 4, 6000},
                    DecodeCase{"opus_6ch", convert::AudioCompression::opus, 48000, 6, 6000},
                    // a looped cue of a 44.1 kHz bank: the encoder resamples it to Opus's 48 kHz
                    DecodeCase{"opus_looped", convert::AudioCompression::opus, 44100, 2, 12000, 2205, 11025}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(CueDecoding, AFileThatIsNotItsCodecFailsWithItsPathAndFfmpegsReason) {
    const test::TempRoot root;
    // An Ogg page header in a FLAC cue, and an HLS playlist in an Opus cue: the demuxer is fixed
    // by the codec, so neither is ever read as another format.
    for (const auto& [name, codec, bytes] : {std::tuple{"a.flac", "flac", std::string("OggS\0\2", 6)},
                                             std::tuple{"b.opus", "opus", std::string("#EXTM3U\nfile:/etc/passwd\n")}}) {
        AudioCue cue;
        cue.file = root.write(name, bytes);
        cue.codec = codec;
        const test::LogCapture log;
        try {
            decode_audio_cue(cue);
            ADD_FAILURE() << name << " decoded";
        } catch (const std::runtime_error& error) {
            const std::string prefix = "FFmpeg failed to decode runtime audio: " + cue.file.string() + ": ";
            EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u) << error.what();
            // the step and FFmpeg's text for its error code
            EXPECT_NE(std::string(error.what()).find(" failed (-"), std::string::npos) << error.what();
        }
        EXPECT_EQ(log.err(), "");  // the exception is the one account of the failure
    }
}

// A cue that is damaged inside its sound still opens, so it plays what decodes around the
// damage; the log says once which file it is and what FFmpeg found.
struct DamagedCase {
    const char* name;
    convert::AudioCompression compression;
    std::string (*damage)(std::string);
    const char* reason;  // in the log line
    // A frame whose only fault is its checksum still decodes: no frame is missing.
    bool all_frames_decoded = false;
};

class DamagedCueTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedCueTest, IsLoggedOnceWithItsFileAndReasonAndPlaysWhatDecoded) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const DamagedCase& c = GetParam();
    const test::TempRoot root;
    const AudioCue cue = encoded_cue(root, c.name, c.compression, 48000, 2, 96000);
    const fs::path& file = cue.file;
    const PcmBuffer sound = decode_audio_cue(cue);
    root.write(fs::relative(file, root.path()), c.damage(test::read_bytes(file)));

    const test::LogCapture log;
    PcmBuffer damaged;
    ASSERT_NO_THROW(damaged = decode_audio_cue(cue));
    const std::string line = log.err();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.rfind("[Kest Runtime] Damaged audio cue " + file.string() + ": ", 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_NE(line.find(" frames decoded of " + std::to_string(cue.frames) + "\n"), std::string::npos) << line;
    if (c.all_frames_decoded) {
        const std::string count = std::to_string(cue.frames);
        EXPECT_NE(line.find("; " + count + " frames decoded of " + count + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(log.out(), "");

    // The manifest's length, and the sound before the damage as it was.
    EXPECT_EQ(damaged.frame_count(), cue.frames);
    const std::size_t intact = static_cast<std::size_t>(cue.frames / 4) * 2;
    ASSERT_GE(sound.samples.size(), intact);
    EXPECT_TRUE(std::equal(sound.samples.begin(), sound.samples.begin() + intact, damaged.samples.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Cues, DamagedCueTest,
    testing::Values(
        DamagedCase{"opus_changed_bytes", convert::AudioCompression::opus, test::with_changed_sound_bytes,
                    "FFmpeg (ogg): CRC mismatch!"},
        DamagedCase{"flac_changed_bytes", convert::AudioCompression::flac, test::with_changed_sound_bytes,
                    "FFmpeg (flac): "},
        // the Ogg demuxer drops a page cut off in the middle without a word
        DamagedCase{"opus_truncated", convert::AudioCompression::opus, test::truncated_sound, "the file ends early"},
        // the last frame is cut off in the middle, and the decoder says so
        DamagedCase{"flac_truncated", convert::AudioCompression::flac, test::truncated_sound, "FFmpeg (flac): "},
        // one bit of a frame's sound: only the frame's checksum tells
        DamagedCase{"flac_flipped_bit", convert::AudioCompression::flac, test::with_flipped_frame_bit,
                    "FFmpeg (flac): CRC error at PTS ", true}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(CueDecoding, ACueThatIsNotARegularFileIsRefusedBeforeItIsOpened) {
    const test::TempRoot root;
    // A FIFO blocks its reader until a writer comes; /dev/zero never ends. Links are followed.
    const struct {
        std::string file;
        bool fifo;
    } cases[] = {{"fifo.flac", true}, {"fifo.opus", true}, {"fifo.wav", true},
                 {"zero.flac", false}, {"zero.opus", false}, {"zero.wav", false}};
    for (const auto& c : cases) {
        const fs::path file = root.path() / c.file;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", file);
        }
        AudioCue cue;
        cue.file = file;
        cue.codec = file.extension().string().substr(1);
        auto outcome = std::make_shared<std::string>();
        std::future<void> finished = test::start_detached([cue, outcome] {
            try {
                decode_audio_cue(cue);
                *outcome = "decoded";
            } catch (const std::exception& error) {
                *outcome = error.what();
            }
        });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.file << " hangs";
        EXPECT_EQ(*outcome, "Runtime audio cue is not a regular file: " + file.string());
    }

    // A link to a cue file is followed to it.
    AudioCue linked;
    linked.file = root.path() / "linked.wav";
    linked.codec = "wav";
    fs::create_symlink(root.write("real.wav", test::pcm16_wav(8000, 1, {5, 6, 7})), linked.file);
    EXPECT_EQ(decode_audio_cue(linked).samples, (std::vector<std::int16_t>{5, 6, 7}));
}

}  // namespace
}  // namespace kest
