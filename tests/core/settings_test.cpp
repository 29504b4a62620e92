/*
 * Tests how a Settings record is written to and read from its JSON file. save_settings writes a
 * fixed layout with six-decimal numbers and escaped control bytes, leaves a file that already
 * holds the same text untouched, and otherwise replaces it without leaving a .tmp file behind.
 * load_settings treats a missing file as success, requires a numeric version that truncates to 1,
 * and reads each member with its own fallback: mistyped values keep or reset the member, and
 * numbers are truncated, wrapped and clamped. A rejected file is renamed aside as
 * settings.json.unreadable, or a numbered name when that exists, so a later save cannot lose it.
 */
#include "core/settings.hpp"
#include "support/broken_json.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"
#include "support/without_root.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kest::Settings;
using kest::test::read_bytes;

// Saves into a fresh temporary folder and returns the file's bytes; a failed save is reported
// through EXPECT_TRUE with the writer's error text.
std::string saved_text(const Settings& settings) {
    kest::test::TempRoot root;
    const fs::path file = kest::settings_file_path(root.path());
    std::string error;
    EXPECT_TRUE(kest::save_settings(settings, file, &error)) << error;
    return read_bytes(file);
}

// getline yields no empty piece after the trailing newline, so "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A record in which every member differs from its default.
Settings every_member_changed() {
    // The strings hold a quote, a backslash, a tab and non-ASCII bytes, so escaping is part of the
    // round trip.
    Settings s;
    s.msaa_enabled = false;
    s.msaa_samples = 8;
    s.window_width = 1920;
    s.window_height = 1080;
    s.render_resolution_percent = 150;
    s.per_pixel_lighting = true;
    s.texture_filtering_mode = 3;
    s.texture_anisotropy = 8.5f;
    s.bloom_preset = 2;
    s.crt_filter_enabled = true;
    s.crt_scanline_strength = 0.5f;
    s.crt_vignette_strength = 0.25f;
    s.crt_noise_strength = 0.125f;
    s.chart_style = 1;
    s.language = 3;
    s.ui_language = "fr";
    s.interface_styles["FR"].fonts[0] = "fonts/Serif \"Bold\".ttf";
    s.audio_import_compression = 1;
    s.play_movies = false;
    s.stereo_audio = false;
    s.background_fx_enabled = false;
    s.instrument_routing = 2;
    s.instrument_playback = 1;
    s.controller_orientation = 1;
    s.input_device_name = "Pad\t\\ 2 \xC3\xA9";
    s.mouse_controls_enabled = false;
    s.guard_notes_accept_dpad = true;
    s.always_retrigger_player_strum = true;
    s.duet_chart_mode = 3;
    s.phrase_tube_wobble = true;
    s.phrase_tube_gradient_pulse = true;
    s.stage_bpm_edge_glow = true;
    s.no_death_mode = true;
    s.only_aim_mode = true;
    s.all_sections_mode = true;
    s.mirror_mode = true;
    s.player_damage_multiplier = 2.5f;
    s.enemy_damage_multiplier = 0.5f;
    s.phrase_note_color_index = 5;
    s.phrase_note_held_color_index = 7;
    auto& v = s.gameplay_visual;
    v.trace_scale = 1.5f;
    v.note_scale = 0.75f;
    v.note_speed = 1.25f;
    v.guard_note_scale = 1.25f;
    v.guard_hit_pop_scale = 1.5f;
    v.guard_hit_fade_scale = 0.75f;
    v.guard_rail_scale = 1.0f;
    v.aim_style = "sharp";
    v.guard_icon_set = "ps";
    v.centre_icon_set = "ring";
    v.note_style = "round";
    v.center_nub_scale = 0.5f;
    v.pressed_nub_scale = 1.5f;
    v.cone_inner_diameter = 12.0f;
    v.cone_length = 200.0f;
    v.cone_angle = 90.0f;
    v.cone_line_width = 3.0f;
    v.cone_arrow_scale = 1.5f;
    v.cone_arrow_width_scale = 0.5f;
    v.cone_wing_spread_scale = 1.0f;
    v.cone_wing_scale = 1.5f;
    v.cone_wing_width_scale = 0.5f;
    v.arrow_offset_x = -12.5f;
    v.wing_offset_x = 30.0f;
    v.trace_idle_color = {0.1f, 0.2f, 0.3f, 0.4f};
    v.trace_locked_color = {0.5f, 0.6f, 0.7f, 0.8f};
    v.trace_lost_color = {0.9f, 0.8f, 0.7f, 0.6f};
    v.note_color = {0.5f, 0.4f, 0.3f, 0.2f};
    v.held_note_color = {0.1f, 0.1f, 0.1f, 0.1f};
    v.note_body_color = {0.2f, 0.2f, 0.2f, 0.2f};
    v.guard_rail_color = {0.3f, 0.3f, 0.3f, 0.3f};
    // The layout test shows snap angles written as an object of easy, normal and master; these
    // values sit inside the 5 to 80 range that loading clamps to.
    s.aim_snap_angles = {10.0f, 20.0f, 30.0f};
    s.psp_aim_snap_angles = {40.0f, 50.0f, 70.0f};
    s.view_cone_on_target_line_color = {0.0f, 0.0f, 0.0f, 0.0f};
    s.view_cone_off_target_line_color = {1.0f, 0.0f, 1.0f, 0.0f};
    s.view_cone_on_target_fill_color = {0.25f, 0.5f, 0.75f, 1.0f};
    s.view_cone_off_target_fill_color = {0.75f, 0.5f, 0.25f, 0.125f};
    return s;
}

