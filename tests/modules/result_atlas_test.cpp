/*
 * Tests load_result_atlas and format_stage_texture_name on atlas JSON text built by helpers and
 * written into a temporary folder. home_atlas assembles a complete home-console rects object and
 * can swap, remove or add one member. atlas_file wraps a rects object with a head of format,
 * version and platform, and with a textures object, so each case changes just one part. Each case
 * then either reads fields back from the loaded atlas, or catches the runtime_error and compares
 * its message.
 */
#include "modules/result_atlas.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kest::modules {
namespace {

// A complete home-console atlas with one member's JSON text replaced (or added).
std::string home_atlas(const std::string& replace_key = "", const std::string& value = "") {
    // A vector of pairs, not a map, so members come out in this order every time.
    std::vector<std::pair<std::string, std::string>> rects = {
        {"background", "[0, 0, 640, 448]"},  {"common_base", "[0, 0, 462, 427]"}, {"stage_emblem", "[0, 0, 236, 236]"},
        {"stage_title", "[0, 236, 230, 191]"}, {"stat_panel", "[0, 0, 262, 262]"},  {"punctuation", "[1, 2, 5, 22]"},
        {"percent", "[10, 20, 32, 17]"},     {"score_label", "[0, 0, 318, 47]"},  {"digit", "[0, 100, 24, 32]"},
        {"digit_stride", "24"},              {"no_miss", "[0, 0, 256, 64]"},
        {"stat_labels", "[[0,0,94,22],[0,22,94,22],[0,44,94,22],[0,66,94,22]]"},
        {"ranks", "[[0,0,1,1],[0,0,2,2],[0,0,3,3],[0,0,4,4],[0,0,5,5],[0,0,6,6]]"},
    };
    std::string text = "{";
    bool replaced = false;
    // A matching key with an empty value drops that member, which is how "missing rect" is built;
    // a non-empty value replaces its JSON.
    for (auto& [key, json] : rects) {
        if (key == replace_key) {
            replaced = true;
            if (value.empty()) continue;
            json = value;
        }
        text += "\"" + key + "\": " + json + ",";
    }
    // A key not in the list is appended, but only with a value. home_atlas("score_label") removes
    // that member; home_atlas("x", "1") adds "x".
    if (!replaced && !replace_key.empty() && !value.empty()) text += "\"" + replace_key + "\": " + value + ",";
    // Removes the trailing comma. At most one member is ever dropped, so at least one remains and
    // the last character is always a comma.
    text.pop_back();
    return text + "}";
}

// The head is given without braces, as bare members, so cases can change format, version or
// platform without rebuilding the rest.
std::string atlas_file(const std::string& rects, const std::string& head = R"("format": "kest-result-atlas", "version": 1, "platform": "PS2")",
                       const std::string& textures = R"({"common": "UI/RESULT/RSLT_ALL.png", "stage": "LOADING/TEXTURES/STANDALONE/RSLT_S{stage2}.png", "no_miss": "UI/RESULT/NOMISS.png"})") {
    return "{" + head + R"(, "textures": )" + textures + R"(, "rects": )" + rects + "}";
}

// The PSP duet layout: win, lose, two portraits and six ranks, and none of the home-only members.
const std::string duet_rects =
    R"({"background": [0,0,480,272], "win": [0,0,10,10], "lose": [0,10,10,10], "portraits": [[0,0,92,71],[92,0,92,71]],
        "ranks": [[0,0,1,1],[0,0,2,2],[0,0,3,3],[0,0,4,4],[0,0,5,5],[0,0,6,6]]})";

// A full home atlas loads as not duet, and the duet-only win rectangle stays zero. {stage2} with
// stage 5 pads to "05".
TEST(ResultAtlas, ReadsEveryRectangleOfTheHomeConsoleLayout) {
    test::TempRoot root;
    const auto file = root.write("atlas.json", atlas_file(home_atlas()));
    const ResultAtlas atlas = load_result_atlas(file);
    EXPECT_FALSE(atlas.is_duet());
    EXPECT_EQ(atlas.common_texture, "UI/RESULT/RSLT_ALL.png");
    EXPECT_EQ(atlas.no_miss_texture, "UI/RESULT/NOMISS.png");
    EXPECT_EQ(atlas.punctuation.x, 1.0f);
    EXPECT_EQ(atlas.punctuation.h, 22.0f);
    EXPECT_EQ(atlas.digit.y, 100.0f);
    EXPECT_EQ(atlas.digit_stride, 24.0f);
    EXPECT_EQ(atlas.stat_labels[3].y, 66.0f);
    EXPECT_EQ(atlas.ranks[5].w, 6.0f);
    EXPECT_EQ(atlas.win.w, 0.0f) << "duet-only rectangles stay 0";
    EXPECT_EQ(format_stage_texture_name(atlas, 5), "LOADING/TEXTURES/STANDALONE/RSLT_S05.png");
}

