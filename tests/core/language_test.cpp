/*
 * Tests load_language against language folders written into a fresh temporary root for each test,
 * then inspects the global language_state that the load fills. The fixture resets that global
 * state before and after every test and always writes an English file, because English ends every
 * fallback chain and a load without it fails. Tests write files with write(), load with load(),
 * and read results through state(), text() and dir(). They cover id checks, fallback chains,
 * failed loads that leave the previous state unchanged, font and style merging, the language list
 * and its order, and read_color.
 */
#include "core/language.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

namespace fs = std::filesystem;
using kest::ui::LanguageEntry;
using kest::ui::LanguageState;
using Paths = std::vector<fs::path>;

// Holds what the tests need from English: a styles object, since English without one fails to
// load; the three font roles that a merge keeps when another language does not replace them; and a
// menu style whose height and stroke_width must survive a partial override.
constexpr const char* english_file = R"({
  "name": "English",
  "strings": {"@difficulty.easy": "Easy", "@ui.back": "Back", "@ui.only_english": "English only"},
  "fonts": {"display": "display.ttf", "body": "noto-sans.regular.ttf", "body_bold": "noto-sans.bold.ttf"},
  "styles": {"menu": {"fill": [1, 1, 1, 1], "height": 32, "stroke_width": 3}}
})";

class Language : public testing::Test {
protected:
    void SetUp() override {
        // The language state is global, so a value left by another test would change what this one
        // sees.
        kest::ui::language_state() = LanguageState{};
        write("EN", english_file);
    }
    void TearDown() override { kest::ui::language_state() = LanguageState{}; }

    void write(const std::string& folder, std::string_view text) const {
        // Files go under GAME_DATA/<folder>/language.json, and load() passes root.path(), so
        // load_language finds the language folders under GAME_DATA below the root it is given.
        root.write(fs::path("GAME_DATA") / folder / "language.json", text);
    }
    // Loads and returns the error text ("" on success).
    std::string load(std::string_view id) const {
        // error starts non-empty so that a success has to clear it; the next check requires the
        // bool result and an empty error text to agree, in both directions.
        std::string error = "untouched";
        const bool loaded = kest::ui::load_language(root.path(), id, &error);
        EXPECT_EQ(loaded, error.empty()) << error;
        return error;
    }
    static const LanguageState& state() { return kest::ui::language_state(); }
    static std::string text(const char* key) {
        const auto found = state().strings.find(std::string_view(key));
        return found == state().strings.end() ? "<none>" : found->second;
    }
    // Built from root.game_data() so that it compares directly with the paths in language_dirs.
    fs::path dir(const char* id) const { return root.game_data() / id; }

    kest::test::TempRoot root;
};

TEST_F(Language, EnglishInAnyLetterCase) {
    // The same id in three letter cases resolves to the folder EN each time. English is listed
    // once in language_dirs even though it is also the last fallback.
    for (const char* id : {"en", "En", "EN"}) {
        ASSERT_EQ(load(id), "") << id;
        EXPECT_EQ(state().language_id, "EN");
        EXPECT_EQ(state().language_dirs, Paths{dir("EN")});
        EXPECT_EQ(text("@ui.back"), "Back");
    }
    // asset_dir points at the KEST folder under GAME_DATA even though no KEST folder was written
    // here.
    EXPECT_EQ(state().asset_dir, root.path() / "GAME_DATA" / "KEST");
    EXPECT_EQ(state().game_data_dir, root.path() / "GAME_DATA");
    // The generation starts at 0 after the reset and rises by one for each of the three successful
    // loads.
    EXPECT_EQ(state().text_generation, 3u);
}

TEST_F(Language, IdsWithDashLoadTheirUpperCaseFolder) {
    // The folder name is upper case while the requested id is "fr-ca"; the id is upper-cased
    // before the lookup. Keys that FR-CA lacks come from EN.
    write("FR-CA", R"({"name": "Fran\u00e7ais du Canada", "strings": {"@ui.back": "Retour"}})");
    ASSERT_EQ(load("fr-ca"), "");
    EXPECT_EQ(state().language_id, "FR-CA");
    EXPECT_EQ(state().language_dirs, (Paths{dir("FR-CA"), dir("EN")}));
    EXPECT_EQ(text("@ui.back"), "Retour");
    EXPECT_EQ(text("@ui.only_english"), "English only");
}

