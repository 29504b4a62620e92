/*
 * Tests convert_imc_audio, which reads an IMC bank and writes one FLAC or Opus file per cue plus
 * an audio.json manifest into the output folder. The banks are built in memory from
 * PS-ADPCM-encoded test waveforms, and the encoding goes through the ffmpeg path passed in, which
 * is either the real program or a fake script. The results are checked with outside tools: flac,
 * opusinfo, ffprobe and a python3 json reader. Tests that need one of these tools skip when it is
 * not installed. Failing cues go into failed_cues. If no cue converts, the call throws and the
 * folder is left empty, and a bad subsong table throws before the folder is touched.
 */
#include "convert/imc_audio.hpp"

#include "core/json.hpp"
#include "filetypes/imc/ps_adpcm.hpp"
#include "support/error_of.hpp"
#include "support/fake_program.hpp"
#include "support/imc_builder.hpp"
#include "support/ps_adpcm_encoder.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kest::convert {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::error_of;
using test::files_in;

// 20 blocks of stereo 22050 Hz looping from block 1 to the end of block 4, and 12 blocks of
// mono 48 kHz without a loop.
Bytes two_subsong_bank() {
    // Each PS-ADPCM block holds 28 samples, so 20 blocks are 560 frames.
    Bytes left = test::encode_ps_adpcm(test::test_waveform(28 * 20, 9000, 60));
    Bytes right = test::encode_ps_adpcm(test::test_waveform(28 * 20, 4000, 25));
    // A loop start on block 1 puts loop_start_frame at 1 × 28 = 28. A loop end on block 4 runs to
    // the end of that block, (4 + 1) × 28 = 140.
    test::set_adpcm_flags(left, 1, filetypes::imc::adpcm_flag_loop_start);
    test::set_adpcm_flags(left, 4, filetypes::imc::adpcm_flag_loop_end);
    const Bytes mono = test::encode_ps_adpcm(test::test_waveform(28 * 12));
    // The three numbers after each subsong come out in the manifest summary as unknown_1,
    // unknown_2 and load_mode, in that order.
    return test::build_imc_bank({{"bgm_main", test::imc_subsong(22050, 2, {left, right}), 11, 12, 13},
                                 {"se", test::imc_subsong(48000, 1, {mono}), 21, 22, 23}});
}

bool have_audio_tools() {
    return test::have_program("ffmpeg") && test::have_program("ffprobe") && test::have_program("python3");
}

