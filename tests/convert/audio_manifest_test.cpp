/*
 * Tests the audio manifest pieces. cue_file_stem turns a cue name into an upper-case file stem,
 * and CueFileNames hands out file names that do not repeat. audio_manifest_text renders the
 * manifest JSON, and write_audio_manifest puts that text on disk through a ".tmp" sibling file.
 * Expected text is compared byte for byte, so key order, indentation and bracket placement are all
 * pinned. The escaping test also parses the output with the project's json reader and, when
 * python3 is installed, with Python's json module.
 */
#include "convert/audio_manifest.hpp"

#include "core/json.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

struct StemCase {
    std::string name;
    std::uint32_t index;
    std::string stem;
};

// Prints the case as "name" -> stem so a failing parameter reads at a glance.
void PrintTo(const StemCase& c, std::ostream* os) { *os << '"' << c.name << "\" -> " << c.stem; }

class CueFileStem : public testing::TestWithParam<StemCase> {};

TEST_P(CueFileStem, MakesSafeUpperCaseStems) {
    EXPECT_EQ(cue_file_stem(GetParam().name, GetParam().index), GetParam().stem);
}

// Slash, space, dot and each byte of the two-byte UTF-8 é become "_". Letters are upper-cased, and
// digits, "-" and "_" are kept. ".." thus becomes "__", and an empty name falls back to CUE_ plus
// the index.
INSTANTIATE_TEST_SUITE_P(Cases, CueFileStem,
                         testing::Values(StemCase{"se/01 a", 0, "SE_01_A"}, StemCase{"Loop-2", 0, "LOOP-2"},
                                         StemCase{"", 3, "CUE_3"}, StemCase{"..", 1, "__"},
                                         StemCase{"caf\xC3\xA9", 0, "CAF__"}, StemCase{"a_B", 0, "A_B"}));

TEST(CueFileNames, RepeatedStemsGetNumbered) {
    CueFileNames names;
    EXPECT_EQ(names.claim("BGM", ".flac"), "BGM.flac");
    EXPECT_EQ(names.claim("BGM", ".flac"), "BGM_1.flac");
    EXPECT_EQ(names.claim("BGM_2", ".flac"), "BGM_2.flac");
    // The third BGM would be BGM_2.flac, but that name was claimed directly, so the number moves
    // on to 3.
    EXPECT_EQ(names.claim("BGM", ".flac"), "BGM_3.flac") << "a name taken by another stem is skipped";
    // Names are tracked together with their extension, so BGM.opus is still free.
    EXPECT_EQ(names.claim("BGM", ".opus"), "BGM.opus");
}

// Every field gets a distinct value so a swapped or misplaced field shows up in the golden text.
ConvertedAudioCue sample_cue() {
    ConvertedAudioCue cue;
    cue.index = 0;
    cue.name = "BGM";
    cue.file = "BGM.flac";
    cue.sample_rate = 48000;
    cue.channels = 2;
    cue.frames = 96000;
    cue.loop_start_frame = 28;
    cue.loop_end_frame = 112;
    cue.load_mode = 5;
    cue.unknown_1 = 6;
    cue.unknown_2 = 7;
    return cue;
}

TEST(AudioManifest, ImcFormLayout) {
    ConvertedAudioCue second = sample_cue();
    second.index = 2;
    second.name = "SE";
    second.file = "SE.flac";
    // -1 in both loop fields is written through unchanged, as the golden text shows for the second
    // cue.
    second.loop_start_frame = -1;
    second.loop_end_frame = -1;
    // The failed cue's index 1 falls between the converted cues' 0 and 2, so indexes come from the
    // records, not from list positions; "codec" comes from the compression argument.
    const std::string text = audio_manifest_text({sample_cue(), second}, {FailedAudioCue{1, "BAD", "Invalid IMC sample rate"}},
                                                 AudioCompression::flac, AudioManifestForm::imc);
    EXPECT_EQ(text, R"({
  "format": "kest-audio",
  "version": 1,
  "layout": "interleaved-voices",
  "cues": [
    {
      "index": 0,
      "name": "BGM",
      "file": "BGM.flac",
      "codec": "flac",
      "sample_rate": 48000,
      "channels": 2,
      "frames": 96000,
      "loop_start_frame": 28,
      "loop_end_frame": 112,
      "load_mode": 5,
      "unknown_1": 6,
      "unknown_2": 7
    },
    {
      "index": 2,
      "name": "SE",
      "file": "SE.flac",
      "codec": "flac",
      "sample_rate": 48000,
      "channels": 2,
      "frames": 96000,
      "loop_start_frame": -1,
      "loop_end_frame": -1,
      "load_mode": 5,
      "unknown_1": 6,
      "unknown_2": 7
    }
  ],
  "failed_cues": [
    {
      "index": 1,
      "name": "BAD",
      "error": "Invalid IMC sample rate"
    }
  ]
}
)");
}

TEST(AudioManifest, HandheldFormHasNoLoopsAndNoFailedCues) {
    ConvertedAudioCue cue = sample_cue();
    cue.file = "BGM.opus";
    // The handheld form leaves out loop_start_frame and loop_end_frame even though this cue has
    // loop frames 28 and 112.
    const std::string text = audio_manifest_text({cue}, {}, AudioCompression::opus, AudioManifestForm::handheld);
    EXPECT_EQ(text, R"({
  "format": "kest-audio",
  "version": 1,
  "layout": "interleaved-voices",
  "cues": [
    {
      "index": 0,
      "name": "BGM",
      "file": "BGM.opus",
      "codec": "opus",
      "sample_rate": 48000,
      "channels": 2,
      "frames": 96000,
      "load_mode": 5,
      "unknown_1": 6,
      "unknown_2": 7
    }
  ]
}
)");
}

