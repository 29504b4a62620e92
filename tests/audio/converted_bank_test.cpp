// The converters' banks as the audio manager reads them: what an IMC or handheld conversion
// writes must load, and a lossless cue must decode back to exactly the PCM it came from.
#include "audio/audio_manager.hpp"
#include "convert/imc_audio.hpp"
#include "convert/psp_atrac_audio.hpp"
#include "filetypes/imc/imc_bank.hpp"

#include "support/atrac_builder.hpp"
#include "support/capture_stream.hpp"
#include "support/fake_program.hpp"
#include "support/imc_builder.hpp"
#include "support/ps_adpcm_encoder.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

#include <gtest/gtest.h>

namespace kest {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class ConvertedBankTest : public ::testing::Test {
protected:
    void SetUp() override { audio.set_root_dir(root.path()); }
    void TearDown() override { audio.shutdown(); }

    test::TempRoot root;
    AudioManager audio;
};

TEST_F(ConvertedBankTest, AnImcBankLoadsAndDecodesToItsOwnPcm) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Bytes left = test::encode_ps_adpcm(test::test_waveform(28 * 12, 9000, 60));
    Bytes right = test::encode_ps_adpcm(test::test_waveform(28 * 12, 4000, 25));
    test::set_adpcm_flags(left, 2, 4);
    test::set_adpcm_flags(left, 6, 3);
    const Bytes stereo = test::imc_subsong(44100, 3, {left, right});
    const Bytes mono = test::imc_subsong(48000, 1, {test::encode_ps_adpcm(test::test_waveform(28 * 5))});
    // A nameless subsong must not make the bank unloadable, and a quote must not break it.
    const Bytes bank_bytes = test::build_imc_bank({{"bgm \"main\"", stereo}, {"", mono}});
    const fs::path bank = root.game_data() / "BANK";
    convert::convert_imc_audio(bank_bytes, bank, convert::AudioCompression::flac, "ffmpeg");

    {
        test::CaptureStdout quiet;
        std::string error;
        ASSERT_TRUE(audio.load_audio_bank(bank, &error)) << error;
    }
    EXPECT_EQ(audio.cue_count(), 2u);
    const AudioCue* bgm = audio.find_cue("bgm \"main\"");
    ASSERT_NE(bgm, nullptr);
    EXPECT_EQ(bgm->codec, "flac");
    EXPECT_EQ(bgm->sample_rate, 44100);
    EXPECT_EQ(bgm->channels, 2);
    EXPECT_EQ(bgm->frames, 12 * 28);
    EXPECT_EQ(bgm->loop_start_frame, 56);
    EXPECT_EQ(bgm->loop_end_frame, 196);
    ASSERT_NE(audio.find_cue("CUE_1"), nullptr);

    const PcmBuffer pcm = audio.decode_cue(*bgm);
    const auto expected = filetypes::imc::decode_subsong(stereo);
    EXPECT_EQ(pcm.samples, expected.samples);
}

TEST_F(ConvertedBankTest, AHandheldBankWithoutLoopKeysLoads) {
    const fs::path ffmpeg = test::write_script(root, "fake/ffmpeg",
                                               "prev=; input=; last=\n"
                                               "for a in \"$@\"; do [ \"$prev\" = -i ] && input=$a; prev=$a; last=$a; done\n"
                                               "case \"$input\" in\n"
                                               "  *.at3) cp \"$(dirname \"$0\")/decoded.wav\" \"$last\" ;;\n"
                                               "  *) cp \"$input\" \"$last\" ;;\n"
                                               "esac\n");
    root.write("fake/decoded.wav", test::pcm16_wav(48000, 2, std::vector<std::int16_t>(200, 7)));
    const fs::path bank = root.game_data() / "PSP";
    std::vector<convert::ConvertedAudioCue> cues;
    {
        test::CaptureStdout quiet;
        // The fake encoder copies the WAV it is given, so the cue files are WAVs named ".flac".
        cues = convert::convert_psp_atrac_audio({{"bgm", test::riff_stream(6000)}, {"bgm", test::riff_stream(7000)}},
                                                bank, convert::AudioCompression::flac, ffmpeg);
    }
    ASSERT_EQ(cues.size(), 2u);

    // Read the manifest the way the manager does, with a real FFmpeg absent from the picture:
    // the manager only needs the files to exist to list the cues.
    bool loaded = false;
    {
        test::CaptureStdout quiet;
        loaded = audio.read_audio_manifest(bank, true, "", "");
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(audio.cue_count(), 2u) << "repeated names get their own cues";
    const AudioCue* second = audio.find_cue("BGM_1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->loop_start_frame, -1);
    EXPECT_EQ(second->channels, 2);
    EXPECT_EQ(second->frames, 100);
}

}  // namespace
}  // namespace kest
