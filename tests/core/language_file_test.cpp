// The English language file ships with the program and is the last fallback of every
// language: every key the code asks for must be there, or a screen shows a raw key.

#include "core/language.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <map>
#include <algorithm>
#include <regex>

namespace {

namespace fs = std::filesystem;

// Loads the shipped assets once for the whole suite. SetUpTestSuite cannot assert, so the result
// and the error text are kept in statics, and each test starts with ASSERT_TRUE(loaded) to report
// the loader's message itself.
class ShippedEnglish : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The language state is global, so it is reset here to keep a state left by an earlier
        // suite out of these checks; TearDownTestSuite clears it again afterwards.
        kest::ui::language_state() = kest::ui::LanguageState{};
        std::string error;
        loaded = kest::ui::load_language(kest::test::source_dir() / "assets", "EN", &error);
        load_error = error;
    }
    static void TearDownTestSuite() { kest::ui::language_state() = kest::ui::LanguageState{}; }

    static const kest::ui::LanguageState& state() { return kest::ui::language_state(); }

    static inline bool loaded = false;
    static inline std::string load_error;
};

// Every "@..." string literal in the program's sources, with the first file that uses it.
std::map<std::string, std::string> key_literals_in_sources() {
    // Matches only a whole quoted literal made of '@' then letters, digits, underscores and dots.
    // A key built by concatenation, such as "@character." + name, is found as its quoted prefix,
    // which ends with a dot.
    static const std::regex literal("\"(@[A-Za-z0-9_.]+)\"");
    const fs::path src = kest::test::source_dir() / "src";
    std::map<std::string, std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp" && extension != ".h")) continue;
        const std::string text = kest::test::read_bytes(entry.path());
        // emplace keeps the first file recorded for each key, which is the first one the recursive
        // iterator happens to visit.
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            keys.emplace((*it)[1].str(), entry.path().lexically_relative(src).generic_string());
    }
    return keys;
}

TEST_F(ShippedEnglish, LoadsWithOurReader) {
    ASSERT_TRUE(loaded) << load_error;
    EXPECT_EQ(state().language_id, "EN");
    ASSERT_FALSE(state().languages.empty());
    EXPECT_EQ(state().languages.front().id, "EN");
    EXPECT_EQ(state().languages.front().name, "English");
}

TEST_F(ShippedEnglish, HasATextForEveryKeyTheSourcesUse) {
    ASSERT_TRUE(loaded) << load_error;
    const auto keys = key_literals_in_sources();
    for (const auto& [key, file] : keys) {
        // A key ending with '.' cannot be looked up directly; at least one shipped key must begin
        // with it.
        if (key.back() == '.') {
            // A prefix the code completes at run time, such as "@character." + name.
            const bool any = std::any_of(state().strings.begin(), state().strings.end(),
                                         [&prefix = key](const auto& item) { return item.first.starts_with(prefix); });
            EXPECT_TRUE(any) << "no key begins with " << key << " (used in " << file << ")";
            continue;
        }
        const auto found = state().strings.find(key);
        // ASSERT_NE leaves the test at the first key with no text, so one run reports one such
        // key.
        ASSERT_NE(found, state().strings.end()) << key << " (used in " << file << ") has no English text";
        EXPECT_FALSE(found->second.empty()) << key;
    }
}

TEST_F(ShippedEnglish, TextsAreFriendlyPlainAscii) {
    ASSERT_TRUE(loaded) << load_error;
    // The built-in bitmap font that some screens draw with covers ASCII only.
    for (const auto& [key, text] : state().strings) {
        // Each byte must be in 0x20..0x7E; this rules out tabs and line feeds as well as every
        // byte of a multi-byte UTF-8 character.
        for (const unsigned char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
}

TEST_F(ShippedEnglish, FontRolesNameTheShippedFonts) {
    ASSERT_TRUE(loaded) << load_error;
    // Each font role must name exactly these file names.
    const std::map<std::string, std::string> roles{
        {"display", "display.ttf"}, {"body", "noto-sans.regular.ttf"}, {"body_bold", "noto-sans.bold.ttf"}};
    for (const auto& [role, file] : roles) {
        const kest::json::Value* value = state().fonts.find(role);
        ASSERT_NE(value, nullptr) << role;
        EXPECT_EQ(value->string, file) << role;
    }
}

TEST_F(ShippedEnglish, NamedTextStylesAreComplete) {
    ASSERT_TRUE(loaded) << load_error;
    // read_color returns the given fallback when a colour is absent or malformed, and clamps real
    // values to 0..1, so a negative component after reading means the style lacks a usable colour.
    const kest::Color unset{-1.0f, -1.0f, -1.0f, -1.0f};
    for (const char* name : {"menu", "collection_name", "great"}) {
        const kest::json::Value* style = state().styles.find(name);
        ASSERT_NE(style, nullptr) << name;
        ASSERT_TRUE(style->is_object()) << name;
        for (const char* colour : {"fill", "stroke", "outline"}) {
            const kest::Color c = kest::ui::read_color(*style, colour, unset);
            EXPECT_GE(c.r, 0.0f) << name << "." << colour;
            EXPECT_GE(c.a, 0.0f) << name << "." << colour;
        }
        // Each size must exist and be a JSON number.
        for (const char* number : {"height", "stroke_width", "outline_width"}) {
            const kest::json::Value* value = style->find(number);
            ASSERT_NE(value, nullptr) << name << "." << number;
            EXPECT_TRUE(value->is_number()) << name << "." << number;
        }
    }
}

}  // namespace
