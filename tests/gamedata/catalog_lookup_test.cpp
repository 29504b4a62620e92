/*
 * Tests the catalog's path lookups against a fresh folder tree for each test.
 * normalize_relative_path is checked on its own from a table. The CatalogLookup fixture writes
 * files under GAME_DATA and an empty manifest for each region, then opens the catalog. The tests
 * then ask each lookup for a path: find_data_file, movie_path, chart_files, stage_audio_json,
 * stage_sequence_json, stage_texture_dir and the rest. Each lookup must give a full path inside
 * GAME_DATA or an empty path. Most files are written after open, so these lookups must read the
 * disk when called.
 */
#include "gamedata/catalog.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

namespace fs = std::filesystem;
using kest::gamedata::GameDataCatalog;
using kest::gamedata::GameLanguage;
using Paths = std::vector<fs::path>;

// One table row: the raw input and the relative path expected back, where an empty expected path
// means the input is refused.
struct NormalizeCase {
    const char* input;
    const char* expected;
};

// Lets gtest name a failing row by its input string instead of printing the struct's bytes.
void PrintTo(const NormalizeCase& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class NormalizeRelativePath : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeRelativePath, StaysInsideItsFolder) {
    EXPECT_EQ(kest::gamedata::normalize_relative_path(GetParam().input), fs::path(GetParam().expected));
}

// Backslashes become slashes and leading separators are dropped. "." and ".." are resolved by text
// alone, so "a/./b/../c.png" gives "a/c.png" and "a/.." gives an empty path. A ".." that climbs
// above the start is refused in either separator style, for example "a/../../x.png" ends one level
// up. A drive prefix is refused in either letter case. "..hidden" is a plain name, not a parent
// step.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeRelativePath,
                         testing::Values(NormalizeCase{"UI\\RESULT\\atlas.json", "UI/RESULT/atlas.json"},
                                         NormalizeCase{"\\MOVIES\\OP.mp4", "MOVIES/OP.mp4"},
                                         NormalizeCase{"//etc/passwd", "etc/passwd"},
                                         NormalizeCase{"a/./b/../c.png", "a/c.png"},
                                         NormalizeCase{"a/..", ""},
                                         NormalizeCase{"", ""},
                                         NormalizeCase{"../x.png", ""},
                                         NormalizeCase{"a/../../x.png", ""},
                                         NormalizeCase{"a\\..\\..\\x.png", ""},
                                         NormalizeCase{"C:/x.png", ""},
                                         NormalizeCase{"c:\\x.png", ""},
                                         NormalizeCase{"UI/..hidden/x.png", "UI/..hidden/x.png"}));

// Each test gets its own TempRoot and an unopened catalog; open() below is the only place the
// catalog is opened.
class CatalogLookup : public testing::Test {
protected:
    // Writes a file under GAME_DATA and returns its full path.
    fs::path file(const fs::path& relative, std::string_view bytes = "x") const {
        return root.write(fs::path("GAME_DATA") / relative, bytes);
    }
    // Creates a folder rather than a file, used where a folder sits at a path that looks like a
    // file or where a folder itself is the answer.
    fs::path dir(const fs::path& relative) const {
        fs::create_directories(root.game_data() / relative);
        return root.game_data() / relative;
    }
    // Writes a "{}" manifest for each region code before opening, because the catalog counts a
    // region only when its manifest is a regular file. The language chooses the search order, not
    // the order of codes here.
    void open(std::initializer_list<std::string_view> regions, GameLanguage language) {
        for (std::string_view code : regions) file(fs::path(std::string(code)) / "manifest.json", "{}");
        catalog.open(root.path(), language);
    }

    kest::test::TempRoot root;
    GameDataCatalog catalog;
};

// Runtime assets are joined onto GAME_DATA/KEST without checking that they exist: ui.vert is never
// written yet its path comes back. Escaping names and empty names give an empty path.
TEST_F(CatalogLookup, RuntimeAssetsAreJoinedWithoutTesting) {
    open({"EN"}, GameLanguage::english);
    EXPECT_EQ(catalog.runtime_asset_dir(), root.game_data() / "KEST");
    EXPECT_EQ(catalog.resolve_runtime_asset("\\shaders\\ui.vert"), root.game_data() / "KEST/shaders/ui.vert");
    EXPECT_TRUE(catalog.resolve_runtime_asset("../Save/settings.json").empty());
    EXPECT_TRUE(catalog.resolve_runtime_asset("").empty());
}

