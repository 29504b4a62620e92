/*
 * Tests the chart JSON reader against the CHC reader and the JSON writer. Round-trip cases build
 * CHC bytes from test charts. Each is read directly and also through convert_chc_to_json followed
 * by load_chart_json, and the results are compared. When python3 is installed, the written file is
 * also parsed by its strict JSON reader. A table spoils one key of a valid document at a time and
 * expects an exact error message. The last tests pin how lenient values are converted and how file
 * and syntax errors are reported.
 */
#include "gamedata/chart_json_reader.hpp"

#include "convert/chart_json_writer.hpp"
#include "filetypes/chc/chc_reader.hpp"
#include "support/chart_compare.hpp"
#include "support/chc_builder.hpp"
#include "support/error_of.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::ChartData;
using kest::test::expect_same_chart;
using kest::gamedata::load_chart_json;
using kest::test::make_test_chart;

// A named case and the CHC file built for it, which carries both its bytes and the chart the
// builder expects them to decode to.
struct RoundTrip {
    std::string name;
    kest::test::ChcFile chc;
    friend void PrintTo(const RoundTrip& r, std::ostream* out) { *out << r.name; }
};

// Cases stress the writer: an imc_path with non-ASCII bytes, quotes and a backslash, and a cue
// name with a tab and a control byte. Others have a trace of 300 points, integer limits at both
// ends, float extremes, and a chart built by the bonus-disc builder.
std::vector<RoundTrip> round_trips() {
    ChartData names = make_test_chart(1, 1, 1);
    names.imc_path = "SOUND/\xE6\x97\xA5\xE6\x9C\xAC \"quoted\" back\\slash";
    names.cues[0].fallback_name = "tab\there\x01";
    ChartData long_trace = make_test_chart(1, 1, 0);
    // Points are 960 samples apart, with angles starting at -2.0 and rising by 0.0123 each step.
    for (int i = 0; i < 300; ++i)
        long_trace.sections[0].charts[0].traces.push_back({960 * i, 960, 0.0123f * static_cast<float>(i) - 2.0f, 0});
    ChartData extremes = make_test_chart(2, 1, 1);
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    extremes.sections[0].charts[0].phrases[0] = {-2147483647 - 1, 4294967295u, 0, 1, 2, 3, 4, 4294967295u};
    extremes.sections[0].conditions[0] = {4294967295u, -1e30f, -2147483647 - 1, 2147483647};
    extremes.gameplay_speed_factor = 1.17549435e-38f;  // smallest normal float
    extremes.players[2].charge.guard_gain = 3.40282347e38f;
    return {
        {"OneSection", kest::test::build_ps2_chc(make_test_chart(1, 1, 3))},
        {"BranchingSections", kest::test::build_ps2_chc(make_test_chart(6, 2, 2))},
        {"FourPlayers", kest::test::build_ps2_chc(make_test_chart(3, 4, 4))},
        {"TraceWithManyPoints", kest::test::build_ps2_chc(long_trace)},
        {"NamesToEscape", kest::test::build_ps2_chc(names)},
        {"Extremes", kest::test::build_ps2_chc(extremes)},
        {"BonusDisc", kest::test::build_extra_chc(make_test_chart(2, 4, 2))},
    };
}

class ChartRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ChartRoundTrip, ChcToJsonAndBackGivesTheSameChart) {
    kest::test::TempRoot root;
    const fs::path path = root.game_data() / "EN" / "chart.json";
    const kest::ByteSpan bytes(GetParam().chc.bytes);
    // The direct read is compared with the JSON read and with the builder's expected chart, so
    // both ends of the round trip are pinned.
    const ChartData from_chc = kest::filetypes::chc::read(bytes);
    kest::convert::convert_chc_to_json(bytes, path);
    expect_same_chart(load_chart_json(path), from_chc);
    expect_same_chart(from_chc, GetParam().chc.expected);
}

