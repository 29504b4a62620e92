#include "import/output_folder.hpp"

#include "support/error_of.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;
using kest::test::error_of;
using kest::test::read_bytes;

TEST(OutputFolder, MeasureCountsRegularFilesOnly) {
    kest::test::TempRoot root;
    EXPECT_EQ(measure_output(root.path() / "missing").files, 0u);
    root.write("out/a.bin", "12345");
    root.write("out/sub/b.bin", "12");
    fs::create_directories(root.path() / "out/empty");
    const OutputMeasure measure = measure_output(root.path() / "out");
    EXPECT_EQ(measure.files, 2u);
    EXPECT_EQ(measure.bytes, 7u);

    BuildRuntimeResult result;
    measure_output_into(result, root.path() / "out");
    EXPECT_EQ(result.file_count, 2u);
    EXPECT_EQ(result.total_bytes, 7u);
    EXPECT_EQ(result.measured_folder, root.path() / "out");
}

TEST(OutputFolder, RemovalStaysInsideItsFolder) {
    kest::test::TempRoot root;
    root.write("GAME_DATA/US/STAGE11/a.bin", "a");
    root.write("keep/me.txt", "precious");
    const fs::path language = root.game_data() / "US";

    for (const fs::path& outside : {language, language / "..", language / "../..", language / "STAGE11/../..",
                                    root.path() / "keep", language / "."}) {
        EXPECT_NE(error_of([&] { remove_tree_inside(outside, language); }).find("Refusing to remove"), std::string::npos)
            << outside;
    }
    EXPECT_TRUE(fs::exists(root.path() / "keep/me.txt"));

    remove_tree_inside(language / "STAGE11", language);
    EXPECT_FALSE(fs::exists(language / "STAGE11"));
    EXPECT_TRUE(fs::exists(language));
}

TEST(OutputFolder, LinkedFolderIsRemovedNotFollowed) {
    kest::test::TempRoot root;
    root.write("elsewhere/data.bin", "keep");
    root.write("GAME_DATA/US/x", "x");
    fs::create_directory_symlink(root.path() / "elsewhere", root.game_data() / "US" / "LINK");
    remove_tree_inside(root.game_data() / "US" / "LINK", root.game_data() / "US");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.game_data() / "US" / "LINK")));
    EXPECT_EQ(read_bytes(root.path() / "elsewhere/data.bin"), "keep");
    // Going through the link does not reach inside the folder either.
    fs::create_directory_symlink(root.path() / "elsewhere", root.game_data() / "US" / "LINK");
    EXPECT_NE(error_of([&] { remove_tree_inside(root.game_data() / "US/LINK/data.bin", root.game_data() / "US"); }),
              "(no error)");
}

TEST(StagedOutputFolder, OldContentStaysUntilCommit) {
    kest::test::TempRoot root;
    root.write("GAME_DATA/EN/manifest.json", "old manifest");
    root.write("GAME_DATA/EN/STAGE01/old.json", "old");
    root.write("GAME_DATA/EN/language.json", "the program's own texts");
    const fs::path target = root.game_data() / "EN";
    {
        StagedOutputFolder staged(target, true);
        EXPECT_EQ(staged.path(), root.game_data() / "EN.importing");
        std::ofstream(staged.path() / "manifest.json") << "new manifest";
        EXPECT_EQ(read_bytes(target / "manifest.json"), "old manifest");
        staged.commit();
    }
    EXPECT_EQ(read_bytes(target / "manifest.json"), "new manifest");
    EXPECT_FALSE(fs::exists(target / "STAGE01"));
    EXPECT_EQ(read_bytes(target / "language.json"), "the program's own texts");
    EXPECT_FALSE(fs::exists(root.game_data() / "EN.importing"));
    EXPECT_FALSE(fs::exists(root.game_data() / "EN.replaced"));
}

TEST(StagedOutputFolder, FailedBuildLeavesTheOldFolder) {
    kest::test::TempRoot root;
    root.write("GAME_DATA/US/manifest.json", "old");
    {
        StagedOutputFolder staged(root.game_data() / "US", true);
        std::ofstream(staged.path() / "half.json") << "partial";
    }
    EXPECT_EQ(read_bytes(root.game_data() / "US/manifest.json"), "old");
    EXPECT_FALSE(fs::exists(root.game_data() / "US.importing"));
}

TEST(StagedOutputFolder, LeftoversAndRefusals) {
    kest::test::TempRoot root;
    root.write("GAME_DATA/US.importing/stale.bin", "from a crash");
    root.write("GAME_DATA/US.replaced/stale.bin", "from a crash");
    {
        StagedOutputFolder staged(root.game_data() / "US", false);
        EXPECT_TRUE(fs::is_empty(staged.path()));
        staged.commit();
    }
    EXPECT_TRUE(fs::is_directory(root.game_data() / "US"));
    EXPECT_FALSE(fs::exists(root.game_data() / "US.replaced"));
    EXPECT_EQ(error_of([&] { StagedOutputFolder staged(root.game_data() / "US", false); }),
              "Runtime output already exists: " + (root.game_data() / "US").string());
}

}  // namespace
