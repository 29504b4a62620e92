/*
 * Tests the chart JSON writer and the file converter built on it. json_of renders a ChartData to a
 * string through write_chart_json. small_chart builds a minimal chart whose exact rendering is
 * pinned by small_chart_head and zero_player, so layout, float formatting, escaping and error
 * naming are all checked against literal text. The convert_chc_to_json tests run in a temporary
 * root and feed it CHC bytes made by the builders. They check that the file matches json_of of the
 * builder's expected chart and that no ".tmp" sibling is left behind. They also check that bad
 * input or a failed write leaves the filesystem as it was.
 */
#include "convert/chart_json_writer.hpp"
#include "support/chc_builder.hpp"
#include "support/error_of.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using kest::ChartData;
using kest::convert::convert_chc_to_json;
using kest::convert::write_chart_json;

// Renders into a string stream so tests can compare exact text, newlines included; any exception
// from write_chart_json passes straight through to the caller.
std::string json_of(const ChartData& chart) {
    std::ostringstream out;
    write_chart_json(out, chart);
    return out.str();
}

// The smallest complete chart: one cue, one section with one chart of one fragment of each
// kind, default mix, factors left at zero except player 0's intro.
ChartData small_chart() {
    ChartData chart;
    // Zeroing every player first leaves player 0's intro, set below, as the only non-zero factor
    // block, so zero_player matches the intro of each other player.
    kest::clear_player_energy_factors(chart.players);
    // The source literal holds one backslash; the JSON escapes it back to two, as small_chart_head
    // shows.
    chart.imc_path = "SOUND\\ST01.IMC";
    chart.win_a = {120.0f, 239.0f};
    // Fields map in order to index, fallback_name, audio_section_name, first_frame, last_frame and
    // timeline_advance_samples; 99.5 checks that a fractional float prints without padding zeros.
    chart.cues.push_back({0, "SEC0", "A0", 0.0f, 99.5f, 48000});
    kest::ChartSection section;
    section.file_offset = 444;
    // Phase 2 is written with the name "Battle"; PhaseNamesAndEscapes shows that an unrecognised
    // phase such as 7 is named "Unknown".
    section.battle_phase = 2;
    section.tempo = 120.0f;
    section.duration_samples = 192000;
    // Written as type, argument, true_effect and false_effect in that order.
    section.conditions.push_back({1, 0.5f, 1, -1});
    section.player_count = 1;
    section.charts_per_player = 1;
    kest::SectionChart chart_record;
    chart_record.file_offset = 508;
    chart_record.end_sample = 192000;
    // The negative start checks that signed sample positions are kept; the fields become
    // start_sample, duration_samples, stored_angle and curve.
    chart_record.traces.push_back({-2400, 7200, 1.5f, 1});
    chart_record.traces.push_back({4800, 4800, 0.0f, 0});
    // The reserved values 0x14, 0x18 and 0x1C come out in decimal as 20, 24 and 28.
    chart_record.phrases.push_back({0, 2400, 1, 2, 3, 0x14, 0x18, 0x1C});
    chart_record.guards.push_back({1200, 3, 8, 12});
    section.charts.push_back(chart_record);
    chart.sections.push_back(section);
    // Values such as 0.03f print as 0.0299999993, because nine significant digits expose the
    // float's binary value.
    chart.players[0].intro = {0.5f, 0.03f, 0.04f, 0.04f, 0.05f, 0.05f, 1.0f, 1.0f};
    return chart;
}