// FR-CA is listed before EN in extra_dirs, so the localized MENU.png and the top-level
// UI/atlas.json come from FR-CA. A file found only in FR-CA, with a mixed-case extension, is also
// found. The deeper atlas and the lower-case "ui" atlas still come from the EN region folder
// although FR-CA has copies.
TEST_F(CatalogLookup, PngAndTopLevelAtlasPreferTheLanguageFolders) {
    open({"EN"}, GameLanguage::english);
    file("EN/MAINMENU/TEXTURES/MAINMENU/MENU.png");
    const fs::path localized = file("FR-CA/MAINMENU/TEXTURES/MAINMENU/MENU.png");
    file("EN/UI/atlas.json");
    const fs::path language_atlas = file("FR-CA/UI/atlas.json");
    const fs::path game_result_atlas = file("EN/UI/RESULT/PS2/atlas.json");
    file("FR-CA/UI/RESULT/PS2/atlas.json");
    const fs::path game_lower_atlas = file("EN/ui/atlas.json");
    file("FR-CA/ui/atlas.json");
    const fs::path mixed_case = file("FR-CA/LOGO.Png");
    // Set after open because open clears extra_dirs, as catalog_test shows.
    catalog.extra_dirs = {root.game_data() / "FR-CA", root.game_data() / "EN"};

    EXPECT_EQ(catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/MENU.png"), localized);
    EXPECT_EQ(catalog.find_data_file("UI/atlas.json"), language_atlas);
    EXPECT_EQ(catalog.find_data_file("LOGO.Png"), mixed_case);
    // Deeper atlases, and a top-level one under a lower-case "ui", are the game's own.
    EXPECT_EQ(catalog.find_data_file("UI/RESULT/PS2/atlas.json"), game_result_atlas);
    EXPECT_EQ(catalog.find_data_file("ui/atlas.json"), game_lower_atlas);
}

// A folder is a valid answer. The escaping requests aim at files that really exist outside
// GAME_DATA, so an empty result shows the refusal rather than a miss. Both relative climbs and an
// absolute path are refused.
TEST_F(CatalogLookup, FindDataFileAcceptsFoldersAndRefusesEscapes) {
    open({"EN"}, GameLanguage::english);
    const fs::path folder = dir("EN/UI/STAGE_SELECT");
    root.write("Save/settings.json", "{}");
    root.write("secret.png", "x");
    EXPECT_EQ(catalog.find_data_file("UI/STAGE_SELECT"), folder);
    EXPECT_TRUE(catalog.find_data_file("../../Save/settings.json").empty());
    EXPECT_TRUE(catalog.find_data_file("UI/../../../secret.png").empty());
    EXPECT_TRUE(catalog.find_data_file((root.path() / "secret.png").string()).empty());
    EXPECT_TRUE(catalog.find_data_file("UI/none.png").empty());
}

// French opens with FR searched before EN. A file only in EN is still found, the FR copy beats the
// EN copy, and KEST is not a search folder, so UI/x.json stays unfound.
TEST_F(CatalogLookup, RegionFoldersAreSearchedInOrder) {
    open({"EN", "FR"}, GameLanguage::french);
    const fs::path english_only = file("EN/SOUND/SE.json");
    const fs::path french = file("FR/TITLE/TEXT.json");
    file("EN/TITLE/TEXT.json");
    file("KEST/UI/x.json");
    EXPECT_EQ(catalog.find_data_file("SOUND/SE.json"), english_only);
    EXPECT_EQ(catalog.find_data_file("TITLE/TEXT.json"), french);
    EXPECT_TRUE(catalog.find_data_file("UI/x.json").empty());
}

// album_json_path is empty until FR/album.json exists. movie_path accepts an exact relative path,
// a backslash path, or another path whose file name matches one in MOVIES, as with
// OLD/PATH/ENDING.mp4. It refuses the .pss file although it exists, a missing name, and an
// escaping path even when the target exists.
TEST_F(CatalogLookup, AlbumAndMovies) {
    open({"EN", "FR"}, GameLanguage::french);
    EXPECT_TRUE(catalog.album_json_path().empty());
    const fs::path album = file("FR/album.json");
    EXPECT_EQ(catalog.album_json_path(), album);

    const fs::path direct = file("EN/MOVIES/OPENING.MP4");
    const fs::path by_name = file("EN/MOVIES/ENDING.mp4");
    const fs::path nested = file("FR/STORY/S01.mp4");
    file("EN/MOVIES/CREDITS.pss");
    EXPECT_EQ(catalog.movie_path("MOVIES/OPENING.MP4"), direct);
    EXPECT_EQ(catalog.movie_path("OLD/PATH/ENDING.mp4"), by_name);
    EXPECT_EQ(catalog.movie_path("STORY\\S01.mp4"), nested);
    EXPECT_TRUE(catalog.movie_path("MOVIES/CREDITS.pss").empty());
    EXPECT_TRUE(catalog.movie_path("MOVIES/NONE.mp4").empty());
    EXPECT_TRUE(catalog.movie_path("../MOVIES/OPENING.MP4").empty());
}

// chart_files(stage, platform) lists the .json regular files of STAGEnn/CHARTS/<platform>, with
// the extension in any case, sorted by file name. For each name compared without case, the first
// region wins: ST01_N.json exists in FR, in EN and as st01_n.JSON in EN, and only the FR copy is
// listed. The .chc file and the folder named FOLDER.json are skipped, so the result holds two
// paths, ST01_E then ST01_N.
TEST_F(CatalogLookup, ChartFilesFirstRegionWinsPerName) {
    open({"EN", "FR"}, GameLanguage::french);
    const fs::path french = file("FR/STAGE01/CHARTS/PS2/ST01_N.json");
    file("EN/STAGE01/CHARTS/PS2/ST01_N.json");
    file("EN/STAGE01/CHARTS/PS2/st01_n.JSON");
    const fs::path english = file("EN/STAGE01/CHARTS/PS2/ST01_E.Json");
    file("EN/STAGE01/CHARTS/PS2/ST01_H.chc");
    dir("EN/STAGE01/CHARTS/PS2/FOLDER.json");
    const fs::path portable = file("EN/STAGE01/CHARTS/PSP/ST01_H.json");

    EXPECT_EQ(catalog.chart_files(1, 0), (Paths{english, french}));
    EXPECT_EQ(catalog.chart_files(1, 1), Paths{portable});
    // Every platform number other than 1 means the PS2 folder.
    EXPECT_EQ(catalog.chart_files(1, 5), (Paths{english, french}));
    EXPECT_TRUE(catalog.chart_files(2, 0).empty());
    EXPECT_TRUE(catalog.chart_files(100, 0).empty());
}

// With no charts, or only PS2 charts, the answer is 0. Once a stage also has PSP charts, the
// argument decides: 1 gives 1 and 0 gives 0.
TEST_F(CatalogLookup, DefaultPlatform) {
    open({"EN"}, GameLanguage::english);
    EXPECT_EQ(catalog.default_platform(1), 0);
    file("EN/STAGE07/CHARTS/PS2/ST07.json");
    EXPECT_EQ(catalog.default_platform(1), 0);
    file("EN/STAGE99/CHARTS/PSP/ST99.json");
    EXPECT_EQ(catalog.default_platform(1), 1);
    EXPECT_EQ(catalog.default_platform(0), 0);
}

// Stage, CHARTS and platform folders are found in any letter case and in any region. PSP charts
// alone give 1 even for argument 0; adding PS2 charts in another region brings it back to 0.
TEST_F(CatalogLookup, DefaultPlatformFindsStageFoldersOfAnyLetterCaseInEveryRegion) {
    open({"FR", "EN"}, GameLanguage::french);
    file("FR/stage05/charts/psp/st05_n.json");
    EXPECT_EQ(catalog.default_platform(0), 1);
    file("EN/Stage42/CHARTS/PS2/ST42_N.json");
    EXPECT_EQ(catalog.default_platform(0), 0);
}

// A link to a file counts as that file and is listed under its own name. A broken link and a link
// to a folder named LINKED.json are skipped, leaving ST01_H and ST01_N.
TEST_F(CatalogLookup, LinkedListingEntriesCountAsWhatTheyPointTo) {
    open({"EN"}, GameLanguage::english);
    const fs::path chart = file("EN/STAGE01/CHARTS/PS2/ST01_N.json");
    const fs::path linked = chart.parent_path() / "ST01_H.json";
    fs::create_symlink(chart, linked);
    fs::create_symlink(chart.parent_path() / "GONE.json", chart.parent_path() / "ST01_E.json");
    fs::create_directory_symlink(chart.parent_path(), chart.parent_path() / "LINKED.json");
    EXPECT_EQ(catalog.chart_files(1, 0), (Paths{linked, chart}));

    // stage_audio_json returns the bank folder holding audio.json, not the file itself.
    const fs::path bank = dir("EN/STAGE02/AUDIO/PS2/REAL");
    file("EN/STAGE02/AUDIO/PS2/REAL/audio.json");
    fs::create_directory_symlink(bank, bank.parent_path() / "ALIAS");
    // The link makes a second folder with a manifest: ambiguous, so nothing.
    EXPECT_TRUE(catalog.stage_audio_json(2, 0, "").empty());
    // Removes only the link; REAL and its audio.json stay.
    fs::remove(bank.parent_path() / "ALIAS");
    EXPECT_EQ(catalog.stage_audio_json(2, 0, ""), bank);
}

// stage_audio_json picks a subfolder of STAGEnn/AUDIO/<platform> that holds audio.json. A chart
// named ST00B in any case picks the ST00B bank. ST00A has no bank of its own and gets nothing,
// even though ST00 exists. ST00_E falls to the stage bank ST00. Stage 3 has one bank, since EMPTY
// lacks audio.json. Stage 4 has a bank only for PSP. Stage 5 is ambiguous in FR, so EN's ST05
// answers.
TEST_F(CatalogLookup, StageAudioFolders) {
    open({"FR", "EN"}, GameLanguage::french);
    const fs::path lesson = fs::path(file("EN/STAGE00/AUDIO/PS2/ST00B/audio.json")).parent_path();
    const fs::path stage_bank = fs::path(file("EN/STAGE00/AUDIO/PS2/ST00/audio.json")).parent_path();
    const fs::path lone = fs::path(file("EN/STAGE03/AUDIO/PS2/SOMETHING/audio.json")).parent_path();
    dir("EN/STAGE03/AUDIO/PS2/EMPTY");
    const fs::path french_lone = fs::path(file("FR/STAGE04/AUDIO/PSP/A/audio.json")).parent_path();
    // Two candidate folders in the French set: ambiguous, so the English set is asked.
    file("FR/STAGE05/AUDIO/PS2/A/audio.json");
    file("FR/STAGE05/AUDIO/PS2/B/audio.json");
    const fs::path english_five = fs::path(file("EN/STAGE05/AUDIO/PS2/ST05/audio.json")).parent_path();

    EXPECT_EQ(catalog.stage_audio_json(0, 0, "STAGE00/CHARTS/PS2/ST00B.json"), lesson);
    EXPECT_EQ(catalog.stage_audio_json(0, 0, "STAGE00/CHARTS/PS2/st00b.json"), lesson);
    EXPECT_TRUE(catalog.stage_audio_json(0, 0, "STAGE00/CHARTS/PS2/ST00A.json").empty());
    EXPECT_EQ(catalog.stage_audio_json(0, 0, "STAGE00/CHARTS/PS2/ST00_E.json"), stage_bank);
    EXPECT_EQ(catalog.stage_audio_json(3, 0, "ST03_N.json"), lone);
    EXPECT_EQ(catalog.stage_audio_json(4, 1, ""), french_lone);
    EXPECT_TRUE(catalog.stage_audio_json(4, 0, "").empty());
    EXPECT_EQ(catalog.stage_audio_json(5, 0, "ST05.json"), english_five);
    EXPECT_TRUE(catalog.stage_audio_json(100, 0, "ST00B.json").empty());
}

// Unlike ST00_E above, no ST00 bank exists here, and two other banks leave no single choice.
TEST_F(CatalogLookup, StageAudioWithTwoBanksAndNoStageBankGivesNothing) {
    open({"EN"}, GameLanguage::english);
    file("EN/STAGE00/AUDIO/PS2/ST00A/audio.json");
    file("EN/STAGE00/AUDIO/PS2/ST00B/audio.json");
    EXPECT_TRUE(catalog.stage_audio_json(0, 0, "ST00_N.json").empty());
}

// stage_model_dir returns STAGEnn/MODELS once it exists, and stage 102 gives nothing.
// main_menu_audio_json takes the MAINMENU/AUDIO/MAINMENU bank until SOUND/AUDIO/MAINMENU also
// exists, then prefers the latter.
TEST_F(CatalogLookup, ModelsAndMainMenuAudio) {
    open({"EN"}, GameLanguage::english);
    EXPECT_TRUE(catalog.stage_model_dir(2).empty());
    const fs::path models = dir("EN/STAGE02/MODELS");
    EXPECT_EQ(catalog.stage_model_dir(2), models);
    EXPECT_TRUE(catalog.stage_model_dir(102).empty());

    EXPECT_TRUE(catalog.main_menu_audio_json().empty());
    const fs::path second = fs::path(file("EN/MAINMENU/AUDIO/MAINMENU/audio.json")).parent_path();
    EXPECT_EQ(catalog.main_menu_audio_json(), second);
    const fs::path first = fs::path(file("EN/SOUND/AUDIO/MAINMENU/audio.json")).parent_path();
    EXPECT_EQ(catalog.main_menu_audio_json(), first);
}

// The argument given to stage_sequence_json for stage 5, and the file name expected in
// EN/STAGE05/SEQUENCES.
struct SequenceCase {
    const char* argument;
    const char* file_name;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << '"' << c.argument << '"'; }

// Derives from the fixture so every table row gets a fresh tree and catalog.
class StageSequence : public CatalogLookup, public testing::WithParamInterface<SequenceCase> {};

TEST_P(StageSequence, NameFromTheAlbumArgument) {
    open({"EN"}, GameLanguage::english);
    const fs::path expected = file(fs::path("EN/STAGE05/SEQUENCES") / GetParam().file_name);
    EXPECT_EQ(catalog.stage_sequence_json(5, GetParam().argument), expected);
}

// A full name like ST00B or M_BOSS.json is used as given. "data/st05b.seq" loses its folder and
// extension and is upper-cased to ST05B. The single letter "m" becomes ST05M. "MB", "S" and ""
// give the plain ST05.json. The long name is cut to 31 characters before ".json" is added.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StageSequence,
    testing::Values(SequenceCase{"ST00B", "ST00B.json"}, SequenceCase{"data/st05b.seq", "ST05B.json"},
                    SequenceCase{"M_BOSS.json", "M_BOSS.json"}, SequenceCase{"m", "ST05M.json"},
                    SequenceCase{"MB", "ST05.json"}, SequenceCase{"S", "ST05.json"}, SequenceCase{"", "ST05.json"},
                    SequenceCase{"ST3456789012345678901234567890123456789X", "ST34567890123456789012345678901.json"}));

