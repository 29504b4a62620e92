/*
 * Checks parse_album_txt, which turns ALBUMDEF lines into an AlbumPageMap keyed by page id:
 * PAGE_MOD sets a page's module, PAGE_ARG its argument tokens, and PAGE_RET maps a return code to
 * the next page. Lines may come in any order, and later lines override earlier ones. The JSON
 * tests write a map with write_album_json into a TempRoot directory, read it back with
 * load_album_json, and compare the result. That comparison uses sorted token lists wherever the
 * JSON form regroups the arguments.
 */
#include "gamedata/album.hpp"
#include "gamedata/album_json.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kest::gamedata::AlbumPage;
using kest::gamedata::AlbumPageMap;
using Tokens = std::vector<std::string>;

// Returns the parser's runtime_error message, or "(no error)" when parsing succeeds, so the table
// can compare strings directly.
std::string error_of(std::string_view text) {
    try {
        kest::gamedata::parse_album_txt(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// An album text in the shape of the disc's: comments, odd spacing, pages out of order.
constexpr std::string_view sample_album =
    "; story order\r\n"
    "PAGE_MOD 0 MODULE_TYPE_MOVIE\r\n"
    "PAGE_ARG 0 2 -m OP.PSS    ; opening\r\n"
    "PAGE_RET 0 0 5\r\n"
    "\r\n"
    "\tPAGE_RET   5 0   10\r\n"
    "PAGE_MOD 5 MODULE_TYPE_SAVELOAD\r\n"
    "PAGE_MOD 10 MODULE_TYPE_SINGLE_PLYR_GAME;comment straight after\r\n"
    "PAGE_ARG 10 9 -n 1 -y 1 -c ST01_N -s STAGE01 -t 120.5 -p -g\r\n"
    "PAGE_RET 10 2 11\r\n"
    "PAGE_RET 10 2 12\r\n"
    "page_mod 11 ignored lower case keyword\r\n"
    "UNKNOWN 1 2 3\r\n";

// The lowercase page_mod and UNKNOWN lines create no pages, which is why only pages 0, 5 and 10
// exist. A ';' starts a comment even with no space before it. PAGE_ARG gives the id, then a count,
// then the tokens.
TEST(AlbumText, ParsesPagesCommandsAndComments) {
    const AlbumPageMap album = kest::gamedata::parse_album_txt(sample_album);
    ASSERT_EQ(album.size(), 3u);
    const AlbumPage& movie = album.at(0);
    EXPECT_EQ(movie.module, "MODULE_TYPE_MOVIE");
    EXPECT_EQ(movie.arguments, (Tokens{"-m", "OP.PSS"}));
    EXPECT_EQ(movie.returns.at(0), 5);
    EXPECT_EQ(album.at(5).module, "MODULE_TYPE_SAVELOAD");  // returns came before its PAGE_MOD
    EXPECT_EQ(album.at(5).returns.at(0), 10);
    const AlbumPage& stage = album.at(10);
    EXPECT_EQ(stage.id, 10);
    EXPECT_EQ(stage.module, "MODULE_TYPE_SINGLE_PLYR_GAME");
    EXPECT_EQ(stage.arguments, (Tokens{"-n", "1", "-y", "1", "-c", "ST01_N", "-s", "STAGE01", "-t", "120.5", "-p", "-g"}));
    EXPECT_EQ(stage.returns.size(), 1u);
    // Two PAGE_RET lines for code 2 leave one entry holding the later target.
    EXPECT_EQ(stage.returns.at(2), 12);  // the later line wins

    // Line feeds alone parse the same.
    std::string lf(sample_album);
    // Removing every '\r' must not change the tokens, so line endings are not kept in them.
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    const AlbumPageMap same = kest::gamedata::parse_album_txt(lf);
    EXPECT_EQ(same.at(10).arguments, stage.arguments);
    EXPECT_EQ(same.at(0).returns, movie.returns);
}

// Empty and comment-only text yield no pages. In the line below, the PAGE_ARG count "x" is not
// checked and all three tokens are kept. Signed ids such as -3 and +7 are accepted. A word after
// the module is ignored. A PAGE_ARG with no tokens still creates its page.
TEST(AlbumText, EdgeCases) {
    EXPECT_TRUE(kest::gamedata::parse_album_txt("").empty());
    EXPECT_TRUE(kest::gamedata::parse_album_txt("; only a comment\n\n   \n").empty());
    const AlbumPageMap album = kest::gamedata::parse_album_txt(
        "PAGE_ARG 4 x -c ST01 -p\nPAGE_RET -3 0 4\nPAGE_MOD +7 MODULE_TYPE_TITLE extra\nPAGE_ARG 8 3\n");
    EXPECT_EQ(album.at(4).arguments, (Tokens{"-c", "ST01", "-p"}));
    EXPECT_TRUE(album.at(-3).module.empty());
    EXPECT_TRUE(album.at(-3).arguments.empty());
    EXPECT_EQ(album.at(7).module, "MODULE_TYPE_TITLE");
    EXPECT_TRUE(album.at(8).arguments.empty());
}

struct BadAlbum {
    std::string text;
    std::string message;
    friend void PrintTo(const BadAlbum& b, std::ostream* out) { *out << testing::PrintToString(b.text); }
};

class AlbumTextErrors : public testing::TestWithParam<BadAlbum> {};

TEST_P(AlbumTextErrors, NameTheLineOrTheToken) { EXPECT_EQ(error_of(GetParam().text), GetParam().message); }

// Missing fields report a 1-based line number, and a leading blank line counts. Ids must be plain
// decimal within 32 bits, so 0x10 and 2147483648 are rejected. PAGE_RET checks its next page
// before the return code, so "a b" reports b.
INSTANTIATE_TEST_SUITE_P(
    Table, AlbumTextErrors,
    testing::Values(BadAlbum{"PAGE_MOD 1", "Invalid PAGE_MOD at line 1"},
                    BadAlbum{"\nPAGE_MOD 1", "Invalid PAGE_MOD at line 2"},
                    BadAlbum{"PAGE_ARG 1", "Invalid PAGE_ARG at line 1"},
                    BadAlbum{"PAGE_MOD 1 A\nPAGE_RET 1 0", "Invalid PAGE_RET at line 2"},
                    BadAlbum{"PAGE_MOD 0x10 A", "Invalid ALBUMDEF integer for PAGE_MOD id: 0x10"},
                    BadAlbum{"PAGE_MOD 2147483648 A", "Invalid ALBUMDEF integer for PAGE_MOD id: 2147483648"},
                    BadAlbum{"PAGE_ARG 1z 3 -c", "Invalid ALBUMDEF integer for PAGE_ARG id: 1z"},
                    BadAlbum{"PAGE_RET 1 a b", "Invalid ALBUMDEF integer for PAGE_RET next: b"},
                    BadAlbum{"PAGE_RET 1 a 2", "Invalid ALBUMDEF integer for PAGE_RET return: a"}));

class AlbumJson : public testing::Test {
protected:
    kest::test::TempRoot root;
    // The file lives under the temporary root, and each test writes and reads this one path.
    std::filesystem::path path = root.path() / "GAME_DATA/US/album.json";

    AlbumPageMap round_trip(const AlbumPageMap& album) {
        kest::gamedata::write_album_json(album, path);
        return kest::gamedata::load_album_json(path);
    }
};

// Builds a page from parts. Returns are copied entry by entry into the page's own returns.
AlbumPage page(std::int32_t id, std::string module, Tokens arguments, std::unordered_map<int, int> returns = {}) {
    AlbumPage p;
    p.id = id;
    p.module = std::move(module);
    p.arguments = std::move(arguments);
    for (auto [code, next] : returns) p.returns[code] = next;
    return p;
}

// Compares tokens as multisets for pages whose JSON form can change token order.
Tokens sorted(Tokens tokens) {
    std::sort(tokens.begin(), tokens.end());
    return tokens;
}

// Pages are written in ascending id order whatever the order of insertion. Each argument becomes
// an option with an optional value. On a single-player page, known options fill the stage object,
// the absent -t leaves no tempo key, and the unknown -z goes to extra_arguments. Return codes
// become string keys.
TEST_F(AlbumJson, LayoutOfTheWrittenFile) {
    AlbumPageMap album;
    album[10] = page(10, "MODULE_TYPE_SINGLE_PLYR_GAME", {"-n", "1", "-c", "ST01_N", "-p", "-z", "5"}, {{2, 11}, {10, 3}});
    album[2] = page(2, "MODULE_TYPE_MOVIE", {"-m", "OP.PSS", "-x"});
    album[-1] = page(-1, "", {});
    kest::gamedata::write_album_json(album, path);
    const auto text = kest::test::read_bytes(path);
    const auto root_json = nlohmann::json::parse(text);
    EXPECT_EQ(text.substr(0, 4), "{\n  ");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(root_json["format"], "kest-album");
    EXPECT_EQ(root_json["version"], 2);
    ASSERT_EQ(root_json["pages"].size(), 3u);
    EXPECT_EQ(root_json["pages"][0]["id"], -1);
    EXPECT_EQ(root_json["pages"][1]["id"], 2);
    EXPECT_EQ(root_json["pages"][2]["id"], 10);
    EXPECT_EQ(root_json["pages"][1]["arguments"],
              nlohmann::json::parse(R"([{"option":"-m","value":"OP.PSS"},{"option":"-x"}])"));
    const auto& stage = root_json["pages"][2]["stage"];
    EXPECT_EQ(stage["number"], "1");
    EXPECT_EQ(stage["chart"], "ST01_N");
    EXPECT_EQ(stage["play_immediately"], true);
    EXPECT_EQ(stage["show_chart"], false);
    EXPECT_FALSE(stage.contains("tempo"));
    EXPECT_EQ(stage["extra_arguments"], nlohmann::json::parse(R"([{"option":"-z","value":"5"}])"));
    EXPECT_EQ(root_json["pages"][2]["returns"], nlohmann::json::parse(R"({"10":3,"2":11})"));
    // No temporary file is left beside the target once writing finishes.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

    // Any strict reader reads it.
    const auto python = kest::test::run_program({"python3", "-c", "import json,sys; json.load(open(sys.argv[1]))", path.string()});
    EXPECT_EQ(python.exit_code, 0) << python.output;
}

// The same tokens go to a tutorial page and a movie page. The tutorial page may come back
// reordered, so only its sorted list is compared, while the movie page must keep the exact order.
TEST_F(AlbumJson, RoundTripKeepsEveryToken) {
    // Tokens the named stage members cannot carry: a repeated option, a word after a flag,
    // a negative value, an option as the last token.
    const std::vector<Tokens> cases = {
        {"-n", "1", "-y", "1", "-c", "ST01_N", "-s", "STAGE01", "-m", "M01", "-q", "3", "-t", "120.5", "-l", "90", "-p", "-g", "-k", "-w"},
        {"-n", "1", "-n", "2", "-c", "A"},
        {"-p", "word", "-c", "A"},
        {"-t", "-5", "-c", "A"},
        {"-c", "A", "-c"},
        {"-p", "-p", "loose", "-c", ""},
        {},
    };
    for (const Tokens& tokens : cases) {
        AlbumPageMap album;
        album[1] = page(1, "MODULE_TYPE_TUTORIAL", tokens);
        album[2] = page(2, "MODULE_TYPE_MOVIE", tokens);
        const AlbumPageMap back = round_trip(album);
        EXPECT_EQ(sorted(back.at(1).arguments), sorted(tokens)) << testing::PrintToString(tokens);
        EXPECT_EQ(back.at(2).arguments, tokens) << testing::PrintToString(tokens);
        // A second pass changes nothing: the written form is stable.
        EXPECT_EQ(round_trip(back).at(1).arguments, back.at(1).arguments);
    }
}

// An album read from text survives a JSON round trip, and an empty map writes and reads back as
// empty.
TEST_F(AlbumJson, RoundTripOfAParsedAlbum) {
    const AlbumPageMap album = kest::gamedata::parse_album_txt(sample_album);
    const AlbumPageMap back = round_trip(album);
    ASSERT_EQ(back.size(), album.size());
    for (const auto& [id, original] : album) {
        const AlbumPage& read = back.at(id);
        EXPECT_EQ(read.id, original.id);
        EXPECT_EQ(read.module, original.module);
        EXPECT_EQ(read.returns, original.returns);
        EXPECT_EQ(sorted(read.arguments), sorted(original.arguments));
    }
    EXPECT_TRUE(round_trip({}).empty());
}

// This is an older version-1 layout with loose types. The id 4.9 reads as 4. Stage members turn
// back into tokens, and an extra argument with an empty option is dropped. The arguments list is
// ignored when a stage is present. The return key " 2" reads as 2 and true reads as 1. A boolean
// id reads as 1, and args is taken as the token list.
TEST_F(AlbumJson, ReadsOtherShapes) {
    root.write("GAME_DATA/US/album.json", R"({"format": "kest-album", "version": 1, "pages": [
        {"id": 4.9, "module": "MODULE_TYPE_SINGLE_PLYR_GAME",
         "stage": {"number": 7, "players": true, "tempo": 1.5, "play_immediately": true,
                   "extra_arguments": [{"option": "-x", "value": 3}, {"option": "", "value": "lost"}]},
         "arguments": [{"option": "-ignored"}],
         "returns": {" 2": 5, "-1": true}},
        {"id": true, "args": ["a", "b"]},
        {"id": 9},
        {"id": 1e20, "returns": {"0": -5000000000}}
    ]})");
    const AlbumPageMap album = kest::gamedata::load_album_json(path);
    EXPECT_EQ(album.at(4).arguments, (Tokens{"-n", "7", "-y", "-t", "1.5", "-p", "-x", "3"}));
    EXPECT_EQ(album.at(4).returns.at(2), 5);
    EXPECT_EQ(album.at(4).returns.at(-1), 1);
    EXPECT_EQ(album.at(1).arguments, (Tokens{"a", "b"}));
    EXPECT_TRUE(album.at(9).arguments.empty());
    EXPECT_TRUE(album.at(9).module.empty());
    // The id 1e20 clamps to 2147483647 and the return -5000000000 clamps to the lowest 32-bit
    // value.
    EXPECT_EQ(album.at(2147483647).returns.at(0), -2147483647 - 1);  // out of range saturates
}

// A wrong format names the file, and a bad return key names the key. Truncated JSON and a missing
// pages array surface the JSON library's own parse_error and out_of_range messages. A missing file
// reports that it could not be opened.
TEST_F(AlbumJson, Errors) {
    const auto message = [&](std::string_view text) {
        root.write("GAME_DATA/US/album.json", text);
        try {
            kest::gamedata::load_album_json(path);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message(R"({"format": "kest-chc", "pages": []})"), "Unsupported album JSON format: " + path.string());
    EXPECT_EQ(message(R"({"format": "kest-album", "pages": [{"id": 1, "returns": {"2x": 3}}]})"),
              "Invalid ALBUMDEF integer for JSON return: 2x");
    EXPECT_NE(message(R"({"format": "kest-album", "pages": [{"id": 1,)").find("parse_error"), std::string::npos);
    EXPECT_NE(message(R"({"format": "kest-album"})").find("out_of_range"), std::string::npos);
    try {
        kest::gamedata::load_album_json(root.path() / "missing.json");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not open album JSON: " + (root.path() / "missing.json").string());
    }
}

}  // namespace
