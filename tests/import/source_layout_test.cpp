/*
 * Tests the helpers that turn disc regions and requested languages into PS2 language codes, find
 * the stage-data folder of a disc under PROJECTS/STDATA, make disc paths relative and upper-case,
 * choose the output game data folder, and sort disc file and folder names. The StageDataRoot
 * fixture builds folder trees under a temporary disc folder and searches them through a
 * FolderSource, so each case depends only on which folders exist. Most checks run over tables of
 * input and expected pairs and stream the input into any failure message.
 */
#include "import/source_layout.hpp"

#include "import/disc_file_names.hpp"
#include "import/folder_source.hpp"

#include "support/error_of.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;

// Known codes are mapped ("ja" to "JP", "de" to "GR", "eu" and "pal" to "EN"), and "auto" in any
// case or an empty code gives an empty result. Any other code is only upper-cased, so "xx" becomes
// "XX" and " jp" keeps its space and becomes " JP" instead of matching "JP".
TEST(SourceLayout, LanguageCodes) {
    const std::pair<const char*, const char*> normalized[] = {
        {"ja", "JP"}, {"de", "GR"}, {"eu", "EN"}, {"pal", "EN"}, {"auto", ""}, {"AUTO", ""},
        {"", ""},     {"fr", "FR"}, {"us", "US"}, {" jp", " JP"}, {"xx", "XX"},
    };
    for (const auto& [code, expected] : normalized) EXPECT_EQ(normalize_language(code), expected) << code;

    // The region lookup ignores case ("PAL" gives "EN"), and an unknown or empty region falls back
    // to "US".
    const std::pair<const char*, const char*> defaults[] = {
        {"jp", "JP"}, {"JP", "JP"}, {"eu", "EN"}, {"PAL", "EN"}, {"us", "US"}, {"unknown", "US"}, {"", "US"},
    };
    for (const auto& [region, expected] : defaults) EXPECT_EQ(default_language_for_region(region), expected) << region;
}

// Trace: with nothing requested, the "eu" disc gives its default "EN"; a language of "de"
// overrides that as "GR"; a region of "FR" then wins over the language; and once a region is set
// the disc region no longer counts, since "jp" still gives "FR".
TEST(SourceLayout, ChoosesThePs2Language) {
    GameIdentity identity;
    identity.disc_region = "eu";
    BuildRuntimeOptions options;
    EXPECT_EQ(choose_ps2_language(identity, options), "EN");
    options.language = "de";
    EXPECT_EQ(choose_ps2_language(identity, options), "GR");
    options.region = "FR";
    EXPECT_EQ(choose_ps2_language(identity, options), "FR");
    identity.disc_region = "jp";
    EXPECT_EQ(choose_ps2_language(identity, options), "FR");
}

// Japanese in either spelling and the empty code use PROJECTS/STDATA itself, while every other
// code adds its upper-cased subfolder.
TEST(SourceLayout, StageDataFolderOfALanguage) {
    EXPECT_EQ(ps2_stage_data_folder("JP"), "PROJECTS/STDATA");
    EXPECT_EQ(ps2_stage_data_folder("ja"), "PROJECTS/STDATA");
    EXPECT_EQ(ps2_stage_data_folder(""), "PROJECTS/STDATA");
    EXPECT_EQ(ps2_stage_data_folder("US"), "PROJECTS/STDATA/US");
    EXPECT_EQ(ps2_stage_data_folder("de"), "PROJECTS/STDATA/DE");  // upper-cased, not mapped
}

// Each test gets its own TempRoot; folder() creates directories under its "disc" folder, and
// find() sets only the disc region and the requested region before searching that folder.
class StageDataRoot : public testing::Test {
protected:
    void folder(const std::string& path) { fs::create_directories(root_.path() / "disc" / path); }
    std::string find(std::string disc_region, std::string region) {
        GameIdentity identity;
        identity.disc_region = std::move(disc_region);
        BuildRuntimeOptions options;
        options.region = std::move(region);
        return find_ps2_stage_data_root(FolderSource(root_.path() / "disc"), identity, options);
    }

    kest::test::TempRoot root_;
};

TEST_F(StageDataRoot, JapaneseDiscKeepsStagesInStdata) {
    folder("PROJECTS/STDATA/STAGE01");
    EXPECT_EQ(find("jp", "auto"), "PROJECTS/STDATA");
}

// A requested FR folder counts because MAINMENU counts as stage data, the same as a STAGE folder.
// A requested GR folder holding only an unrelated folder is passed over and EN is found. With "us"
// and "auto" there is no US folder, so the search also ends on EN.
TEST_F(StageDataRoot, RequestedLanguageThenTheOthers) {
    folder("PROJECTS/STDATA/EN/STAGE01");
    folder("PROJECTS/STDATA/FR/MAINMENU");
    folder("PROJECTS/STDATA/GR/NOTHING_HERE");  // exists, but holds no stage data
    EXPECT_EQ(find("eu", "FR"), "PROJECTS/STDATA/FR");
    EXPECT_EQ(find("eu", "GR"), "PROJECTS/STDATA/EN");
    EXPECT_EQ(find("us", "auto"), "PROJECTS/STDATA/EN");
}

