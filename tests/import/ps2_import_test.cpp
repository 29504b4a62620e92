// The PS2 import end to end: a synthetic disc, as a folder and as an ISO image, through the
// real build driver into a temporary program folder, then the tree checked by outside readers
// and opened by the game-data catalog.

#include "import/ps2_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gamedata/album_json.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/stage_list.hpp"
#include "import/build_driver.hpp"
#include "support/golden_file.hpp"
#include "support/import_fixture.hpp"
#include "support/imported_tree_check.hpp"
#include "support/log_capture.hpp"
#include "support/png_check.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_root.hpp"
#include "support/xorriso.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

using test::have_import_tools;
using test::joined;

// The parameter chooses the source: true imports the disc mastered as an ISO image, false imports
// the disc as a folder.
class Ps2Import : public testing::TestWithParam<bool> {};

TEST_P(Ps2Import, SyntheticDiscImportsIntoATreeTheGameOpens) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    const bool as_image = GetParam();
    if (as_image && !test::have_program("xorriso")) GTEST_SKIP() << "xorriso not installed";
    test::TempRoot root;
    // When an image is used, disc is pointed at the ISO, so everything after this runs the same
    // way for both sources.
    fs::path disc = root.path() / "disc";
    test::write_ps2_disc(disc);
    if (as_image) {
        test::master_iso(disc, root.path() / "disc.iso");
        disc = root.path() / "disc.iso";
    }

    std::vector<float> fractions;
    BuildRuntimeOptions options = test::import_options(disc, root.path());
    options.progress = [&](const RuntimeBuildProgress& report) { fractions.push_back(report.fraction); };
    test::LogCapture log;
    // Runs the whole import of the disc into the program folder set up under root by
    // import_options.
    const BuildRuntimeResult result = build_runtime(options);

    ASSERT_TRUE(result.ok) << joined(result.errors);
    EXPECT_EQ(result.warnings, std::vector<std::string>{});
    const std::vector<std::string> listing = test::tree_listing(root.game_data());
    // The listing of all of GAME_DATA is compared with a golden file, so any change in where a
    // file is routed shows up as a difference there.
    EXPECT_TRUE(test::matches_golden_text("import", "ps2_import_tree", joined(listing)));
    // file_count is measured over the US language folder alone, which is also the folder reported
    // in measured_folder.
    EXPECT_EQ(result.file_count, test::tree_listing(root.game_data() / "US").size());
    EXPECT_EQ(result.measured_folder, root.game_data() / "US");
    EXPECT_EQ(test::imported_tree_problems(root.game_data()), std::vector<std::string>{});

    // The movie of the other language is not converted, and the album points at the MP4.
    EXPECT_NE(log.out().find("converting movie PROJECTS/MOOVS/US/OP.PSS\n"), std::string::npos) << log.out();
    // The movie of the other language is never named in the log, not even as skipped.
    EXPECT_EQ(log.out().find("PROJECTS/MOOVS/EN"), std::string::npos);
    const gamedata::AlbumPageMap album = gamedata::load_album_json(root.game_data() / "US" / "album.json");
    EXPECT_EQ(album.at(1).arguments, (std::vector<std::string>{"-m", "MOVIES/OP.mp4"}));

    // The catalog that the game uses must open the imported tree for English, report the region
    // "US", and find the converted movie.
    gamedata::GameDataCatalog catalog;
    ASSERT_TRUE(catalog.open(root.path(), gamedata::GameLanguage::english));
    EXPECT_EQ(catalog.region_code(), "US");
    EXPECT_FALSE(catalog.movie_path("MOVIES/OP.mp4").empty());
    // The synthetic disc holds one playable stage. Its chart, its audio-bank folder (a folder, not
    // a JSON file) and its sequence are found under STAGE01 by the paths the import chose.
    const auto stages = gamedata::build_playable_stage_list(catalog, 0);
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_EQ(stages[0].stage_number, 1);
    EXPECT_EQ(stages[0].chart, root.game_data() / "US" / "STAGE01" / "CHARTS" / "PS2" / "ST01.json");
    EXPECT_EQ(stages[0].audio_json, root.game_data() / "US" / "STAGE01" / "AUDIO" / "PS2" / "ST01");
    EXPECT_EQ(stages[0].sequence_json, root.game_data() / "US" / "STAGE01" / "SEQUENCES" / "ST01.json");

    // The progress reports must be at least four and never decrease. The one before last is 0.985
    // and the last is exactly 1.0.
    ASSERT_GE(fractions.size(), 4u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_FLOAT_EQ(fractions[fractions.size() - 2], 0.985f);
    EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
}

