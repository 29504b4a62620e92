/*
 * Checks the stage-sequence JSON writer and reader against each other and against an outside JSON
 * reader. Each round trip writes a sequence to a file in a fresh temporary folder, reads it back
 * and compares the whole value. Python's json module then reads the same file to confirm the
 * layout and how name bytes appear. Other tests pin the text layout, the replacement of non-finite
 * numbers by zero, names made of arbitrary bytes, and the exact messages for bad documents and
 * unusable paths.
 */
#include "filetypes/ssq/sequence_json.hpp"
#include "filetypes/ssq/ssq.hpp"
#include "ssq_fixtures.hpp"
#include "support/error_of.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kest::filetypes::ssq;
using kest::test::error_of;
using kest::test::read_bytes;
using kest::test::TempRoot;

class SequenceJson : public testing::Test {
protected:
    // Equality with the input after a write and a read of the same path shows that every field of
    // the sequence survives the trip through JSON.
    StageSequence write_and_read(const StageSequence& sequence) {
        write_stage_sequence_json(sequence, path);
        return read_stage_sequence_json(path);
    }

    // Replaces stage.json with the given text and returns the reader's message. error_of gives
    // "(no error)" when the read succeeds, which is how the valid cases in DocumentErrors are
    // checked.
    std::string read_error(std::string_view text) {
        root.write("stage.json", text);
        return error_of([&] { read_stage_sequence_json(path); });
    }

    TempRoot root;
    // Members are built in declaration order, so root is ready before root.path() is called here;
    // declaring path above root would read an unbuilt TempRoot.
    std::filesystem::path path = root.path() / "stage.json";
};

TEST_F(SequenceJson, SsqFileThroughJsonGivesTheSameRecords) {
    // The full fixture fills models of several types, camera keys, lights, sprites and a texture
    // animation, so this round trip covers most of the JSON mapping.
    const StageSequence sequence = parse_ssq(kest::test::full_sequence().bytes());
    EXPECT_EQ(write_and_read(sequence), sequence);

    // Python's own reader takes the file as well, and sees the records where they belong.
    const auto python = kest::test::run_program(
        {"python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); s=d['scene'];"
         "print(d['format'], d['version'], len(s['models']), s['models'][1]['controllables'][1]['connections'],"
         " s['camera']['light_setups'][0]['color_keys'][0]['primary'][1])",
         path.string()});
    // The exit code is checked apart from the output, so a missing python3 or a Python exception
    // shows its text in the failure.
    EXPECT_EQ(python.exit_code, 0) << python.output;
    // 4 is the fixture's four models, [0, 1] are the states that may follow state 1 of the player
    // model, and 0.5 is the second component of the first light's first colour key {1, 0.5, 0.25}.
    EXPECT_EQ(python.output, "kest-stage-sequence 1 4 [0, 1] 0.5\n");
}

TEST_F(SequenceJson, DefaultsAndAMinimalFileRoundTrip) {
    // A default sequence has only empty lists and default values, which the writer must still emit
    // and the reader accept.
    EXPECT_EQ(write_and_read(StageSequence{}), StageSequence{});
    // Below version 0x1100, minimal_sequence writes no texture-animation count, so this
    // round-trips a stage without that section.
    const StageSequence minimal = parse_ssq(kest::test::minimal_sequence(0x1000).bytes());
    EXPECT_EQ(write_and_read(minimal), minimal);
}

TEST_F(SequenceJson, CreatesMissingFolders) {
    const auto nested = root.path() / "GAME_DATA/EN/STAGE03/stage.json";
    write_stage_sequence_json(StageSequence{}, nested);
    EXPECT_EQ(read_stage_sequence_json(nested), StageSequence{});
    // The writer goes through a sibling .tmp file, and none may remain after a successful write.
    EXPECT_FALSE(std::filesystem::exists(nested.string() + ".tmp"));
}