TEST(SettingsFile, EveryKeyRoundTrips) {
    const Settings changed = every_member_changed();
    const std::string written = saved_text(changed);

    // Every value line differs from the defaults' file, so every member really travelled.
    const auto changed_lines = lines_of(written);
    const auto default_lines = lines_of(saved_text(Settings{}));
    // Equal line counts show the layout does not depend on the values, which lets lines be paired
    // by position.
    ASSERT_EQ(changed_lines.size(), default_lines.size());
    for (std::size_t i = 0; i < changed_lines.size(); ++i) {
        const std::string& line = changed_lines[i];
        // Lines that open a nested object end in '{' and carry no value, and the version line is
        // the same in both files, so both kinds are left out.
        const bool holds_value = line.find("\": ") != std::string::npos && line.back() != '{' &&
                                 line.find("\"version\"") == std::string::npos;
        if (holds_value) {
            EXPECT_NE(line, default_lines[i]) << "member left at its default: " << line;
        }
    }

    kest::test::TempRoot root;
    const fs::path file = kest::settings_file_path(root.path());
    root.write("Save/settings.json", written);
    Settings loaded;
    std::string error;
    ASSERT_TRUE(kest::load_settings(loaded, file, &error)) << error;
    // Saving the loaded record must give the same bytes, so every member survived the load; the
    // two direct checks compare the escaped strings with the originals rather than only with the
    // written text.
    EXPECT_EQ(saved_text(loaded), written);
    EXPECT_EQ(loaded.input_device_name, changed.input_device_name);
    EXPECT_EQ(loaded.interface_styles.at("FR").fonts[0], changed.interface_styles.at("FR").fonts[0]);
}

TEST(SettingsFile, DefaultsAreWrittenInTheFixedLayout) {
    Settings settings;
    settings.interface_styles["EN"].fonts[0] = "F";
    const std::string text = saved_text(settings);

    // Members follow a fixed order with two spaces of indent, starting with the version.
    EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"msaa_enabled\": true,\n"));
    // interface_styles is written compactly on one line with no spaces, unlike the indented
    // blocks.
    EXPECT_NE(text.find("\n  \"interface_styles\": {\"EN\":{\"fonts\":[\"F\"]}},\n"), std::string::npos);
    // Nested objects indent their members by four spaces.
    EXPECT_NE(text.find("\n  \"gameplay_visual\": {\n    \"trace_scale\": 1.000000,\n"), std::string::npos);
    EXPECT_NE(text.find("\"trace_idle_color\": [0.062745, 0.835294, 1.000000, 0.920000]"), std::string::npos);
    EXPECT_NE(text.find("\"crt_noise_strength\": 0.025000,"), std::string::npos);
    // The last member of gameplay_visual has no comma, and the block closes with "  }," because
    // more members follow.
    EXPECT_NE(text.find("\"guard_rail_color\": [0.005000, 0.035000, 0.160000, 0.300000],\n"
                        "    \"note_body_color\": [0.823529, 0.431373, 0.431373, 1.000000]\n  },\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n  \"psp_aim_snap_angles\": {\n    \"easy\": 60.000000,\n    \"normal\": 60.000000,\n"
                        "    \"master\": 60.000000\n  },\n"),
              std::string::npos);
    // The file ends with a colour array, the closing brace and a newline, and uses "\n" line ends
    // only.
    EXPECT_TRUE(text.ends_with("]\n}\n"));
    EXPECT_EQ(text.find('\r'), std::string::npos);

    // Every number with a decimal point carries exactly six decimals.
    const std::regex fraction("[0-9]\\.([0-9]*)");
    // A match starts at a digit before a point and takes every digit after it, so "0.062745" gives
    // six, and a value printed with fewer or more decimals fails.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), fraction); it != std::sregex_iterator(); ++it)
        EXPECT_EQ((*it)[1].length(), 6) << it->str();
}

