// The handheld import end to end: a synthetic PS2 import first, then the synthetic handheld
// disc, as a folder and as an ISO image, through the real build driver; the tree checked by
// outside readers and opened by the game-data catalog. Then the import's failures.

#include "import/psp_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gamedata/catalog.hpp"
#include "gamedata/stage_list.hpp"
#include "import/build_driver.hpp"
#include "support/gltf_validator.hpp"
#include "support/golden_file.hpp"
#include "support/import_fixture.hpp"
#include "support/imported_tree_check.hpp"
#include "support/log_capture.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/psp_disc_builder.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_root.hpp"
#include "support/xorriso.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

using test::have_import_tools;
using test::joined;

// A program folder holding a PS2 import of the synthetic disc and the FFmpeg stand-in.
void import_ps2_first(const test::TempRoot& root) {
    // The decoder program is written into the root that every later build of the same test also
    // uses.
    test::write_fake_atrac_decoder(root.path());
    test::write_ps2_disc(root.path() / "ps2", {.movie = false});
    // The PS2 import writes the GAME_DATA tree that the handheld import then adds to.
    const BuildRuntimeResult ps2 = build_runtime(test::import_options(root.path() / "ps2", root.path()));
    ASSERT_TRUE(ps2.ok) << joined(ps2.errors);
}

// Every model the import wrote passes the Khronos validator (whose absence fails on CI).
void expect_valid_models(const fs::path& folder) {
    // Without the validator, the check is skipped here rather than failed.
    if (!test::gltf_validator_available()) return;
    int models = 0;
    // Walks the whole language tree and validates each .gltf file found.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".gltf") continue;
        ++models;
        const test::GltfValidation validation = test::validate_gltf(entry.path());
        EXPECT_EQ(validation.errors, 0) << entry.path() << "\n" << validation.report;
    }
    // The exact count keeps a walk that finds nothing from passing every check above.
    EXPECT_EQ(models, 3) << "the handheld disc's two and the PS2 disc's stage model";
}

// The parameter picks the source: false reads the disc folder, true an ISO mastered from it.
class PspImport : public testing::TestWithParam<bool> {};

