/*
 * Tests the pieces of disc identification: reading the BOOT2 entry of SYSTEM.CNF, turning a boot
 * path into a serial and a serial into a region, the stage folder name check, and
 * identify_game_source over small folder trees. Each Identify case writes files or folders under
 * disc and wraps them in a FolderSource. It then compares every GameIdentity field, so one case
 * fixes platform, region, edition, boot file, serial, data roots, content regions and stage
 * folders together.
 */
#include "import/game_identity.hpp"

#include "import/folder_source.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;
using Names = std::vector<std::string>;

// Copies the characters into bytes, the form read_boot2_path takes, as a file read would give
// them.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(EditionIdentification, BootPathOfSystemCnf) {
    // The key matches without regard to case, and the value comes back upper-cased. The device
    // prefix and ";1" version are dropped, and backslashes become slashes. Blank lines and CRLF
    // endings are skipped. Text with no BOOT2 line, a BOOT2 without "=", or no text at all gives
    // "".
    const std::pair<const char*, const char*> cases[] = {
        {"BOOT2 = cdrom0:\\SLUS_903.03;1\nVER = 1.00\n", "SLUS_903.03"},
        {"boot2=cdrom0:\\slus_903.03;1", "SLUS_903.03"},
        {"\r\n\r\n  BOOT2   =  cdrom0:\\PROJECTS\\SLES_902.02;1\r\nVMODE = PAL\r\n", "PROJECTS/SLES_902.02"},
        {"BOOT2=\\SLPM_904.04", "SLPM_904.04"},
        {"VER = 1.00\nVMODE = NTSC\n", ""},
        {"BOOT2\n", ""},                       // no "="
        {"B=1\nXBOOT2 = cdrom0:\\X.ELF", "X.ELF"},  // "BOOT2" anywhere in the line
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_boot2_path(bytes_of(text)), expected) << text;
}

TEST(EditionIdentification, SerialAndRegion) {
    // The serial is the last path part, upper-cased, with its ";1" version removed.
    EXPECT_EQ(disc_id_from_boot_path("projects/slus_903.03;1"), "SLUS_903.03");
    EXPECT_EQ(disc_id_from_boot_path("SLES_902.02"), "SLES_902.02");
    // Matching ignores case. "xULES" shows that the marker need not start the string, and anything
    // unmatched, the empty string included, gives "unknown".
    const std::pair<const char*, const char*> regions[] = {
        {"SLUS_903.03", "us"}, {"slpm_901.01", "jp"}, {"SLES_902.02", "eu"}, {"SLPM_904.04", "jp"},
        {"SCUS_123.45", "us"}, {"ULUS-10000", "us"},  {"SLPS_1", "jp"},      {"SCPS_1", "jp"},
        {"ULJM-05000", "jp"},  {"SCES_1", "eu"},      {"ULES-00001", "eu"},  {"xULES", "eu"},
        {"ABCD_000.00", "unknown"}, {"", "unknown"},
    };
    for (const auto& [serial, region] : regions) EXPECT_EQ(disc_region_from_serial(serial), region) << serial;
}

TEST(EditionIdentification, StageFolderNames) {
    // Only "STAGE" followed by exactly two digits matches, in upper case. Lower-case folder names
    // still count during identification because paths are normalised first, as the
    // stage_parts_anywhere case shows.
    EXPECT_TRUE(is_stage_folder_name("STAGE01"));
    EXPECT_FALSE(is_stage_folder_name("STAGE1"));
    EXPECT_FALSE(is_stage_folder_name("STAGE012"));
    EXPECT_FALSE(is_stage_folder_name("STAGEX1"));
    EXPECT_FALSE(is_stage_folder_name("stage01"));
}

struct IdentifyCase {
    const char* name;
    std::map<std::string, std::string> files;  // relative path -> content ("/" at the end: a folder)
    GameIdentity expected;
};

// Lets gtest print a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const IdentifyCase& c, std::ostream* out) { *out << c.name; }

// The arguments follow GameIdentity's field order, and the checks in FromMarkersAndContent compare
// those fields one by one.
GameIdentity identity(std::string platform, std::string region, std::string edition, std::string boot,
                      std::string disc_id, Names roots, Names regions, Names stages) {
    return {std::move(platform), std::move(region), std::move(edition), std::move(boot), std::move(disc_id),
            std::move(roots),    std::move(regions), std::move(stages)};
}

class Identify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, FromMarkersAndContent) {
    const IdentifyCase& c = GetParam();
    kest::test::TempRoot root;
    fs::create_directories(root.path() / "disc");
    for (const auto& [path, content] : c.files) {
        // A trailing "/" marks a folder to create, so empty folders can take part in a case.
        if (path.back() == '/') {
            fs::create_directories(root.path() / "disc" / path);
        } else {
            root.write(fs::path("disc") / path, content);
        }
    }
    const GameIdentity found = identify_game_source(FolderSource(root.path() / "disc"));
    const GameIdentity& want = c.expected;
    EXPECT_EQ(found.platform, want.platform);
    EXPECT_EQ(found.disc_region, want.disc_region);
    EXPECT_EQ(found.edition, want.edition);
    EXPECT_EQ(found.boot_file, want.boot_file);
    EXPECT_EQ(found.disc_id, want.disc_id);
    EXPECT_EQ(found.data_roots, want.data_roots);
    EXPECT_EQ(found.content_regions, want.content_regions);
    EXPECT_EQ(found.stage_folders, want.stage_folders);
}