TEST(SettingsFile, TrickyTextIsValidJsonForOtherReaders) {
    if (!kest::test::have_program("python3")) GTEST_SKIP() << "python3 not installed";
    Settings settings;
    // Eight bytes holding a quote, a backslash, a tab and the byte 0x01, followed by non-ASCII
    // UTF-8 bytes.
    settings.input_device_name = std::string("a\"b\\c\td\x01", 8) + "\xE2\x9C\x93";
    settings.interface_styles["JA"].fonts[0] = "\\\\server\\font.ttf";
    kest::test::TempRoot root;
    const fs::path file = kest::settings_file_path(root.path());
    ASSERT_TRUE(kest::save_settings(settings, file));
    // The tab must be written as an escape rather than raw, since strict JSON readers reject raw
    // control characters in strings.
    EXPECT_NE(read_bytes(file).find("\\u0009"), std::string::npos);

    // Python's json module reads the file independently; printing the name as hex makes a change
    // to any single byte visible, and the font path must come back with its backslashes intact.
    const auto result = kest::test::run_program(
        {"python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
         "sys.stdout.write(d['input_device_name'].encode('utf-8').hex()+' '+d['interface_styles']['JA']['fonts'][0])",
         file.string()});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "6122625c63096401e29c93 \\\\server\\font.ttf");

    Settings loaded;
    ASSERT_TRUE(kest::load_settings(loaded, file));
    EXPECT_EQ(loaded.input_device_name, settings.input_device_name);
    EXPECT_EQ(loaded.interface_styles.at("JA").fonts[0], settings.interface_styles.at("JA").fonts[0]);
}

// Control bytes become \u00 and two lower-case digits; DEL and UTF-8 stay as they are.
TEST(SettingsFile, ControlBytesAreEscapedWithLowerCaseDigits) {
    Settings settings;
    settings.input_device_name = "pad\n\x1F\x7F\xC3\xA9";
    kest::test::TempRoot root;
    const fs::path file = kest::settings_file_path(root.path());
    ASSERT_TRUE(kest::save_settings(settings, file));
    EXPECT_NE(read_bytes(file).find("\"input_device_name\": \"pad\\u000a\\u001f\x7F\xC3\xA9\",\n"), std::string::npos)
        << read_bytes(file);
}

// One settings file and what it must do to a record.
struct SettingsCase {
    std::string name;
    std::string members;  // the file's members after "version": 1
    // Sets members before loading, so a case can tell a kept value from a default.
    std::function<void(Settings&)> before;
    std::function<void(const Settings&)> check;
    friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

class SettingsFileValues : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFileValues, AreReadWithFallbacksAndClamps) {
    const SettingsCase& c = GetParam();
    kest::test::TempRoot root;
    // The case's members are appended after the version inside one object, so an empty string
    // gives a file holding only the version.
    const fs::path file = root.write("Save/settings.json", "{\"version\": 1" + c.members + "}");
    Settings settings;
    if (c.before) c.before(settings);
    std::string error;
    ASSERT_TRUE(kest::load_settings(settings, file, &error)) << error;
    c.check(settings);
}