TEST_P(PspImport, SyntheticDiscAddsToThePs2ImportATreeTheGameOpens) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    const bool as_image = GetParam();
    // Only the image run needs xorriso, to master the ISO.
    if (as_image && !test::have_program("xorriso")) GTEST_SKIP() << "xorriso not installed";
    test::TempRoot root;
    import_ps2_first(root);
    fs::path disc = root.path() / "psp";
    test::write_psp_disc(disc);
    if (as_image) {
        // The content is the same disc, so both runs must give the same tree and golden listing.
        test::master_iso(disc, root.path() / "psp.iso");
        disc = root.path() / "psp.iso";
    }

    // The handheld disc's sequence of a stage the PS2 disc has is not taken over it.
    const fs::path ps2_sequence = root.game_data() / "US" / "STAGE01" / "SEQUENCES" / "ST01.json";
    // Read before the handheld import so it can be compared byte for byte afterwards.
    const std::string ps2_sequence_text = test::read_bytes(ps2_sequence);

    std::vector<float> fractions;
    BuildRuntimeOptions options = test::import_options(disc, root.path());
    // Keeps every progress fraction to check their order and final values.
    options.progress = [&](const RuntimeBuildProgress& report) { fractions.push_back(report.fraction); };
    // Captures the log for the language, prefix and model-mapping lines.
    test::LogCapture log;
    const BuildRuntimeResult result = build_runtime(options);

    ASSERT_TRUE(result.ok) << joined(result.errors);
    // A clean synthetic disc gives no warnings at all.
    EXPECT_EQ(result.warnings, std::vector<std::string>{});
    // The whole GAME_DATA tree, PS2 and handheld files together, must match the stored listing.
    EXPECT_TRUE(test::matches_golden_text("import", "psp_import_tree", joined(test::tree_listing(root.game_data()))));
    EXPECT_EQ(result.measured_folder, root.game_data() / "US");
    // The reported file count equals the files found in the US folder.
    EXPECT_EQ(result.file_count, test::tree_listing(root.game_data() / "US").size());
    EXPECT_EQ(test::imported_tree_problems(root.game_data()), std::vector<std::string>{});
    // The language is read from the disc as US, and content is found under PSP_GAME/USRDIR/DATA
    // for the folder and the image alike.
    EXPECT_NE(log.out().find("PSP chart/audio language: US\nPSP content prefix: PSP_GAME/USRDIR/DATA\n"),
              std::string::npos)
        << log.out();
    // The handheld import keeps its own manifest under SOURCES, with the disc id, its warning
    // count and its model count.
    const std::string manifest = test::read_bytes(root.game_data() / "US" / "SOURCES" / "PSP.json");
    EXPECT_NE(manifest.find("\"disc_id\": \"ULUS-10123\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"warnings\": 0"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"model_count\": 2"), std::string::npos) << manifest;
    // One GMO package had its entries named from a stage sequence.
    EXPECT_NE(log.out().find("mapped 1 PSP GMO entries from the stage SSQ model order"), std::string::npos);
    expect_valid_models(root.game_data() / "US");
    // No US.importing staging folder is left once the import is done.
    EXPECT_FALSE(fs::exists(root.game_data() / "US.importing"));
    EXPECT_EQ(test::read_bytes(ps2_sequence), ps2_sequence_text);

    gamedata::GameDataCatalog catalog;
    ASSERT_TRUE(catalog.open(root.path(), gamedata::GameLanguage::english));
    const fs::path stage01 = root.game_data() / "US" / "STAGE01";
    // Stage 1 on platform 1 lists both handheld charts, plain and _N, from CHARTS/PSP.
    EXPECT_EQ(catalog.chart_files(1, 1),
              (std::vector<fs::path>{stage01 / "CHARTS" / "PSP" / "ST01.json", stage01 / "CHARTS" / "PSP" / "ST01_N.json"}));
    EXPECT_EQ(catalog.stage_audio_json(1, 1, "ST01"), stage01 / "AUDIO" / "PSP" / "ST01");
    // After the import the catalog picks platform 1 for stage 1 by default.
    EXPECT_EQ(catalog.default_platform(1), 1);
    // Stage 11, which only the handheld disc has, is playable too.
    const auto stages = gamedata::build_playable_stage_list(catalog, 1);
    // Two stages are playable: stage 1, shared with the PS2 disc, and stage 11.
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].chart, stage01 / "CHARTS" / "PSP" / "ST01.json");
    EXPECT_EQ(stages[1].chart, root.game_data() / "US" / "STAGE11" / "CHARTS" / "PSP" / "ST11.json");

    // At least four reports arrive in non-decreasing order. The one before last is at 0.96 and the
    // last is exactly 1.
    ASSERT_GE(fractions.size(), 4u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_FLOAT_EQ(fractions[fractions.size() - 2], 0.96f);
    EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
}

// Names the two instances by parameter, so failures show Folder or Image.
INSTANTIATE_TEST_SUITE_P(FolderAndImage, PspImport, testing::Bool(),
                         [](const auto& info) { return info.param ? "Image" : "Folder"; });