// Exact prefix of small_chart's rendering, cut inside player 0's "charge" block. It pins the
// default mix (unauthored, eight channels of volume 32767 and pan 16383), zeroed result frames,
// empty arrays written as an open bracket and a close bracket on separate lines, and the nested
// factor objects printed after their key with their own indent.
constexpr const char* small_chart_head = R"({
  "format": "kest-chc",
  "version": 3,
  "imc_path": "SOUND\\ST01.IMC",
  "gameplay_speed_factor": 240,
  "audio_mix": {
    "authored": false,
    "channels": [
      { "volume": 32767, "pan": 16383 },
      { "volume": 32767, "pan": 16383 },
      { "volume": 32767, "pan": 16383 },
      { "volume": 32767, "pan": 16383 },
      { "volume": 32767, "pan": 16383 },
      { "volume": 32767, "pan": 16383 },
      { "volume": 32767, "pan": 16383 },
      { "volume": 32767, "pan": 16383 }
    ]
  },
  "result_frames": {
    "win_a": { "first_frame": 120, "last_frame": 239 },
    "win_b": { "first_frame": 0, "last_frame": 0 },
    "lose_pre": { "first_frame": 0, "last_frame": 0 },
    "lose_post": { "first_frame": 0, "last_frame": 0 }
  },
  "cues": [
    {
      "index": 0,
      "fallback_name": "SEC0",
      "audio_section_name": "A0",
      "first_frame": 0,
      "last_frame": 99.5,
      "timeline_advance_samples": 48000
    }
  ],
  "sections": [
    {
      "index": 0,
      "file_offset": 444,
      "battle_phase": 2,
      "battle_phase_name": "Battle",
      "tempo": 120,
      "duration_samples": 192000,
      "tempo_changes": [
      ],
      "player_count": 1,
      "charts_per_player": 1,
      "conditions": [
        { "type": 1, "argument": 0.5, "true_effect": 1, "false_effect": -1 }
      ],
      "charts": [
        {
          "index": 0,
          "file_offset": 508,
          "start_sample": 0,
          "end_sample": 192000,
          "traces": [
            { "start_sample": -2400, "duration_samples": 7200, "stored_angle": 1.5, "curve": 1 },
            { "start_sample": 4800, "duration_samples": 4800, "stored_angle": 0, "curve": 0 }
          ],
          "phrases": [
            { "start_sample": 0, "duration_samples": 2400, "phrase_start": 1, "phrase_end": 2, "animation": 3, "reserved_14": 20, "reserved_18": 24, "reserved_1c": 28 }
          ],
          "guards": [
            { "start_sample": 1200, "button": 3, "reserved_08": 8, "reserved_0c": 12 }
          ],
          "auxiliary_fragments": [
          ]
        }
      ]
    }
  ],
  "energy_damage": {
    "players": [
      {
        "intro":         {
          "starting_energy": 0.5,
          "charge_gain_press": 0.0299999993,
          "attack_damage_press": 0.0399999991,
          "guard_gain": 0.0399999991,
          "attack_miss_damage": 0.0500000007,
          "guard_miss_damage": 0.0500000007,
          "charge_gain_release": 1,
          "attack_damage_release": 1
        },
        "charge":         {
          "starting_energy": 0,
)";

// Starts at the player's indent and stops before the charge body, so it matches any all-zero
// player whether or not a comma precedes it.
constexpr const char* zero_player = R"(      {
        "intro":         {
          "starting_energy": 0,
          "charge_gain_press": 0,
          "attack_damage_press": 0,
          "guard_gain": 0,
          "attack_miss_damage": 0,
          "guard_miss_damage": 0,
          "charge_gain_release": 0,
          "attack_damage_release": 0
        },
        "charge":         {)";

TEST(ChartJsonWriter, WritesTheFixedLayout) {
    const std::string json = json_of(small_chart());
    EXPECT_EQ(json.substr(0, std::string(small_chart_head).size()), small_chart_head);
    // The last player closes the document.
    const std::string tail = "          \"attack_damage_release\": 0\n        }\n      }\n    ]\n  }\n}\n";
    // Guards the substr below, which would throw if the output were shorter than the tail.
    ASSERT_GE(json.size(), tail.size());
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
    EXPECT_NE(json.find(zero_player), std::string::npos);
    // Line ends are "\n" only, on every platform.
    EXPECT_EQ(json.find('\r'), std::string::npos);
}

// A lone player object ends at its closing brace with no comma or newline, so the caller must add
// separators between players.
TEST(ChartJsonWriter, WritesOnePlayerObject) {
    std::ostringstream out;
    kest::convert::write_player_factors_json(out, kest::PlayerEnergyFactors{});
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, std::string(zero_player).size()), zero_player);
    EXPECT_TRUE(text.ends_with("\n          \"attack_damage_release\": 0\n        }\n      }")) << text;
}

// PrintTo makes gtest label each case by its expected text instead of raw bytes.
struct FloatCase {
    float value;
    const char* text;
    friend void PrintTo(const FloatCase& c, std::ostream* out) { *out << c.text; }
};

class ChartJsonFloat : public testing::TestWithParam<FloatCase> {};

// The expected text must be followed directly by ",\n", so extra digits or a different form fail.
// The cases show 240 dropping its fraction, 0.1f becoming 0.100000001, 1e9f switching to exponent
// form and -0.0f keeping its sign.
TEST_P(ChartJsonFloat, UsesNineSignificantDigits) {
    ChartData chart = small_chart();
    chart.gameplay_speed_factor = GetParam().value;
    EXPECT_NE(json_of(chart).find(std::string("\"gameplay_speed_factor\": ") + GetParam().text + ",\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ChartJsonFloat,
                         testing::Values(FloatCase{240.0f, "240"}, FloatCase{0.5f, "0.5"},
                                         FloatCase{0.03f, "0.0299999993"}, FloatCase{0.1f, "0.100000001"},
                                         FloatCase{1e9f, "1e+09"}, FloatCase{-0.0f, "-0"},
                                         FloatCase{1.5e-7f, "1.50000005e-07"}));

TEST(ChartJsonWriter, PhaseNamesAndEscapes) {
    ChartData chart = small_chart();
    chart.sections[0].battle_phase = 7;
    chart.cues[0].fallback_name = std::string("a\tb\x01\"\\\xC8", 7);
    const std::string json = json_of(chart);
    EXPECT_NE(json.find("\"battle_phase_name\": \"Unknown\""), std::string::npos);
    EXPECT_NE(json.find("\"fallback_name\": \"a\\tb\\u0001\\\"\\\\\xC8\""), std::string::npos);
}

// Each case spoils one float. The error names its JSON path with dotted keys and bracketed
// indices, for example energy_damage.players[3].end.guard_gain.
TEST(ChartJsonWriter, RefusesNonFiniteFloatsByName) {
    struct Case {
        void (*spoil)(ChartData&);
        const char* field;
    };
    const Case cases[] = {
        {[](ChartData& c) { c.gameplay_speed_factor = std::numeric_limits<float>::quiet_NaN(); }, "gameplay_speed_factor"},
        {[](ChartData& c) { c.lose_post.last_frame = -std::numeric_limits<float>::infinity(); },
         "result_frames.lose_post.last_frame"},
        {[](ChartData& c) { c.cues[0].first_frame = std::numeric_limits<float>::quiet_NaN(); }, "cues[0].first_frame"},
        {[](ChartData& c) { c.sections[0].charts[0].traces[1].stored_angle = std::numeric_limits<float>::quiet_NaN(); },
         "sections[0].charts[0].traces[1].stored_angle"},
        {[](ChartData& c) { c.sections[0].conditions[0].argument = std::numeric_limits<float>::infinity(); },
         "sections[0].conditions[0].argument"},
        {[](ChartData& c) { c.players[3].end.guard_gain = std::numeric_limits<float>::quiet_NaN(); }, "energy_damage.players[3].end.guard_gain"},
    };
    for (const Case& test_case : cases) {
        ChartData chart = small_chart();
        test_case.spoil(chart);
        std::ostringstream out;
        EXPECT_EQ(kest::test::error_of([&] { write_chart_json(out, chart); }),
                  std::string("Cannot write non-finite CHC JSON value: ") + test_case.field);
        // The stream stays empty even when the bad value is in the last player written, so a
        // refused chart emits no partial text.
        EXPECT_TRUE(out.str().empty()) << test_case.field;
    }
}

// The target sits under folders that do not exist yet. The second conversion, of a different
// chart, must fully replace the first file's contents.
TEST(ConvertChcToJson, WritesTheFileAndNoTemporary) {
    kest::test::TempRoot root;
    const fs::path path = root.game_data() / "EN" / "charts" / "st01.json";
    const kest::test::ChcFile chc = kest::test::build_ps2_chc(kest::test::make_test_chart(2, 2, 2));
    convert_chc_to_json(kest::ByteSpan(chc.bytes), path);
    EXPECT_EQ(kest::test::read_bytes(path), json_of(chc.expected));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    // Converting again replaces the file.
    const kest::test::ChcFile other = kest::test::build_extra_chc(kest::test::make_test_chart(1, 1, 1));
    convert_chc_to_json(kest::ByteSpan(other.bytes), path);
    EXPECT_EQ(kest::test::read_bytes(path), json_of(other.expected));
}

// Checks the defaults in the converted extra chart: unauthored mix, speed factor 240, and
// end-phase factors equal to player 0's intro values in small_chart.
TEST(ConvertChcToJson, BonusDiscChartGetsDefaultFactors) {
    kest::test::TempRoot root;
    const fs::path path = root.path() / "bonus.json";
    const kest::test::ChcFile chc = kest::test::build_extra_chc(kest::test::make_test_chart(1, 1, 1));
    convert_chc_to_json(kest::ByteSpan(chc.bytes), path);
    const std::string json = kest::test::read_bytes(path);
    EXPECT_NE(json.find("\"authored\": false"), std::string::npos);
    EXPECT_NE(json.find("\"gameplay_speed_factor\": 240,"), std::string::npos);
    EXPECT_NE(json.find(R"(        "end":         {
          "starting_energy": 0.5,
          "charge_gain_press": 0.0299999993,
          "attack_damage_press": 0.0399999991,
          "guard_gain": 0.0399999991,
          "attack_miss_damage": 0.0500000007,
          "guard_miss_damage": 0.0500000007,
          "charge_gain_release": 1,
          "attack_damage_release": 1
        })"),
              std::string::npos);
}

TEST(ConvertChcToJson, BadInputTouchesNothing) {
    kest::test::TempRoot root;
    const fs::path folder = root.path() / "new_folder";
    // Wrong magic followed by 400 zero bytes, so the expected error comes from the magic check.
    const std::string not_a_chart = "MORF" + std::string(400, '\0');
    EXPECT_EQ(kest::test::error_of([&] { convert_chc_to_json(kest::ByteSpan(not_a_chart), folder / "chart.json"); }),
              "Expected magic SNGS, got 0x46524F4D at file offset 0x0");
    EXPECT_FALSE(fs::exists(folder));

    // The builder accepts a NaN tempo, so this case shows the JSON writer refusing it and naming
    // sections[0].tempo before the folder is made.
    kest::test::ChcFile nan_chart = kest::test::build_ps2_chc([] {
        ChartData chart = kest::test::make_test_chart(1, 1, 2);
        chart.sections[0].tempo = std::numeric_limits<float>::quiet_NaN();
        return chart;
    }());
    EXPECT_EQ(kest::test::error_of([&] { convert_chc_to_json(kest::ByteSpan(nan_chart.bytes), folder / "chart.json"); }),
              "Cannot write non-finite CHC JSON value: sections[0].tempo");
    EXPECT_FALSE(fs::exists(folder));
}

// A directory at the ".tmp" path blocks the temporary file, so conversion fails naming the target
// and the old contents survive.
TEST(ConvertChcToJson, FailedWriteKeepsTheOldFile) {
    kest::test::TempRoot root;
    const fs::path path = root.write("chart.json", "old chart");
    // A folder where the temporary file would go makes the write fail.
    fs::create_directories(path.string() + ".tmp");
    const kest::test::ChcFile chc = kest::test::build_ps2_chc(kest::test::make_test_chart(1, 1, 1));
    EXPECT_EQ(kest::test::error_of([&] { convert_chc_to_json(kest::ByteSpan(chc.bytes), path); }),
              "Could not create CHC JSON file: " + path.string());
    EXPECT_EQ(kest::test::read_bytes(path), "old chart");
}

}  // namespace