// A colour set before loading, so a component the file leaves alone still reads 0.75.
const kest::Color three_quarters{0.75f, 0.75f, 0.75f, 0.75f};

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFileValues,
    testing::Values(
        SettingsCase{"NoKeysKeepTheRecord", "", [](Settings& s) { s.window_width = 1000; },
                     [](const Settings& s) {
                         // A file with only the version changes nothing: the value set before and
                         // the defaults all stay.
                         EXPECT_EQ(s.window_width, 1000);
                         EXPECT_TRUE(s.msaa_enabled);
                         EXPECT_EQ(s.ui_language, "en");
                     }},
        SettingsCase{"WidthBelowRange", ",\"window_width\":100", {},
                     [](const Settings& s) { EXPECT_EQ(s.window_width, 640); }},
        SettingsCase{"WidthAboveRange", ",\"window_width\":9000", {},
                     [](const Settings& s) { EXPECT_EQ(s.window_width, 7680); }},
        SettingsCase{"WidthTruncated", ",\"window_width\":800.7", {},
                     [](const Settings& s) { EXPECT_EQ(s.window_width, 800); }},
        SettingsCase{"WidthMistyped", ",\"window_width\":\"wide\"", [](Settings& s) { s.window_width = 1000; },
                     [](const Settings& s) { EXPECT_EQ(s.window_width, 1000); }},
        // An int is the low 32 bits of the truncated number, clamped afterwards: 2^32 + 1 is 1,
        // 2^32 + 700 and -2^32 + 700 are 700, 2^31 is -2^31, -2^63 is 0.
        SettingsCase{"IntegersAreTheirLowThirtyTwoBitsThenClamped",
                     ",\"bloom_preset\":4294967297,\"window_width\":4294967996,\"window_height\":-4294966596,"
                     "\"render_resolution_percent\":2147483648,\"texture_filtering_mode\":-9223372036854775808,"
                     "\"language\":4294967298.9",
                     [](Settings& s) { s.texture_filtering_mode = 3; },
                     [](const Settings& s) {
                         EXPECT_EQ(s.bloom_preset, 1);
                         EXPECT_EQ(s.window_width, 700);
                         EXPECT_EQ(s.window_height, 700);
                         // 2^31 wraps to -2^31, which the clamp raises to 25, the lowest
                         // render_resolution_percent allowed.
                         EXPECT_EQ(s.render_resolution_percent, 25);
                         // -2^63 has all of its low 32 bits zero, so the 3 set before becomes 0.
                         EXPECT_EQ(s.texture_filtering_mode, 0);
                         // 4294967298.9 truncates to 2^32 + 2, whose low bits give 2.
                         EXPECT_EQ(s.language, 2);
                     }},
        // 2^63 and beyond have no 64-bit value: the current value stays.
        SettingsCase{"IntegersBeyondSixtyFourBitsKeepTheValue",
                     ",\"msaa_samples\":1e300,\"texture_filtering_mode\":9223372036854775808,"
                     "\"window_width\":-1e19",
                     [](Settings& s) {
                         s.msaa_samples = 8;
                         s.texture_filtering_mode = 1;
                         s.window_width = 1000;
                     },
                     [](const Settings& s) {
                         // 1e300, 2^63 and -1e19 each lie outside the signed 64-bit range, so each
                         // of the three members keeps the value set before the load.
                         EXPECT_EQ(s.msaa_samples, 8);
                         EXPECT_EQ(s.texture_filtering_mode, 1);
                         EXPECT_EQ(s.window_width, 1000);
                     }},
        SettingsCase{"NumbersClamped",
                     ",\"msaa_samples\":-3,\"texture_anisotropy\":0.5,\"player_damage_multiplier\":9,"
                     "\"enemy_damage_multiplier\":-1e300,\"crt_noise_strength\":1e300",
                     {},
                     [](const Settings& s) {
                         // -3 samples rise to 0, anisotropy 0.5 rises to 1, damage 9 falls to 4,
                         // -1e300 rises to 0 and noise 1e300 falls to 1; a huge number for a float
                         // member is clamped rather than ignored, unlike an integer member beyond
                         // 64 bits.
                         EXPECT_EQ(s.msaa_samples, 0);
                         EXPECT_EQ(s.texture_anisotropy, 1.0f);
                         EXPECT_EQ(s.player_damage_multiplier, 4.0f);
                         EXPECT_EQ(s.enemy_damage_multiplier, 0.0f);
                         EXPECT_EQ(s.crt_noise_strength, 1.0f);
                     }},
        SettingsCase{"ControllerOrientationHigh", ",\"controller_orientation\":7", {},
                     [](const Settings& s) { EXPECT_EQ(s.controller_orientation, 2); }},
        SettingsCase{"ControllerOrientationLow", ",\"controller_orientation\":-1",
                     [](Settings& s) { s.controller_orientation = 1; },
                     [](const Settings& s) { EXPECT_EQ(s.controller_orientation, 0); }},
        SettingsCase{"BoolsTakeOnlyBooleans", ",\"msaa_enabled\":0,\"mirror_mode\":true,\"play_movies\":\"no\"", {},
                     [](const Settings& s) {
                         // Only JSON true and false count: 0 and "no" leave msaa_enabled and
                         // play_movies at their true defaults.
                         EXPECT_TRUE(s.msaa_enabled);
                         EXPECT_TRUE(s.mirror_mode);
                         EXPECT_TRUE(s.play_movies);
                     }},
        SettingsCase{"DeviceNameMistypedEmpties", ",\"input_device_name\":5",
                     [](Settings& s) { s.input_device_name = "Pad"; },
                     [](const Settings& s) { EXPECT_EQ(s.input_device_name, ""); }},
        SettingsCase{"DeviceNameAbsentKept", ",\"ui_language\":7",
                     [](Settings& s) {
                         s.input_device_name = "Pad";
                         s.ui_language = "de";
                     },
                     [](const Settings& s) {
                         // A mistyped input_device_name empties it, but a mistyped ui_language
                         // keeps the previous value, so string members fall back differently.
                         EXPECT_EQ(s.input_device_name, "Pad");
                         EXPECT_EQ(s.ui_language, "de");
                     }},
        SettingsCase{"VisualBlockResetsSpeedAndIconSets", ",\"gameplay_visual\":{\"note_scale\":1.0}",
                     [](Settings& s) {
                         s.gameplay_visual.note_speed = 1.5f;
                         s.gameplay_visual.guard_icon_set = "ps";
                         s.gameplay_visual.centre_icon_set = "ring";
                         s.gameplay_visual.aim_style = "sharp";
                         s.gameplay_visual.pressed_nub_scale = 0.37f;
                     },
                     [](const Settings& s) {
                         // A gameplay_visual object that omits note_speed and the icon sets resets
                         // them to 1 and empty, keeps the omitted aim_style, and still snaps the
                         // omitted pressed_nub_scale from 0.37 to 0.35.
                         EXPECT_EQ(s.gameplay_visual.note_speed, 1.0f);
                         EXPECT_EQ(s.gameplay_visual.guard_icon_set, "");
                         EXPECT_EQ(s.gameplay_visual.centre_icon_set, "");
                         EXPECT_EQ(s.gameplay_visual.aim_style, "sharp");
                         EXPECT_FLOAT_EQ(s.gameplay_visual.pressed_nub_scale, 0.35f);
                     }},
        SettingsCase{"VisualBlockMistypedNames",
                     ",\"gameplay_visual\":{\"aim_style\":1,\"note_style\":null,\"guard_icon_set\":[]}",
                     [](Settings& s) {
                         s.gameplay_visual.aim_style = "sharp";
                         s.gameplay_visual.note_style = "round";
                         s.gameplay_visual.guard_icon_set = "ps";
                     },
                     [](const Settings& s) {
                         // Non-string names fall back per member: the styles to "default", the
                         // guard icon set to empty.
                         EXPECT_EQ(s.gameplay_visual.aim_style, "default");
                         EXPECT_EQ(s.gameplay_visual.note_style, "default");
                         EXPECT_EQ(s.gameplay_visual.guard_icon_set, "");
                     }},
        SettingsCase{"VisualBlockNotAnObjectChangesNothing", ",\"gameplay_visual\":[1]",
                     [](Settings& s) {
                         s.gameplay_visual.note_speed = 1.5f;
                         s.gameplay_visual.guard_icon_set = "ps";
                         s.gameplay_visual.center_nub_scale = 0.37f;
                     },
                     [](const Settings& s) {
                         // When gameplay_visual is not an object the whole block is skipped,
                         // including the nub snapping that an object would apply.
                         EXPECT_EQ(s.gameplay_visual.note_speed, 1.5f);
                         EXPECT_EQ(s.gameplay_visual.guard_icon_set, "ps");
                         EXPECT_EQ(s.gameplay_visual.center_nub_scale, 0.37f);
                     }},
        SettingsCase{"NubScalesSnapToSteps",
                     ",\"gameplay_visual\":{\"center_nub_scale\":0.37,\"pressed_nub_scale\":0.1}", {},
                     [](const Settings& s) {
                         // 0.37 lands on 0.35, and 0.1 rises to 0.25, the lowest nub scale.
                         EXPECT_FLOAT_EQ(s.gameplay_visual.center_nub_scale, 0.35f);
                         EXPECT_FLOAT_EQ(s.gameplay_visual.pressed_nub_scale, 0.25f);
                     }},
        SettingsCase{"NubScaleAboveRange", ",\"gameplay_visual\":{\"center_nub_scale\":3,\"pressed_nub_scale\":1.0}",
                     {},
                     [](const Settings& s) {
                         // 3 falls to the 2.0 ceiling, while 1.0 stays as it is.
                         EXPECT_FLOAT_EQ(s.gameplay_visual.center_nub_scale, 2.0f);
                         EXPECT_FLOAT_EQ(s.gameplay_visual.pressed_nub_scale, 1.0f);
                     }},
        SettingsCase{"ColourOfThreeNumbersIgnored",
                     ",\"view_cone_on_target_line_color\":[1,1,1],\"gameplay_visual\":{\"note_color\":[0,0,0,0,0]}",
                     [](Settings& s) {
                         s.view_cone_on_target_line_color = three_quarters;
                         s.gameplay_visual.note_color = three_quarters;
                     },
                     [](const Settings& s) {
                         // A colour must be an array of exactly four: three or five entries leave
                         // the whole colour as it was.
                         EXPECT_EQ(s.view_cone_on_target_line_color.r, 0.75f);
                         EXPECT_EQ(s.gameplay_visual.note_color.a, 0.75f);
                     }},
        SettingsCase{"ColourComponentsClampedOrKept", ",\"view_cone_off_target_fill_color\":[2,-1,\"x\",0.5]",
                     [](Settings& s) { s.view_cone_off_target_fill_color = three_quarters; },
                     [](const Settings& s) {
                         const kest::Color& c = s.view_cone_off_target_fill_color;
                         // Each component is clamped to 0..1 on its own, and a non-number keeps
                         // only that component.
                         EXPECT_EQ(c.r, 1.0f);
                         EXPECT_EQ(c.g, 0.0f);
                         EXPECT_EQ(c.b, 0.75f);
                         EXPECT_EQ(c.a, 0.5f);
                     }},
        SettingsCase{"InterfaceStylesMergeUpperCased",
                     ",\"interface_styles\":{\"ja\":{\"fonts\":[\"a.ttf\",\"b.ttf\"]},\"fr\":3,\"de\":{},"
                     "\"gr\":{\"fonts\":[7]}}",
                     [](Settings& s) { s.interface_styles["EN"].fonts[0] = "en.ttf"; },
                     [](const Settings& s) {
                         // Keys are upper-cased and merged into the existing map: EN stays, JA, DE
                         // and GR are added, and FR, whose value is not an object, is left out,
                         // giving four entries.
                         EXPECT_EQ(s.interface_styles.size(), 4u);
                         EXPECT_EQ(s.interface_styles.at("JA").fonts[0], "a.ttf");
                         // An object without fonts, or with a non-string font, still yields an
                         // entry whose first font is empty.
                         EXPECT_EQ(s.interface_styles.at("DE").fonts[0], "");
                         EXPECT_EQ(s.interface_styles.at("GR").fonts[0], "");
                         EXPECT_EQ(s.interface_styles.at("EN").fonts[0], "en.ttf");
                         EXPECT_EQ(s.interface_styles.count("FR"), 0u);
                     }},
        SettingsCase{"SnapAnglesClampedAndKept",
                     ",\"aim_snap_angles\":{\"easy\":1,\"master\":100},\"psp_aim_snap_angles\":5",
                     [](Settings& s) { s.aim_snap_angles.normal = 45.0f; },
                     [](const Settings& s) {
                         // easy 1 rises to 5 and master 100 falls to 80, the omitted normal keeps
                         // 45, and a psp_aim_snap_angles that is not an object keeps its default
                         // 60.
                         EXPECT_EQ(s.aim_snap_angles.easy, 5.0f);
                         EXPECT_EQ(s.aim_snap_angles.normal, 45.0f);
                         EXPECT_EQ(s.aim_snap_angles.master, 80.0f);
                         EXPECT_EQ(s.psp_aim_snap_angles.easy, 60.0f);
                     }},
        SettingsCase{"VersionIsTruncated", ",\"language\":4,\"version\":1.9", {},
                     [](const Settings& s) { EXPECT_EQ(s.language, 4); }}));

