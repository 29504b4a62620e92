/*
 * Tests convert_ps2_file, which takes one disc file's path, its bytes, a content prefix and an
 * output setting (the language folder, a second folder and the name of the FFmpeg program), writes
 * the converted files under the language folder, and appends to a BuildRuntimeResult. The routing
 * cases check where each kind of file lands and which kinds are passed over. The failure cases
 * check that each failure adds exactly one warning, logs it once, and records in failed_outputs
 * the output it did not write, so a later commit can keep an earlier import's copy there. Model
 * packages and audio banks are checked for partial failure, where the good parts still land.
 */
#include "import/ps2_data_files.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/imc_builder.hpp"
#include "support/imported_tree_check.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/xgm_builder.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

// One routing case: the path as it sits on the disc, the prefix removed before the path is routed,
// the file's bytes, and the files expected below the language folder. An empty list means the file
// yields nothing and no warning.
struct Routing {
    const char* path;
    const char* prefix;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> outputs;  // below the language folder
};

// Converters that need no FFmpeg: where each kind of file lands.
TEST(Ps2DataFiles, EachFileLandsUnderItsTopFolder) {
    // The same chart bytes are given to the .XG, .WEB and .BIN cases below, and those yield
    // nothing, so routing goes by the file's extension and not by its content.
    const auto chart = test::synthetic_chart();
    const auto image = test::synthetic_image();
    // For example, with the prefix "PROJECTS/STDATA/US", the file
    // "PROJECTS/STDATA/US/STAGE03/ST03.CHC" becomes "STAGE03/CHARTS/PS2/ST03.json", while a chart
    // under COMMON has no PS2 level. A file with no folder of its own, such as "ST05.CHC", takes
    // its whole name as its top folder. In "A.B.CHC" only the last extension is dropped. IMX
    // images keep their subfolders below TEXTURES/STANDALONE.
    const Routing cases[] = {
        {"PROJECTS/STDATA/US/STAGE03/ST03.CHC", "PROJECTS/STDATA/US", chart, {"STAGE03/CHARTS/PS2/ST03.json"}},
        {"PROJECTS/STDATA/US/COMMON/ST03.CHC", "PROJECTS/STDATA/US", chart, {"COMMON/CHARTS/ST03.json"}},
        {"STAGE1/A.B.CHC", "", chart, {"STAGE1/CHARTS/A.B.json"}},
        {"STAGEXY/ST01.chc", "", chart, {"STAGEXY/CHARTS/ST01.json"}},
        {"ST05.CHC", "", chart, {"ST05.CHC/CHARTS/ST05.json"}},
        {"STAGE01/ST01.SSQ", "", test::synthetic_stage_sequence(), {"STAGE01/SEQUENCES/ST01.json"}},
        {"MENU/PARTS/ICONS/ICON01.IMX", "", image, {"MENU/TEXTURES/STANDALONE/PARTS/ICONS/ICON01.png"}},
        {"LOADING/RSLT_ALL.IMX", "", image, {"LOADING/TEXTURES/STANDALONE/RSLT_ALL.png"}},
        {"STAGE01/ST01.XG", "", chart, {}},
        {"STAGE01/ST01.WEB", "", chart, {}},
        {"STAGE01/ST01.BIN", "", chart, {}},
    };
    // Each case gets a fresh temporary root so that the listings of different cases never mix.
    for (const Routing& c : cases) {
        test::TempRoot root;
        const fs::path folder = root.path() / "US";
        fs::create_directories(folder);
        BuildRuntimeResult result;
        test::LogCapture log;
        // The braces build the output setting: the language folder, a second folder and the
        // program name "ffmpeg". None of the converters reached by these cases runs it.
        convert_ps2_file(c.path, c.bytes, c.prefix, {folder, root.path() / "centre", "ffmpeg"}, result);
        EXPECT_EQ(result.warnings, std::vector<std::string>{}) << c.path;
        // The listing must match exactly, so a stray extra file also fails the case.
        EXPECT_EQ(test::tree_listing(folder), c.outputs) << c.path;
    }
}

