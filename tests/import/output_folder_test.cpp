#include "import/output_folder.hpp"

#include "core/text.hpp"

#include "support/error_of.hpp"
#include "support/imported_tree_check.hpp"
#include "support/log_capture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;
using kest::test::error_of;
using kest::test::files_in;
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

using Tree = std::map<std::string, std::string>;

// A language folder as an earlier import, a handheld import and the program left it.
const Tree earlier_folder{
    {"manifest.json", "old manifest"},
    {"language.json", "the program's own texts"},
    {"STAGE01/CHARTS/PS2/ST01.json", "old chart"},
    {"STAGE01/CHARTS/PS2/ST01_N.json", "old second chart"},
    {"STAGE01/CHARTS/PS2/GONE.json", "a chart of another disc version"},
    {"STAGE01/AUDIO/PS2/ST01/audio.json", "old bank"},
    {"STAGE01/AUDIO/PS2/ST01/A.flac", "old cue"},
    {"STAGE01/CHARTS/PSP/ST01.json", "handheld chart"},
    {"STAGE11/CHARTS/PSP/ST11.json", "handheld stage"},
    {"SOURCES/PSP.json", "handheld manifest"},
};

// What a new build wrote, with its second chart and its bank only half written.
const Tree staged_folder{
    {"manifest.json", "new manifest"},
    {"STAGE01/CHARTS/PS2/ST01.json", "new chart"},
    {"STAGE01/CHARTS/PS2/ST01_N.json", "half a chart"},
    {"STAGE01/AUDIO/PS2/ST01/audio.json", "bank that lost a cue"},
    {"STAGE01/AUDIO/PS2/ST01/B.opus", "new cue"},
};

void write_tree(const kest::test::TempRoot& root, const fs::path& folder, const Tree& tree) {
    for (const auto& [path, bytes] : tree) root.write(folder.lexically_relative(root.path()) / path, bytes);
}

// A tree with some of its files replaced or removed.
Tree changed(Tree tree, const Tree& replaced, const std::vector<std::string>& removed = {}) {
    for (const auto& [path, bytes] : replaced) tree[path] = bytes;
    for (const auto& path : removed) tree.erase(path);
    return tree;
}