// Names the two instances "Image" and "Folder" after their parameter.
INSTANTIATE_TEST_SUITE_P(FolderAndImage, Ps2Import, testing::Bool(),
                         [](const auto& info) { return info.param ? "Image" : "Folder"; });

// The menu's sheet and characters come from one package and its sounds from a bank of the
// SOUND folder; the import's folder rules must put them exactly where the main menu looks.
TEST(Ps2ImportMainMenu, TheMenuPackageAndBankLandWhereTheMenuReadsThem) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    test::TempRoot root;
    // The disc is built with no movie and with the main-menu package and bank.
    test::write_ps2_disc(root.path() / "disc", {.movie = false, .main_menu = true});
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "disc", root.path()));
    ASSERT_TRUE(result.ok) << joined(result.errors);
    EXPECT_EQ(result.warnings, std::vector<std::string>{});

    gamedata::GameDataCatalog catalog;
    ASSERT_TRUE(catalog.open(root.path(), gamedata::GameLanguage::english));
    const fs::path sheet = catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/MENU.png");
    ASSERT_FALSE(sheet.empty());
    // The sheet is decoded by Python to check that it is a real 512×256 PNG, and not only a file
    // of the right name.
    const test::DecodedPng decoded = test::decode_png_with_python(sheet);
    EXPECT_EQ(decoded.width, 512u);
    EXPECT_EQ(decoded.height, 256u);
    for (const char* character : {"R-9_SP.png", "TOMASZ.png", "KEST.png", "BAG.png", "TESSA.png"})
        EXPECT_FALSE(catalog.find_data_file(std::string("MAINMENU/TEXTURES/MAINMENU/") + character).empty()) << character;
    // The menu's bank is a folder under SOUND/AUDIO/MAINMENU, and each cue the menu plays appears
    // as a quoted name in its audio.json.
    const fs::path bank = catalog.main_menu_audio_json();
    EXPECT_EQ(bank, root.game_data() / "US" / "SOUND" / "AUDIO" / "MAINMENU");
    const std::string manifest = test::read_bytes(bank / "audio.json");
    for (const char* cue : {"\"BGM_A2\"", "\"SELECT\"", "\"OK\"", "\"CANCEL\""})
        EXPECT_NE(manifest.find(cue), std::string::npos) << cue << " in " << manifest;
}

TEST(Ps2ImportFailures, AFailedReimportLeavesTheOldLanguagePlayable) {
    if (!have_import_tools()) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck or python3 missing";
    test::TempRoot root;
    test::write_ps2_disc(root.path() / "disc", {.movie = false});
    // A good first import gives the folder that the broken reimport must leave untouched.
    ASSERT_TRUE(build_runtime(test::import_options(root.path() / "disc", root.path())).ok);
    const std::vector<std::string> before = test::tree_listing(root.game_data());

    test::write_ps2_disc(root.path() / "broken", {.movie = false, .broken_album = true});
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "broken", root.path()));
    EXPECT_FALSE(result.ok);
    // A broken album stops the whole build with this single error, and the listing and the
    // playable stage stay as they were before it.
    EXPECT_EQ(result.errors, std::vector<std::string>{"Invalid PAGE_MOD at line 1"});
    EXPECT_EQ(test::tree_listing(root.game_data()), before);
    gamedata::GameDataCatalog catalog;
    ASSERT_TRUE(catalog.open(root.path(), gamedata::GameLanguage::english));
    EXPECT_EQ(gamedata::build_playable_stage_list(catalog, 0).size(), 1u);
}

