/*
 * Tests normalize_game_path, split_game_path, game_path_file_name and path_is_same_or_under on
 * edge cases.
 */
#include "import/game_path.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kest::convert;

TEST(GamePath, Normalize) {
    // Each part loses its ";1" version and trailing dots. Empty and "." parts drop out, ".."
    // removes the previous part and does nothing at the top, and only ASCII letters are
    // upper-cased.
    const std::pair<const char*, const char*> cases[] = {
        {"psp_game\\param.sfo;1", "PSP_GAME/PARAM.SFO"},
        {"PSP_GAME/PARAM.SFO", "PSP_GAME/PARAM.SFO"},
        {"/a//b/./c/", "A/B/C"},
        {"", ""},
        {".", ""},
        {"a/b/../c", "A/C"},
        {"../a", "A"},
        {"a/..;1/b", "B"},  // the version suffix goes before ".." is recognised
        {"file.;1", "FILE"},
        {"file.", "FILE"},
        {"name...", "NAME"},
        {"...", ""},
        {"dir.ext/x", "DIR.EXT/X"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},  // only ASCII letters change case
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_game_path(input), expected) << input;
}

TEST(GamePath, SplitAndFileName) {
    EXPECT_EQ(split_game_path("/a//b/"), (std::vector<std::string>{"a", "b"}));
    // Splits only on "/" and drops empty parts, with no case change and no backslash handling.
    EXPECT_EQ(split_game_path("a\\b"), (std::vector<std::string>{"a\\b"}));
    EXPECT_TRUE(split_game_path("").empty());
    EXPECT_EQ(game_path_file_name("A/B/C.CHC"), "C.CHC");
    EXPECT_EQ(game_path_file_name("C.CHC"), "C.CHC");
    EXPECT_EQ(game_path_file_name("A/"), "");
}

TEST(GamePath, SameOrUnder) {
    struct Case {
        const char* path;
        const char* prefix;
        bool expected;
    };
    // The prefix must end at a "/" boundary, so "A/BC" is not under "A/B", and "" matches every
    // path.
    const Case cases[] = {
        {"A/B", "", true},         {"A/B", "A/B", true},     {"A/B/C", "A/B", true},
        {"A/BC", "A/B", false},    {"A", "A/B", false},      {"a/b/c", "A/B", false},  // no normalising
    };
    for (const Case& c : cases) EXPECT_EQ(path_is_same_or_under(c.path, c.prefix), c.expected) << c.path << " " << c.prefix;
}

}  // namespace
