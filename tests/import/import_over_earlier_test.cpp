// An import over an earlier one, through the runtime importer on the synthetic discs: the PS2
// game, the handheld edition and the bonus disc are imported into a fresh program folder once,
// then each scenario imports again over a copy of that state. Whatever the new import meets, no
// file the player had is gone, every warning names its file in the result and in the log, and a
// commit that fails half-way (a full disk during the carry-over or the swap) leaves the earlier
// tree exactly as it was.

#include "import/runtime_importer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "gamedata/catalog.hpp"
#include "gamedata/stage_list.hpp"
#include "import/build_driver.hpp"
#include "support/import_fixture.hpp"
#include "support/imported_tree_check.hpp"
#include "support/log_capture.hpp"
#include "support/ps2_disc_builder.hpp"
#include "support/psp_disc_builder.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/xorriso.hpp"

namespace kest::gamedata {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// A copy of a disc image with 500 KiB of noise from byte 200 KiB on: the files there are
// damaged, the directories before them still read.
fs::path damaged_copy(const fs::path& image, const fs::path& copy) {
    std::string bytes = test::read_bytes(image);
    std::mt19937 noise(52);
    const std::size_t from = 200 * 1024;
    for (std::size_t i = from; i < std::min(bytes.size(), from + 500 * 1024); ++i) bytes[i] = static_cast<char>(noise());
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

std::size_t playable_stages(const fs::path& root, int platform) {
    GameDataCatalog catalog;
    if (!catalog.open(root, GameLanguage::english)) return 0;
    return build_playable_stage_list(catalog, platform).size();
}

class ImportOverEarlier : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::have_import_tools() || !test::have_program("xorriso")) return;
        base_ = std::make_unique<test::TempRoot>();
        const fs::path root = base_->path();
        test::write_fake_atrac_decoder(root);
        test::write_ps2_disc(root / "ps2", {.interface_sheets = true, .main_menu = true});
        fs::create_directories(root / "discs");
        test::master_iso(root / "ps2", root / "discs" / "ps2.iso");
        damaged_copy(root / "discs" / "ps2.iso", root / "discs" / "damaged.iso");
        test::write_psp_disc(root / "discs" / "psp");
        test::write_bonus_disc(root / "discs" / "bonus");
        const RuntimeImportResult first = RuntimeImporter::import_sources(
            {root / "discs" / "ps2.iso", root / "discs" / "psp", root / "discs" / "bonus"}, root,
            convert::AudioCompression::flac, {});
        ASSERT_TRUE(first.ok) << first.message;
        ASSERT_EQ(first.warnings, std::vector<std::string>{});
        earlier_ = test::tree_contents(root / "GAME_DATA");
    }
    static void TearDownTestSuite() { base_.reset(); }

    void SetUp() override {
        if (!base_) GTEST_SKIP() << "ffmpeg, ffprobe, pngcheck, python3 or xorriso missing";
        ASSERT_FALSE(earlier_.empty());
    }

    // The earlier state in a program folder of its own, with the FFmpeg stand-in.
    void copy_earlier_into(const test::TempRoot& root) const {
        for (const char* folder : {"GAME_DATA", "ffmpeg"}) {
            fs::remove_all(root.path() / folder);
            fs::copy(base_->path() / folder, root.path() / folder, fs::copy_options::recursive);
        }
    }

    static fs::path disc(const std::string& name) { return base_->path() / "discs" / name; }

    static inline std::unique_ptr<test::TempRoot> base_;
    static inline Tree earlier_;
};

TEST_F(ImportOverEarlier, NoFileThePlayerHadIsGone) {
    struct Case {
        const char* name;
        const char* disc;
        bool warns;
        // A commit step that fails with a full disk, and the how-manieth time it is reached.
        std::string failing_step;
        int failing_at = 0;
    };
    const Case cases[] = {
        {"damaged PS2 disc", "damaged.iso", true},
        {"good PS2 disc alone", "ps2.iso", false},
        {"damaged PS2 disc, disk full while carrying over", "damaged.iso", true, "carry", 5},
        {"damaged PS2 disc, disk full at the swap", "damaged.iso", true, "swap", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot root;
        copy_earlier_into(root);
        int reached = 0;
        const BuildRunner build = [&](const convert::BuildRuntimeOptions& options) {
            convert::BuildRuntimeOptions seamed = options;
            seamed.commit_seam.before_step = [&](std::string_view step, const fs::path& path) {
                if (step == c.failing_step && ++reached == c.failing_at) {
                    throw fs::filesystem_error("write", path, std::make_error_code(std::errc::no_space_on_device));
                }
            };
            return convert::build_runtime(seamed);
        };
        test::LogCapture log;
        const RuntimeImportResult result = RuntimeImporter::import_sources(
            build, {disc(c.disc)}, root.path(), convert::AudioCompression::flac, {});
        const Tree after = test::tree_contents(root.game_data());

        if (!c.failing_step.empty()) {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.message.find("No space left on device"), std::string::npos) << result.message;
            EXPECT_EQ(after, earlier_) << "the earlier tree, exactly";
            EXPECT_EQ(test::files_in(root.game_data()), test::files_in(base_->path() / "GAME_DATA"));
            continue;
        }
        ASSERT_TRUE(result.ok) << result.message;
        for (const auto& [path, bytes] : earlier_) EXPECT_TRUE(after.contains(path)) << path << " is gone";
        EXPECT_EQ(test::files_in(root.game_data()), test::files_in(base_->path() / "GAME_DATA"));
        EXPECT_EQ(playable_stages(root.path(), 0), playable_stages(base_->path(), 0));
        EXPECT_EQ(playable_stages(root.path(), 1), playable_stages(base_->path(), 1)) << "the handheld stages";

        EXPECT_EQ(!result.warnings.empty(), c.warns) << test::joined(result.warnings);
        EXPECT_EQ(!result.kept.empty(), c.warns);
        for (const std::string& warning : result.warnings) {
            EXPECT_TRUE(warning.starts_with("PROJECTS/")) << "names its disc file: " << warning;
            EXPECT_NE(log.err().find("[Kest Import] " + warning + "\n"), std::string::npos) << warning;
        }
        // What was kept is the earlier import's own output, byte for byte.
        for (const std::string& place : result.kept) {
            EXPECT_NE(log.err().find("[Kest Import] Kept from the earlier import: " + place + "\n"), std::string::npos);
            int files = 0;
            for (const auto& [path, bytes] : earlier_) {
                if (path != place && !path.starts_with(place + "/")) continue;
                ++files;
                EXPECT_TRUE(after.contains(path) && after.at(path) == bytes) << path;
            }
            EXPECT_GT(files, 0) << place;
        }
    }
}

}  // namespace
}  // namespace kest::gamedata