TEST(Ps2ImportFailures, WithoutFfmpegNothingIsWrittenAndTheErrorSaysSo) {
    test::TempRoot root;
    test::write_ps2_disc(root.path() / "disc", {.movie = false});
    const fs::path earlier = root.write("GAME_DATA/US/manifest.json", "{}\n");
    // PATH points only at a folder under root, so no FFmpeg can be found. The import fails before
    // writing anything, and the earlier manifest keeps its exact bytes.
    const test::ScopedEnv path("PATH", (root.path() / "no-programs").string());
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "disc", root.path()));
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find("requires FFmpeg"), std::string::npos) << result.errors[0];
    EXPECT_EQ(test::tree_listing(root.game_data()), std::vector<std::string>{"US/manifest.json"});
    EXPECT_EQ(test::read_bytes(earlier), "{}\n");
}

TEST(Ps2ImportFailures, ADataFileThatFailsIsAWarningAndCountsInTheManifest) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    test::TempRoot root;
    // The disc has a broken audio bank and no album. Both only warn, so the build still succeeds.
    test::write_ps2_disc(root.path() / "disc", {.movie = false, .album = false, .broken_audio = true});
    test::LogCapture log;
    const BuildRuntimeResult result = build_runtime(test::import_options(root.path() / "disc", root.path()));
    ASSERT_TRUE(result.ok) << joined(result.errors);
    ASSERT_EQ(result.warnings.size(), 2u) << joined(result.warnings);
    // The warnings come in this order: the bank named by its full disc path, then the missing
    // album. The manifest records their count, and the log shows the chosen language and content
    // prefix.
    EXPECT_EQ(result.warnings[0].rfind("PROJECTS/STDATA/US/STAGE01/ST01.IMC: ", 0), 0u) << result.warnings[0];
    EXPECT_EQ(result.warnings[1], "No album definition was present for language US");
    EXPECT_NE(test::read_bytes(root.game_data() / "US" / "manifest.json").find("\"warnings\": 2"), std::string::npos);
    EXPECT_NE(log.out().find("PS2 language: US\nContent prefix: PROJECTS/STDATA/US\n"), std::string::npos) << log.out();
}

TEST(Ps2ImportFailures, AnExistingLanguageIsKeptWithoutOverwrite) {
    test::TempRoot root;
    test::write_ps2_disc(root.path() / "disc", {.movie = false});
    root.write("GAME_DATA/US/manifest.json", "{}\n");
    BuildRuntimeOptions options = test::import_options(root.path() / "disc", root.path());
    // With overwrite off, an existing language folder is an error that names it, and nothing in
    // GAME_DATA changes.
    options.overwrite = false;
    const BuildRuntimeResult result = build_runtime(options);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Runtime output already exists: " + (root.game_data() / "US").string()});
    EXPECT_EQ(test::tree_listing(root.game_data()), std::vector<std::string>{"US/manifest.json"});
}

TEST(Ps2ImportAlbum, TheLanguagePicksItsAlbumTextInListingOrder) {
    const std::vector<GameSourceFile> both{{"A/ALBUMDEF.TXT"}, {"A/ALBUMEN.TXT"}, {"B/ALBUMGR.TXT"}};
    const std::vector<GameSourceFile> english{{"A/ALBUMEN.TXT"}, {"A/DIR", 0, true}};
    struct Case {
        const std::vector<GameSourceFile>* files;
        const char* language;
        const char* album;
    };
    // In these cases ALBUMDEF, listed first, is picked for EN, DE and JP. Lowercase "en" still
    // finds ALBUMEN, and "US" finds nothing in the English-only listing.
    for (const Case& c : {Case{&both, "EN", "A/ALBUMDEF.TXT"}, Case{&english, "en", "A/ALBUMEN.TXT"},
                          Case{&english, "US", ""}, Case{&both, "DE", "A/ALBUMDEF.TXT"},
                          Case{&both, "JP", "A/ALBUMDEF.TXT"}}) {
        // An expected "" means that no album file was found.
        EXPECT_EQ(find_album_file(*c.files, c.language), c.album) << c.language;
    }
    const std::vector<GameSourceFile> lower{{"X/albumde.txt"}};
    // A lowercase file name is matched as well: "albumde.txt" is picked for "GR".
    EXPECT_EQ(find_album_file(lower, "GR"), "X/albumde.txt");
}

}  // namespace
}  // namespace kest::convert
