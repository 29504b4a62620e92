/*
 * Tests AudioManager's converted audio banks: folders under GAME_DATA that hold an audio.json
 * manifest of named cues and the WAV, FLAC or Opus files those cues point to. Each test writes a
 * manifest and its files into a TempRoot, and SetUp has already pointed the manager at that root.
 * The test then loads the bank and checks cue lookup, preloading, decoding and merging a second
 * bank. It also checks the exact error text on stderr and in the error out-parameter. Tests that
 * need ffmpeg skip when it is not installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/audio_manager.hpp"
#include "support/audio_fixtures.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"

namespace kest {
namespace {

namespace fs = std::filesystem;
using test::BankCue;
using test::counting_pcm;

class AudioBankTest : public ::testing::Test {
protected:
    // The root must be set before any bank is loaded, since every bank folder is written under it.
    void SetUp() override { audio.set_root_dir(root.path()); }
    // Shuts the manager down before the fixture's members are destroyed.
    void TearDown() override { audio.shutdown(); }

    // Writes GAME_DATA/<folder>/audio.json and returns the folder, which is the path
    // load_audio_bank and add_audio_bank take.
    fs::path write_manifest(const std::string& folder, const std::string& json) {
        return root.write("GAME_DATA/" + folder + "/audio.json", json).parent_path();
    }
    // Lists whatever is left in the root's cache folder, or nothing when that folder does not
    // exist. Tests use it to check that FFmpeg decodes remove their scratch folders.
    std::vector<fs::path> decode_folders() const {
        std::vector<fs::path> found;
        if (!fs::exists(root.cache())) return found;
        for (const auto& entry : fs::directory_iterator(root.cache())) found.push_back(entry.path());
        return found;
    }

    // Declared before `audio`, so `audio` is destroyed first.
    test::TempRoot root;
    AudioManager audio;
    std::string error;  // what the last failed call reported
};

TEST_F(AudioBankTest, LoadsWavFlacAndOpusCuesAndDecodesThem) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // 1200 frames in 2 channels; all three cues share this PCM.
    const auto pcm = counting_pcm(1200, 2);
    const auto bank = test::write_bank(root, "BANK", {{"WAVCUE", "wav_cue.wav", 48000, 2, pcm},
                                                      {"FLACCUE", "sub/flac_cue.flac", 48000, 2, pcm},
                                                      {"OPUSCUE", "opus_cue.opus", 48000, 2, pcm}});
    // The load's report line goes to stdout; cues=3 counts all three cues.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(audio.load_audio_bank(bank, &error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Kest Runtime] Audio source: Converted audio \"" + bank.string() + "\" cues=3"),
              std::string::npos)
        << out;
    EXPECT_TRUE(audio.bank_loaded());

    const AudioCue* flac = audio.find_cue("FLACCUE");
    ASSERT_NE(flac, nullptr);
    EXPECT_EQ(flac->codec, "flac");
    // A cue's file is resolved against the bank folder, subfolder included.
    EXPECT_EQ(flac->file, bank / "sub" / "flac_cue.flac");
    EXPECT_EQ(flac->frames, 1200);

    for (const char* name : {"WAVCUE", "FLACCUE", "OPUSCUE"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(audio.preload_cue(name, &error)) << error;
        EXPECT_TRUE(audio.is_cue_preloaded(name));
        // The length reported is the manifest's frame count for each codec.
        EXPECT_EQ(audio.cue_length_frames(name), 1200);
    }
    // lossless cues come back sample for sample; Opus is lossy but keeps the manifest's length
    const PcmBuffer wav = audio.decode_cue(*audio.find_cue("WAVCUE"));
    EXPECT_EQ(wav.samples, pcm);
    // WAV and FLAC must match the source exactly.
    EXPECT_EQ(audio.decode_cue(*flac).samples, pcm);
    const PcmBuffer opus = audio.decode_cue(*audio.find_cue("OPUSCUE"));
    EXPECT_EQ(opus.sample_rate, 48000);
    // Opus values may differ, but the sample count equals the source's.
    EXPECT_EQ(opus.samples.size(), pcm.size());
    // every FFmpeg decode cleans up its scratch folder
    EXPECT_TRUE(decode_folders().empty());
}

TEST_F(AudioBankTest, ManifestFramesWinOverTheFileLength) {
    // Version 1.9 loads. A cue with sample_rate 0 or channels 0 still loads and decodes here.
    const auto bank = write_manifest("B", R"({"format": "kest-audio", "version": 1.9, "cues": [
        {"name": "LONG", "file": "a.wav", "frames": 1000, "sample_rate": 0, "channels": 1},
        {"name": "SHORT", "file": "a.wav", "frames": 800, "sample_rate": 8000, "channels": 0}]})");
    // 900 samples of value 7, 8000 Hz mono.
    root.write("GAME_DATA/B/a.wav", test::pcm16_wav(8000, 1, std::vector<std::int16_t>(900, 7)));
    ASSERT_TRUE(audio.load_audio_bank(bank, &error)) << error;

    const PcmBuffer longer = audio.decode_cue(*audio.find_cue("LONG"));
    // LONG asks for 1000 frames from a 900-frame file. Samples 0 to 899 are 7, and 900 to 999 are
    // padded with zeros.
    ASSERT_EQ(longer.samples.size(), 1000u);
    EXPECT_EQ(longer.samples[899], 7);
    EXPECT_EQ(longer.samples[900], 0);
    EXPECT_EQ(longer.samples[999], 0);
    // SHORT's 800 frames cut the file's 900 down.
    EXPECT_EQ(audio.decode_cue(*audio.find_cue("SHORT")).samples.size(), 800u);
}

TEST_F(AudioBankTest, DecodedFormatMustMatchTheManifest) {
    // RATE claims 48000 Hz and CHANNELS claims stereo, while the file is 44100 Hz mono. Loading
    // still succeeds; the mismatch surfaces only at preload.
    const auto bank = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "RATE", "file": "a.wav", "frames": 4, "sample_rate": 48000, "channels": 1},
        {"name": "CHANNELS", "file": "a.wav", "frames": 4, "sample_rate": 44100, "channels": 2}]})");
    const auto file = root.write("GAME_DATA/B/a.wav", test::pcm16_wav(44100, 1, {1, 2, 3, 4}));
    ASSERT_TRUE(audio.load_audio_bank(bank));
    EXPECT_FALSE(audio.preload_cue("RATE", &error));
    // The reason is nested under "Runtime audio preload failed for <cue>:" and ends with the file
    // path.
    EXPECT_EQ(error,
              "Runtime audio preload failed for RATE: Runtime audio sample rate does not match its manifest: " +
                  file.string());
    EXPECT_FALSE(audio.preload_cue("CHANNELS", &error));
    EXPECT_EQ(error,
              "Runtime audio preload failed for CHANNELS: Runtime audio channel count does not match its manifest: " +
                  file.string());
}

TEST_F(AudioBankTest, CodecComesFromTheManifestOrTheExtension) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // UPPER has no codec, so its extension "OPUS" is used and lowercased. CAPS's "WAV" wins over
    // ".bin" and is lowercased. EMPTY's empty codec falls back to ".flac". The files hold only
    // "x", and the load still succeeds.
    const auto bank = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "UPPER", "file": "a.OPUS", "frames": 1, "sample_rate": 48000, "channels": 1},
        {"name": "CAPS", "file": "b.bin", "codec": "WAV", "frames": 1, "sample_rate": 48000, "channels": 1},
        {"name": "EMPTY", "file": "c.flac", "codec": "", "frames": 1, "sample_rate": 48000, "channels": 1}]})");
    for (const char* file : {"a.OPUS", "b.bin", "c.flac"}) root.write(std::string("GAME_DATA/B/") + file, "x");
    ASSERT_TRUE(audio.load_audio_bank(bank, &error)) << error;
    EXPECT_EQ(audio.find_cue("UPPER")->codec, "opus");
    EXPECT_EQ(audio.find_cue("CAPS")->codec, "wav");
    EXPECT_EQ(audio.find_cue("EMPTY")->codec, "flac");
}

TEST_F(AudioBankTest, LoopFramesAndNumbersReadAsTheManifestSays) {
    // LOOP's 5000.9 frames read as 5000. In ODD, text frames read as 0, a 1e300 or null loop frame
    // as -1, a sample rate of -1e19 as 0, and 2.7 channels as 2.
    const auto bank = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "LOOP", "file": "a.wav", "frames": 5000.9, "loop_start_frame": 1000, "loop_end_frame": 4000,
         "sample_rate": 48000, "channels": 2},
        {"name": "ODD", "file": "a.wav", "frames": "many", "loop_start_frame": 1e300, "loop_end_frame": null,
         "sample_rate": -1e19, "channels": 2.7}]})");
    root.write("GAME_DATA/B/a.wav", test::pcm16_wav(48000, 2, {0, 0}));
    ASSERT_TRUE(audio.load_audio_bank(bank, &error)) << error;
    const AudioCue* loop = audio.find_cue("LOOP");
    EXPECT_EQ(loop->frames, 5000);
    EXPECT_EQ(loop->loop_start_frame, 1000);
    EXPECT_EQ(loop->loop_end_frame, 4000);
    const AudioCue* odd = audio.find_cue("ODD");
    EXPECT_EQ(odd->frames, 0);
    EXPECT_EQ(odd->loop_start_frame, -1);
    EXPECT_EQ(odd->loop_end_frame, -1);
    EXPECT_EQ(odd->sample_rate, 0);
    EXPECT_EQ(odd->channels, 2);
    EXPECT_EQ(audio.cue_length_frames("LOOP"), 5000);
    // An unknown cue has length 0.
    EXPECT_EQ(audio.cue_length_frames("NOPE"), 0);
}

TEST_F(AudioBankTest, LookupIsExactFirstThenIgnoresCase) {
    // "Select" and "SELECT" differ only in case and point to different files.
    const auto bank = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "Select", "file": "a.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "SELECT", "file": "b.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "ok", "file": "a.wav", "frames": 1, "sample_rate": 8000, "channels": 1}]})");
    root.write("GAME_DATA/B/a.wav", test::pcm16_wav(8000, 1, {1}));
    root.write("GAME_DATA/B/b.wav", test::pcm16_wav(8000, 1, {2}));
    ASSERT_TRUE(audio.load_audio_bank(bank));
    EXPECT_EQ(audio.find_cue("Select")->file.filename(), "a.wav");
    EXPECT_EQ(audio.find_cue("SELECT")->file.filename(), "b.wav");
    const AudioCue* mixed = audio.find_cue("sElEcT");
    ASSERT_NE(mixed, nullptr);
    // A case-insensitive hit may return either of the two cues; only that it is one of them is
    // required.
    EXPECT_TRUE(mixed == audio.find_cue("Select") || mixed == audio.find_cue("SELECT"));
    EXPECT_EQ(audio.find_cue("OK"), audio.find_cue("ok"));
    EXPECT_EQ(audio.find_cue("missing"), nullptr);
}

TEST_F(AudioBankTest, MergeAddsNewCuesAndReplacesOnlyTheNamedOne) {
    const auto first = write_manifest("A", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "BGM_B2", "file": "a.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "HIT", "file": "a.wav", "frames": 1, "sample_rate": 8000, "channels": 1}]})");
    root.write("GAME_DATA/A/a.wav", test::pcm16_wav(8000, 1, {1}));
    const auto second = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "BGM_B2", "file": "b.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "HIT", "file": "b.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "NEW", "file": "b.wav", "frames": 1, "sample_rate": 8000, "channels": 1}]})");
    root.write("GAME_DATA/B/b.wav", test::pcm16_wav(8000, 1, {2}));

    // Both cues of the first bank are preloaded, so the merge's effect on preloaded PCM can be
    // seen.
    ASSERT_TRUE(audio.load_audio_bank(first));
    ASSERT_TRUE(audio.preload_cue("BGM_B2"));
    ASSERT_TRUE(audio.preload_cue("HIT"));
    testing::internal::CaptureStdout();
    // Naming "BGM_B2" with no prefix replaces that cue, keeps HIT from the first bank and adds
    // NEW. The report line reads cues=1.
    ASSERT_TRUE(audio.add_audio_bank(second, "BGM_B2", "", &error)) << error;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Additional audio source: \"" + second.string() + "\" cues=1"),
              std::string::npos);
    EXPECT_EQ(audio.find_cue("BGM_B2")->file.parent_path(), second);
    // The replaced cue loses its preloaded PCM, while the kept HIT stays preloaded.
    EXPECT_FALSE(audio.is_cue_preloaded("BGM_B2"));  // its old PCM is gone
    EXPECT_EQ(audio.find_cue("HIT")->file.parent_path(), first);
    EXPECT_TRUE(audio.is_cue_preloaded("HIT"));
    EXPECT_NE(audio.find_cue("NEW"), nullptr);

    // a prefix keeps merged cues apart; an empty name adds only what is new
    ASSERT_TRUE(audio.add_audio_bank(second, "", "P_"));
    EXPECT_EQ(audio.find_cue("P_HIT")->file.parent_path(), second);
    EXPECT_EQ(audio.find_cue("HIT")->file.parent_path(), first);
    EXPECT_EQ(audio.cue_count(), 6u);
}

TEST_F(AudioBankTest, FailedMergeKeepsTheBank) {
    const auto good = write_manifest("A", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "ONE", "file": "a.wav", "frames": 1, "sample_rate": 8000, "channels": 1}]})");
    root.write("GAME_DATA/A/a.wav", test::pcm16_wav(8000, 1, {1}));
    const auto broken = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "TWO", "file": "../A/a.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "THREE", "file": "missing.wav", "frames": 1, "sample_rate": 8000, "channels": 1}]})");
    ASSERT_TRUE(audio.load_audio_bank(good));
    // THREE's missing file fails the whole merge and the error names THREE, while the loaded bank
    // stays as it was.
    EXPECT_FALSE(audio.add_audio_bank(broken, "", "", &error));
    EXPECT_EQ(error, "Runtime audio cue is missing its file: THREE");
    EXPECT_TRUE(audio.bank_loaded());
    EXPECT_NE(audio.find_cue("ONE"), nullptr);
    // an empty manifest merged into a bank with cues is fine
    const auto empty = write_manifest("C", R"({"format": "kest-audio", "version": 1, "cues": []})");
    // An empty manifest alone fails to load (see no_cues below), but merging it into a bank that
    // has cues succeeds.
    EXPECT_TRUE(audio.add_audio_bank(empty, "", ""));
}

TEST_F(AudioBankTest, CueFilesOutsideTheBankFolderAreRefusedAndTheRestLoads) {
    // UP, DEEP and ABSOLUTE resolve outside folder B. FINE's "sub/../a.wav" stays inside it.
    const auto bank = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "UP", "file": "../secret.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "DEEP", "file": "sub/../../secret.wav", "frames": 1, "sample_rate": 8000, "channels": 1},
        {"name": "ABSOLUTE", "file": ")" + (root.game_data() / "secret.wav").string() + R"(", "frames": 1,
         "sample_rate": 8000, "channels": 1},
        {"name": "FINE", "file": "sub/../a.wav", "frames": 1, "sample_rate": 8000, "channels": 1}]})");
    root.write("GAME_DATA/secret.wav", test::pcm16_wav(8000, 1, {9}));
    root.write("GAME_DATA/B/a.wav", test::pcm16_wav(8000, 1, {1}));
    testing::internal::CaptureStderr();
    // Refused cues are dropped with a stderr line each, and the load still succeeds.
    ASSERT_TRUE(audio.load_audio_bank(bank, &error)) << error;
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* name : {"UP", "DEEP", "ABSOLUTE"}) {
        EXPECT_EQ(audio.find_cue(name), nullptr) << name;
        EXPECT_NE(err.find(std::string("audio cue ") + name + ": its file leaves the bank folder"), std::string::npos)
            << err;
    }
    ASSERT_NE(audio.find_cue("FINE"), nullptr);
    // The kept path is stored normalized, as bank/a.wav.
    EXPECT_EQ(audio.find_cue("FINE")->file, bank / "a.wav");
}

// One failing manifest case: its name, its JSON and the expected error message.
struct BadManifest {
    const char* name;
    std::string json;
    std::string message;  // "<folder>" stands for the bank folder
};

// Makes gtest print the case's name instead of its bytes.
void PrintTo(const BadManifest& c, std::ostream* os) { *os << c.name; }

class BadManifestTest : public AudioBankTest, public ::testing::WithParamInterface<BadManifest> {};

TEST_P(BadManifestTest, LoadFailsClearsTheBankAndReports) {
    root.write("GAME_DATA/B/a.wav", test::pcm16_wav(8000, 1, {1}));
    const auto bank = write_manifest("B", GetParam().json);
    std::string expected = GetParam().message;
    // 8 is the length of "<folder>".
    if (const auto at = expected.find("<folder>"); at != std::string::npos) expected.replace(at, 8, bank.string());

    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.load_audio_bank(bank, &error));
    // stderr gets a fixed prefix and a newline, while `error` gets the bare message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Converted audio bank load failed: " + expected + "\n");
    EXPECT_EQ(error, expected);
    EXPECT_FALSE(audio.bank_loaded());
    EXPECT_EQ(audio.cue_count(), 0u);
    // with no bank loaded, preloading fails without a word
    error.clear();
    testing::internal::CaptureStderr();
    // With no bank loaded, preload fails, prints nothing and leaves `error` empty.
    EXPECT_FALSE(audio.preload_cue("A", &error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error, "");
}

// A valid cue for a.wav, which each case's test writes.
const std::string cue_a = R"({"name": "A", "file": "a.wav", "frames": 1, "sample_rate": 8000, "channels": 1})";

// Rejected cases include version 2 and version "1" as text, another format name, a non-string
// name, and an empty name reported as a missing file. Also covered: an MP3 codec named in
// lowercase, no frames, and cut-off JSON reported with its byte offset.
INSTANTIATE_TEST_SUITE_P(
    Manifests, BadManifestTest,
    ::testing::Values(
        BadManifest{"version_2", R"({"format": "kest-audio", "version": 2, "cues": [)" + cue_a + "]}",
                    "Unsupported runtime audio manifest: <folder>"},
        BadManifest{"version_as_text", R"({"format": "kest-audio", "version": "1", "cues": [)" + cue_a + "]}",
                    "Unsupported runtime audio manifest: <folder>"},
        BadManifest{"other_format", R"({"format": "kest-chc", "version": 1, "cues": [)" + cue_a + "]}",
                    "Unsupported runtime audio manifest: <folder>"},
        BadManifest{"no_format", R"({"version": 1, "cues": []})", "Missing JSON field: format"},
        BadManifest{"cues_not_array", R"({"format": "kest-audio", "version": 1, "cues": {}})",
                    "JSON value is not an array"},
        BadManifest{"no_cues", R"({"format": "kest-audio", "version": 1, "cues": []})",
                    "Runtime audio manifest contains no cues: <folder>"},
        BadManifest{"name_not_string", R"({"format": "kest-audio", "version": 1, "cues": [{"name": 3}]})",
                    "JSON value is not a string"},
        BadManifest{"missing_file",
                    R"({"format": "kest-audio", "version": 1, "cues": [{"name": "X", "file": "x.wav", "frames": 1,
                        "sample_rate": 8000, "channels": 1}]})",
                    "Runtime audio cue is missing its file: X"},
        BadManifest{"empty_name",
                    R"({"format": "kest-audio", "version": 1, "cues": [{"name": "", "file": "a.wav", "frames": 1,
                        "sample_rate": 8000, "channels": 1}]})",
                    "Runtime audio cue is missing its file: "},
        BadManifest{"mp3", R"({"format": "kest-audio", "version": 1, "cues": [{"name": "A", "file": "a.wav",
                        "codec": "MP3", "frames": 1, "sample_rate": 8000, "channels": 1}]})",
                    "Unsupported runtime audio codec: mp3"},
        BadManifest{"no_frames", R"({"format": "kest-audio", "version": 1, "cues": [{"name": "A", "file": "a.wav",
                        "sample_rate": 8000, "channels": 1}]})",
                    "Missing JSON field: frames"},
        BadManifest{"broken_json", R"({"format": "kest-audio", )", "Expected key in JSON object at byte 25"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioBankTest, MissingFolderOrManifestIsReported) {
    const auto absent = root.game_data() / "NOPE";
    EXPECT_FALSE(audio.load_audio_bank(absent, &error));
    // A missing folder and a folder without audio.json get different messages.
    EXPECT_EQ(error, "Converted audio bank directory not found: " + absent.string());
    fs::create_directories(absent);
    EXPECT_FALSE(audio.load_audio_bank(absent, &error));
    EXPECT_EQ(error, "Converted audio manifest not found: " + (absent / "audio.json").string());
    EXPECT_FALSE(audio.preload_cue("anything"));
}

TEST_F(AudioBankTest, FlacAndOpusCuesNeedNoFfmpegProgram) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const auto pcm = counting_pcm(960, 1);
    const auto bank = test::write_bank(root, "B", {{"F", "f.flac", 48000, 1, pcm}, {"O", "o.opus", 48000, 1, pcm}});
    // With PATH holding only the cache folder, no ffmpeg program can be found, yet FLAC and Opus
    // still preload and decode.
    const test::ScopedEnv path("PATH", root.cache().string());
    ASSERT_TRUE(audio.load_audio_bank(bank, &error)) << error;
    ASSERT_TRUE(audio.preload_cue("F", &error)) << error;
    ASSERT_TRUE(audio.preload_cue("O", &error)) << error;
    EXPECT_EQ(audio.decode_cue(*audio.find_cue("F")).samples, pcm);
}

TEST_F(AudioBankTest, FailedDecodeLeavesNoScratchFolder) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const auto bank = write_manifest("B", R"({"format": "kest-audio", "version": 1, "cues": [
        {"name": "A", "file": "a.flac", "frames": 1, "sample_rate": 8000, "channels": 1}]})");
    const auto file = root.write("GAME_DATA/B/a.flac", "not flac at all");
    ASSERT_TRUE(audio.load_audio_bank(bank));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.preload_cue("A", &error));
    // FFmpeg's stderr output is captured and thrown away.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error,
              "Runtime audio preload failed for A: FFmpeg failed to decode runtime audio: " + file.string() +
                  ": Find FLAC audio stream failed (-1381258232: Stream not found)");
    // The scratch folder is removed even when the decode fails.
    EXPECT_TRUE(decode_folders().empty());
}

TEST_F(AudioBankTest, UnknownCueIsReported) {
    const auto bank = write_manifest("B", "{\"format\": \"kest-audio\", \"version\": 1, \"cues\": [" + cue_a + "]}");
    root.write("GAME_DATA/B/a.wav", test::pcm16_wav(8000, 1, {1}));
    ASSERT_TRUE(audio.load_audio_bank(bank));
    testing::internal::CaptureStderr();
    // The bank holds only cue A, so B is unknown.
    EXPECT_FALSE(audio.preload_cue("B"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio cue not found: B\n");
}

}  // namespace
}  // namespace kest