TEST(StagedOutputFolder, WhatStaysOfTheEarlierFolder) {
    const std::vector<std::string> failed{"STAGE01/CHARTS/PS2/ST01_N.json", "STAGE01/AUDIO/PS2/ST01", "MOVIES/OP.mp4"};
    const Tree earlier_handheld_kept =
        changed(earlier_folder, staged_folder, {"STAGE01/CHARTS/PS2/GONE.json", "STAGE01/AUDIO/PS2/ST01/A.flac"});
    struct Case {
        const char* name;
        bool earlier;
        std::vector<std::string> warnings;
        std::vector<std::string> failed;
        std::vector<std::string> replaced;
        Tree expected;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"no earlier folder", false, {}, {}, {}, staged_folder, {}},
        // A clean build: what it wrote replaces, files beside them in its folders were stale.
        {"clean", true, {}, {}, {}, earlier_handheld_kept, {}},
        {"replaced whole", true, {}, {}, {"STAGE11"}, changed(earlier_handheld_kept, {}, {"STAGE11/CHARTS/PSP/ST11.json"}), {}},
        // A build that met damage cannot tell a file gone from the disc from one it failed to
        // read: nothing stale is dropped, not even where it replaces whole.
        {"replaced whole, with warnings", true, {"a file failed"}, {}, {"STAGE11", "STAGE01/AUDIO/PS2"},
         changed(earlier_folder, staged_folder), {}},
        // A build that failed on two files keeps their earlier output whole, and with warnings
        // it cannot tell a stale file from one it failed to find.
        {"failed files", true, {"two files failed"}, failed, {"STAGE01/AUDIO/PS2"},
         changed(earlier_folder, {{"manifest.json", "new manifest"}, {"STAGE01/CHARTS/PS2/ST01.json", "new chart"}}),
         {"US/STAGE01/AUDIO/PS2/ST01", "US/STAGE01/CHARTS/PS2/ST01_N.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kest::test::TempRoot root;
        const fs::path target = root.game_data() / "US";
        if (c.earlier) write_tree(root, target, earlier_folder);
        BuildRuntimeResult build;
        build.warnings = c.warnings;
        {
            StagedOutputFolder staged(target, true);
            EXPECT_EQ(staged.path(), root.game_data() / "US.importing");
            write_tree(root, staged.path(), staged_folder);
            for (const std::string& place : c.failed) build.failed_outputs.push_back(staged.path() / place);
            for (const std::string& place : c.replaced) staged.replace_whole(place);
            if (c.earlier) {
                EXPECT_EQ(kest::test::tree_contents(target), earlier_folder) << "until the commit";
            }
            staged.commit(build, "US");
        }
        EXPECT_EQ(kest::test::tree_contents(target), c.expected);
        EXPECT_EQ(build.kept, c.kept);
        EXPECT_EQ(files_in(root.game_data()), std::set<std::string>{"US"});
    }
}

// A crash at any step of a commit leaves the earlier folder or the new one whole (once an
// interrupted two-rename swap is put back); a failed step leaves the earlier one.
TEST(StagedOutputFolder, EveryStepOfACommitLeavesOneWholeFolder) {
    for (const bool without_exchange : {false, true}) {
        SCOPED_TRACE(without_exchange ? "two renames" : "exchange");
        kest::test::TempRoot root;
        const fs::path target = root.game_data() / "US";
        write_tree(root, target, earlier_folder);
        std::vector<std::string> steps;
        CommitSeam seam;
        seam.without_exchange = without_exchange;
        // What a crash before each step would leave: a copy of GAME_DATA at that moment.
        seam.before_step = [&](std::string_view step, const fs::path&) {
            steps.emplace_back(step);
            const fs::path copy = root.path() / "crash" / std::to_string(steps.size());
            fs::create_directories(copy);
            fs::copy(root.game_data(), copy, fs::copy_options::recursive);
        };
        BuildRuntimeResult build;
        build.warnings = {"one file failed"};
        {
            StagedOutputFolder staged(target, true, seam);
            write_tree(root, staged.path(), staged_folder);
            build.failed_outputs.push_back(staged.path() / "STAGE01/AUDIO/PS2/ST01");
            staged.commit(build, "US");
        }
        const Tree committed = kest::test::tree_contents(target);
        ASSERT_NE(committed, earlier_folder);
        std::vector<std::string> expected_steps(7, "carry");  // the earlier files that stay
        expected_steps.insert(expected_steps.end(), {"swap"});
        if (without_exchange) expected_steps.emplace_back("second rename");
        expected_steps.emplace_back("remove old");
        EXPECT_EQ(steps, expected_steps);

        for (std::size_t n = 1; n <= steps.size(); ++n) {
            SCOPED_TRACE("crash before step " + std::to_string(n) + ", " + steps[n - 1]);
            const fs::path crashed = root.path() / "crash" / std::to_string(n);
            recover_interrupted_commit(crashed / "US");
            const Tree left = kest::test::tree_contents(crashed / "US");
            EXPECT_TRUE(left == earlier_folder || left == committed);
            EXPECT_EQ(files_in(crashed), std::set<std::string>{"US"});
        }
    }
}

TEST(StagedOutputFolder, AFailedStepLeavesTheEarlierFolder) {
    struct Case {
        std::string step;
        int at;  // the how-manieth time the step is reached
        bool without_exchange;
        bool commits;
    };
    for (const Case& c : {Case{"carry", 3, false, false}, Case{"swap", 1, false, false},
                          Case{"second rename", 1, true, false}, Case{"remove old", 1, false, true}}) {
        SCOPED_TRACE(c.step);
        kest::test::TempRoot root;
        const fs::path target = root.game_data() / "US";
        write_tree(root, target, earlier_folder);
        int reached = 0;
        CommitSeam seam;
        seam.without_exchange = c.without_exchange;
        seam.before_step = [&](std::string_view step, const fs::path& path) {
            if (step == c.step && ++reached == c.at) throw fs::filesystem_error("disk full", path, std::make_error_code(std::errc::no_space_on_device));
        };
        kest::test::LogCapture log;
        std::string error;
        {
            StagedOutputFolder staged(target, true, seam);
            write_tree(root, staged.path(), staged_folder);
            error = error_of([&] { staged.commit(); });
        }
        if (c.commits) {
            // The new content is in place; the old one is moved out of the next import's way.
            EXPECT_EQ(error, "(no error)");
            EXPECT_EQ(kest::test::tree_contents(target).at("manifest.json"), "new manifest");
            const std::string moved = "it was moved to " + (root.game_data() / "US.unremovable-1").string();
            EXPECT_EQ(kest::test::occurrences(log.err(), moved), 1u) << log.err();
            EXPECT_EQ(kest::test::tree_contents(root.game_data() / "US.unremovable-1"), earlier_folder);
            EXPECT_EQ(files_in(root.game_data()), (std::set<std::string>{"US", "US.unremovable-1"}));
        } else {
            EXPECT_NE(error.find("disk full"), std::string::npos) << error;
            EXPECT_EQ(kest::test::tree_contents(target), earlier_folder);
            EXPECT_EQ(files_in(root.game_data()), std::set<std::string>{"US"});
        }
    }
}

// Only a failed place whose earlier content was carried is reported as kept: not one the
// earlier folder reaches through a link, nor one below a file the new build wrote. A folder of
// places the build could not name keeps (and reports) each earlier entry it did not write.
TEST(StagedOutputFolder, KeptMeansCarried) {
    struct Case {
        const char* name;
        Tree staged;
        std::vector<std::string> failed;
        std::vector<std::string> failed_folders;
        std::vector<std::string> kept;
        Tree expected;
    };
    const Tree earlier{{"STAGE01/AUDIO/PS2/ST01/audio.json", "old bank"},
                       {"STAGE01/MODELS/a/model.gltf", "old a"},
                       {"STAGE01/MODELS/b/model.gltf", "old b"},
                       {"STAGE01/MODELS/c/model.gltf", "old c"}};
    const Case cases[] = {
        {"failed below a file the build wrote", {{"STAGE01/AUDIO", "a file now"}}, {"STAGE01/AUDIO/PS2/ST01"}, {}, {},
         {{"STAGE01/AUDIO", "a file now"},
          {"STAGE01/MODELS/a/model.gltf", "old a"},
          {"STAGE01/MODELS/b/model.gltf", "old b"},
          {"STAGE01/MODELS/c/model.gltf", "old c"}}},
        {"failed place inside a linked folder", {{"STAGE01/LINKED/ST01/audio.json", "new bank"}},
         {"STAGE01/LINKED/ST01"}, {}, {},
         changed(earlier, {{"STAGE01/LINKED/ST01/audio.json", "new bank"}})},
        {"models a package could not name", {{"STAGE01/MODELS/a/model.gltf", "new a"}}, {}, {"STAGE01/MODELS"},
         {"US/STAGE01/MODELS/b", "US/STAGE01/MODELS/c"}, changed(earlier, {{"STAGE01/MODELS/a/model.gltf", "new a"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kest::test::TempRoot root;
        const fs::path target = root.game_data() / "US";
        write_tree(root, target, earlier);
        root.write("elsewhere/ST01/audio.json", "outside the tree");
        fs::create_directory_symlink(root.path() / "elsewhere", target / "STAGE01" / "LINKED");
        BuildRuntimeResult build;
        build.warnings = {"something failed"};
        {
            StagedOutputFolder staged(target, true);
            write_tree(root, staged.path(), c.staged);
            for (const std::string& place : c.failed) build.failed_outputs.push_back(staged.path() / place);
            for (const std::string& place : c.failed_folders) build.failed_output_folders.push_back(staged.path() / place);
            staged.commit(build, "US");
        }
        // A link the build did not replace is carried as a link.
        if (fs::is_symlink(fs::symlink_status(target / "STAGE01" / "LINKED"))) fs::remove(target / "STAGE01" / "LINKED");
        EXPECT_EQ(kest::test::tree_contents(target), c.expected);
        EXPECT_EQ(build.kept, c.kept);
        EXPECT_EQ(read_bytes(root.path() / "elsewhere/ST01/audio.json"), "outside the tree");
    }
}

// A leftover of an earlier import that cannot be removed (a read-only folder in it, a failing
// disk) never stops the next import: it is moved aside, and the warning says which and why.
TEST(StagedOutputFolder, ALeftoverThatCannotBeRemovedIsMovedAside) {
    kest::test::TempRoot root;
    const fs::path target = root.game_data() / "US";
    root.write("GAME_DATA/US/manifest.json", "playing");
    root.write("GAME_DATA/US.importing/half.json", "from a crash");
    CommitSeam refusing;
    refusing.before_step = [](std::string_view step, const fs::path& path) {
        if (step == "remove leftover") throw fs::filesystem_error("cannot remove all", path, std::make_error_code(std::errc::permission_denied));
    };
    kest::test::LogCapture log;
    const std::vector<std::string> warnings = recover_interrupted_commit(target, refusing);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Could not remove " + (root.game_data() / "US.importing").string() + ": ", 0), 0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("Permission denied"), std::string::npos) << warnings[0];
    EXPECT_EQ(kest::test::occurrences(log.err(), "[Kest Import] " + warnings[0]), 1u) << log.err();
    EXPECT_EQ(read_bytes(root.game_data() / "US.unremovable-1/half.json"), "from a crash");

    // The next build goes on, and reports the leftover it moved with its own warnings.
    root.write("GAME_DATA/US.replaced/old.json", "from a cut-off swap");
    BuildRuntimeResult build;
    {
        StagedOutputFolder staged(target, true, refusing);
        root.write("GAME_DATA/US.importing/manifest.json", "new");
        staged.commit(build, "US");
    }
    EXPECT_EQ(read_bytes(target / "manifest.json"), "new");
    ASSERT_EQ(build.warnings.size(), 1u);
    EXPECT_NE(build.warnings[0].find("US.replaced"), std::string::npos) << build.warnings[0];
    EXPECT_EQ(kest::test::occurrences(log.err(), "[Kest Import] " + build.warnings[0]), 1u) << log.err();
    EXPECT_EQ(read_bytes(root.game_data() / "US.unremovable-2/old.json"), "from a cut-off swap");
    EXPECT_EQ(files_in(root.game_data()), (std::set<std::string>{"US", "US.unremovable-1", "US.unremovable-2"}));
}

// The warnings of what was moved aside name the program's folder, which may be named anything;
// they are shown on screen, stored and logged, so they are printable text whatever it holds.
TEST(StagedOutputFolder, MovedAsideWarningsArePrintableWhateverTheFolderIsNamed) {
    kest::test::TempRoot root;
    const fs::path game_data = root.path() / "Kest\x1b[31m\r\n\xff\xfe" / "GAME_DATA";
    const fs::path target = game_data / "US";
    CommitSeam refusing;
    refusing.before_step = [](std::string_view step, const fs::path& path) {
        if (step == "remove leftover" || step == "remove old") {
            throw fs::filesystem_error("cannot remove all", path, std::make_error_code(std::errc::permission_denied));
        }
    };
    root.write(target / "manifest.json", "playing");
    root.write(game_data / "US.importing" / "half.json", "from a crash");
    root.write(game_data / "US.replaced" / "old.json", "from a cut-off swap");
    kest::test::LogCapture log;
    std::vector<std::string> warnings = recover_interrupted_commit(target, refusing);
    BuildRuntimeResult build;
    {
        StagedOutputFolder staged(target, true, refusing);
        root.write(staged.path() / "manifest.json", "new");
        staged.commit(build, "US");
    }
    warnings.insert(warnings.end(), build.warnings.begin(), build.warnings.end());
    ASSERT_EQ(warnings.size(), 3u) << "two leftovers at recovery, the old content at the commit";
    for (const std::string& warning : warnings) {
        EXPECT_TRUE(kest::is_printable_text(warning)) << kest::printable_text(warning);
        EXPECT_NE(warning.find("Kest?[31m????"), std::string::npos) << warning;
        EXPECT_EQ(kest::test::occurrences(log.err(), "[Kest Import] " + warning + "\n"), 1u) << log.err();
    }
}

// Old content that can be neither removed nor moved after a commit only costs space: the
// commit stands, with the warning logged once. A leftover of that kind stops recovery with its
// reason, which recovery does not log: the import that stops on it logs its failure.
TEST(StagedOutputFolder, WhatCanBeNeitherRemovedNorMoved) {
    kest::test::TempRoot root;
    const fs::path target = root.game_data() / "US";
    const std::string staging = (root.game_data() / "US.importing").string();
    const std::string nor_moved = "; nor move it to " + (root.game_data() / "US.unremovable-1").string() + ": ";
    // A removal that fails once the folder is gone, so moving it aside fails too.
    CommitSeam vanishing;
    vanishing.before_step = [](std::string_view step, const fs::path& path) {
        if (step != "remove old" && step != "remove leftover") return;
        fs::remove_all(path);
        throw fs::filesystem_error("cannot remove all", path, std::make_error_code(std::errc::permission_denied));
    };
    root.write("GAME_DATA/US/manifest.json", "old");
    BuildRuntimeResult build;
    {
        const kest::test::LogCapture log;
        StagedOutputFolder staged(target, true, vanishing);
        root.write("GAME_DATA/US.importing/manifest.json", "new");
        staged.commit(build, "US");
        EXPECT_EQ(read_bytes(target / "manifest.json"), "new");
        ASSERT_EQ(build.warnings.size(), 1u);
        EXPECT_NE(build.warnings[0].find(nor_moved), std::string::npos) << build.warnings[0];
        EXPECT_EQ(kest::test::occurrences(log.err(), "[Kest Import] " + build.warnings[0]), 1u) << log.err();
    }

    root.write("GAME_DATA/US.importing/half.json", "from a crash");
    const kest::test::LogCapture log;
    const std::string error = error_of([&] { recover_interrupted_commit(target, vanishing); });
    EXPECT_EQ(error.rfind("Could not remove " + staging + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(nor_moved), std::string::npos) << error;
    EXPECT_EQ(log.err(), "");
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
    {
        StagedOutputFolder staged(root.game_data() / "US", false);
        EXPECT_TRUE(fs::is_empty(staged.path()));
        staged.commit();
    }
    EXPECT_TRUE(fs::is_directory(root.game_data() / "US"));
    EXPECT_EQ(error_of([&] { StagedOutputFolder staged(root.game_data() / "US", false); }),
              "Runtime output already exists: " + (root.game_data() / "US").string());

    // A swap cut off between its renames: the old folder is the only whole one, and comes back.
    root.write("GAME_DATA/JP.replaced/manifest.json", "old");
    root.write("GAME_DATA/JP.importing/manifest.json", "new");
    { StagedOutputFolder staged(root.game_data() / "JP", true); }
    EXPECT_EQ(read_bytes(root.game_data() / "JP/manifest.json"), "old");
    EXPECT_EQ(files_in(root.game_data()), (std::set<std::string>{"JP", "US"}));
}

}  // namespace