struct BadIdCase {
    const char* name;
    std::string id;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const BadIdCase& c, std::ostream* out) { *out << c.name; }

class LanguageBadId : public Language, public testing::WithParamInterface<BadIdCase> {};

TEST_P(LanguageBadId, IsRefusedBeforeAnyFileIsRead) {
    // A readable KEST file exists, so the "kest" cases are refused by the id check and not by a
    // missing file; a generation still at 0 shows that the call counted no load.
    write("KEST", R"({"name": "Program"})");
    EXPECT_EQ(load(GetParam().id), "Invalid UI language id");
    EXPECT_EQ(state().text_generation, 0u);
}

// An id of 33 bytes is one over the limit. Spaces, dots, slashes, non-ASCII bytes and the name
// kest in any letter case are all refused.
INSTANTIATE_TEST_SUITE_P(Ids, LanguageBadId,
                         testing::Values(BadIdCase{"empty", ""}, BadIdCase{"too_long", std::string(33, 'a')},
                                         BadIdCase{"space", "e n"}, BadIdCase{"dot", "e.n"},
                                         BadIdCase{"climbs", "../EN"}, BadIdCase{"slash", "EN/"},
                                         BadIdCase{"non_ascii", "\xC3\xA9"}, BadIdCase{"kest", "kest"},
                                         BadIdCase{"kest_mixed", "KeSt"}),
                         [](const testing::TestParamInfo<BadIdCase>& info) { return std::string(info.param.name); });

TEST_F(Language, IdOfThirtyTwoBytesIsValid) {
    // 32 bytes is the longest accepted id; letters, digits, underscore and dash are allowed.
    EXPECT_TRUE(kest::ui::is_valid_language_id(std::string(32, 'z')));
    EXPECT_TRUE(kest::ui::is_valid_language_id("pt_BR-2"));
}

TEST_F(Language, StringsFollowTheChainMostSpecificFirst) {
    write("DE", R"({"name": "Deutsch", "strings": {"@difficulty.easy": "Leicht", "@ui.back": "Zur\u00fcck"}})");
    // The fallback is written in lower case and still resolves to the DE folder. A string whose
    // key does not start with '@', and one whose value is a number, are dropped without failing
    // the load.
    write("DE-CH", R"({"name": "Schweiz", "fallback": "de",
                       "strings": {"@difficulty.easy": "Eifach", "nokey": "x", "@ui.number": 5}})");
    ASSERT_EQ(load("de-ch"), "");
    EXPECT_EQ(state().language_dirs, (Paths{dir("DE-CH"), dir("DE"), dir("EN")}));
    EXPECT_EQ(text("@difficulty.easy"), "Eifach");
    EXPECT_EQ(text("@ui.back"), "Zur\xC3\xBC" "ck");
    EXPECT_EQ(text("@ui.only_english"), "English only");
    EXPECT_EQ(text("nokey"), "<none>");
    EXPECT_EQ(text("@ui.number"), "<none>");

    // Each load reads the files again: with DE-CH strings empty, the DE text wins; once DE has no
    // strings either, the English text shows through.
    write("DE-CH", R"({"name": "Schweiz", "fallback": "DE", "strings": {}})");
    ASSERT_EQ(load("DE-CH"), "");
    EXPECT_EQ(text("@difficulty.easy"), "Leicht");
    write("DE", R"({"name": "Deutsch"})");
    ASSERT_EQ(load("DE-CH"), "");
    EXPECT_EQ(text("@difficulty.easy"), "Easy");
}

TEST_F(Language, FallbackFolderWithoutFileEndsAtEnglish) {
    // A fallback folder with no language.json, and a folder that does not exist at all, both still
    // appear in the chain; the load succeeds and the chain ends at EN.
    write("FR", R"({"name": "Fran\u00e7ais", "fallback": "XX"})");
    fs::create_directories(dir("XX"));
    ASSERT_EQ(load("FR"), "");
    EXPECT_EQ(state().language_dirs, (Paths{dir("FR"), dir("XX"), dir("EN")}));

    write("FR", R"({"name": "Fran\u00e7ais", "fallback": "MISSING"})");
    ASSERT_EQ(load("FR"), "");
    EXPECT_EQ(state().language_dirs, (Paths{dir("FR"), dir("MISSING"), dir("EN")}));
}