TEST(PspImportFailures, AFailedReimportLeavesTheEarlierHandheldDataPlayable) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    test::TempRoot root;
    import_ps2_first(root);
    test::write_psp_disc(root.path() / "psp");
    // A first handheld import that succeeds; its tree and manifest are the baseline.
    ASSERT_TRUE(build_runtime(test::import_options(root.path() / "psp", root.path())).ok);
    const std::vector<std::string> before = test::tree_listing(root.game_data());
    const std::string manifest = test::read_bytes(root.game_data() / "US" / "SOURCES" / "PSP.json");

    // A second disc whose charts are all broken is imported over the first.
    test::write_psp_disc(root.path() / "broken", {.broken_charts = true});
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "broken", root.path()));
    EXPECT_FALSE(result.ok);
    // With no chart converted, the build fails with exactly this one error.
    EXPECT_EQ(result.errors, std::vector<std::string>{"PSP import did not convert any CHC charts"});
    // Kept with the failed build: they say why nothing converted.
    ASSERT_EQ(result.warnings.size(), 3u) << joined(result.warnings);
    for (const std::string& warning : result.warnings) {
        EXPECT_NE(warning.find(".CHC: Expected magic SNGS"), std::string::npos) << warning;
    }
    // The failed build leaves GAME_DATA and the manifest as they were, with no staging folder, so
    // the first import's two charts still open.
    EXPECT_EQ(test::tree_listing(root.game_data()), before);
    EXPECT_EQ(test::read_bytes(root.game_data() / "US" / "SOURCES" / "PSP.json"), manifest);
    EXPECT_FALSE(fs::exists(root.game_data() / "US.importing"));
    gamedata::GameDataCatalog catalog;
    ASSERT_TRUE(catalog.open(root.path(), gamedata::GameLanguage::english));
    EXPECT_EQ(catalog.chart_files(1, 1).size(), 2u);
}

TEST(PspImportFailures, WithoutMdlTheImportWarnsTwiceAndCompletes) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    test::TempRoot root;
    import_ps2_first(root);
    // Without models, the missing folder and the missing stage models are both warnings, and the
    // import still succeeds.
    test::write_psp_disc(root.path() / "psp", {.models = false});
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "psp", root.path()));
    ASSERT_TRUE(result.ok) << joined(result.errors);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"PSP source does not contain a DATA/MDL directory",
                                                         "PSP import did not find stage 11/12 GMO models"}));
}

// A file that fails is a warning and the walk goes on: the broken model sorts before the good
// package of its folder, the broken stage before stage 11.
TEST(PspImportFailures, AFailingFileIsAWarningAndTheNextOneFollows) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    test::TempRoot root;
    import_ps2_first(root);
    // broken_files adds a model that cannot be read and a stage whose audio has no striped RIFF
    // streams.
    test::write_psp_disc(root.path() / "psp", {.broken_files = true});
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "psp", root.path()));
    ASSERT_TRUE(result.ok) << joined(result.errors);
    ASSERT_EQ(result.warnings.size(), 2u) << joined(result.warnings);
    // Warnings come in walk order. The model warning is checked only for its leading disc path,
    // whatever the reader's message.
    EXPECT_EQ(result.warnings[0].rfind("PSP_GAME/USRDIR/DATA/MDL/ST11/A_BROKEN.GMO: ", 0), 0u) << result.warnings[0];
    EXPECT_EQ(result.warnings[1], "PSP_GAME/USRDIR/DATA/STAGE/ST02: PSP audio file has no striped RIFF streams");

    const fs::path us = root.game_data() / "US";
    // The broken stage's chart still converts; only its audio is lost.
    EXPECT_TRUE(fs::exists(us / "STAGE02" / "CHARTS" / "PSP" / "ST02.json"));
    EXPECT_TRUE(fs::is_empty(us / "STAGE02" / "AUDIO" / "PSP"));  // no bank without its manifest
    EXPECT_TRUE(fs::exists(us / "STAGE11" / "AUDIO" / "PSP" / "ST11" / "audio.json"));
    // The broken model leaves no folder, while the package after it in the same folder converts.
    EXPECT_FALSE(fs::exists(us / "STAGE11" / "MODELS" / "A_BROKEN"));
    EXPECT_TRUE(fs::exists(us / "STAGE11" / "MODELS" / "ST11XG00"));
    const std::string manifest = test::read_bytes(us / "SOURCES" / "PSP.json");
    // The manifest counts both warnings.
    EXPECT_NE(manifest.find("\"warnings\": 2"), std::string::npos) << manifest;
    // The tree, with the failed files left out, still passes the outside checks.
    EXPECT_EQ(test::imported_tree_problems(root.game_data()), std::vector<std::string>{});
}