// Python's reader, strict: no NaN or Infinity, no control bytes in strings, UTF-8 text.
TEST_P(ChartRoundTrip, PythonReadsTheFileStrictly) {
    if (!kest::test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    kest::test::TempRoot root;
    const fs::path path = root.path() / "chart.json";
    kest::convert::convert_chc_to_json(kest::ByteSpan(GetParam().chc.bytes), path);
    const ChartData& chart = GetParam().chc.expected;
    // parse_constant=refuse makes NaN or Infinity fail. The script checks that format and version
    // are the first two keys with "kest-chc" and 3. It compares imc_path with the bytes written to
    // a side file, decoded as UTF-8. It checks the section count and that there are four player
    // records, then prints the total number of trace points.
    const auto result = kest::test::run_program(
        {"python3", "-c",
         "import json, sys\n"
         "def refuse(name): raise ValueError('not JSON: ' + name)\n"
         "d = json.load(open(sys.argv[1], encoding='utf-8'), parse_constant=refuse)\n"
         "assert list(d)[:2] == ['format', 'version'] and d['format'] == 'kest-chc' and d['version'] == 3\n"
         "assert d['imc_path'] == open(sys.argv[2], 'rb').read().decode('utf-8')\n"
         "assert len(d['sections']) == int(sys.argv[3]) and len(d['energy_damage']['players']) == 4\n"
         "print(sum(len(c['traces']) for s in d['sections'] for c in s['charts']))\n",
         path.string(), root.write("imc_path.txt", chart.imc_path).string(), std::to_string(chart.sections.size())});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // The same total counted from the expected chart; the printed line must match it exactly.
    std::size_t traces = 0;
    for (const auto& section : chart.sections)
        for (const auto& section_chart : section.charts) traces += section_chart.traces.size();
    EXPECT_EQ(result.output, std::to_string(traces) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ChartRoundTrip, testing::ValuesIn(round_trips()),
                         [](const auto& info) { return info.param.name; });

// A valid chart document to spoil, key by key.
nlohmann::ordered_json valid_document() {
    std::ostringstream text;
    kest::convert::write_chart_json(text, make_test_chart(1, 1, 1));
    return nlohmann::ordered_json::parse(text.str());
}

struct Spoiled {
    std::string name;
    std::function<void(nlohmann::ordered_json&)> spoil;
    std::string message;  // "{path}" stands for the file's path
    friend void PrintTo(const Spoiled& s, std::ostream* out) { *out << s.name; }
};

// The error of loading `document`, with the file's path shown as "{path}".
std::string load_error(const nlohmann::ordered_json& document) {
    kest::test::TempRoot root;
    const fs::path path = root.write("chart.json", document.dump(2));
    std::string message = kest::test::error_of([&] { load_chart_json(path); });
    const std::size_t at = message.find(path.string());
    if (at != std::string::npos) message.replace(at, path.string().size(), "{path}");
    return message;
}

// Only version 3 is accepted, and a string or a huge number fails the same way. The format must
// match exactly, including case and spacing. A non-object audio_mix reports its first missing
// field, as a number in place of a section does. One channel too few or too many fails. Values
// outside the int32 or uint32 range are named by field.
std::vector<Spoiled> spoiled_documents() {
    using J = nlohmann::ordered_json;
    auto chart = [](J& d) -> J& { return d["sections"][0]["charts"][0]; };
    return {
        {"Version2", [](J& d) { d["version"] = 2; }, "Unsupported CHC JSON version: {path}"},
        {"Version4", [](J& d) { d["version"] = 4; }, "Unsupported CHC JSON version: {path}"},
        {"VersionString", [](J& d) { d["version"] = "3"; }, "Unsupported CHC JSON version: {path}"},
        {"VersionHuge", [](J& d) { d["version"] = 1e300; }, "Unsupported CHC JSON version: {path}"},
        {"VersionMissing", [](J& d) { d.erase("version"); }, "Missing JSON field: version"},
        {"FormatCase", [](J& d) { d["format"] = "KEST-CHC"; }, "Unsupported CHC JSON format: {path}"},
        {"FormatBlank", [](J& d) { d["format"] = "kest-chc "; }, "Unsupported CHC JSON format: {path}"},
        {"FormatNumber", [](J& d) { d["format"] = 3; }, "JSON value is not a string"},
        {"FormatMissing", [](J& d) { d.erase("format"); }, "Missing JSON field: format"},
        {"ImcPathNumber", [](J& d) { d["imc_path"] = 1; }, "JSON value is not a string"},
        {"SpeedString", [](J& d) { d["gameplay_speed_factor"] = "fast"; }, "JSON value is not a number"},
        {"AuthoredMissing", [](J& d) { d["audio_mix"].erase("authored"); }, "Missing JSON field: authored"},
        {"ChannelsObject", [](J& d) { d["audio_mix"]["channels"] = J::object(); }, "JSON value is not an array"},
        {"SevenChannels", [](J& d) { d["audio_mix"]["channels"].erase(0); }, "Invalid CHC audio channel count"},
        {"NineChannels", [](J& d) { d["audio_mix"]["channels"].push_back(d["audio_mix"]["channels"][0]); },
         "Invalid CHC audio channel count"},
        {"VolumeOutOfInt32", [](J& d) { d["audio_mix"]["channels"][2]["volume"] = 3000000000.0; },
         "CHC JSON field is outside int32 range: volume"},
        {"MixIsNotAnObject", [](J& d) { d["audio_mix"] = 5; }, "Missing JSON field: authored"},
        {"FrameRangeMissing", [](J& d) { d["result_frames"].erase("lose_post"); }, "Missing JSON field: lose_post"},
        {"CueIndexNegative", [](J& d) { d["cues"][0]["index"] = -1; }, "CHC JSON field is outside uint32 range: index"},
        {"NoSections", [](J& d) { d["sections"] = J::array(); }, "CHC JSON contains no sections: {path}"},
        {"NoSectionsAndNoFactors",
         [](J& d) {
             d["sections"] = J::array();
             d.erase("energy_damage");
         },
         "Missing JSON field: energy_damage"},
        {"SectionIsANumber", [](J& d) { d["sections"][0] = 7; }, "Missing JSON field: file_offset"},
        {"TempoChangesMissing", [](J& d) { d["sections"][0].erase("tempo_changes"); },
         "Missing JSON field: tempo_changes"},
        {"AuxiliaryObject", [=](J& d) { chart(d)["auxiliary_fragments"] = J::object(); }, "JSON value is not an array"},
        {"ChartStartNegative", [=](J& d) { chart(d)["start_sample"] = -100; },
         "CHC JSON field is outside uint32 range: start_sample"},
        {"GuardsMissing", [=](J& d) { chart(d).erase("guards"); }, "Missing JSON field: guards"},
        {"TraceAngleMissing", [=](J& d) { chart(d)["traces"][0].erase("stored_angle"); },
         "Missing JSON field: stored_angle"},
        {"ConditionEffectTooBig", [](J& d) { d["sections"][0]["conditions"] = J::array({{{"type", 0}, {"argument", 0}, {"true_effect", 2147483648.0}, {"false_effect", 0}}}); },
         "CHC JSON field is outside int32 range: true_effect"},
        {"ThreePlayers", [](J& d) { d["energy_damage"]["players"].erase(0); },
         "CHC JSON must contain four player factor records"},
        {"FivePlayers", [](J& d) { d["energy_damage"]["players"].push_back(d["energy_damage"]["players"][0]); },
         "CHC JSON must contain four player factor records"},
        {"PhaseMissing", [](J& d) { d["energy_damage"]["players"][1].erase("harmony"); },
         "Missing JSON field: harmony"},
        {"FactorMissing", [](J& d) { d["energy_damage"]["players"][3]["end"].erase("attack_damage_release"); },
         "Missing JSON field: attack_damage_release"},
    };
}

class ChartJsonDefect : public testing::TestWithParam<Spoiled> {};

TEST_P(ChartJsonDefect, FailsWithItsMessage) {
    nlohmann::ordered_json document = valid_document();
    GetParam().spoil(document);
    EXPECT_EQ(load_error(document), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, ChartJsonDefect, testing::ValuesIn(spoiled_documents()),
                         [](const auto& info) { return info.param.name; });

// Writes the document compactly to a fresh temporary file and returns the chart read back.
ChartData load_document(const nlohmann::ordered_json& document) {
    kest::test::TempRoot root;
    return load_chart_json(root.write("chart.json", document.dump()));
}

// Version 3.9 passes and authored 1 reads as false. Volume -5 is raised to 0 and pan 40000 is
// lowered to 32767. An empty cue list and a missing auxiliary_fragments are allowed. A negative
// phrase start stays negative, and 4294967295.0 reaches uint32 max. player_count 9 is kept though
// one chart exists, and an unknown key is ignored.
TEST(ChartJsonReader, AcceptsWhatTheFormatAllows) {
    nlohmann::ordered_json document = valid_document();
    document["version"] = 3.9;
    document["audio_mix"]["authored"] = 1;  // only the literal true counts
    document["audio_mix"]["channels"][0]["volume"] = -5;
    document["audio_mix"]["channels"][0]["pan"] = 40000;
    document["cues"] = nlohmann::ordered_json::array();
    auto& chart = document["sections"][0]["charts"][0];
    chart.erase("auxiliary_fragments");
    chart["phrases"][0]["start_sample"] = -100;
    chart["end_sample"] = 4294967295.0;
    document["sections"][0]["player_count"] = 9;  // not compared with the chart list
    document["unknown_key"] = "ignored";
    const ChartData read = load_document(document);
    EXPECT_FALSE(read.audio_mix_authored);
    EXPECT_EQ(read.audio_mix_channels[0].volume, 0);
    EXPECT_EQ(read.audio_mix_channels[0].pan, 32767);
    EXPECT_TRUE(read.cues.empty());
    EXPECT_TRUE(read.sections[0].charts[0].auxiliary_fragments.empty());
    EXPECT_EQ(read.sections[0].charts[0].phrases[0].start_sample, -100);
    EXPECT_EQ(read.sections[0].charts[0].end_sample, 4294967295u);
    EXPECT_EQ(read.sections[0].player_count, 9u);

    document["version"] = 3.0;
    document["audio_mix"]["authored"] = true;
    EXPECT_TRUE(load_document(document).audio_mix_authored);
}

// Fractions are dropped toward zero, so -7.9 becomes -7 and 4800.99 becomes 4800. 0.1 is read as a
// double and narrowed, giving exactly 0.1f.
TEST(ChartJsonReader, IntegersAreTruncatedAndFloatsNarrowed) {
    nlohmann::ordered_json document = valid_document();
    auto& trace = document["sections"][0]["charts"][0]["traces"][0];
    trace["start_sample"] = -7.9;
    trace["duration_samples"] = 4800.99;
    trace["stored_angle"] = 0.1;
    const ChartData read = load_document(document);
    EXPECT_EQ(read.sections[0].charts[0].traces[0].start_sample, -7);
    EXPECT_EQ(read.sections[0].charts[0].traces[0].duration_samples, 4800u);
    EXPECT_EQ(read.sections[0].charts[0].traces[0].stored_angle, 0.1f);
}

TEST(ChartJsonReader, FileErrorsPassThrough) {
    kest::test::TempRoot root;
    const fs::path missing = root.path() / "missing.json";
    EXPECT_EQ(kest::test::error_of([&] { load_chart_json(missing); }), "Could not open JSON file: " + missing.string());
    // The text ends after its 11th byte, where a value should begin, so the syntax error names
    // byte 11.
    const fs::path broken = root.write("broken.json", "{\"format\": ");
    EXPECT_EQ(kest::test::error_of([&] { load_chart_json(broken); }), "Expected JSON value at byte 11");
}

}  // namespace
