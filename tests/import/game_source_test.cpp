// Both kinds of source over one tree: a folder, and an image xorriso masters from it.
#include "import/folder_source.hpp"
#include "import/game_identity.hpp"
#include "import/game_source.hpp"
#include "import/iso9660_source.hpp"

#include "support/error_of.hpp"
#include "support/temp_root.hpp"
#include "support/xorriso.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;
using kest::test::error_of;
using Names = std::vector<std::string>;

// A disc-like tree with what trips readers up: a directory of more than 2048 bytes of records,
// nesting deeper than ISO 9660's 8 levels, an empty file, an empty directory, lower-case names.
void write_tree(const kest::test::TempRoot& root) {
    // CRLF line endings, as a disc's SYSTEM.CNF may have.
    root.write("tree/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_903.03;1\r\nVER = 1.00\r\n");
    root.write("tree/PROJECTS/STDATA/US/STAGE01/ST01.CHC", "chart bytes");
    // An empty file, which must read back as zero bytes with size 0.
    root.write("tree/PROJECTS/STDATA/US/STAGE01/EMPTY.BIN", "");
    // Lower-case folder and file names, which both sources list and read back in upper case.
    root.write("tree/movie/op.pss", std::string(5000, 'm'));
    for (int i = 0; i < 80; ++i) root.write("tree/MANY/A_RATHER_LONG_FILE_NAME_" + std::to_string(i) + ".DAT", "x");
    // Eleven nested folders, past the eight-level limit.
    root.write("tree/D1/D2/D3/D4/D5/D6/D7/D8/D9/D10/D11/DEEP.TXT", "deep");
    fs::create_directories(root.path() / "tree/EMPTYDIR");
}

enum class Kind { folder, iso };

// SetUp runs once per test and parameter. The iso kind first masters the same tree with xorriso,
// so both kinds see identical content, and open_game_source chooses the source type from the path.
class GameSources : public testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        write_tree(root_);
        if (GetParam() == Kind::folder) {
            source_ = open_game_source(root_.path() / "tree");
        } else {
            kest::test::master_iso(root_.path() / "tree", root_.path() / "disc.iso");
            source_ = open_game_source(root_.path() / "disc.iso");
        }
    }

    kest::test::TempRoot root_;
    std::unique_ptr<IGameSource> source_;
};

TEST_P(GameSources, RootAndListings) {
    const IGameSource& source = *source_;
    EXPECT_TRUE(source.exists(""));
    EXPECT_TRUE(source.is_directory(""));
    // Names come back upper-cased and sorted, with directories and files together; "movie" is
    // listed as "MOVIE".
    EXPECT_EQ(source.list_directory(""), (Names{"D1", "EMPTYDIR", "MANY", "MOVIE", "PROJECTS", "SYSTEM.CNF"}));
    // Lookup paths are normalised, so a lower-case path finds the upper-case folder.
    EXPECT_EQ(source.list_directory("projects/stdata"), Names{"US"});
    EXPECT_EQ(source.list_directory("MANY").size(), 80u);
    // A file, an unknown path and an empty directory list nothing, without an error.
    EXPECT_TRUE(source.list_directory("SYSTEM.CNF").empty());
    EXPECT_TRUE(source.list_directory("NOPE").empty());
    EXPECT_TRUE(source.exists("EMPTYDIR"));
    EXPECT_TRUE(source.list_directory("EMPTYDIR").empty());
}

TEST_P(GameSources, PathsAreNormalisedOnEveryCall) {
    const IGameSource& source = *source_;
    EXPECT_TRUE(source.exists("projects\\stdata\\us\\stage01\\st01.chc;1"));
    EXPECT_TRUE(source.exists("PROJECTS/STDATA/US/STAGE01/ST01.CHC."));
    EXPECT_TRUE(source.is_directory("MANY/../projects/./stdata/"));
    // A ".." above the root is dropped, so this resolves to PROJECTS.
    EXPECT_TRUE(source.is_directory("../PROJECTS"));
    EXPECT_FALSE(source.is_directory("SYSTEM.CNF"));
    EXPECT_TRUE(source.exists("D1/D2/D3/D4/D5/D6/D7/D8/D9/D10/D11/DEEP.TXT"));
}

TEST_P(GameSources, ReadsFiles) {
    const IGameSource& source = *source_;
    const auto chart = source.read_file("projects/stdata/us/stage01/st01.chc");
    EXPECT_EQ(std::string(chart.begin(), chart.end()), "chart bytes");
    EXPECT_TRUE(source.read_file("PROJECTS/STDATA/US/STAGE01/EMPTY.BIN").empty());
    EXPECT_EQ(source.read_file("MOVIE/OP.PSS").size(), 5000u);

    // The message depends on the source kind and quotes the path as given, not its normalised
    // form.
    const std::string expected = GetParam() == Kind::folder ? "Folder source file not found: " : "ISO file not found: ";
    EXPECT_EQ(error_of([&] { source.read_file("movie/none.pss;1"); }), expected + "movie/none.pss;1");
    // A directory is not a readable file and gives the same not-found error.
    EXPECT_EQ(error_of([&] { source.read_file("MOVIE"); }), expected + "MOVIE");
}