// The real FFmpeg cannot decode the synthetic disc's filler streams (what a player meets who
// imports the synthetic handheld disc): the failure names each stage folder and its cause.
TEST(PspImportFailures, NoStageAudioCueNamesTheFoldersThatFailed) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    test::TempRoot root;
    import_ps2_first(root);
    // With the decoder removed from the root, the FFmpeg the import finds cannot decode the filler
    // streams.
    fs::remove_all(root.path() / "ffmpeg");
    test::write_psp_disc(root.path() / "psp");
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "psp", root.path()));
    ASSERT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    const std::string& error = result.errors[0];
    // Each failing stage folder is listed with its cause, joined by "; ", with ST01 first.
    EXPECT_EQ(error.rfind("PSP import did not convert any stage audio cues: PSP_GAME/USRDIR/DATA/STAGE/ST01: ", 0), 0u)
        << error;
    EXPECT_NE(error.find("; PSP_GAME/USRDIR/DATA/STAGE/ST11: "), std::string::npos) << error;
    // All the causes share one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// Failures found before anything is written, in the order the import checks them.
TEST(PspImportFailures, MissingPrerequisitesFailBeforeAnythingIsWritten) {
    test::TempRoot root;
    // Only the decoder is set up. No PS2 import runs, so GAME_DATA starts without a PS2 manifest.
    test::write_fake_atrac_decoder(root.path());
    test::write_psp_disc(root.path() / "psp");
    // Two more discs with an id file: one with nothing else, one with only a texture under
    // USRDIR/DATA and no STAGE folder.
    root.write("psp_no_data/UMD_DATA.BIN", "ULUS-10123");
    root.write("psp_no_stage/UMD_DATA.BIN", "ULUS-10123");
    root.write("psp_no_stage/USRDIR/DATA/TEX/E/RADER.GIM", "x");
    struct Case {
        const char* disc;
        const char* region;
        bool ps2_manifest;
        std::string error;
    };
    // The first two cases differ only in region, auto versus JA, and without a PS2 manifest they
    // give different errors.
    for (const Case& c : {Case{"psp", "auto", false, "PSP import requires a PS2 Kest game-data import first"},
                          Case{"psp", "JA", false, "PSP import requires the PS2 runtime to be converted first"},
                          Case{"psp_no_data", "US", true, "Could not find PSP data under PSP_GAME/USRDIR/DATA"},
                          Case{"psp_no_stage", "auto", true, "PSP source does not contain a DATA/STAGE directory"}}) {
        // GAME_DATA is emptied before each case, so no case sees the files of the one before.
        fs::remove_all(root.game_data());
        fs::create_directories(root.game_data());
        // An empty US manifest is enough for the import to take the PS2 import as done.
        if (c.ps2_manifest) root.write("GAME_DATA/US/manifest.json", "{}\n");
        BuildRuntimeOptions options = test::import_options(root.path() / c.disc, root.path());
        options.region = c.region;
        const BuildRuntimeResult result = build_runtime(options);
        EXPECT_EQ(result.errors, std::vector<std::string>{c.error}) << c.disc << " " << c.region;
        const std::vector<std::string> expected =
            c.ps2_manifest ? std::vector<std::string>{"US/manifest.json"} : std::vector<std::string>{};
        // No failure writes anything: GAME_DATA holds at most the manifest put there.
        EXPECT_EQ(test::tree_listing(root.game_data()), expected) << c.disc << " " << c.region;
    }

    // FFmpeg is looked for before the PS2 import is checked and before anything is written.
    fs::remove_all(root.path() / "ffmpeg");
    // PATH points at a folder with no programs, so with the decoder gone no FFmpeg can be found.
    const test::ScopedEnv path("PATH", (root.path() / "no-programs").string());
    BuildRuntimeOptions options = test::import_options(root.path() / "psp", root.path());
    options.region = "FR";
    const BuildRuntimeResult result = build_runtime(options);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find("requires FFmpeg"), std::string::npos) << result.errors[0];
    // The manifest left by the last case is still the only file.
    EXPECT_EQ(test::tree_listing(root.game_data()), std::vector<std::string>{"US/manifest.json"});
}

}  // namespace
}  // namespace kest::convert
