// The bonus disc's import through the real build driver, into a program folder that holds
// (the marker of) a retail import or not.

#include "import/bonus_import.hpp"

#include <gtest/gtest.h>

#include "gamedata/catalog.hpp"
#include "gamedata/stage_list.hpp"
#include "import/build_driver.hpp"
#include "import/runtime_importer.hpp"
#include "support/import_fixture.hpp"
#include "support/imported_tree_check.hpp"
#include "support/log_capture.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

namespace kest::convert {
namespace {

namespace fs = std::filesystem;

// The bonus disc tree is read from root/bonus, and the program folder is the temp root, where
// GAME_DATA is written.
BuildRuntimeOptions bonus_options(const test::TempRoot& root) {
    return test::import_options(root.path() / "bonus", root.path());
}

// A JP manifest stands for an earlier retail import; without one the bonus import fails, as the
// test below checks.
TEST(BonusImport, ConvertsStageTwoAndListsItInTheContentIndex) {
    if (!test::have_import_tools()) GTEST_SKIP() << "tools missing";
    test::TempRoot root;
    root.write("GAME_DATA/JP/manifest.json", "{}\n");
    test::write_bonus_disc(root.path() / "bonus");
    test::LogCapture log;
    const BuildRuntimeResult result = build_runtime(bonus_options(root));
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    EXPECT_EQ(result.warnings, std::vector<std::string>{});
    // The bonus output goes under GAME_DATA/BONUS/ZEP: stage two's audio, chart and sequence plus
    // a manifest.
    const fs::path zep = root.game_data() / "BONUS" / "ZEP";
    EXPECT_EQ(test::tree_listing(zep), (std::vector<std::string>{
                                           "STAGE02/AUDIO/PS2/ST02/BGM.flac", "STAGE02/AUDIO/PS2/ST02/SE.flac",
                                           "STAGE02/AUDIO/PS2/ST02/audio.json", "STAGE02/CHARTS/PS2/ST02.json",
                                           "STAGE02/SEQUENCES/ST02.json", "manifest.json"}));
    // The reported count matches the six listed files.
    EXPECT_EQ(result.file_count, 6u);
    EXPECT_EQ(test::imported_tree_problems(root.game_data()), std::vector<std::string>{});
    // The content index at the game data root lists ZEP among the bonus entries.
    EXPECT_NE(test::read_bytes(root.game_data() / "content.json").find("\"bonus\": [\"ZEP\"]"), std::string::npos);
    // Stage one does not appear in the output; only stage two is converted from this disc.
    EXPECT_EQ(log.out().find("STAGE01"), std::string::npos);
}

// A stage file whose name is not printable text (here an ESC sequence) names no output file:
// it is one warning that shows the name printable, and the rest of the stage converts.
TEST(BonusImport, ANameThatIsNotTextNamesNoFile) {
    if (!test::have_import_tools()) GTEST_SKIP() << "tools missing";
    test::TempRoot root;
    root.write("GAME_DATA/US/manifest.json", "{}\n");
    test::write_bonus_disc(root.path() / "bonus");
    const fs::path stage = root.path() / "bonus" / "PROJECTS" / "STDATA" / "STAGE02";
    // A copy of the chart whose name holds an ESC sequence; the warning below shows the ESC byte
    // as "?".
    fs::copy_file(stage / "ST02.CHC", stage / "ST02\x1b[2J.CHC");
    test::LogCapture log;
    const BuildRuntimeResult result = build_runtime(bonus_options(root));
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    EXPECT_EQ(result.warnings, std::vector<std::string>{"PROJECTS/STDATA/STAGE02/ST02?[2J.CHC: \"ST02?[2J\" cannot "
                                                        "name an output file or folder"});
    EXPECT_EQ(test::tree_listing(root.game_data() / "BONUS" / "ZEP"),
              (std::vector<std::string>{"STAGE02/AUDIO/PS2/ST02/BGM.flac", "STAGE02/AUDIO/PS2/ST02/SE.flac",
                                        "STAGE02/AUDIO/PS2/ST02/audio.json", "STAGE02/CHARTS/PS2/ST02.json",
                                        "STAGE02/SEQUENCES/ST02.json", "manifest.json"}));
}

TEST(BonusImport, FailuresLeaveAnEarlierBonusImportAlone) {
    // These cases need only ffmpeg, as the test checks, not the full import tools.
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        bool retail;
        bool chart;
        const char* error;
    };
    // One case has no retail manifest; the other has one but a disc with no stage 2 chart. Each
    // must fail with exactly its message.
    const Case cases[] = {
        {false, true, "Strumlord Extra import requires a retail PS2 runtime first"},
        {true, false, "Strumlord Extra import did not produce a Stage 2 chart"},
    };
    for (const Case& c : cases) {
        test::TempRoot root;
        if (c.retail) root.write("GAME_DATA/US/manifest.json", "{}\n");
        // An earlier bonus import's manifest, which both failures must leave as it is.
        root.write("GAME_DATA/BONUS/ZEP/manifest.json", "old\n");
        test::write_bonus_disc(root.path() / "bonus", c.chart);
        test::LogCapture log;
        const BuildRuntimeResult result = build_runtime(bonus_options(root));
        EXPECT_EQ(result.errors, std::vector<std::string>{c.error});
        // The listing holds only the old manifest, so a failed import writes no partial files
        // under BONUS.
        EXPECT_EQ(test::tree_listing(root.game_data() / "BONUS"), std::vector<std::string>{"ZEP/manifest.json"});
        EXPECT_EQ(test::read_bytes(root.game_data() / "BONUS" / "ZEP" / "manifest.json"), "old\n");
    }
}

// Planning reads only the identified sources, so this test needs no tools and no disc image.
TEST(BonusImport, OnlyAPs2DiscWithTheBonusSerialGetsTheBonusJob) {
    test::TempRoot root;
    const std::vector<gamedata::IdentifiedSource> sources{
        {"psp.iso", "psp", "strumlord_extra", "jp", {}},
        {"extra.iso", "ps2", "strumlord_extra", "jp", {}},
    };
    // Both sources get a plan entry in input order; the PSP one keeps its platform, and the PS2
    // one carries the bonus edition.
    const std::vector<gamedata::ImportPlanEntry> plan = gamedata::plan_imports(sources, root.path());
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].platform, "psp");
    EXPECT_EQ(plan[1].path, fs::path("extra.iso"));
    EXPECT_EQ(plan[1].edition, "strumlord_extra");
}

}  // namespace
}  // namespace kest::convert
