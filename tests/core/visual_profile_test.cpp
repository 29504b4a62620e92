/*
 * Tests saving and loading a visual profile, the part of Settings that covers interface fonts,
 * gameplay visuals, aim snap angles, the d-pad flag, chart style and view cone colours, written as
 * JSON and read back over an existing Settings. styled() gives settings whose every profile member
 * differs from the defaults, and profile_text() turns any Settings into the exact bytes a save
 * writes, so most tests compare looks by comparing those strings. Table-driven tests cover
 * malformed profiles, which must fail with a set message and change nothing, and each crash point
 * of the backup-swap save, each of which must still load. Other tests check filesystem error
 * messages and that non-profile fields such as window size survive a load.
 */
#include "core/atomic_file.hpp"
#include "core/settings.hpp"
#include "core/visual_profile.hpp"
#include "support/temp_root.hpp"
#include "support/without_root.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kest::Settings;
using kest::test::read_bytes;

// Settings whose profile members all differ from the defaults.
Settings styled() {
    // Each assignment reaches a different block of the saved profile, so a round trip that drops
    // any block shows up as a difference between profile_text strings.
    Settings s;
    s.interface_styles["EN"].fonts[0] = "fonts/Round.ttf";
    s.gameplay_visual.note_speed = 1.5f;
    s.gameplay_visual.guard_icon_set = "ps";
    s.gameplay_visual.centre_icon_set = "ring";
    s.gameplay_visual.note_style = "round";
    s.gameplay_visual.center_nub_scale = 0.45f;
    s.gameplay_visual.cone_angle = 120.0f;
    s.gameplay_visual.trace_lost_color = {0.25f, 0.5f, 0.75f, 1.0f};
    s.aim_snap_angles.master = 12.0f;
    s.psp_aim_snap_angles.easy = 70.0f;
    s.guard_notes_accept_dpad = true;
    s.chart_style = 1;
    s.view_cone_on_target_line_color = {0.1f, 0.2f, 0.3f, 0.4f};
    s.view_cone_off_target_fill_color = {0.5f, 0.5f, 0.5f, 0.5f};
    return s;
}

// The save goes into its own temporary root, which is gone once this returns, and only the bytes
// are kept; a failed save is reported through EXPECT_TRUE, so the calling test keeps running.
// Tests treat two equal returned strings as two Settings with the same look.
std::string profile_text(const Settings& settings) {
    kest::test::TempRoot root;
    const fs::path file = root.path() / "profile.json";
    std::string error;
    EXPECT_TRUE(kest::save_visual_profile(settings, file, &error)) << error;
    return read_bytes(file);
}

TEST(VisualProfile, RoundTripRestoresTheLookAndNothingElse) {
    kest::test::TempRoot root;
    // The "profiles" folder does not exist yet, so the save has to create it.
    const fs::path file = root.path() / "profiles" / "mine.json";
    const Settings saved = styled();
    std::string error;
    ASSERT_TRUE(kest::save_visual_profile(saved, file, &error)) << error;
    EXPECT_FALSE(fs::exists(kest::temporary_path_for(file)));

    Settings settings;
    settings.window_width = 1111;
    settings.mirror_mode = true;
    settings.ui_language = "fr";
    // note_scale belongs to gameplay_visual but styled() leaves it at its default, so the load is
    // expected to overwrite this 0.6 with the saved default: the block is replaced as a whole, not
    // merged.
    settings.gameplay_visual.note_scale = 0.6f;
    ASSERT_TRUE(kest::load_visual_profile(settings, file, &error)) << error;

    Settings expected = saved;
    EXPECT_EQ(profile_text(settings), profile_text(expected));
    EXPECT_EQ(settings.gameplay_visual.note_scale, saved.gameplay_visual.note_scale);
    // window_width, mirror_mode and ui_language are outside the profile, so they keep the values
    // set before the load.
    EXPECT_EQ(settings.window_width, 1111);
    EXPECT_TRUE(settings.mirror_mode);
    EXPECT_EQ(settings.ui_language, "fr");
}