// A folder named ST05.json does not count as the sequence file; stage 100 gives nothing.
TEST_F(CatalogLookup, StageSequenceIsARegularFile) {
    open({"EN"}, GameLanguage::english);
    dir("EN/STAGE05/SEQUENCES/ST05.json");
    EXPECT_TRUE(catalog.stage_sequence_json(5, "").empty());
    EXPECT_TRUE(catalog.stage_sequence_json(100, "").empty());
}

// Returns the texture file's own path, searched through content_dirs, so the DE-CH extra folder
// beats EN. HUD exists only in EN. A ".." in either the folder or the file argument, or an empty
// folder, gives nothing, as does stage 100.
TEST_F(CatalogLookup, StageTexturesSearchContentFolders) {
    open({"EN"}, GameLanguage::english);
    file("EN/STAGE00/TEXTURES/STAGE00/ITFC.png");
    const fs::path localized = file("DE-CH/STAGE00/TEXTURES/STAGE00/ITFC.png");
    const fs::path hud = file("EN/STAGE00/TEXTURES/HUD/ST07.png");
    catalog.extra_dirs = {root.game_data() / "DE-CH"};
    EXPECT_EQ(catalog.stage_texture_dir(0, "STAGE00", "ITFC.png"), localized);
    EXPECT_EQ(catalog.stage_texture_dir(0, "HUD", "ST07.png"), hud);
    EXPECT_TRUE(catalog.stage_texture_dir(0, "HUD", "../HUD/ST07.png").empty());
    EXPECT_TRUE(catalog.stage_texture_dir(0, "..", "ITFC.png").empty());
    EXPECT_TRUE(catalog.stage_texture_dir(0, "", "ITFC.png").empty());
    EXPECT_TRUE(catalog.stage_texture_dir(100, "HUD", "ST07.png").empty());
}

