// FLAC and Opus cues decoded in process must give exactly the samples the FFmpeg program gives
// for the same file (what the runtime played before, and what the importer checks an Opus
// encode against), on cues made the way the importer makes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_manager.hpp"
#include "audio/runtime_wav.hpp"
#include "convert/ffmpeg_tools.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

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
    const bool opus = c.compression == convert::AudioCompression::opus;
    const fs::path file = root.game_data() / (std::string(c.name) + (opus ? ".opus" : ".flac"));
    const convert::EncodedAudioInfo encoded = convert::encode_pcm16(
        file, c.rate, static_cast<unsigned>(c.channels), test_signal(c.frames, c.channels, c.rate), c.compression,
        "ffmpeg");

    const fs::path reference_wav = root.path() / "reference.wav";
    convert::decode_audio_to_wav(file, reference_wav, "ffmpeg");
    const PcmBuffer reference = read_runtime_wav(reference_wav);

    AudioCue cue;
    cue.file = file;
    cue.codec = opus ? "opus" : "flac";
    cue.frames = static_cast<std::int64_t>(encoded.frames);
    cue.sample_rate = static_cast<std::int32_t>(encoded.sample_rate);
    cue.channels = encoded.channels;
    cue.loop_start_frame = c.loop_start;
    cue.loop_end_frame = c.loop_end;
    const PcmBuffer decoded = decode_audio_cue(cue);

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

TEST(CueDecoding, AFileThatIsNotItsCodecFailsWithItsPath) {
    const test::TempRoot root;
    // An Ogg page header in a FLAC cue, and an HLS playlist in an Opus cue: the demuxer is fixed
    // by the codec, so neither is ever read as another format.
    for (const auto& [name, codec, bytes] : {std::tuple{"a.flac", "flac", std::string("OggS\0\2", 6)},
                                             std::tuple{"b.opus", "opus", std::string("#EXTM3U\nfile:/etc/passwd\n")}}) {
        AudioCue cue;
        cue.file = root.write(name, bytes);
        cue.codec = codec;
        try {
            decode_audio_cue(cue);
            ADD_FAILURE() << name << " decoded";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "FFmpeg failed to decode runtime audio: " + cue.file.string());
        }
    }
}

}  // namespace
}  // namespace kest
