/*
 * Tests how opening the catalog chooses the region folder for a requested language, and what it
 * reports afterwards. Each test marks region folders with a manifest.json under a temporary root,
 * then calls open. It then checks region_code, region, language, the search folders and the
 * manifest folder. Further tests cover a missing or unreadable GAME_DATA, the unopened catalog,
 * root normalising, the language list, content_dirs, reselecting and reset, and region folders in
 * other letter cases.
 */
#include "gamedata/catalog.hpp"

#include "support/temp_root.hpp"
#include "support/without_root.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

namespace fs = std::filesystem;
using kest::gamedata::GameDataCatalog;
using kest::gamedata::GameLanguage;
using kest::gamedata::GameRegion;
using Paths = std::vector<fs::path>;

// A region exists only when GAME_DATA/<code>/manifest.json is a regular file, so this writes an
// empty JSON object there.
void add_region(const kest::test::TempRoot& root, std::string_view code) {
    root.write(fs::path("GAME_DATA") / std::string(code) / "manifest.json", "{}");
}

// asked is an int cast to GameLanguage so that values outside the enum's names, such as 7, can be
// tried. searched holds the expected search folder codes in order, and code the expected region
// folder.
struct SelectCase {
    const char* name;
    std::vector<std::string_view> present;
    int asked;
    const char* code;
    GameRegion region;
    GameLanguage language;
    std::vector<std::string_view> searched;
};

void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

class CatalogSelect : public testing::TestWithParam<SelectCase> {};

TEST_P(CatalogSelect, ChoosesTheRegionFolder) {
    const SelectCase& c = GetParam();
    kest::test::TempRoot root;
    for (std::string_view code : c.present) add_region(root, code);

    GameDataCatalog catalog;
    EXPECT_TRUE(catalog.open(root.path(), static_cast<GameLanguage>(c.asked)));
    EXPECT_EQ(catalog.region_code(), c.code);
    EXPECT_EQ(catalog.region, c.region);
    EXPECT_EQ(catalog.language, c.language);
    Paths searched;
    for (std::string_view code : c.searched) searched.push_back(root.game_data() / std::string(code));
    EXPECT_EQ(catalog.search_dirs(), searched);
    EXPECT_EQ(catalog.manifest_dir(), root.game_data() / c.code);
}