TEST_F(SequenceJson, WrittenTextLayout) {
    StageSequence sequence;
    // 0.45f has no exact float value, so widening it to double shows how floats are printed.
    sequence.camera.base_ambient_color = {0.45f, 0.45f, 0.45f, 1};
    StageModel model;
    model.xg_name = "bg.xg";
    sequence.models.push_back(model);
    TexAnim animation;
    animation.cutouts = {{0, 0, 16, 16}};
    sequence.texture_animations.push_back(animation);
    write_stage_sequence_json(sequence, path);
    const std::string text = read_bytes(path);

    // The 40 characters cover the brace, the format line with its two-space indent, and the quote
    // that opens the next key, which fixes the indent width and the newline style.
    EXPECT_EQ(text.substr(0, 40), "{\n  \"format\": \"kest-stage-sequence\",\n  \"");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Keys in byte order at every level: the top level reads format, scene, version.
    EXPECT_LT(text.find("\"format\""), text.find("\"scene\""));
    // The pattern includes the two-space indent and the closing brace, so it matches only the
    // top-level version, not the version key of a texture animation.
    EXPECT_LT(text.rfind("\"scene\""), text.rfind("\n  \"version\": 1\n}"));
    // A float is its exact value widened to double, printed shortest.
    EXPECT_NE(text.find("0.44999998807907104"), std::string::npos);
    // Empty lists are written, never left out.
    EXPECT_NE(text.find("\"anim_keys\": []"), std::string::npos);

    // nlohmann::json stores objects in a sorted map, so items() yields sorted keys whatever order
    // the file has. The checks below pin which keys exist and how many; the text checks above pin
    // the order.
    const auto json = nlohmann::json::parse(text);
    const auto keys_of = [](const nlohmann::json& object) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : object.items()) keys.push_back(key);
        return keys;
    };
    EXPECT_EQ(keys_of(json["scene"]["models"][0]["effect_control"]),
              (std::vector<std::string>{"reference_length", "source_model_name", "source_offset", "target_model_name",
                                        "target_offset"}));
    const auto texanim_keys = keys_of(json["scene"]["texture_animations"][0]);
    EXPECT_EQ(texanim_keys.front(), "cutouts");
    EXPECT_EQ(texanim_keys.back(), "version");
    const auto camera_keys = keys_of(json["scene"]["camera"]);
    EXPECT_EQ(camera_keys.front(), "ambient_color");
    EXPECT_EQ(camera_keys.back(), "z_near");
    // An added, removed or renamed field changes these counts of 16 camera keys and 20 model keys,
    // and fails here.
    EXPECT_EQ(camera_keys.size(), 16u);
    EXPECT_EQ(keys_of(json["scene"]["models"][0]).size(), 20u);
    // A model given only xg_name still writes 17 words, so this list has a fixed length.
    EXPECT_EQ(json["scene"]["models"][0]["effect_control_words"].size(), 17u);
}

TEST_F(SequenceJson, NonFiniteNumbersAreWrittenAsZero) {
    StageSequence sequence;
    // Each non-finite kind goes in its own field: positive infinity, NaN and negative infinity.
    sequence.camera.z_far = std::numeric_limits<float>::infinity();
    sequence.camera.z_near = std::numeric_limits<float>::quiet_NaN();
    sequence.camera.fov_degrees = -std::numeric_limits<float>::infinity();
    const StageSequence back = write_and_read(sequence);
    EXPECT_EQ(back.camera.z_far, 0.0f);
    EXPECT_EQ(back.camera.z_near, 0.0f);
    EXPECT_EQ(back.camera.fov_degrees, 0.0f);
    // The file holds the number 0.0, not null or a string, so other readers see a number too.
    EXPECT_NE(read_bytes(path).find("\"z_far\": 0.0"), std::string::npos);
}