struct RejectedFile {
    std::string name;
    std::string text;
    std::string message;
    friend void PrintTo(const RejectedFile& c, std::ostream* out) { *out << c.name; }
};

class RejectedSettingsFile : public testing::TestWithParam<RejectedFile> {};

TEST_P(RejectedSettingsFile, FailsAndChangesNothing) {
    kest::test::TempRoot root;
    const fs::path file = root.write("Save/settings.json", GetParam().text);
    Settings settings;
    std::string error;
    EXPECT_FALSE(kest::load_settings(settings, file, &error));
    EXPECT_EQ(error, GetParam().message);
    // 1280 is the default width, so the rejected file's 700 never reached the record.
    EXPECT_EQ(settings.window_width, 1280);
    EXPECT_TRUE(kest::load_settings(settings, root.path() / "absent.json", &error));

    // The file is kept beside, byte for byte, so the defaults saved at shutdown lose nothing;
    // a second unreadable file never replaces the first one kept.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(kest::test::read_bytes(root.save() / "settings.json.unreadable"), GetParam().text);
    // Saving defaults writes a new settings.json and leaves the kept copy alone; the next broken
    // file then takes the first free numbered name.
    ASSERT_TRUE(kest::save_settings(Settings{}, file, &error)) << error;
    root.write("Save/settings.json", "{");
    EXPECT_FALSE(kest::load_settings(settings, file, &error));
    EXPECT_EQ(kest::test::read_bytes(root.save() / "settings.json.unreadable"), GetParam().text);
    EXPECT_EQ(kest::test::read_bytes(root.save() / "settings.json.unreadable.1"), "{");
}