TEST(AudioManifest, EmptyArraysCloseOnTheNextLine) {
    // An empty array opens on its key's line and closes on the next. The IMC form keeps an empty
    // failed_cues array, while the handheld form has no such key.
    EXPECT_EQ(audio_manifest_text({}, {}, AudioCompression::flac, AudioManifestForm::imc),
              "{\n  \"format\": \"kest-audio\",\n  \"version\": 1,\n  \"layout\": \"interleaved-voices\",\n"
              "  \"cues\": [\n  ],\n  \"failed_cues\": [\n  ]\n}\n");
    EXPECT_EQ(audio_manifest_text({}, {}, AudioCompression::flac, AudioManifestForm::handheld),
              "{\n  \"format\": \"kest-audio\",\n  \"version\": 1,\n  \"layout\": \"interleaved-voices\",\n"
              "  \"cues\": [\n  ]\n}\n");
}

// Names come from the disc. A quote, a backslash or a control byte must not break the JSON;
// other bytes (UTF-8 included) are written as they are.
TEST(AudioManifest, NamesAreEscapedIntoValidJson) {
    ConvertedAudioCue cue = sample_cue();
    // The name holds a quote, a backslash, a tab and the two UTF-8 bytes of é; each kind is
    // treated differently by the escaping.
    cue.name = "say \"hi\"\\\tnow \xC3\xA9";
    const std::string text = audio_manifest_text({cue}, {FailedAudioCue{1, "x\ny", "bad\x01"}}, AudioCompression::flac,
                                                 AudioManifestForm::imc);
    EXPECT_NE(text.find(R"("name": "say \"hi\"\\\u0009now )" "\xC3\xA9\""), std::string::npos) << text;
    // Parsing the text back must give the original names unchanged, so every escape round-trips.
    const json::Value parsed = json::parse(text);
    EXPECT_EQ(json::as_string(json::require(json::as_array(json::require(parsed, "cues")).array[0], "name")), cue.name);
    const auto& failed = json::as_array(json::require(parsed, "failed_cues")).array[0];
    EXPECT_EQ(json::as_string(json::require(failed, "name")), "x\ny");
    // The control byte 0x01 must survive escaping and parsing just as the newline does.
    EXPECT_EQ(json::as_string(json::require(failed, "error")), "bad\x01");

    // The skip comes after the in-process checks, so those still run on machines without python3.
    if (!test::have_program("python3")) GTEST_SKIP() << "python3 not installed";
    test::TempRoot root;
    const fs::path file = root.write("audio.json", text);
    // An uncaught json.load error makes python3 exit non-zero, so exit code 0 means a second,
    // independent parser accepted the file as UTF-8 JSON.
    const auto result = test::run_program(
        {"python3", "-c", "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); print(d['cues'][0]['name'])",
         file.string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
}

TEST(AudioManifest, WriteReplacesTheOldFileThroughATemporaryFile) {
    test::TempRoot root;
    const fs::path manifest = root.write("bank/audio.json", "old");
    ImcAudioConversion conversion;
    conversion.cues.push_back(sample_cue());
    write_audio_manifest(manifest, conversion, AudioCompression::flac);
    // The old "old" content is wholly replaced by the IMC text for the same cues with no failures.
    EXPECT_EQ(test::read_bytes(manifest),
              audio_manifest_text(conversion.cues, {}, AudioCompression::flac, AudioManifestForm::imc));
    // Once the write succeeds, no temporary sibling is left behind.
    EXPECT_FALSE(fs::exists(root.path() / "bank/audio.json.tmp"));
}

TEST(AudioManifest, WriteIntoAMissingFolderNamesTheTemporaryFile) {
    test::TempRoot root;
    const fs::path manifest = root.path() / "missing" / "audio.json";
    try {
        // The missing folder is not created, so opening the .tmp file fails and the error names
        // that file rather than the manifest.
        write_audio_manifest(manifest, {}, AudioCompression::flac);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Could not create audio manifest: " + manifest.string() + ".tmp");
    }
}

TEST(AudioManifest, AFolderInTheWayOfTheManifestFailsToFinalize) {
    test::TempRoot root;
    const fs::path manifest = root.path() / "bank" / "audio.json";
    // A folder with a child in it sits on the manifest's path, so the finished temporary file
    // cannot take its place.
    fs::create_directories(manifest / "occupied");
    try {
        write_audio_manifest(manifest, {}, AudioCompression::flac);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        // rfind(prefix, 0) == 0 is a starts-with test: the message is the prefix, the manifest
        // path and ": ", followed by system detail that is not compared.
        EXPECT_EQ(std::string(error.what()).rfind("Could not finalize audio manifest: " + manifest.string() + ": ", 0), 0u)
            << error.what();
    }
    // Even when finalizing fails, the temporary file is removed.
    EXPECT_FALSE(fs::exists(root.path() / "bank" / "audio.json.tmp"));
}

}  // namespace
}  // namespace kest::convert