// Linux compares names byte for byte, the tree's original file system ignores case: a name
// that differs only in case is found, the exact name is preferred, nothing else matches.
TEST_F(CatalogLookup, LetterCaseOnACaseSensitiveFileSystem) {
    open({"EN"}, GameLanguage::english);
    // Only the upper-case file exists, so a request in mixed case must find it.
    const fs::path upper = file("EN/MAINMENU/TEXTURES/MAINMENU/MENU.PNG");
    EXPECT_EQ(catalog.find_data_file("mainmenu/textures/MainMenu/menu.png"), upper);

    // With both spellings present, an exact match wins. A request matching neither exactly gets
    // the byte-wise smallest candidate: "MENU.PNG" sorts before "menu.png".
    const fs::path exact = file("EN/MAINMENU/TEXTURES/MAINMENU/menu.png");
    EXPECT_EQ(catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/menu.png"), exact);
    EXPECT_EQ(catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/MENU.PNG"), upper);
    EXPECT_EQ(catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/Menu.png"), upper) << "smallest name wins";

    // Chart, audio and sequence lookups ignore case in folders and file names too, including an
    // audio bank whose manifest is spelled AUDIO.JSON. A longer extension is not a match.
    const fs::path chart = file("EN/stage01/charts/ps2/st01_e.json");
    EXPECT_EQ(catalog.chart_files(1, 0), Paths{chart});
    const fs::path bank = fs::path(file("EN/stage01/audio/ps2/st01/AUDIO.JSON")).parent_path();
    EXPECT_EQ(catalog.stage_audio_json(1, 0, "ST01_E.json"), bank);
    const fs::path sequence = file("EN/Stage01/Sequences/st01.json");
    EXPECT_EQ(catalog.stage_sequence_json(1, ""), sequence);
    EXPECT_TRUE(catalog.find_data_file("MAINMENU/TEXTURES/MAINMENU/MENU.PNGX").empty());
}

// resolve_game_data_asset is a free function taking the root. It accepts only a regular file under
// GAME_DATA/KEST. A folder, a missing file, an absolute name, an empty root or an empty name give
// nothing.
TEST(GameDataAsset, OnlyRegularFilesBelowTheProgramsAssetFolder) {
    kest::test::TempRoot root;
    const auto logo = root.write("GAME_DATA/KEST/ui/title/KestLogo.png", "png");
    EXPECT_EQ(kest::gamedata::resolve_game_data_asset(root.path(), "ui/title/KestLogo.png"), logo);
    std::filesystem::create_directories(root.game_data() / "KEST/ui/folder.png");
    EXPECT_TRUE(kest::gamedata::resolve_game_data_asset(root.path(), "ui/folder.png").empty());
    EXPECT_TRUE(kest::gamedata::resolve_game_data_asset(root.path(), "ui/none.png").empty());
    EXPECT_TRUE(kest::gamedata::resolve_game_data_asset(root.path(), "/etc/passwd").empty());
    EXPECT_TRUE(kest::gamedata::resolve_game_data_asset({}, "ui/title/KestLogo.png").empty());
    EXPECT_TRUE(kest::gamedata::resolve_game_data_asset(root.path(), {}).empty());
}

}  // namespace