TEST(VisualProfile, IsLaidOutLikeTheSettingsFile) {
    const std::string text = profile_text(styled());
    // The expected text shows the settings-file layout: two-space indent, interface_styles written
    // on one line, and floats with six decimals.
    EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"interface_styles\": {\"EN\":{\"fonts\":[\"fonts/Round.ttf\"]}},\n"
                                 "  \"gameplay_visual\": {\n    \"trace_scale\": 1.000000,\n"));
    EXPECT_NE(text.find("\n  },\n  \"guard_notes_accept_dpad\": true,\n  \"chart_style\": 1,\n"
                        "  \"view_cone_on_target_line_color\": [0.100000, 0.200000, 0.300000, 0.400000],\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("  \"view_cone_off_target_fill_color\": [0.500000, 0.500000, 0.500000, 0.500000]\n}\n"));
    // Non-profile fields must not be written at all.
    EXPECT_EQ(text.find("window_width"), std::string::npos);
    EXPECT_EQ(text.find("mirror_mode"), std::string::npos);
}

TEST(VisualProfile, ASettingsFileLoadsAsAProfile) {
    kest::test::TempRoot root;
    Settings source = styled();
    source.window_width = 2000;
    source.no_death_mode = true;
    // A full settings file holds the profile keys among others, so it loads as a profile and only
    // those keys are taken.
    const fs::path file = kest::settings_file_path(root.path());
    ASSERT_TRUE(kest::save_settings(source, file));

    Settings settings;
    std::string error;
    ASSERT_TRUE(kest::load_visual_profile(settings, file, &error)) << error;
    EXPECT_EQ(settings.gameplay_visual.cone_angle, 120.0f);
    EXPECT_EQ(settings.chart_style, 1);
    // 1280 is what a default Settings holds, since the file's 2000 is ignored; the same goes for
    // no_death_mode.
    EXPECT_EQ(settings.window_width, 1280);
    EXPECT_FALSE(settings.no_death_mode);
}

TEST(VisualProfile, AddsInterfaceStylesAndKeepsOthers) {
    kest::test::TempRoot root;
    // The file names only a "ja" style, and chart_style is a string rather than a number.
    const fs::path file = root.write("p.json", "{\"version\":1,\"gameplay_visual\":{},"
                                               "\"interface_styles\":{\"ja\":{\"fonts\":[\"jp.ttf\"]}},"
                                               "\"chart_style\":\"psp\"}");
    Settings settings;
    settings.interface_styles["EN"].fonts[0] = "en.ttf";
    settings.chart_style = 1;
    ASSERT_TRUE(kest::load_visual_profile(settings, file));
    // The style key comes back upper-cased as "JA", the existing "EN" style stays, and the string
    // chart_style is ignored, so the earlier 1 stays.
    EXPECT_EQ(settings.interface_styles.at("JA").fonts[0], "jp.ttf");
    EXPECT_EQ(settings.interface_styles.at("EN").fonts[0], "en.ttf");
    EXPECT_EQ(settings.chart_style, 1);
}

TEST(VisualProfile, ChartStyleIsItsLowThirtyTwoBitsClampedToThePlatforms) {
    // before is the chart_style set ahead of the load. The expected results imply a range of 0 to
    // 1: 7.9 and 2^32 + 1 end at 1, while -1 and 2^31, read as -2^31 in 32 bits, end at 0.
    const struct {
        const char* value;
        int before;
        int expected;
    } cases[] = {
        {"4294967296", 1, 0},  // 2^32: low bits 0
        {"4294967297", 0, 1},  // 2^32 + 1: low bits 1
        {"2147483648", 1, 0},  // 2^31: -2^31, clamped up
        {"7.9", 0, 1},
        {"-1", 1, 0},
        {"1e300", 1, 1},  // no 64-bit value: kept
        {"\"psp\"", 1, 1},
    };
    kest::test::TempRoot root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case rewrites the same file, so only the chart_style value differs between runs.
        const fs::path file =
            root.write("p.json", std::string("{\"version\":1,\"gameplay_visual\":{},\"chart_style\":") + c.value + "}");
        Settings settings;
        settings.chart_style = c.before;
        ASSERT_TRUE(kest::load_visual_profile(settings, file));
        EXPECT_EQ(settings.chart_style, c.expected);
    }
}

// name is shown through PrintTo as the case name, text is written as the profile file, and message
// is the exact error expected.
struct BadProfile {
    std::string name;
    std::string text;
    std::string message;
    friend void PrintTo(const BadProfile& c, std::ostream* out) { *out << c.name; }
};

class BadVisualProfile : public testing::TestWithParam<BadProfile> {};