// A stage folder at the top of the disc makes the source root itself the stage-data root, and that
// root is reported as the empty path.
TEST_F(StageDataRoot, SourceRootItself) {
    folder("STAGE03");
    EXPECT_EQ(find("us", "US"), "");
}

// A US folder holding only DATA does not count as stage data, and nothing else exists, so the
// search throws and error_of returns its message.
TEST_F(StageDataRoot, NothingFound) {
    folder("PROJECTS/STDATA/US/DATA");
    EXPECT_EQ(kest::test::error_of([&] { find("us", "US"); }),
              "Could not find PS2 stage data under PROJECTS/STDATA or at the source root");
}

// The path is upper-cased, backslashes become slashes, the ";1" suffix is dropped and a trailing
// slash on the base is ignored. The base must end at a folder boundary, so USX is not under US. A
// path equal to the base gives "", and a path outside the base comes back whole but upper-cased.
TEST(SourceLayout, RelativeTo) {
    EXPECT_EQ(relative_to("PROJECTS/STDATA/US/STAGE01/ST01.CHC", "PROJECTS/STDATA/US"), "STAGE01/ST01.CHC");
    EXPECT_EQ(relative_to("projects\\stdata\\us\\a.chc;1", "PROJECTS/STDATA/US/"), "A.CHC");
    EXPECT_EQ(relative_to("PROJECTS/STDATA/USX/A.CHC", "PROJECTS/STDATA/US"), "PROJECTS/STDATA/USX/A.CHC");
    EXPECT_EQ(relative_to("a/b", ""), "A/B");
    EXPECT_EQ(relative_to("A/B", "a/b"), "");
    EXPECT_EQ(relative_to("OTHER/X", "A"), "OTHER/X");
}

// GAME_DATA is appended unless the output already ends in a folder of that name in any case; then
// the output is used as given, without its trailing slash.
TEST(SourceLayout, GameDataRoot) {
    BuildRuntimeOptions options;
    options.output = "/tmp/kest";
    EXPECT_EQ(game_data_root(options), fs::path("/tmp/kest/GAME_DATA"));
    options.output = "/tmp/kest/game_data";
    EXPECT_EQ(game_data_root(options), fs::path("/tmp/kest/game_data"));
    options.output = "/tmp/kest/GAME_DATA/";
    EXPECT_EQ(game_data_root(options), fs::path("/tmp/kest/GAME_DATA"));
}

// Extensions come only from the last path component, so a dot in a folder name gives none. The
// stem is everything before the last dot, and a name that is only an extension has an empty stem.
// The convertible check ignores case ("x.imx") but needs a real final extension, so "CHC" without
// a dot and ".CHC.TXT" are refused.
TEST(DiscFileNames, ExtensionsAndStems) {
    EXPECT_EQ(upper_extension("A/B/A.B.chc"), ".CHC");
    EXPECT_EQ(file_stem_of("A/B/A.B.chc"), "A.B");
    EXPECT_EQ(upper_extension("DIR.X/NAME"), "");
    EXPECT_EQ(file_stem_of("DIR.X/NAME"), "NAME");
    EXPECT_EQ(file_stem_of("A/.CHC"), "");
    for (const char* path : {"X.IMC", "x.imx", "X.XGM", "X.XG", "X.CHC", "X.SSQ", "X.WEB", "X.BIN"}) {
        EXPECT_TRUE(is_convertible_file(path)) << path;
    }
    for (const char* path : {"X.PSS", "X", "X.CHC.TXT", "CHC"}) EXPECT_FALSE(is_convertible_file(path)) << path;
}

// Interface names must match exactly in upper case: "Menu" fails, and stage folders and COMMON are
// not interface folders.
TEST(DiscFileNames, InterfaceFolders) {
    for (const char* name : {"SOUNDTEST", "XRANKS", "MAINMENU", "TITLE", "STGSELECT", "OPTION", "RESULT"}) {
        EXPECT_TRUE(is_interface_folder_name(name)) << name;
    }
    for (const char* name : {"Menu", "STAGE01", "COMMON"}) EXPECT_FALSE(is_interface_folder_name(name)) << name;
}

// Dots at the start or inside a name and a leading hyphen are accepted. Empty names, "." and "..",
// either separator, NUL, control bytes including an encoded C1 control, and bytes that are not
// valid UTF-8 are refused. In checked_output_name's error each refused byte is shown as "?".
TEST(DiscFileNames, SafeOutputNames) {
    // Names in other scripts stay: the disc's names are kept exactly whenever they are text.
    for (const char* name : {"ST01", "A.B", "...X", "-x", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac"}) {
        EXPECT_TRUE(is_safe_output_name(name)) << name;
    }
    for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                  std::string_view("A/B"), std::string_view("A\\B"), std::string_view("A\0B", 3),
                                  // ESC, DEL, the C1 control U+009B, a lone byte, a cut sequence
                                  std::string_view("A\x1b[31A"), std::string_view("A\x7f"),
                                  std::string_view("A\xc2\x9b" "B"), std::string_view("A\xff"),
                                  std::string_view("\xe6\x97")}) {
        EXPECT_FALSE(is_safe_output_name(name)) << name;
    }
    // The refusal quotes the name as printable text.
    EXPECT_EQ(kest::test::error_of([] { checked_output_name("A\x1b[31A\xff"); }),
              "\"A?[31A?\" cannot name an output file or folder");
}

}  // namespace