struct ChainErrorCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* id;
    const char* error;
};

void PrintTo(const ChainErrorCase& c, std::ostream* out) { *out << c.name; }

class LanguageChainError : public Language, public testing::WithParamInterface<ChainErrorCase> {};

TEST_P(LanguageChainError, FailsAndKeepsThePreviousLanguage) {
    // EN is loaded first so that there is a previous state to compare with. After the failing
    // load, every field checked below must be unchanged, so a failed load applies none of its
    // partial results.
    ASSERT_EQ(load("EN"), "");
    for (const auto& [folder, text] : GetParam().files) write(folder, text);
    const LanguageState before = state();

    const std::string error = load(GetParam().id);
    // Only a prefix is compared, because some messages end with a path or a parser detail; an
    // empty prefix accepts whatever message the JSON parser gives.
    EXPECT_EQ(error.substr(0, std::string(GetParam().error).size()), GetParam().error);

    EXPECT_EQ(state().language_id, "EN");
    EXPECT_EQ(state().text_generation, before.text_generation);
    EXPECT_EQ(state().strings, before.strings);
    EXPECT_EQ(state().language_dirs, before.language_dirs);
    EXPECT_EQ(state().languages.size(), before.languages.size());
    EXPECT_EQ(state().fonts.members.size(), before.fonts.members.size());
    EXPECT_EQ(state().styles.members.size(), before.styles.members.size());
}

// own_id: "fr" names FR itself. pair: FR and DE point at each other. Fallback ids go through the
// same checks as selected ids. An error in a fallback file fails the whole load. An English style
// that is plain text cannot take an object override. Cases that write EN replace the fixture's
// English file after the first load; an English root that is an array reports the missing styles
// field.
INSTANTIATE_TEST_SUITE_P(
    Chains, LanguageChainError,
    testing::Values(
        ChainErrorCase{"own_id", {{"FR", R"({"fallback": "fr"})"}}, "FR", "Language fallback contains a loop"},
        ChainErrorCase{"pair", {{"FR", R"({"fallback": "DE"})"}, {"DE", R"({"fallback": "FR"})"}}, "FR",
                       "Language fallback contains a loop"},
        ChainErrorCase{"kest", {{"FR", R"({"fallback": "Kest"})"}}, "FR", "Invalid language fallback"},
        ChainErrorCase{"climbing", {{"FR", R"({"fallback": "../EN"})"}}, "FR", "Invalid language fallback"},
        ChainErrorCase{"number", {{"FR", R"({"fallback": 2})"}}, "FR", "JSON value is not a string"},
        ChainErrorCase{"selected_missing", {}, "FR", "Could not open JSON file: "},
        ChainErrorCase{"selected_broken", {{"FR", "{"}}, "FR", ""},
        ChainErrorCase{"fallback_broken", {{"FR", R"({"fallback": "DE"})"}, {"DE", "[1,]"}}, "FR", ""},
        ChainErrorCase{"strings_array", {{"FR", R"({"strings": []})"}}, "FR", "Language strings must be an object"},
        ChainErrorCase{"fallback_strings_text",
                       {{"FR", R"({"fallback": "DE"})"}, {"DE", R"({"strings": "x"})"}},
                       "FR",
                       "Language strings must be an object"},
        ChainErrorCase{"fonts_array", {{"FR", R"({"fonts": []})"}}, "FR", "Language fonts must be an object"},
        ChainErrorCase{"style_over_text",
                       {{"EN", R"({"styles": {"menu": "plain"}})"}, {"FR", R"({"styles": {"menu": {}}})"}},
                       "FR",
                       "JSON value is not an object"},
        ChainErrorCase{"english_without_styles", {{"EN", R"({"name": "English"})"}}, "EN",
                       "Missing JSON field: styles"},
        ChainErrorCase{"english_not_object", {{"EN", "[]"}}, "EN", "Missing JSON field: styles"},
        ChainErrorCase{"english_styles_array", {{"EN", R"({"styles": []})"}}, "EN",
                       "Language fonts and styles must be objects"},
        ChainErrorCase{"english_fonts_text", {{"EN", R"({"fonts": "x", "styles": {}})"}}, "EN",
                       "Language fonts must be an object"}),
    [](const testing::TestParamInfo<ChainErrorCase>& info) { return std::string(info.param.name); });