TEST_P(BadVisualProfile, FailsWithItsMessageAndChangesNothing) {
    kest::test::TempRoot root;
    const fs::path file = root.write("p.json", GetParam().text);
    Settings settings;
    // The snapshot taken before the load shows afterwards that a failed load left every profile
    // member as it was.
    const std::string before = profile_text(settings);
    std::string error;
    EXPECT_FALSE(kest::load_visual_profile(settings, file, &error));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_EQ(profile_text(settings), before);
}

// The cases imply an order of checks: a root that is not an object, or a missing or non-object
// gameplay_visual, gives "Invalid visual profile" even when the version is bad. With a valid
// block, a missing version has its own message, while version 2 and a non-number version are both
// "Unsupported". "{\"version\":1," is 13 bytes long, so the syntax error is reported at its very
// end.
INSTANTIATE_TEST_SUITE_P(
    Table, BadVisualProfile,
    testing::Values(
        BadProfile{"NoVisualBlockEvenWithABadVersion", "{\"version\":2,\"interface_styles\":{\"ja\":{}}}",
                   "Invalid visual profile"},
        BadProfile{"VisualBlockNotAnObject", "{\"version\":1,\"gameplay_visual\":[]}", "Invalid visual profile"},
        BadProfile{"RootArray", "[{\"version\":1,\"gameplay_visual\":{}}]", "Invalid visual profile"},
        BadProfile{"NoVersion", "{\"gameplay_visual\":{\"note_speed\":2},\"interface_styles\":{\"ja\":{}}}",
                   "Missing JSON field: version"},
        BadProfile{"VersionTwo", "{\"version\":2,\"gameplay_visual\":{\"note_speed\":2}}",
                   "Unsupported visual profile format"},
        BadProfile{"VersionNotANumber", "{\"version\":true,\"gameplay_visual\":{}}",
                   "Unsupported visual profile format"},
        BadProfile{"SyntaxError", "{\"version\":1,", "Expected key in JSON object at byte 13"}));

// A save whose direct rename fails swaps through a backup: the new profile is written to
// "<file>.tmp", the old one copied to "<file>.backup", the old file removed and the new one
// renamed in, then the backup removed. Whatever point a crash stops that at, the profile
// loads afterwards, with the old values or the new ones; the file is back in place.
struct CrashPoint {
    std::string name;
    bool file_is_old;  // neither old nor new: no file
    bool file_is_new;
    int temporary;  // 0 absent, 1 half written, 2 complete
    int backup;     // 0 absent, 1 half written, 2 complete
    // Whether the load should give styled()'s look; the file on disk is expected to end up with
    // that same text.
    bool loads_new;
    friend void PrintTo(const CrashPoint& c, std::ostream* out) { *out << c.name; }
};

class VisualProfileCrash : public testing::TestWithParam<CrashPoint> {};

TEST_P(VisualProfileCrash, LeavesAProfileThatLoads) {
    const CrashPoint& c = GetParam();
    const std::string old_text = profile_text(Settings{});
    const std::string new_text = profile_text(styled());
    // State 1 keeps the first half of the text to stand for a write cut off part way; states 0 and
    // 2 give the whole text, and the callers skip state 0.
    const auto part = [](const std::string& text, int state) { return state == 1 ? text.substr(0, text.size() / 2) : text; };
    kest::test::TempRoot root;
    const fs::path file = root.path() / "looks" / "p.json";
    fs::create_directories(file.parent_path());
    // The files left behind are laid out as a crash at this point would leave them.
    if (c.file_is_old) root.write("looks/p.json", old_text);
    if (c.file_is_new) root.write("looks/p.json", new_text);
    if (c.temporary) root.write("looks/p.json.tmp", part(new_text, c.temporary));
    if (c.backup) root.write("looks/p.json.backup", part(old_text, c.backup));

    Settings settings;
    std::string error;
    // Both the loaded settings and the bytes now in the file must be the expected version, so the
    // load also puts the file back in place.
    ASSERT_TRUE(kest::load_visual_profile(settings, file, &error)) << error;
    EXPECT_EQ(profile_text(settings), c.loads_new ? new_text : old_text);
    EXPECT_EQ(read_bytes(file), c.loads_new ? new_text : old_text);
}