TEST(SanitizeJsonNumbers, ReplacesOnlyNonFiniteFloatsAtAnyDepth) {
    nlohmann::json value = {{"a", std::numeric_limits<double>::quiet_NaN()},
                            {"b", {1.5, std::numeric_limits<double>::infinity(), {{"c", -std::numeric_limits<double>::infinity()}}}},
                            {"d", 7},
                            {"e", "inf"},
                            {"f", true}};
    // The walk reaches into nested arrays and objects. Only float NaN and infinities of either
    // sign become 0.0; the integer 7, the string "inf" and the boolean stay as they are.
    sanitize_json_numbers(value);
    // 0.0 keeps its decimal point, which shows that the replacement is a float and not the integer
    // 0.
    EXPECT_EQ(value.dump(), R"({"a":0.0,"b":[1.5,0.0,{"c":0.0}],"d":7,"e":"inf","f":true})");
}

// Names are bytes from the disc. Whatever they hold, the stage's scene must survive the trip
// through JSON, and each name must read back byte for byte so that it still finds its model.
TEST_F(SequenceJson, NamesOfAnyBytesReadBackUnchanged) {
    StageSequence sequence;
    sequence.imx_entries = {"stage01.imx", "\x83X\x83^\x81[\x83W.imx", "\xFF"};
    StageModel model;
    model.xg_name = "ST\xE9\x83_A.XG";  // not UTF-8
    model.effect_control.source_model_name = "\xC3\xA4.xg";  // UTF-8, still bytes
    // The explicit length of 3 keeps the embedded zero byte; a plain literal would end the string
    // at it.
    model.effect_control.target_model_name = std::string("a\0b", 3);
    sequence.models.push_back(model);
    TexAnim animation;
    animation.texture_name = "water\x9A";
    sequence.texture_animations.push_back(animation);

    EXPECT_EQ(write_and_read(sequence), sequence);

    // Any other reader sees each byte as the code point of its value: the same text the model
    // writers give the names they store ("\u00E9" for the byte 0xE9).
    const auto python = kest::test::run_program(
        {"python3", "-c",
         "import json,sys; s=json.load(open(sys.argv[1],encoding='utf-8'))['scene'];"
         "print(s['models'][0]['xg_name'].encode('latin-1').hex(),"
         " s['models'][0]['xg_name'] == json.loads('\"ST\\\\u00E9\\\\u0083_A.XG\"'))",
         path.string()});
    EXPECT_EQ(python.exit_code, 0) << python.output;
    // The hex is S, T, 0xE9, 0x83, _, A, ., X, G, which is the name exactly as built.
    EXPECT_EQ(python.output, "5354e9835f412e5847 True\n");
}

TEST_F(SequenceJson, HandWrittenUnicodeNamesStayUnicode) {
    // Text that cannot have come from bytes (a code point above U+00FF) is kept as it is.
    const std::string camera = R"("camera": {"position": [0,0,0], "rotation": [0,0,0,1], "raw_rotation": [0,0,0,1],
        "fog_color": [0,0,0,1], "base_ambient_color": [0,0,0,1], "base_diffuse_color": [0,0,0,1],
        "ambient_color": [0,0,0,1]})";
    root.write("stage.json", R"({"format": "kest-stage-sequence", "version": 1, "scene": {"imx_entries": ["\u20ac", "\u00e9"], )" +
                                 camera + "}}");
    // U+20AC is above U+00FF, so it is stored as its three UTF-8 bytes. U+00E9 becomes the single
    // byte 0xE9, the same value a name read from bytes would give.
    EXPECT_EQ(read_stage_sequence_json(path).imx_entries, (std::vector<std::string>{"\xE2\x82\xAC", "\xE9"}));
}

// This is the smallest camera object these tests give the reader. The "null for a number" case
// drops its closing brace so it can append a field.
const std::string camera_json = R"({"position": [0,0,0], "rotation": [0,0,0,1], "raw_rotation": [0,0,0,1],
    "fog_color": [0,0,0,1], "base_ambient_color": [0,0,0,1], "base_diffuse_color": [0,0,0,1],
    "ambient_color": [0,0,0,1]})";

// Joins raw JSON fragments, so callers can pass a non-string format or a quoted version to provoke
// type errors.
std::string document(const std::string& format, const std::string& version, const std::string& scene) {
    return R"({"format": )" + format + R"(, "version": )" + version + R"(, "scene": )" + scene + "}";
}