// Without SYSTEM.CNF the platform stays unknown, yet region and content come out jp and JP. The
// languages case yields EN then US then JP, and leaves out both DE and the file FR. The bonus
// serial selects the extra edition, and its loose stage folder adds no region. On a PSP disc the
// serial is UMD_DATA.BIN up to the line break, but a SYSTEM.CNF boot path still sets serial and
// edition. Stage folders count at any depth, normalised and sorted; "ST01", "STAGE1",
// "STAGE99.BIN" and "STAGEAB" do not count.
INSTANTIATE_TEST_SUITE_P(
    Discs, Identify,
    testing::Values(
        IdentifyCase{"stage_data_only",
                     {{"PROJECTS/STDATA/STAGE01/", ""}},
                     identity("unknown", "jp", "strumlord", "", "", {"PROJECTS/STDATA"}, {"JP"}, {})},
        IdentifyCase{"us_ps2_disc",
                     {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_903.03;1\n"},
                      {"PROJECTS/STDATA/US/STAGE01/ST01.CHC", "c"},
                      {"PROJECTS/STDATA/US/STAGE02/ST02.CHC", "c"}},
                     identity("ps2", "us", "strumlord", "SLUS_903.03", "SLUS_903.03", {"PROJECTS/STDATA"}, {"US"},
                              {"STAGE01", "STAGE02"})},
        IdentifyCase{"languages_in_listing_order_then_jp",
                     {{"SYSTEM.CNF", "VER = 1\n"},
                      {"PROJECTS/STDATA/US/", ""},
                      {"PROJECTS/STDATA/EN/", ""},
                      {"PROJECTS/STDATA/DE/", ""},
                      {"PROJECTS/STDATA/FR", "a file, not a language folder"},
                      {"PROJECTS/STDATA/STAGE01/", ""}},
                     identity("ps2", "us", "strumlord", "", "", {"PROJECTS/STDATA"}, {"EN", "US", "JP"}, {})},
        IdentifyCase{"european_content_without_serial",
                     {{"SYSTEM.CNF", "nothing"}, {"PROJECTS/STDATA/FR/", ""}, {"PROJECTS/STDATA/GR/", ""}},
                     identity("ps2", "eu", "strumlord", "", "", {"PROJECTS/STDATA"}, {"FR", "GR"}, {})},
        IdentifyCase{"bonus_disc",
                     {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\slpm_904.04;1\n"}, {"PROJECTS/STDATA/STAGE02/ST02.IMC", "a"}},
                     identity("ps2", "jp", "strumlord_extra", "SLPM_904.04", "SLPM_904.04", {"PROJECTS/STDATA"}, {},
                              {"STAGE02"})},
        IdentifyCase{"psp_disc",
                     {{"UMD_DATA.BIN", "ULUS-10999|0001|G\r\nmore"},
                      {"PSP_GAME/PARAM.SFO", "sfo"},
                      {"PSP_GAME/USRDIR/DATA/STAGE/ST01/ST01.CHC", "c"}},
                     identity("psp", "us", "strumlord_portable", "", "ULUS-10999|0001|G", {"PSP_GAME/USRDIR/DATA"},
                              {}, {})},
        IdentifyCase{"psp_marker_with_system_cnf",
                     {{"PSP_GAME/PARAM.SFO", "sfo"},
                      {"UMD_DATA.BIN", "ULJM-00000"},
                      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLPM_904.04;1"},
                      {"USRDIR/DATA/", ""}},
                     identity("psp", "jp", "strumlord_extra", "SLPM_904.04", "SLPM_904.04", {"USRDIR/DATA"}, {}, {})},
        IdentifyCase{"psp_without_umd_data",
                     {{"PSP_GAME/PARAM.SFO", "sfo"}, {"PSP_GAME/USRDIR/DATA/STAGE/", ""}},
                     identity("psp", "unknown", "strumlord_portable", "", "", {"PSP_GAME/USRDIR/DATA"}, {}, {})},
        IdentifyCase{"stage_parts_anywhere",
                     {{"X/STAGE07/STAGE1/A", "a"}, {"STAGE99.BIN/B", "b"}, {"Y/STAGEAB/C", "c"}, {"stage03/D", "d"}},
                     identity("unknown", "unknown", "strumlord", "", "", {}, {}, {"STAGE03", "STAGE07"})}),
    [](const testing::TestParamInfo<IdentifyCase>& info) { return std::string(info.param.name); });

TEST(EditionIdentification, ContainsText) {
    // Exact, case-sensitive match against the list entries.
    EXPECT_TRUE(contains_text({"A", "B"}, "B"));
    EXPECT_FALSE(contains_text({"A", "B"}, "b"));
}

}  // namespace
