/*
 * Checks that find_path_ignoring_case resolves a relative path under a base folder by matching
 * each component without regard to ASCII letter case, preferring a component whose name matches
 * exactly, and returns an empty path when no existing entry matches.
 */
#include "core/path_case.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(PathCase, ExactNameFirstThenAnyLetterCase) {
    kest::test::TempRoot root;
    const fs::path base = root.game_data();
    const fs::path upper = root.write("GAME_DATA/EN/UI/LOGO.PNG", "x");
    EXPECT_EQ(kest::find_path_ignoring_case(base, "EN/UI/LOGO.PNG"), upper);
    EXPECT_EQ(kest::find_path_ignoring_case(base, "en/ui/logo.png"), upper);
    // A "." component is passed over, and each remaining component may differ in case.
    EXPECT_EQ(kest::find_path_ignoring_case(base, "EN/./ui/Logo.Png"), upper);

    const fs::path lower = root.write("GAME_DATA/EN/UI/logo.png", "x");
    EXPECT_EQ(kest::find_path_ignoring_case(base, "EN/UI/logo.png"), lower);
    // With both LOGO.PNG and logo.png present, an exact name wins; "Logo.png" matches neither
    // exactly, and LOGO.PNG is expected.
    EXPECT_EQ(kest::find_path_ignoring_case(base, "EN/UI/Logo.png"), upper);
}

TEST(PathCase, NothingMatches) {
    kest::test::TempRoot root;
    root.write("GAME_DATA/EN/UI/LOGO.PNG", "x");
    EXPECT_TRUE(kest::find_path_ignoring_case(root.game_data(), "EN/UI/LOGO.PNGS").empty());
    EXPECT_TRUE(kest::find_path_ignoring_case(root.game_data(), "EN/UI/LOGO.PNG/x").empty());
    EXPECT_TRUE(kest::find_path_ignoring_case(root.game_data(), "JP/UI").empty());
    EXPECT_TRUE(kest::find_path_ignoring_case(root.path() / "missing", "").empty());
    // Only ASCII letters fold: "É" and "é" are different names.
    root.write("GAME_DATA/\xC3\x89T\xC3\x89.png", "x");
    EXPECT_TRUE(kest::find_path_ignoring_case(root.game_data(), "\xC3\xA9t\xC3\xA9.png").empty());
}

TEST(PathCase, DanglingLinkIsNotFound) {
    kest::test::TempRoot root;
    fs::create_symlink(root.path() / "nowhere", root.game_data() / "LINK");
    // A link must lead to an existing entry to be found under either spelling.
    EXPECT_TRUE(kest::find_path_ignoring_case(root.game_data(), "link").empty());
    EXPECT_TRUE(kest::find_path_ignoring_case(root.game_data(), "LINK").empty());
}

}  // namespace
