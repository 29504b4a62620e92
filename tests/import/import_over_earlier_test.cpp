// An import over an earlier one, through the runtime importer on the synthetic discs: the PS2
// game, the handheld edition and the bonus disc are imported into a fresh program folder once,
// then each scenario imports again over a copy of that state. Whatever the new import meets, no
// file the player had is gone, every warning names its file in the result and in the log, what
// stayed because a file failed is listed, a disc with nothing to play fails without touching the
// earlier tree, and a commit that fails half-way (a full disk during the carry-over or the swap)
// leaves the earlier tree exactly as it was.

#include "import/runtime_importer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "core/text.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/stage_list.hpp"
#include "import/build_driver.hpp"
#include "support/disc_files.hpp"
#include "support/gmo_builder.hpp"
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
// damaged, the directories before them still read. Its only chart is among them.
fs::path damaged_copy(const fs::path& image, const fs::path& copy) {
    std::string bytes = test::read_bytes(image);
    std::mt19937 noise(52);
    const std::size_t from = 200 * 1024;
    for (std::size_t i = from; i < std::min(bytes.size(), from + 500 * 1024); ++i) bytes[i] = static_cast<char>(noise());
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

// Changes `count` bytes of a disc file, from the first occurrence of `at` on ("" for its start).
void damage(const fs::path& file, const std::string& at, std::size_t count) {
    std::string bytes = test::read_bytes(file);
    const std::size_t from = at.empty() ? 0 : bytes.find(at);
    ASSERT_NE(from, std::string::npos) << at << " in " << file;
    for (std::size_t i = from; i < std::min(bytes.size(), from + count); ++i) bytes[i] = '\0';
    std::ofstream(file, std::ios::binary) << bytes;
}

// Writes `to` over the one place of the image that holds `from` (the same length): a file's
// name in its directory record, where the reader takes it from.
void rename_in_image(const fs::path& image, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = test::read_bytes(image);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ASSERT_EQ(bytes.rfind(from), at) << from << " more than once";
    bytes.replace(at, to.size(), to);
    std::ofstream(image, std::ios::binary) << bytes;
}

const test::Ps2DiscOptions whole_game{.interface_sheets = true, .main_menu = true};
// Both handheld-only stages with sequences and models of their own, the models textured.
const test::PspDiscOptions whole_handheld{.stage12 = true, .textured_models = true};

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
        test::write_ps2_disc(root / "ps2", whole_game);
        fs::create_directories(root / "discs");
        test::master_iso(root / "ps2", root / "discs" / "ps2.iso");
        damaged_copy(root / "discs" / "ps2.iso", root / "discs" / "damaged.iso");
        test::write_psp_disc(root / "discs" / "psp", whole_handheld);
        test::write_bonus_disc(root / "discs" / "bonus");
        const RuntimeImportResult first = RuntimeImporter::import_sources(
            {root / "discs" / "ps2.iso", root / "discs" / "psp", root / "discs" / "bonus"}, root,
            convert::AudioCompression::flac, {});
        ASSERT_TRUE(first.ok) << first.message;
        ASSERT_EQ(first.warnings, std::vector<std::string>{});
        earlier_ = test::tree_contents(root / "GAME_DATA");

        // Copies with single files damaged, as a scratched disc or a bad copy gives them. They
        // leave out the movie and the large interface images, slow to convert: what an import
        // does not write stays all the same.
        const fs::path stage01 = root / "discs" / "ps2-bank-texture" / "PROJECTS/STDATA/US/STAGE01";
        const test::Ps2DiscOptions damaged_game{.movie = false};
        test::Ps2DiscOptions broken_bank = damaged_game;
        broken_bank.broken_audio = true;
        test::write_ps2_disc(root / "discs" / "ps2-bank-texture", broken_bank);
        damage(stage01 / "ST01.XGM", std::string("IMX\0", 4), 4);  // the package's texture
        test::write_ps2_disc(root / "discs" / "ps2-package-header", damaged_game);
        damage(root / "discs" / "ps2-package-header" / "PROJECTS/STDATA/US/STAGE01/ST01.XGM", "", 16);

        const fs::path psp_data = "PSP_GAME/USRDIR/DATA";
        test::PspDiscOptions without_models = whole_handheld;
        without_models.models = false;
        test::write_psp_disc(root / "discs" / "psp-no-models", without_models);
        test::write_psp_disc(root / "discs" / "psp-model-header", whole_handheld);
        damage(root / "discs" / "psp-model-header" / psp_data / "MDL/CHR/ST12XG01.GMO", "", 16);
        test::write_psp_disc(root / "discs" / "psp-no-stage11", whole_handheld);
        fs::remove_all(root / "discs" / "psp-no-stage11" / psp_data / "STAGE/ST11");
        test::write_psp_disc(root / "discs" / "psp-one-stage-each", whole_handheld);
        fs::remove(root / "discs" / "psp-one-stage-each" / psp_data / "MDL/ST11/ST11XG00.PAK");
        fs::remove(root / "discs" / "psp-one-stage-each" / psp_data / "STAGE/ST12/ST12.SSQ");
        // Handheld discs that each lack one kind of one stage they hold, and nothing else: no
        // other warning stops the import from dropping what it no longer writes.
        const std::pair<const char*, std::vector<std::string>> lacking[] = {
            {"psp-no-stage12-chart", {"STAGE/ST12/ST12.CHC"}},
            {"psp-no-stage01-charts", {"STAGE/ST01/ST01.CHC", "STAGE/ST01/ST01N.CHC"}},
            {"psp-no-stage12-audio", {"STAGE/ST12/MSE"}},
            {"psp-no-stage12-sequence", {"STAGE/ST12/ST12.SSQ"}},
            {"psp-no-stage11-models", {"MDL/ST11/ST11XG00.PAK"}},
            {"psp-no-stage11-textures", {"TEX/E/ST11_GAUGE.GIM"}},
        };
        for (const auto& [name, removed] : lacking) {
            test::write_psp_disc(root / "discs" / name, whole_handheld);
            for (const std::string& path : removed) {
                ASSERT_GT(fs::remove_all(root / "discs" / name / psp_data / path), 0u) << path;
            }
        }
        // A PS2 disc and a bonus disc without their stage's sequence: neither import replaces a
        // folder whole, so what they do not write stays, without a word.
        test::Ps2DiscOptions without_movie = whole_game;
        without_movie.movie = false;
        test::write_ps2_disc(root / "discs" / "ps2-no-sequence", without_movie);
        fs::remove(root / "discs" / "ps2-no-sequence" / "PROJECTS/STDATA/US/STAGE01/ST01.SSQ");
        test::write_bonus_disc(root / "discs" / "bonus-no-sequence");
        fs::remove(root / "discs" / "bonus-no-sequence" / "PROJECTS/STDATA/STAGE02/ST02.SSQ");
        test::write_psp_disc(root / "discs" / "psp-no-sequences", whole_handheld);
        fs::remove(root / "discs" / "psp-no-sequences" / psp_data / "STAGE/ST11/ST11.SSQ");
        fs::remove(root / "discs" / "psp-no-sequences" / psp_data / "STAGE/ST12/ST12.SSQ");
        // A single model and a packaged one whose texture image is cut short: each model still
        // converts, without its texture.
        const fs::path lost_texture = root / "discs" / "psp-model-texture" / psp_data / "MDL";
        const std::vector<std::uint8_t> cut_short{1, 0, 0, 0, 'B'};
        test::write_psp_disc(root / "discs" / "psp-model-texture", whole_handheld);
        test::write_file(lost_texture / "CHR/ST12XG01.GMO", test::synthetic_gmo_model("hero", cut_short));
        test::write_file(lost_texture / "ST11/ST11XG00.PAK",
                         test::build_pak({test::synthetic_gmo_model("stage.gmo", cut_short)}));

        // A handheld disc image with two more interface images, whose names the image then has
        // changed in place: an ESC sequence in one, bytes that are no UTF-8 in the other.
        const fs::path names = root / "discs" / "psp-names";
        test::write_psp_disc(names, whole_handheld);
        fs::create_directories(names / psp_data / "TEX/E/GOVR");
        fs::copy_file(names / psp_data / "TEX/E/RADER.GIM", names / psp_data / "TEX/E/GOVR/A1234A.GIM");
        fs::copy_file(names / psp_data / "TEX/GMO/A/C.GIM", names / psp_data / "TEX/GMO/A/D5678D.GIM");
        test::master_iso(names, root / "discs" / "psp-names.iso");
        rename_in_image(root / "discs" / "psp-names.iso", "A1234A.GIM;1", std::string("A\x1b[31A.GIM;1"));
        rename_in_image(root / "discs" / "psp-names.iso", "D5678D.GIM;1", std::string("D\xff\xfe\x07\x9b" "D.GIM;1"));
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
        // What each warning begins with (its file, or the step that found nothing), each at
        // least once, and nothing else.
        std::vector<std::string> warnings;
        std::vector<std::string> kept;
        // The error of a disc that leaves nothing to play, which fails and changes nothing.
        std::string failure;
        // A commit step that fails with a full disk, and the how-manieth time it is reached.
        std::string failing_step;
        int failing_at = 0;
    };
    const std::string ps2_stage = "PROJECTS/STDATA/US/STAGE01/";
    const std::string psp_data = "PSP_GAME/USRDIR/DATA/";
    const Case cases[] = {
        {"good PS2 disc alone", "ps2.iso", {}, {}},
        {"PS2 disc with a damaged audio bank and package texture", "ps2-bank-texture",
         {ps2_stage + "ST01.IMC: ", ps2_stage + "ST01.XGM: "},
         {"US/STAGE01/AUDIO/PS2/ST01", "US/STAGE01/MODELS/stage", "US/STAGE01/TEXTURES/ST01"}},
        // The package's header no longer names its models: the models it had stay all the same.
        {"PS2 disc whose model package lost its header", "ps2-package-header", {ps2_stage + "ST01.XGM: "},
         {"US/STAGE01/MODELS/stage", "US/STAGE01/TEXTURES/ST01"}},
        {"damaged PS2 copy without a readable chart", "damaged.iso", {"PROJECTS/"}, {},
         "PlayStation 2 (US) import failed\n\nPS2 import did not convert any CHC charts"},
        {"good handheld disc alone", "psp", {}, {}},
        {"handheld disc without DATA/MDL", "psp-no-models",
         {"PSP source does not contain a DATA/MDL directory", "PSP import did not find stage 11/12 GMO models"},
         {"US/STAGE11/MODELS", "US/STAGE12/MODELS"}},
        {"handheld disc with a damaged stage 12 model", "psp-model-header",
         {psp_data + "MDL/CHR/ST12XG01.GMO: neither a GMO model nor a PAK package holding one"},
         {"US/STAGE12/MODELS/CHR/ST12XG01"}},
        // The handheld-only stage is no longer on the disc: what it had stays playable.
        {"handheld disc without its stage 11 folder", "psp-no-stage11", {}, {}},
        // Each of the two stages the disc replaces lacks what the other still brings: each keeps
        // its own.
        {"handheld disc without stage 11's package and stage 12's sequence", "psp-one-stage-each",
         {"PSP import did not find stage 11 GMO models", "PSP import did not find stage 12 sequences"},
         {"US/STAGE11/MODELS", "US/STAGE12/SEQUENCES"}},
        // One kind of one stage missing: that kind keeps its earlier content, named in a warning.
        {"handheld disc without stage 12's chart", "psp-no-stage12-chart",
         {"PSP import did not find stage 12 CHC charts"}, {"US/STAGE12/CHARTS/PSP"}},
        {"handheld disc without stage 1's charts", "psp-no-stage01-charts",
         {"PSP import did not find stage 01 CHC charts"}, {"US/STAGE01/CHARTS/PSP"}},
        {"handheld disc without stage 12's music", "psp-no-stage12-audio",
         {psp_data + "STAGE/ST12: no PSP stage audio was found"}, {"US/STAGE12/AUDIO/PSP/ST12"}},
        {"handheld disc without stage 12's sequence", "psp-no-stage12-sequence",
         {"PSP import did not find stage 12 sequences"}, {"US/STAGE12/SEQUENCES"}},
        {"handheld disc without stage 11's package", "psp-no-stage11-models",
         {"PSP import did not find stage 11 GMO models"}, {"US/STAGE11/MODELS"}},
        {"handheld disc without stage 11's interface image", "psp-no-stage11-textures",
         {"PSP import did not find stage 11 GIM textures"}, {"US/STAGE11/TEXTURES"}},
        {"PS2 disc without its stage's sequence", "ps2-no-sequence", {}, {}},
        {"bonus disc without its stage's sequence", "bonus-no-sequence", {}, {}},
        {"handheld disc without stage 11 and 12 sequences", "psp-no-sequences",
         {"PSP import did not find stage 11/12 sequences"}, {"US/STAGE11/SEQUENCES", "US/STAGE12/SEQUENCES"}},
        {"handheld disc whose models lost their texture", "psp-model-texture",
         {psp_data + "MDL/CHR/ST12XG01.GMO: Could not decode texture",
          psp_data + "MDL/ST11/ST11XG00.PAK/stage.gmo: Could not decode texture"},
         {"US/STAGE11/MODELS/ST11XG00/0_st11_stage", "US/STAGE12/MODELS/CHR/ST12XG01"}},
        {"damaged PS2 disc, disk full while carrying over", "ps2-bank-texture", {}, {}, "", "carry", 5},
        {"damaged PS2 disc, disk full at the swap", "ps2-bank-texture", {}, {}, "", "swap", 1},
        // Names that are not printable text name no output file: one warning each, which shows
        // the name printable, and the rest of the disc imports.
        {"handheld disc image whose interface image names are not text", "psp-names.iso",
         {psp_data + "TEX/E/GOVR/A?[31A.GIM: \"A?[31A\" cannot name an output file or folder",
          psp_data + "TEX/GMO/A/D????D.GIM: \"D????D\" cannot name an output file or folder"},
         {}},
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
        EXPECT_EQ(test::files_in(root.game_data()), test::files_in(base_->path() / "GAME_DATA"));
        // No name a disc gave that is not printable text became a file or folder name.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root.game_data())) {
            EXPECT_TRUE(is_printable_text(entry.path().filename().string())) << printable_text(entry.path().string());
        }

        if (!c.failing_step.empty() || !c.failure.empty()) {
            EXPECT_FALSE(result.ok);
            if (!c.failing_step.empty()) {
                EXPECT_NE(result.message.find("No space left on device"), std::string::npos) << result.message;
            } else {
                EXPECT_EQ(result.message, c.failure);
            }
            EXPECT_EQ(after, earlier_) << "the earlier tree, exactly";
            EXPECT_EQ(result.kept, std::vector<std::string>{});
        } else {
            ASSERT_TRUE(result.ok) << result.message;
            for (const auto& [path, bytes] : earlier_) EXPECT_TRUE(after.contains(path)) << path << " is gone";
            EXPECT_EQ(playable_stages(root.path(), 0), playable_stages(base_->path(), 0));
            EXPECT_EQ(playable_stages(root.path(), 1), playable_stages(base_->path(), 1)) << "the handheld stages";
            EXPECT_EQ(result.kept, c.kept);
        }
        if (c.failing_step.empty()) {
            for (const std::string& start : c.warnings) {
                EXPECT_TRUE(std::any_of(result.warnings.begin(), result.warnings.end(),
                                        [&](const std::string& warning) { return warning.starts_with(start); }))
                    << "no warning begins with " << start << ": " << test::joined(result.warnings);
            }
            for (const std::string& warning : result.warnings) {
                EXPECT_TRUE(std::any_of(c.warnings.begin(), c.warnings.end(),
                                        [&](const std::string& start) { return warning.starts_with(start); }))
                    << "unexpected warning: " << warning;
                EXPECT_TRUE(is_printable_text(warning)) << printable_text(warning);
                // Disc text reaches the log only as printable text.
                EXPECT_NE(log.err().find("[Kest Import] " + printable_text(warning) + "\n"), std::string::npos)
                    << warning;
            }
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

// A damaged copy as the first import: it fails, says which files failed and why nothing was
// imported, and leaves no game data that the game would call playable.
TEST_F(ImportOverEarlier, ADiscWithNothingToPlayIsNotAGame) {
    test::TempRoot root;
    fs::copy(base_->path() / "ffmpeg", root.path() / "ffmpeg", fs::copy_options::recursive);
    const RuntimeImportResult result =
        RuntimeImporter::import_sources({disc("damaged.iso")}, root.path(), convert::AudioCompression::flac, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "PlayStation 2 (US) import failed\n\nPS2 import did not convert any CHC charts");
    EXPECT_NE(std::find_if(result.warnings.begin(), result.warnings.end(),
                           [](const std::string& warning) { return warning.find(".CHC: ") != std::string::npos; }),
              result.warnings.end())
        << "the chart that failed: " << test::joined(result.warnings);
    EXPECT_FALSE(fs::exists(root.game_data() / "US"));
    // All it may add: its lock file, and the battle images it found that were missing.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root.game_data())) {
        const std::string added = entry.path().lexically_relative(root.game_data()).generic_string();
        const bool battle_image = added == "KEST" || added == "KEST/ui" || added.starts_with("KEST/ui/battle");
        EXPECT_TRUE(added == ".import-lock" || battle_image) << added;
    }
    GameDataCatalog catalog;
    EXPECT_FALSE(catalog.open(root.path(), GameLanguage::english));
}

}  // namespace
}  // namespace kest::gamedata