// A fractional version, a non-string no_miss and empty duet texture paths must all load. The duet
// case is then loaded again to read its second portrait.
TEST(ResultAtlas, AcceptsWhatTheFormatAllows) {
    test::TempRoot root;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"version 1.5", atlas_file(home_atlas(), R"("format": "kest-result-atlas", "version": 1.5, "platform": "PS2")")},
        {"no_miss not a string",
         atlas_file(home_atlas(), R"("format": "kest-result-atlas", "version": 1, "platform": "PS2")",
                    R"({"common": "a.png", "stage": "b.png", "no_miss": 0})")},
        {"duet with empty paths",
         atlas_file(duet_rects, R"("format": "kest-result-atlas", "version": 1, "platform": "PSP_DUET")",
                    R"({"common": "", "stage": "", "no_miss": ""})")},
    };
    for (const auto& c : cases) {
        const auto file = root.write("atlas.json", c.text);
        EXPECT_NO_THROW(load_result_atlas(file)) << c.name;
    }
    // cases[2] is the duet case, written under its own name.
    const ResultAtlas duet = load_result_atlas(root.write("duet.json", cases[2].text));
    EXPECT_TRUE(duet.is_duet());
    EXPECT_EQ(duet.portraits[1].x, 92.0f);
}

// Every case must throw std::runtime_error. Its message must match exactly, except for "not JSON",
// whose empty error means only that a throw is required.
TEST(ResultAtlas, RefusesWithTheReason) {
    test::TempRoot root;
    // Some messages quote the file's path, so it is built the same way as the file that root.write
    // creates in the loop below.
    const std::string path = (root.path() / "atlas.json").string();
    const std::string duet_head = R"("format": "kest-result-atlas", "version": 1, "platform": "PSP_DUET")";
    const std::string duet_textures = R"({"common": "a.png", "stage": "b.png", "no_miss": ""})";
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"other format", atlas_file(home_atlas(), R"("format": "kest-atlas", "version": 1, "platform": "PS2")"),
         "Unsupported result atlas: " + path},
        {"format not a string", atlas_file(home_atlas(), R"("format": 3, "version": 1, "platform": "PS2")"),
         "JSON value is not a string"},
        {"version as text", atlas_file(home_atlas(), R"("format": "kest-result-atlas", "version": "1", "platform": "PS2")"),
         "Unsupported result atlas: " + path},
        {"version 2", atlas_file(home_atlas(), R"("format": "kest-result-atlas", "version": 2, "platform": "PS2")"),
         "Unsupported result atlas: " + path},
        {"no version", atlas_file(home_atlas(), R"("format": "kest-result-atlas", "platform": "PS2")"),
         "Missing JSON field: version"},
        {"no no_miss", atlas_file(home_atlas(), R"("format": "kest-result-atlas", "version": 1, "platform": "PS2")",
                                  R"({"common": "a.png", "stage": "b.png"})"),
         "Missing JSON field: no_miss"},
        {"three values", atlas_file(home_atlas("percent", "[1, 2, 3]")),
         "Result atlas rectangle must contain four values: percent"},
        {"rect not an array", atlas_file(home_atlas("percent", "5")), "JSON value is not an array"},
        {"rect of text", atlas_file(home_atlas("percent", R"([1, 2, "3", 4])")), "JSON value is not a number"},
        {"three labels", atlas_file(home_atlas("stat_labels", "[[0,0,1,1],[0,0,1,1],[0,0,1,1]]")),
         "Result atlas must contain four statistic labels"},
        {"five ranks", atlas_file(home_atlas("ranks", "[[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1]]")),
         "Result atlas must contain six rank rectangles"},
        {"flat digit", atlas_file(home_atlas("digit", "[0, 0, 0, 16]")), "Result atlas is incomplete: " + path},
        {"no stride", atlas_file(home_atlas("digit_stride", "0")), "Result atlas is incomplete: " + path},
        {"missing rect", atlas_file(home_atlas("score_label")), "Missing JSON field: score_label"},
        {"duet one portrait",
         atlas_file(R"({"background": [0,0,1,1], "win": [0,0,1,1], "lose": [0,0,1,1], "portraits": [[0,0,1,1]],
                        "ranks": [[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1]]})",
                    duet_head, duet_textures),
         "Invalid PSP duet result atlas"},
        {"not JSON", "{", ""},
    };
    // Every case overwrites the same atlas.json, so the path in the expected messages stays valid
    // for each one.
    for (const auto& c : cases) {
        const auto file = root.write("atlas.json", c.text);
        try {
            load_result_atlas(file);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& error) {
            if (!c.error.empty()) {
                EXPECT_EQ(std::string(error.what()), c.error) << c.name;
            }
        }
    }
}

// {stage2} pads to two digits and {stage} is written plain, every occurrence is replaced, and a
// pattern with neither stays as it is. Stage -3 gives "00" and "0", as the fifth case expects.
TEST(ResultAtlas, StageImageNames) {
    const struct {
        const char* pattern;
        int stage;
        const char* name;
    } cases[] = {
        {"RSLT_S{stage2}.png", 5, "RSLT_S05.png"},  {"RSLT_S{stage2}.png", 12, "RSLT_S12.png"},
        {"S{stage}/{stage}.png", 12, "S12/12.png"}, {"S{stage}.png", 5, "S5.png"},
        {"S{stage2}_{stage}.png", -3, "S00_0.png"}, {"PLAIN.png", 7, "PLAIN.png"},
    };
    for (const auto& c : cases) {
        ResultAtlas atlas;
        atlas.stage_texture = c.pattern;
        EXPECT_EQ(format_stage_texture_name(atlas, c.stage), c.name) << c.pattern << " " << c.stage;
    }
}

}  // namespace
}  // namespace kest::modules