// US beats EN for English. French searches FR first and EN after. German without GR falls back to
// EN and reports English. GR alone serves German. JP alone serves asked values 0 and 7 and reports
// Japanese. With only FR and JP present, an English request picks JP over FR.
INSTANTIATE_TEST_SUITE_P(
    Regions, CatalogSelect,
    testing::Values(
        SelectCase{"only_en", {"EN"}, 2, "EN", GameRegion::europe, GameLanguage::english, {"EN"}},
        SelectCase{"us_wins_for_english", {"EN", "US"}, 2, "US", GameRegion::america, GameLanguage::english, {"US"}},
        SelectCase{"french_completed_by_en", {"EN", "FR"}, 3, "FR", GameRegion::europe, GameLanguage::french,
                   {"FR", "EN"}},
        SelectCase{"german_missing_falls_back", {"EN", "FR"}, 4, "EN", GameRegion::europe, GameLanguage::english,
                   {"EN"}},
        SelectCase{"german_without_en", {"GR"}, 4, "GR", GameRegion::europe, GameLanguage::german, {"GR"}},
        SelectCase{"only_jp_language_none", {"JP"}, 0, "JP", GameRegion::japan, GameLanguage::japanese, {"JP"}},
        SelectCase{"only_jp_unknown_language", {"JP"}, 7, "JP", GameRegion::japan, GameLanguage::japanese, {"JP"}},
        SelectCase{"fallback_order_prefers_jp_to_fr", {"FR", "JP"}, 2, "JP", GameRegion::japan,
                   GameLanguage::japanese, {"JP"}}),
    [](const testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

// A folder named manifest.json does not make US a region, so EN is chosen and English is the only
// language listed.
TEST(Catalog, ManifestMustBeARegularFile) {
    kest::test::TempRoot root;
    fs::create_directories(root.game_data() / "US" / "manifest.json");
    add_region(root, "EN");
    GameDataCatalog catalog;
    ASSERT_TRUE(catalog.open(root.path(), GameLanguage::english));
    EXPECT_FALSE(catalog.has_region("US"));
    EXPECT_EQ(catalog.region_code(), "EN");
    EXPECT_EQ(catalog.available_languages(), std::vector<GameLanguage>{GameLanguage::english});
}

// open returns false without GAME_DATA. region_code still answers "US" while the language is none
// and every folder list and lookup is empty.
TEST(Catalog, WithoutGameData) {
    kest::test::TempRoot root;
    fs::remove_all(root.game_data());
    GameDataCatalog catalog;
    EXPECT_FALSE(catalog.open(root.path(), GameLanguage::french));
    EXPECT_FALSE(catalog.has_data);
    EXPECT_EQ(catalog.region_code(), "US");
    EXPECT_EQ(catalog.language, GameLanguage::none);
    EXPECT_TRUE(catalog.manifest_dir().empty());
    EXPECT_TRUE(catalog.search_dirs().empty());
    EXPECT_TRUE(catalog.available_languages().empty());
    EXPECT_TRUE(catalog.find_data_file("UI/atlas.json").empty());
    EXPECT_TRUE(catalog.chart_files(1, 0).empty());
}

// A default-constructed catalog that was never opened answers every query empty or false.
TEST(Catalog, ClosedCatalogAnswersEmpty) {
    const GameDataCatalog catalog;
    EXPECT_TRUE(catalog.search_dirs().empty());
    EXPECT_TRUE(catalog.content_dirs().empty());
    EXPECT_TRUE(catalog.manifest_dir().empty());
    EXPECT_TRUE(catalog.runtime_asset_dir().empty());
    EXPECT_TRUE(catalog.resolve_runtime_asset("shaders/ui.vert").empty());
    EXPECT_FALSE(catalog.has_region("US"));
}

// A trailing "." is removed from the root, and an empty root means the current folder.
TEST(Catalog, RootIsNormalisedAndEmptyMeansCurrentFolder) {
    kest::test::TempRoot root;
    add_region(root, "EN");
    GameDataCatalog catalog;
    catalog.open(root.path() / ".", GameLanguage::english);
    EXPECT_EQ(catalog.root, root.path().lexically_normal());
    EXPECT_EQ(catalog.game_data_dir, root.game_data());

    const fs::path before = fs::current_path();
    fs::current_path(root.path());
    const bool found = catalog.open({}, GameLanguage::english);
    // Restored straight after the call and before any check, so later tests run in the original
    // folder.
    fs::current_path(before);
    EXPECT_TRUE(found);
    EXPECT_EQ(catalog.root, root.path().lexically_normal());
}

// Folders are created out of order and US and EN both mean English, yet the list comes in a fixed
// order with each language once.
TEST(Catalog, AvailableLanguagesInFixedOrder) {
    kest::test::TempRoot root;
    for (std::string_view code : {"JP", "GR", "US", "EN", "FR"}) add_region(root, code);
    GameDataCatalog catalog;
    catalog.open(root.path(), GameLanguage::none);
    EXPECT_EQ(catalog.available_languages(), (std::vector<GameLanguage>{GameLanguage::english, GameLanguage::french,
                                                                       GameLanguage::german, GameLanguage::japanese}));
}

// content_dirs lists extra_dirs first, then the search folders, skipping any folder already
// listed, so EN appears once.
TEST(Catalog, ContentDirsPutExtraFoldersFirstWithoutRepeats) {
    kest::test::TempRoot root;
    add_region(root, "EN");
    GameDataCatalog catalog;
    catalog.open(root.path(), GameLanguage::english);
    catalog.extra_dirs = {root.game_data() / "EN"};
    EXPECT_EQ(catalog.content_dirs(), Paths{root.game_data() / "EN"});
    catalog.extra_dirs = {root.game_data() / "FR-CA", root.game_data() / "EN"};
    EXPECT_EQ(catalog.content_dirs(), (Paths{root.game_data() / "FR-CA", root.game_data() / "EN"}));

    // Reopening starts from a reset: the owner copies the language folders in again.
    catalog.open(root.path(), GameLanguage::english);
    EXPECT_TRUE(catalog.extra_dirs.empty());
}

// select_language moves an open catalog from EN to FR without reopening. reset then clears
// has_data, root and region_code_override.
TEST(Catalog, ReselectingALanguage) {
    kest::test::TempRoot root;
    add_region(root, "EN");
    add_region(root, "FR");
    GameDataCatalog catalog;
    catalog.open(root.path(), GameLanguage::english);
    catalog.select_language(GameLanguage::french);
    EXPECT_EQ(catalog.region_code(), "FR");
    catalog.reset();
    EXPECT_FALSE(catalog.has_data);
    EXPECT_TRUE(catalog.root.empty());
    EXPECT_TRUE(catalog.region_code_override.empty());
}

// Linux names are case-sensitive; the tree behaves as on the file system it was designed for.
TEST(Catalog, RegionFolderInOtherLetterCaseCounts) {
    kest::test::TempRoot root;
    root.write("GAME_DATA/fr/Manifest.JSON", "{}");
    GameDataCatalog catalog;
    ASSERT_TRUE(catalog.open(root.path(), GameLanguage::french));
    EXPECT_EQ(catalog.region_code(), "FR");
    EXPECT_EQ(catalog.search_dirs(), Paths{root.game_data() / "fr"});
    EXPECT_EQ(catalog.manifest_dir(), root.game_data() / "fr");
}

// The root is first opened to other users so an unprivileged runner can reach GAME_DATA, and the
// first open shows the tree is readable. Then GAME_DATA loses all permissions and open must fail.
// The last line gives the owner access again so the temporary tree can be removed.
TEST(Catalog, UnreadableGameDataCountsAsAbsent) {
    kest::test::TempRoot root;
    add_region(root, "EN");
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Permissions bind only a user without root's powers, which the test may well be running as.
    EXPECT_TRUE(kest::test::run_without_root([&] {
        GameDataCatalog readable;
        EXPECT_TRUE(readable.open(root.path(), GameLanguage::english));
    }));
    fs::permissions(root.game_data(), fs::perms::none);
    EXPECT_TRUE(kest::test::run_without_root([&] {
        GameDataCatalog catalog;
        EXPECT_FALSE(catalog.open(root.path(), GameLanguage::english));
    }));
    fs::permissions(root.game_data(), fs::perms::owner_all);
}

}  // namespace
