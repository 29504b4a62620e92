/*
 * Tests localize, format_localized and text_cache_key against a small string table written
 * straight into the global language state, so no file is read except in the cache-key test.
 * localize answers with a pointer: the caller's own pointer when the text is not a key or the key
 * is missing, and the table's buffer when it is found. format_localized looks up a key and fills
 * {name} placeholders from a list of named values. text_cache_key appends the language state's
 * generation counter to a key, so cached renderings change after each load.
 */
#include "core/language.hpp"
#include "core/localize.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using kest::ui::TextParam;

class Localize : public testing::Test {
protected:
    void SetUp() override {
        kest::ui::language_state() = kest::ui::LanguageState{};
        // "@ui.empty" has empty text, so the tests can show that a found empty text is returned
        // rather than the key.
        kest::ui::language_state().strings = {{"@difficulty.easy", "Easy"},
                                              {"@ui.stage.summary", "Stage {stage} - {mode}"},
                                              {"@ui.empty", ""}};
    }
    void TearDown() override { kest::ui::language_state() = kest::ui::LanguageState{}; }
};

TEST_F(Localize, PlainTextsComeBackAsGiven) {
    // EXPECT_EQ compares pointers here: null, an empty string, text with no '@', and text whose
    // '@' is not the first character all come back as the very pointer passed in.
    EXPECT_EQ(kest::ui::localize(nullptr), nullptr);
    const char* empty = "";
    EXPECT_EQ(kest::ui::localize(empty), empty);
    const char* plain = "difficulty.easy";
    EXPECT_EQ(kest::ui::localize(plain), plain);
    const char* at_later = " @difficulty.easy";
    EXPECT_EQ(kest::ui::localize(at_later), at_later);
}

TEST_F(Localize, KeysLookUpTheTable) {
    EXPECT_STREQ(kest::ui::localize("@difficulty.easy"), "Easy");
    EXPECT_STREQ(kest::ui::localize("@ui.empty"), "");
    const char* missing = "@difficulty.master";
    // A missing key returns the caller's own pointer, so the raw key is what gets shown.
    EXPECT_EQ(kest::ui::localize(missing), missing);
    // The result points into the table: no copy per call.
    EXPECT_EQ(kest::ui::localize("@difficulty.easy"), kest::ui::language_state().strings["@difficulty.easy"].c_str());
}

struct FormatCase {
    const char* name;
    const char* text;
    const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class FormatLocalized : public Localize, public testing::WithParamInterface<FormatCase> {};

TEST_P(FormatLocalized, FillsNamedPlaceholders) {
    kest::ui::language_state().strings["@ui.test"] = GetParam().text;
    // The value of mode is itself "{stage}", which shows that inserted values are not scanned
    // again; "Mode" differs from "mode" only in letter case.
    const std::vector<TextParam> params{{"stage", "7"}, {"mode", "{stage}"}, {"Mode", "upper"}};
    EXPECT_EQ(kest::ui::format_localized("@ui.test", params), GetParam().expected);
}

// "{{stage}}" gives "{7}": the outer braces stay as text and only the inner placeholder is filled.
// Unknown names, an empty name with no matching value, and braces that never close are all kept as
// written.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormatLocalized,
    testing::Values(FormatCase{"both", "Stage {stage}: {mode}", "Stage 7: {stage}"},
                    FormatCase{"twice", "{stage}{stage}", "77"},
                    FormatCase{"unclosed", "{stage and more", "{stage and more"},
                    FormatCase{"empty_name_without_param", "a{}b", "a{}b"},
                    FormatCase{"unknown_name", "{level} {stage}", "{level} 7"},
                    FormatCase{"case_sensitive", "{MODE} {Mode}", "{MODE} upper"},
                    FormatCase{"trailing_brace", "Stage {", "Stage {"},
                    FormatCase{"nested_open", "{{stage}}", "{7}"},
                    FormatCase{"no_placeholders", "Plain", "Plain"}, FormatCase{"empty", "", ""}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(Localize, FormatWithAnEmptyNameAndAMissingKey) {
    // A value with an empty name fills "{}". A missing key comes back as its own text, without any
    // placeholder in it being filled; a null key gives an empty string.
    const std::vector<TextParam> params{{"", "E"}};
    kest::ui::language_state().strings["@ui.test"] = "a{}b";
    EXPECT_EQ(kest::ui::format_localized("@ui.test", params), "aEb");
    EXPECT_EQ(kest::ui::format_localized("@ui.{missing}", params), "@ui.{missing}");
    EXPECT_EQ(kest::ui::format_localized(nullptr, params), "");
}

TEST(TextCacheKey, FollowsTheGeneration) {
    // A plain TEST with no fixture, so it resets the global state itself before and after. An
    // English file holding only a styles object is enough to load.
    kest::test::TempRoot root;
    root.write("GAME_DATA/EN/language.json", R"({"styles": {}})");
    kest::ui::language_state() = kest::ui::LanguageState{};
    // After the reset the generation is 0, giving the suffix "/ui-0"; three successful loads bring
    // it to 3.
    EXPECT_EQ(kest::ui::text_cache_key("localized/@ui.back/menu"), "localized/@ui.back/menu/ui-0");
    std::string error;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(kest::ui::load_language(root.path(), "en", &error)) << error;
    EXPECT_EQ(kest::ui::text_cache_key("options/heading"), "options/heading/ui-3");
    kest::ui::language_state() = kest::ui::LanguageState{};
}

}  // namespace