INSTANTIATE_TEST_SUITE_P(
    BackupSwap, VisualProfileCrash,
    testing::Values(CrashPoint{"WritingTheNewProfile", true, false, 1, 0, false},
                    CrashPoint{"BeforeTheRename", true, false, 2, 0, false},
                    CrashPoint{"CopyingTheBackup", true, false, 2, 1, false},
                    CrashPoint{"BackupMade", true, false, 2, 2, false},
                    CrashPoint{"OldProfileRemoved", false, false, 2, 2, true},
                    CrashPoint{"NewProfileInPlace", false, true, 0, 2, true},
                    CrashPoint{"BackupRemoved", false, true, 0, 0, true},
                    // Not a point of the save, but what is left when the new profile's data
                    // did not reach the disk: the backup is the profile.
                    CrashPoint{"OldProfileRemovedAndTheNewOneBroken", false, false, 1, 2, false}),
    [](const testing::TestParamInfo<CrashPoint>& info) { return info.param.name; });

// With only a complete temporary and a backup present, the load promotes the temporary and removes
// both leftovers.
TEST(VisualProfile, RecoveryFinishesTheSaveAndRemovesTheBackup) {
    kest::test::TempRoot root;
    const fs::path file = root.path() / "p.json";
    root.write("p.json.tmp", profile_text(styled()));
    root.write("p.json.backup", profile_text(Settings{}));
    Settings settings;
    ASSERT_TRUE(kest::load_visual_profile(settings, file));
    EXPECT_FALSE(fs::exists(kest::temporary_path_for(file)));
    EXPECT_FALSE(fs::exists(kest::path_with_suffix(file, ".backup")));
}

TEST(VisualProfile, MissingFileIsReported) {
    kest::test::TempRoot root;
    Settings settings;
    std::string error;
    // Only a prefix is checked, since the rest of the message is not fixed here.
    EXPECT_FALSE(kest::load_visual_profile(settings, root.path() / "none.json", &error));
    EXPECT_NE(error.find("Could not open JSON file"), std::string::npos) << error;
}

TEST(VisualProfile, SavingOverAnExistingProfileReplacesIt) {
    kest::test::TempRoot root;
    // The old text is longer than the new profile, so any leftover tail would show in the byte
    // comparison, and the swap must leave no backup.
    const fs::path file = root.write("p.json", "an older, longer profile text that must not survive in any part");
    ASSERT_TRUE(kest::save_visual_profile(styled(), file));
    EXPECT_EQ(read_bytes(file), profile_text(styled()));
    EXPECT_FALSE(fs::exists(kest::path_with_suffix(file, ".backup")));
}

TEST(VisualProfile, FolderThatCannotBeCreatedNamesTheOperation) {
    kest::test::TempRoot root;
    // A plain file named "blocked" stands where the profile's folder has to be created.
    root.write("blocked", "a file where a folder should be");
    std::string error;
    EXPECT_FALSE(kest::save_visual_profile(Settings{}, root.path() / "blocked" / "p.json", &error));
    EXPECT_NE(error.find("create_directories"), std::string::npos) << error;
}

TEST(VisualProfile, TargetThatCannotBeReplacedStaysAsItWas) {
    kest::test::TempRoot root;
    // A folder under the profile's name: neither the rename nor the backup copy can deal with it.
    const fs::path file = root.path() / "p.json";
    root.write("p.json/keep", "kept");
    std::string error;
    EXPECT_FALSE(kest::save_visual_profile(Settings{}, file, &error));
    // The error names copy_file, the backup step, and the folder's contents are left untouched.
    EXPECT_NE(error.find("copy_file"), std::string::npos) << error;
    EXPECT_EQ(read_bytes(file / "keep"), "kept");
}

TEST(VisualProfile, ReadOnlyFolderKeepsTheOldProfile) {
    kest::test::TempRoot root;
    const fs::path folder = root.path() / "looks";
    const fs::path file = folder / "p.json";
    ASSERT_TRUE(kest::save_visual_profile(Settings{}, file));
    const std::string before = read_bytes(file);
    // The root stays writable by its owner while "looks" loses write permission, so no temporary
    // can be created beside the profile.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);

    // The save runs through run_without_root and its result is checked, since a superuser is not
    // stopped by these permission bits.
    EXPECT_TRUE(kest::test::run_without_root([&] {
        std::string error;
        EXPECT_FALSE(kest::save_visual_profile(styled(), file, &error));
        EXPECT_EQ(error, "Could not open visual profile for writing");
    }));
    // The failed save must leave the earlier profile's bytes unchanged.
    EXPECT_EQ(read_bytes(file), before);
}

}  // namespace