TEST_F(Language, MissingEnglishFails) {
    // Without the English file, loading FR fails even though FR's own file is readable, and the
    // error names the full English path.
    fs::remove(dir("EN") / "language.json");
    write("FR", R"({"name": "Fran\u00e7ais"})");
    const std::string error = load("FR");
    EXPECT_EQ(error, "Could not open JSON file: " + (dir("EN") / "language.json").string());
}

TEST_F(Language, FontsMergeAndBodyFontsStandInForDisplay) {
    // JA sets body_bold and no display, yet display becomes the JA bold font instead of English
    // display.ttf. In the next load only body is set, so display follows body and body_bold stays
    // English. An explicit display is kept. Extra keys such as an array survive the merge.
    write("JA", R"({"name": "Nihongo", "fonts": {"body_bold": "ja-bold.ttf", "windows_fallbacks": ["x.ttf"]}})");
    ASSERT_EQ(load("JA"), "");
    const auto& fonts = state().fonts;
    ASSERT_TRUE(fonts.is_object());
    EXPECT_EQ(fonts.find("body_bold")->string, "ja-bold.ttf");
    EXPECT_EQ(fonts.find("display")->string, "ja-bold.ttf");
    EXPECT_EQ(fonts.find("body")->string, "noto-sans.regular.ttf");
    EXPECT_TRUE(fonts.find("windows_fallbacks")->is_array());

    write("JA", R"({"fonts": {"body": "ja.ttf"}})");
    ASSERT_EQ(load("JA"), "");
    EXPECT_EQ(state().fonts.find("display")->string, "ja.ttf");
    EXPECT_EQ(state().fonts.find("body_bold")->string, "noto-sans.bold.ttf");

    write("JA", R"({"fonts": {"body": "ja.ttf", "display": "ja-display.ttf"}})");
    ASSERT_EQ(load("JA"), "");
    EXPECT_EQ(state().fonts.find("display")->string, "ja-display.ttf");
}