TEST_F(SequenceJson, DocumentErrors) {
    const std::string scene = R"({"camera": )" + camera_json + "}";
    const std::string valid = document(R"("kest-stage-sequence")", "1", scene);
    const std::string p = path.string();
    struct Case {
        std::string name;
        std::string text;
        std::string error;
    };
    for (const Case& c : {
             // A valid document followed by junk still reads, so the reader stops after the first
             // value. Format and version failures give the reader's own messages with the path. A
             // missing scene or camera, a wrong type or bad syntax surfaces nlohmann::json's
             // exception text unchanged.
             Case{"valid", valid, "(no error)"},
             Case{"text after the document is not read", valid + "\n{ trailing", "(no error)"},
             Case{"no format", R"({"version": 1, "scene": )" + scene + "}", "Unsupported sequence JSON format: " + p},
             Case{"format with a trailing blank", document(R"("kest-stage-sequence ")", "1", scene),
                  "Unsupported sequence JSON format: " + p},
             Case{"format not a string", document("7", "1", scene), "Unsupported sequence JSON format: " + p},
             Case{"root not an object", "[1, 2]", "Unsupported sequence JSON format: " + p},
             Case{"version 2", document(R"("kest-stage-sequence")", "2", scene),
                  "Unsupported sequence JSON version: " + p},
             Case{"version as text", document(R"("kest-stage-sequence")", R"("1")", scene),
                  "Unsupported sequence JSON version: " + p},
             Case{"no version", R"({"format": "kest-stage-sequence", "scene": )" + scene + "}",
                  "Unsupported sequence JSON version: " + p},
             Case{"no scene", R"({"format": "kest-stage-sequence", "version": 1})",
                  "[json.exception.out_of_range.403] key 'scene' not found"},
             Case{"scene without camera", document(R"("kest-stage-sequence")", "1", "{}"),
                  "[json.exception.out_of_range.403] key 'camera' not found"},
             Case{"null for a number",
                  document(R"("kest-stage-sequence")", "1",
                           R"({"camera": )" + camera_json.substr(0, camera_json.size() - 1) + R"(, "z_far": null}})"),
                  "[json.exception.type_error.302] type must be number, but is null"},
             Case{"scene not an object", document(R"("kest-stage-sequence")", "1", "[]"),
                  "[json.exception.type_error.306] cannot use value() with array"},
             Case{"cut short", valid.substr(0, valid.size() - 10),
                  "[json.exception.parse_error.101] parse error at line 3, column 24: syntax error while parsing "
                  "array - unexpected end of input; expected ']'"},
             Case{"comments are not JSON", "// stage\n" + valid,
                  "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
                  "invalid literal; last read: '/'"},
             Case{"empty file", "",
                  "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
                  "unexpected end of input; expected '[', '{', or a literal"},
         }) {
        // The case name is streamed into the failure, so a mismatch says which case broke.
        EXPECT_EQ(read_error(c.text), c.error) << c.name;
    }
}

TEST_F(SequenceJson, FileErrors) {
    // A missing file and a folder both fail at open with the same message naming the path.
    EXPECT_EQ(error_of([&] { read_stage_sequence_json(root.path() / "none.json"); }),
              "Could not open sequence JSON: " + (root.path() / "none.json").string());
    EXPECT_EQ(error_of([&] { read_stage_sequence_json(root.path()); }),
              "Could not open sequence JSON: " + root.path().string());

    // The target is a folder: the file cannot be put in its place, and nothing is left behind.
    std::filesystem::create_directories(path);
    // With a folder at the target, the write fails and the message names the target path.
    EXPECT_EQ(error_of([&] { write_stage_sequence_json(StageSequence{}, path); }),
              "Could not write sequence JSON: " + path.string());
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

    // A missing folder that cannot be made is the file system's own error.
    root.write("file", "x");
    // Only the presence of an error is checked, because its text comes from the file system and
    // not from the writer.
    EXPECT_NE(error_of([&] { write_stage_sequence_json(StageSequence{}, root.path() / "file/stage.json"); }),
              "(no error)");
}

}  // namespace