TEST_P(GameSources, ListsFilesSortedWithSizes) {
    const auto files = source_->list_files();
    // 85 files: SYSTEM.CNF, ST01.CHC, EMPTY.BIN, OP.PSS, the 80 in MANY and DEEP.TXT. EMPTYDIR and
    // the other directories add nothing.
    ASSERT_EQ(files.size(), 85u);
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end(),
                               [](const GameSourceFile& a, const GameSourceFile& b) { return a.path < b.path; }));
    for (const GameSourceFile& file : files) {
        EXPECT_FALSE(file.is_directory);
        // Each listed size must equal the byte count read_file returns, including 0 for EMPTY.BIN.
        EXPECT_EQ(file.size, source_->read_file(file.path).size()) << file.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GameSources, testing::Values(Kind::folder, Kind::iso),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::folder ? "folder" : "iso");
                         });

TEST(GameSources, FolderAndImageListTheSameFilesAsXorriso) {
    kest::test::TempRoot root;
    write_tree(root);
    kest::test::master_iso(root.path() / "tree", root.path() / "disc.iso");

    // The xorriso listing of the image is the reference, which both sources must match in order
    // and spelling.
    Names reference = kest::test::xorriso_files(root.path() / "disc.iso");
    Names from_folder, from_image;
    for (const auto& file : FolderSource(root.path() / "tree").list_files()) from_folder.push_back(file.path);
    for (const auto& file : Iso9660Source(root.path() / "disc.iso").list_files()) from_image.push_back(file.path);
    EXPECT_EQ(from_image, reference);
    EXPECT_EQ(from_folder, reference);
}

// xorriso keeps directories deeper than ISO 9660's 8 levels in place when asked to; the image
// is indexed to the bottom and identified like any other disc.
TEST(GameSources, ImageNested121LevelsDeepListsAndIdentifies) {
    kest::test::TempRoot root;
    root.write("tree/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_903.03;1\r\nVER = 1.00\r\n");
    root.write("tree/SLUS_903.03", "boot");
    std::string deep = "tree";
    // Builds "tree/L1/…/L120", 120 folders below the tree.
    for (int level = 1; level <= 120; ++level) deep += "/L" + std::to_string(level);
    root.write(deep + "/STAGE07/ST07.CHC", "chart");
    kest::test::master_iso(root.path() / "tree", root.path() / "disc.iso");

    const Iso9660Source image(root.path() / "disc.iso");
    Names files;
    for (const auto& file : image.list_files()) files.push_back(file.path);
    EXPECT_EQ(files, kest::test::xorriso_files(root.path() / "disc.iso"));
    // The three files are SYSTEM.CNF, the boot file and the chart.
    EXPECT_EQ(files.size(), 3u);
    // substr(5) drops "tree/". Joining L1 to L120 gives 119 slashes, and the slashes before
    // STAGE07 and ST07.CHC make 121.
    const std::string chart = deep.substr(5) + "/STAGE07/ST07.CHC";
    EXPECT_EQ(std::count(chart.begin(), chart.end(), '/'), 121);
    const std::vector<std::uint8_t> bytes = image.read_file(chart);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "chart");

    // Identification runs on the image just as on a folder and finds the stage folder at the
    // bottom of the nesting.
    const GameIdentity identity = identify_game_source(image);
    EXPECT_EQ(identity.platform, "ps2");
    EXPECT_EQ(identity.disc_id, "SLUS_903.03");
    EXPECT_EQ(identity.disc_region, "us");
    EXPECT_EQ(identity.stage_folders, Names{"STAGE07"});
}

TEST(GameSources, OpenChoosesByKind) {
    kest::test::TempRoot root;
    // An existing directory opens as a FolderSource, while a missing path is opened as an ISO and
    // fails with that error.
    EXPECT_NE(dynamic_cast<FolderSource*>(open_game_source(root.path()).get()), nullptr);
    const fs::path missing = root.path() / "missing.iso";
    EXPECT_EQ(error_of([&] { open_game_source(missing); }), "Could not open ISO: " + missing.string());
}

TEST(FolderSource, MissingRoot) {
    kest::test::TempRoot root;
    const fs::path file = root.write("file.iso", "x");
    // A regular file cannot serve as a folder root.
    EXPECT_EQ(error_of([&] { FolderSource source(file); }),
              "Folder source root does not exist or is not a directory: " + file.string());
}

TEST(FolderSource, NamesDifferingOnlyInCaseMeetOnce) {
    kest::test::TempRoot root;
    root.write("tree/DATA/File.txt", "first");
    root.write("tree/DATA/FILE.TXT", "second");
    FolderSource source(root.path() / "tree");
    // Both names normalise to the same path, so only one entry remains. Which file's bytes win is
    // not fixed, hence the two accepted texts.
    EXPECT_EQ(source.list_directory("DATA"), Names{"FILE.TXT"});
    ASSERT_EQ(source.list_files().size(), 1u);
    const auto bytes = source.read_file("data/file.txt");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(text == "first" || text == "second");
}

TEST(FolderSource, FileRemovedAfterIndexingFailsToRead) {
    kest::test::TempRoot root;
    const fs::path file = root.write("tree/A.BIN", "abc");
    FolderSource source(root.path() / "tree");
    fs::remove(file);
    // The file was removed after the source was built, so it is still listed. Reading it fails
    // with its full filesystem path, and its listed size reads 0.
    EXPECT_EQ(error_of([&] { source.read_file("A.BIN"); }), "Could not open file: " + file.string());
    EXPECT_EQ(source.list_files().at(0).size, 0u);
}

}  // namespace