// Each failure is logged as it happens and names the output it did not write, so an earlier
// import's file can stay in its place.
TEST(Ps2DataFiles, FailuresBecomeOneWarningEach) {
    // The warning is a prefix that the new warning must start with. An empty failed_output means
    // failed_outputs must stay empty.
    struct Case {
        const char* path;
        std::vector<std::uint8_t> bytes;
        const char* warning;
        const char* failed_output;  // below the language folder; "" when no output has a name
    };
    const Case cases[] = {
        {"MENU/BAD.IMX", {'I', 'M', 'X'}, "MENU/BAD.IMX: ", "MENU/TEXTURES/STANDALONE/BAD.png"},
        {"STAGE01/ST01.IMC", {'I', 'M', 'C'}, "STAGE01/ST01.IMC: ", "STAGE01/AUDIO/PS2/ST01"},
        {"STAGE01/..CHC", test::synthetic_chart(), "STAGE01/..CHC: \".\" cannot name an output file or folder", ""},
        {"STAGE01/.CHC", test::synthetic_chart(), "STAGE01/.CHC: \"\" cannot name an output file or folder", ""},
        // Names that are not printable text (an ESC sequence, invalid UTF-8, a C1 control) name
        // nothing either, whichever part of the path holds them; the warning shows them printable.
        {"STAGE01/A\x1b[31A.CHC", test::synthetic_chart(),
         "STAGE01/A?[31A.CHC: \"A?[31A\" cannot name an output file or folder", ""},
        {"MENU/\xff\xfe\x07\x9b/ICON.IMX", {'I', 'M', 'X'},
         "MENU/???\?/ICON.IMX: \"????\" cannot name an output file or folder", ""},
        {"ST\xc2\x9b" "01/ST01.SSQ", {'S', 'S', 'Q'}, "ST?01/ST01.SSQ: \"ST?01\" cannot name an output file or folder",
         ""},
    };
    // The result starts out holding one warning, so the checks below prove that the converter
    // appends to the list rather than replacing it.
    for (const Case& c : cases) {
        test::TempRoot root;
        BuildRuntimeResult result;
        result.warnings = {"earlier"};
        test::LogCapture log;
        convert_ps2_file(c.path, c.bytes, "", {root.path() / "US", root.path() / "centre", "ffmpeg"}, result);
        ASSERT_EQ(result.warnings.size(), 2u) << c.path;
        EXPECT_EQ(result.warnings[1].rfind(c.warning, 0), 0u) << result.warnings[1];
        // The error log must hold exactly the new warning. This shows that it is logged once as it
        // happens and that the earlier warning is not logged again.
        EXPECT_EQ(log.err(), "[Kest Import] " + result.warnings[1] + "\n");
        // A non-empty failed_output string becomes its full path under the language folder; an
        // empty one expects no path at all.
        const std::vector<fs::path> failed =
            *c.failed_output ? std::vector<fs::path>{root.path() / "US" / c.failed_output} : std::vector<fs::path>{};
        EXPECT_EQ(result.failed_outputs, failed) << c.path;
    }
}

// The package's textures go to TEXTURES/<package name> together with a textures.json, and each
// model gets a folder under MODELS. The standard output shows the textures being extracted before
// the model is converted.
TEST(Ps2DataFiles, AModelPackageWritesItsTexturesAndItsModels) {
    test::TempRoot root;
    BuildRuntimeResult result;
    test::LogCapture log;
    convert_ps2_file("MENU/STGSEL.XGM", test::synthetic_model_package(), "", {root.path() / "US", root.path() / "c", "ffmpeg"},
                     result);
    EXPECT_EQ(result.warnings, std::vector<std::string>{});
    EXPECT_EQ(test::tree_listing(root.path() / "US"),
              (std::vector<std::string>{"MENU/MODELS/stage/model.bin", "MENU/MODELS/stage/model.gltf",
                                        "MENU/TEXTURES/STGSEL/stage.png", "MENU/TEXTURES/STGSEL/textures.json"}));
    EXPECT_TRUE(test::imported_tree_problems(root.path() / "US").empty());
    EXPECT_EQ(log.out(), "extracting package textures MENU/STGSEL.XGM\nconverting XG model stage.xg from MENU/STGSEL.XGM\n");
    EXPECT_EQ(log.err(), "");
}