std::string probe(const fs::path& file, const std::string& entries) {
    const auto result = test::run_program({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                           "stream=" + entries, "-of", "csv=p=0", file.string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    // Only the first line of the ffprobe output is kept.
    return result.output.substr(0, result.output.find('\n'));
}

// The manifest as Python's json module reads it: one line per cue with its main fields.
std::string python_summary(const fs::path& manifest) {
    // This also checks the order of the top-level keys, so a manifest that puts them in a
    // different order fails the check.
    const auto result = test::run_program(
        {"python3", "-c",
         "import json,sys\n"
         "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
         "assert list(d)==['format','version','layout','cues','failed_cues'], list(d)\n"
         "for c in d['cues']: print(c['name'],c['file'],c['codec'],c['sample_rate'],c['channels'],"
         "c['loop_start_frame'],c['loop_end_frame'],c['load_mode'],c['unknown_1'],c['unknown_2'])\n"
         "print(len(d['failed_cues']))",
         manifest.string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
}

TEST(ImcAudio, ConvertsABankToFlac) {
    if (!have_audio_tools() || !test::have_program("flac")) GTEST_SKIP() << "audio tools missing";
    test::TempRoot root;
    const fs::path out = root.game_data() / "EN" / "audio" / "bank";
    const auto conversion = convert_imc_audio(two_subsong_bank(), out, AudioCompression::flac, "ffmpeg");

    // Each file is named after its cue, in upper case.
    EXPECT_EQ(files_in(out), (std::set<std::string>{"BGM_MAIN.flac", "SE.flac", "audio.json"}));
    ASSERT_EQ(conversion.cues.size(), 2u);
    EXPECT_TRUE(conversion.failed_cues.empty());
    const ConvertedAudioCue& bgm = conversion.cues[0];
    EXPECT_EQ(bgm.frames, 20u * 28);
    EXPECT_EQ(bgm.loop_start_frame, 28);
    EXPECT_EQ(bgm.loop_end_frame, 140);
    EXPECT_EQ(python_summary(out / "audio.json"),
              "bgm_main BGM_MAIN.flac flac 22050 2 28 140 13 11 12\n"
              "se SE.flac flac 48000 1 -1 -1 23 21 22\n"
              "0\n");
    for (const char* file : {"BGM_MAIN.flac", "SE.flac"}) {
        const auto check = test::run_program({"flac", "-t", "-s", (out / file).string()});
        EXPECT_EQ(check.exit_code, 0) << check.output;
    }
    // duration_ts is counted in frames: 560 for the stereo cue and 12 × 28 = 336 for the mono cue.
    EXPECT_EQ(probe(out / "BGM_MAIN.flac", "codec_name,sample_rate,channels,duration_ts"), "flac,22050,2,560");
    EXPECT_EQ(probe(out / "SE.flac", "codec_name,sample_rate,channels,duration_ts"), "flac,48000,1,336");

    // Our own reader agrees with the file.
    const json::Value manifest = json::read_file(out / "audio.json");
    EXPECT_EQ(json::as_string(json::require(manifest, "format")), "kest-audio");
    EXPECT_EQ(json::as_array(json::require(manifest, "cues")).array.size(), 2u);
}

// Opus always decodes at 48 kHz: the 22050 Hz subsong's loop is moved to 48 kHz frames.
TEST(ImcAudio, ConvertsABankToOpusWithLoopsAtTheOpusRate) {
    if (!have_audio_tools() || !test::have_program("opusinfo")) GTEST_SKIP() << "audio tools missing";
    test::TempRoot root;
    const fs::path out = root.path() / "bank";
    const auto conversion = convert_imc_audio(two_subsong_bank(), out, AudioCompression::opus, "ffmpeg");

    EXPECT_EQ(files_in(out), (std::set<std::string>{"BGM_MAIN.opus", "SE.opus", "audio.json"}));
    // The loop points are scaled by 48000 / 22050 and rounded: 28 becomes 60.95, rounded to 61,
    // and 140 becomes 304.76, rounded to 305.
    EXPECT_EQ(python_summary(out / "audio.json"),
              "bgm_main BGM_MAIN.opus opus 48000 2 61 305 13 11 12\n"
              "se SE.opus opus 48000 1 -1 -1 23 21 22\n"
              "0\n");
    // 560 frames at 22050 Hz last about 1219 frames at 48 kHz.
    EXPECT_NEAR(double(conversion.cues[0].frames), 560.0 * 48000 / 22050, 48.0);
    for (const char* file : {"BGM_MAIN.opus", "SE.opus"}) {
        const auto check = test::run_program({"opusinfo", (out / file).string()});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        EXPECT_EQ(probe(out / file, "codec_name"), "opus");
    }
}

TEST(ImcAudio, RepeatedAndMissingNamesGetTheirOwnFiles) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    test::TempRoot root;
    const Bytes one_block = test::imc_subsong(48000, 1, {test::encode_ps_adpcm(test::test_waveform(28))});
    const Bytes bank = test::build_imc_bank({{"BGM", one_block}, {"BGM", one_block}, {"BGM", one_block}, {"", one_block}});
    const fs::path out = root.path() / "bank";
    const auto conversion = convert_imc_audio(bank, out, AudioCompression::flac, "ffmpeg");
    ASSERT_EQ(conversion.cues.size(), 4u);
    std::vector<std::string> files;
    for (const auto& cue : conversion.cues) files.push_back(cue.file);
    // Repeated names get _1 and _2 in the order they appear. The nameless cue at index 3 becomes
    // CUE_3.
    EXPECT_EQ(files, (std::vector<std::string>{"BGM.flac", "BGM_1.flac", "BGM_2.flac", "CUE_3.flac"}));
    // A nameless cue is named after its file, since a cue needs a name to be played.
    EXPECT_EQ(conversion.cues[3].name, "CUE_3");
    // The folder holds the four audio files and the manifest.
    EXPECT_EQ(files_in(out).size(), 5u);
}

TEST(ImcAudio, ABrokenSubsongIsListedAndTheRestConverted) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    test::TempRoot root;
    const Bytes good = test::imc_subsong(48000, 1, {test::encode_ps_adpcm(test::test_waveform(56))});
    // The raw subsong is rejected with "Invalid IMC sample rate" before any encoding.
    const Bytes bad = test::imc_subsong_raw(1, 12345, 1, 1, Bytes(16));
    const fs::path out = root.path() / "bank";
    const auto conversion = convert_imc_audio(test::build_imc_bank({{"BAD", bad}, {"GOOD", good}}), out,
                                              AudioCompression::flac, "ffmpeg");
    ASSERT_EQ(conversion.cues.size(), 1u);
    // Converted and failed cues both keep their original position in the bank as their index.
    EXPECT_EQ(conversion.cues[0].index, 1u);
    ASSERT_EQ(conversion.failed_cues.size(), 1u);
    EXPECT_EQ(conversion.failed_cues[0].index, 0u);
    EXPECT_EQ(conversion.failed_cues[0].name, "BAD");
    EXPECT_EQ(conversion.failed_cues[0].error, "Invalid IMC sample rate");
    const json::Value manifest = json::read_file(out / "audio.json");
    EXPECT_EQ(json::as_array(json::require(manifest, "failed_cues")).array.size(), 1u);
    EXPECT_EQ(files_in(out), (std::set<std::string>{"GOOD.flac", "audio.json"}));
}

// No ffmpeg check is needed here, because neither cue gets as far as encoding.
TEST(ImcAudio, ABankWithoutAPlayableCueFailsAndWritesNoManifest) {
    test::TempRoot root;
    const Bytes bad = test::imc_subsong_raw(1, 12345, 1, 1, Bytes(16));
    const fs::path out = root.path() / "bank";
    // The stale file is removed before conversion starts, so after the failure the folder exists
    // but is empty.
    root.write("bank/stale.flac", "old");
    EXPECT_EQ(error_of([&] {
                  convert_imc_audio(test::build_imc_bank({{"A", bad}, {"B", bad}}), out, AudioCompression::flac,
                                    "ffmpeg");
              }),
              "IMC conversion produced no playable cues: Invalid IMC sample rate");
    ASSERT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(files_in(out).empty()) << "old files are removed first, and nothing is left";
}

TEST(ImcAudio, AFailingFfmpegLeavesNoPartialFile) {
    test::TempRoot root;
    // Writes something at the output path (the last argument), then fails.
    const fs::path ffmpeg = test::write_script(root, "fake/ffmpeg",
                                               "for a in \"$@\"; do last=$a; done\n"
                                               "echo partial > \"$last\"\n"
                                               "exit 1\n");
    const Bytes good = test::imc_subsong(48000, 1, {test::encode_ps_adpcm(test::test_waveform(28))});
    const fs::path out = root.path() / "bank";
    const std::string error =
        error_of([&] { convert_imc_audio(test::build_imc_bank({{"A", good}}), out, AudioCompression::opus, ffmpeg); });
    // The fake program leaves a file at A.opus, and the converter has to delete it after the
    // failure.
    EXPECT_EQ(error, "IMC conversion produced no playable cues: FFmpeg failed to encode opus audio: " +
                         (out / "A.opus").string());
    EXPECT_TRUE(files_in(out).empty());
}

TEST(ImcAudio, TableErrorsTouchNothing) {
    test::TempRoot root;
    const fs::path kept = root.write("bank/keep.flac", "old");
    // A leading count of 0 is rejected while the subsong table is read, before the output folder
    // is cleared, so keep.flac is still there.
    EXPECT_EQ(error_of([&] { convert_imc_audio(Bytes{0, 0, 0, 0}, root.path() / "bank", AudioCompression::flac, "ffmpeg"); }),
              "Unreasonable IMC subsong count: 0");
    EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
}  // namespace kest::convert