// The syntax error's offset 32 is the zero-based position of the closing brace, where a key was
// wanted after the trailing comma; a quoted "1" is a version of the wrong type and is reported
// like version 2.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedSettingsFile,
    testing::Values(RejectedFile{"VersionTwo", "{\"version\":2,\"window_width\":700}", "Unsupported settings format"},
                    RejectedFile{"VersionString", "{\"version\":\"1\",\"window_width\":700}",
                                 "Unsupported settings format"},
                    RejectedFile{"VersionMissing", "{\"window_width\":700}", "Missing JSON field: version"},
                    RejectedFile{"RootArray", "[{\"version\":1}]", "Settings root is not an object"},
                    RejectedFile{"SyntaxError", "{\"version\":1,\"window_width\":700,}",
                                 "Expected key in JSON object at byte 32"}));

class BrokenSettingsFile : public testing::TestWithParam<kest::test::BrokenJson> {};

// A settings file broken inside a nested value fails with the reader's message and is kept aside.
TEST_P(BrokenSettingsFile, FailsWithTheReadersMessage) {
    const std::string prefix = "{\"version\":1,\"gameplay_visual\":";
    kest::test::TempRoot root;
    const fs::path file = root.write("Save/settings.json", prefix + GetParam().text);
    Settings settings;
    std::string error;
    EXPECT_FALSE(kest::load_settings(settings, file, &error));
    // The reader's offset counts from the start of the file, so the prefix length is added to the
    // offset measured within the broken value.
    EXPECT_EQ(error, GetParam().message + " at byte " + std::to_string(prefix.size() + GetParam().offset));
    // The kept copy holds the whole file, prefix included.
    EXPECT_EQ(kest::test::read_bytes(root.save() / "settings.json.unreadable"), prefix + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenSettingsFile, testing::ValuesIn(kest::test::broken_json_documents()),
                         [](const auto& info) { return info.param.name; });

TEST(SettingsFile, NoFileIsNotAnErrorAndTheFirstSaveCreatesTheFolder) {
    kest::test::TempRoot root;
    // With Save removed, loading must not need the folder and saving must create it.
    fs::remove(root.save());
    const fs::path file = kest::settings_file_path(root.path());
    EXPECT_EQ(file, root.path() / "Save" / "settings.json");

    Settings settings;
    settings.window_width = 999;
    std::string error = "untouched";
    EXPECT_TRUE(kest::load_settings(settings, file, &error));
    // A missing file counts as success and leaves both the error text and the record untouched.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(settings.window_width, 999);

    ASSERT_TRUE(kest::save_settings(settings, file, &error)) << error;
    Settings loaded;
    ASSERT_TRUE(kest::load_settings(loaded, file, &error)) << error;
    EXPECT_EQ(loaded.window_width, 999);
}

TEST(SettingsFile, FailedSaveLeavesTheOldFileWhole) {
    kest::test::TempRoot root;
    const fs::path file = kest::settings_file_path(root.path());
    Settings settings;
    settings.window_width = 1000;
    ASSERT_TRUE(kest::save_settings(settings, file));
    const std::string before = read_bytes(file);
    // Removing write permission on Save blocks creating files in it while settings.json keeps its
    // own permissions; the save must fail at opening its output and leave the old bytes.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root.save(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                     fs::perms::others_exec);

    // The body runs inside run_without_root, whose true result is required, since folder
    // permissions do not stop the superuser.
    EXPECT_TRUE(kest::test::run_without_root([&] {
        Settings changed;
        changed.window_width = 2000;
        std::string error;
        EXPECT_FALSE(kest::save_settings(changed, file, &error));
        EXPECT_EQ(error, "Could not open settings file for writing");
    }));
    EXPECT_EQ(read_bytes(file), before);
}

TEST(SettingsFile, SaveFolderThatIsAFileIsReported) {
    kest::test::TempRoot root;
    root.write("Blocked", "a file where the folder should be");
    std::string error;
    // The parent of the target is a regular file, so the folder cannot be created; only a
    // non-empty error is required.
    EXPECT_FALSE(kest::save_settings(Settings{}, root.path() / "Blocked" / "settings.json", &error));
    EXPECT_FALSE(error.empty());
}

// A save that would write what the file already holds leaves the file alone (the program's
// exit then waits for no synced write); any other content is replaced by the record's text.
struct ExistingFile {
    const char* name;
    std::function<std::string(const std::string& text)> content;  // from the record's own text
    bool kept;
};

void PrintTo(const ExistingFile& c, std::ostream* os) { *os << c.name; }

class SaveOverExistingFile : public testing::TestWithParam<ExistingFile> {};

TEST_P(SaveOverExistingFile, RewritesOnlyWhatDiffers) {
    const ExistingFile& c = GetParam();
    kest::test::TempRoot root;
    const fs::path file = kest::settings_file_path(root.path());
    Settings settings;
    // The width 1000 gives the OneValueChanged case a value to alter.
    settings.window_width = 1000;
    const std::string text = saved_text(settings);
    const std::string existing = c.content(text);
    // Each case's flag must agree with whether its content equals what the record saves to.
    ASSERT_EQ(existing == text, c.kept);
    root.write("Save/settings.json", existing);
    // The inode number shows whether save_settings left the file alone or put a different file at
    // that path.
    const auto inode_of = [&] {
        struct stat info{};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_ino;
    };
    const auto before = inode_of();

    std::string error;
    ASSERT_TRUE(kest::save_settings(settings, file, &error)) << error;
    EXPECT_EQ(read_bytes(file), text);
    EXPECT_EQ(inode_of() == before, c.kept) << "the file was " << (c.kept ? "" : "not ") << "expected to stay";
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, SaveOverExistingFile,
    testing::Values(ExistingFile{"SameText", [](const std::string& text) { return text; }, true},
                    ExistingFile{"OneValueChanged",
                                 [](const std::string& text) {
                                     // $01 names group 1, the key and its spacing, using two
                                     // digits so the 1 of 1001 is not read as part of the group
                                     // number; 1000 becomes 1001.
                                     return std::regex_replace(text, std::regex("(\"window_width\":\\s*)1000"),
                                                               "$011001");
                                 },
                                 false},
                    ExistingFile{"TextAfterIt", [](const std::string& text) { return text + "\n"; }, false},
                    ExistingFile{"CutShort", [](const std::string& text) { return text.substr(0, text.size() - 2); },
                                 false},
                    ExistingFile{"Empty", [](const std::string&) { return std::string(); }, false}),
    [](const testing::TestParamInfo<ExistingFile>& info) { return std::string(info.param.name); });

}  // namespace