// The package holds a valid 2×2 image and a model whose bytes are not XG. The warning names the
// package path followed by the model's file name. The failed output is that model's folder under
// MODELS, and the textures are still written.
TEST(Ps2DataFiles, AModelThatFailsIsAWarningUnderItsPackageAndTheTexturesStay) {
    test::XgmTextureSpec texture;
    texture.original_path = "c:\\stage\\stage.imx";
    texture.filename = "stage.imx";
    texture.imx = test::synthetic_image(2, 2);
    test::XgmModelSpec broken;
    broken.original_path = "c:\\stage\\broken.xg";
    broken.filename = "broken.xg";
    broken.xg = {'n', 'o', 't', ' ', 'X', 'G'};
    test::TempRoot root;
    BuildRuntimeResult result;
    test::LogCapture log;
    convert_ps2_file("MENU/STGSEL.XGM", test::build_xgm({texture}, {broken}), "",
                     {root.path() / "US", root.path() / "c", "ffmpeg"}, result);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].rfind("MENU/STGSEL.XGM/broken.xg: ", 0), 0u) << result.warnings[0];
    EXPECT_EQ(test::tree_listing(root.path() / "US"),
              (std::vector<std::string>{"MENU/TEXTURES/STGSEL/stage.png", "MENU/TEXTURES/STGSEL/textures.json"}));
    EXPECT_EQ(log.err(), "[Kest Import] " + result.warnings[0] + "\n");
    EXPECT_EQ(result.failed_outputs, std::vector<fs::path>{root.path() / "US" / "MENU" / "MODELS" / "broken"});
}

// FFmpeg is needed to encode the good cue. The bank's cues 0 and 2 are bad and cue 1 is good. The
// warnings come in cue order, carry each cue's index and name, and are logged under "[Kest
// Convert]" rather than "[Kest Import]". audio.json is still written for what survives.
TEST(Ps2DataFiles, FailedCuesOfABankAreWarningsInCueOrder) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    test::TempRoot root;
    const test::Bytes good = test::imc_subsong(48000, 1, {test::encode_ps_adpcm(test::test_waveform(56))});
    const test::Bytes bad = test::imc_subsong_raw(0, 48000, 1, 1);
    // A name holding ESC reaches the warning as printable text.
    const test::Bytes bank = test::build_imc_bank({{"A", bad}, {"B", good}, {"C\x1b[1m", bad}});
    BuildRuntimeResult result;
    test::LogCapture log;
    convert_ps2_file("STAGE02/ST02.IMC", bank, "", {root.path() / "US", root.path() / "c", "ffmpeg"}, result);
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0].rfind("STAGE02/ST02.IMC cue #0 (A): ", 0), 0u) << result.warnings[0];
    EXPECT_EQ(result.warnings[1].rfind("STAGE02/ST02.IMC cue #2 (C?[1m): ", 0), 0u) << result.warnings[1];
    EXPECT_EQ(log.err(), "[Kest Convert] " + result.warnings[0] + "\n[Kest Convert] " + result.warnings[1] + "\n");
    EXPECT_TRUE(fs::is_regular_file(root.path() / "US" / "STAGE02" / "AUDIO" / "PS2" / "ST02" / "audio.json"));
    // The bank lost cues: an earlier import's whole bank is worth keeping over it.
    EXPECT_EQ(result.failed_outputs, std::vector<fs::path>{root.path() / "US" / "STAGE02" / "AUDIO" / "PS2" / "ST02"});
}

}  // namespace
}  // namespace kest::convert