TEST_F(Language, StylesMergePropertyByProperty) {
    // menu overrides only fill, so height and stroke_width come from English. great is a new style
    // added whole. odd is not an object and is dropped.
    write("FR", R"({"styles": {"menu": {"fill": [1, 0, 0, 1]}, "great": {"height": 40}, "odd": 3}})");
    ASSERT_EQ(load("FR"), "");
    const kest::json::Value* menu = state().styles.find("menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->find("height")->number, 32.0);
    EXPECT_EQ(menu->find("stroke_width")->number, 3.0);
    const kest::Color fill = kest::ui::read_color(*menu, "fill", {});
    EXPECT_EQ(fill.r, 1.0f);
    EXPECT_EQ(fill.g, 0.0f);
    EXPECT_EQ(state().styles.find("great")->find("height")->number, 40.0);
    EXPECT_EQ(state().styles.find("odd"), nullptr);
}

TEST_F(Language, ListOfLanguages) {
    // None of these folders is listed: JP has no language.json, KEST is reserved, fr.old is not a
    // valid id, NONAME has no name, BROKEN is not valid JSON and IT is a file. Loading EN still
    // succeeds, so bad folders in the list do not fail a load.
    root.write("GAME_DATA/JP/manifest.json", "{}");
    write("KEST", R"({"name": "Program"})");
    write("ZH", R"({"name": "Zh\u014dngw\u00e9n"})");
    write("DE", R"({"name": "Deutsch"})");
    write("DE-CH", R"({"name": "Schweizerdeutsch"})");
    write("fr.old", R"({"name": "Old"})");
    write("NONAME", R"({"fallback": "EN"})");
    write("BROKEN", R"({"name": )");
    root.write("GAME_DATA/IT", "a file, not a folder");
    ASSERT_EQ(load("EN"), "");

    std::vector<std::string> ids;
    for (const LanguageEntry& entry : state().languages) ids.push_back(entry.id);
    // English comes first, then the others by id, with DE before DE-CH.
    EXPECT_EQ(ids, (std::vector<std::string>{"EN", "DE", "DE-CH", "ZH"}));
    EXPECT_EQ(state().languages.front().name, "English");
}

TEST_F(Language, LanguageOrder) {
    const LanguageEntry en{"EN", ""};
    const LanguageEntry de{"DE", ""};
    const LanguageEntry de_ch{"DE-CH", ""};
    // Strict ordering: EN sorts before any other id, nothing sorts before itself, and an id sorts
    // before a longer id that it begins.
    EXPECT_TRUE(kest::ui::language_order(en, de));
    EXPECT_FALSE(kest::ui::language_order(de, en));
    EXPECT_FALSE(kest::ui::language_order(en, en));
    EXPECT_TRUE(kest::ui::language_order(de, de_ch));
    EXPECT_FALSE(kest::ui::language_order(de_ch, de));
}

// Linux names are case-sensitive: a language folder written in lower case still serves its id.
TEST_F(Language, FolderNameInOtherLetterCase) {
    // Folder names are matched in any letter case: a folder named fr serves the id FR, and the
    // language list reports the id in upper case, after EN.
    write("fr", R"({"name": "Fran\u00e7ais", "strings": {"@ui.back": "Retour"}})");
    ASSERT_EQ(load("FR"), "");
    EXPECT_EQ(state().language_dirs, (Paths{dir("fr"), dir("EN")}));
    EXPECT_EQ(text("@ui.back"), "Retour");
    ASSERT_EQ(state().languages.size(), 2u);
    EXPECT_EQ(state().languages[1].id, "FR");
}

struct ColorCase {
    const char* name;
    const char* json;
    kest::Color expected;
};

void PrintTo(const ColorCase& c, std::ostream* out) { *out << c.name; }

class ReadColor : public testing::TestWithParam<ColorCase> {};

TEST_P(ReadColor, ClampsAndFallsBack) {
    // Every component of the fallback differs from the clamp limits 0 and 1, so a fallback result
    // cannot be mistaken for a clamped one.
    const kest::Color fallback{0.25f, 0.5f, 0.75f, 0.125f};
    const kest::json::Value style = kest::json::parse(GetParam().json);
    const kest::Color c = kest::ui::read_color(style, "fill", fallback);
    EXPECT_FLOAT_EQ(c.r, GetParam().expected.r);
    EXPECT_FLOAT_EQ(c.g, GetParam().expected.g);
    EXPECT_FLOAT_EQ(c.b, GetParam().expected.b);
    EXPECT_FLOAT_EQ(c.a, GetParam().expected.a);
}

// Three numbers are not enough, so the whole fallback is used. With four entries, 2 clamps to 1
// and -1 to 0, and the text entry takes the fallback's own alpha of 0.125. A missing key, a value
// that is not an array, and a style that is not an object all give the fallback.
INSTANTIATE_TEST_SUITE_P(
    Colors, ReadColor,
    testing::Values(ColorCase{"four_numbers", R"({"fill": [0.1, 0.2, 0.3, 0.4]})", {0.1f, 0.2f, 0.3f, 0.4f}},
                    ColorCase{"three_numbers", R"({"fill": [2, -1, 0.5]})", {0.25f, 0.5f, 0.75f, 0.125f}},
                    ColorCase{"clamped_and_text", R"({"fill": [2, -1, 0.5, "x"]})", {1.0f, 0.0f, 0.5f, 0.125f}},
                    ColorCase{"missing", R"({"stroke": [1, 1, 1, 1]})", {0.25f, 0.5f, 0.75f, 0.125f}},
                    ColorCase{"not_array", R"({"fill": "red"})", {0.25f, 0.5f, 0.75f, 0.125f}},
                    ColorCase{"not_object", R"([[1, 1, 1, 1]])", {0.25f, 0.5f, 0.75f, 0.125f}}),
    [](const testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.name); });

}  // namespace
