#include "core/json.hpp"
#include "core/json_escape.hpp"
#include "core/text.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>


namespace {

TEST(PathText, GenericUtf8UsesForwardSlashes) {
    EXPECT_EQ(kest::path_to_generic_utf8(kest::path_from_utf8("a\\b\\c.txt")), "a/b/c.txt");
    EXPECT_EQ(kest::path_to_generic_utf8(kest::path_from_utf8("GAME_DATA/EN/\xC3\xA9.json")),
              "GAME_DATA/EN/\xC3\xA9.json");
}

TEST(PathText, CaseFolding) {
    EXPECT_EQ(kest::ascii_lower("AbC-\xC3\x89"), "abc-\xC3\x89");
    EXPECT_EQ(kest::ascii_upper("aBc-\xC3\xA9"), "ABC-\xC3\xA9");
}

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(PathText, NormalizeArchivePath) {
    for (const auto& c : {TextCase{"Models\\Stage01\\Tex.PNG", "stage01/tex.png"}, TextCase{"textures", "textures"},
                          TextCase{"A/B/C", "b/c"}, TextCase{"/Root/x", "root/x"}}) {
        EXPECT_EQ(kest::normalize_archive_path(c.input), c.expected) << c.input;
    }
}

TEST(PathText, SplitLines) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(kest::split_lines("a\r\n\r\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(kest::split_lines("\n x \r"), (Lines{" x "}));
    EXPECT_EQ(kest::split_lines(""), Lines{});
    EXPECT_EQ(kest::split_lines("\r\n\n"), Lines{});
}

TEST(PathText, Utf8SequenceLength) {
    const struct {
        std::string_view text;
        std::size_t length;
    } cases[] = {
        {"a", 1},
        {"\xc3\xa9", 2},
        {"\xe2\x82\xac", 3},
        {"\xf0\x9f\x8e\xb8", 4},
        {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF, the last code point
        {"\x80", 0},                  // a continuation byte alone
        {"\xc0\xaf", 0},             // an overlong "/"
        {"\xe0\x80\xaf", 0},
        {"\xed\xa0\x80", 0},        // a surrogate
        {"\xf4\x90\x80\x80", 0},    // past U+10FFFF
        {"\xe2\x82", 0},             // cut off by the end
        {"\xc3x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kest::utf8_sequence_length(c.text, 0), c.length) << c.text;
}

TEST(PathText, PrintableText) {
    const TextCase cases[] = {
        {"PROJECTS/A.IMX: bad", "PROJECTS/A.IMX: bad"},
        // C0 controls and DEL, tab and line feed included; space and "~" are the edges kept.
        {"\x01 \t\n\r\x1b[31m\x1f~\x7f", "? ????[31m?~?"},
        {std::string("a\0b", 3), "a?b"},
        // One "?" per C1 control (U+009B is a CSI); U+00A0 and U+00E9 right after them are kept.
        {"\xc2\x80\xc2\x9b" "2J\xc2\x9f\xc2\xa0\xc3\xa9", "??2J?\xc2\xa0\xc3\xa9"},
        // One "?" per byte that starts no character: stray, overlong, surrogate, cut off.
        {"\x80\xff" "a\xc0\xaf" "b\xed\xa0\x80" "c\xe2\x82", "??a??b???c??"},
        {"\xe6\x97\xa5 \xf0\x9f\x8e\xb8 \xf4\x8f\xbf\xbf", "\xe6\x97\xa5 \xf0\x9f\x8e\xb8 \xf4\x8f\xbf\xbf"},
        {"", ""},
        // Disc names with one unprintable piece among printable ones.
        {"A\x1b[31A", "A?[31A"},
        {"D\xff\xfe\x07\x9b" "D", "D????D"},
        {"caf\xc3\xa9\xc3", "caf\xc3\xa9?"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(kest::printable_text(c.input), c.expected) << c.input;
        // Printable exactly when nothing is replaced.
        EXPECT_EQ(kest::is_printable_text(c.input), c.input == c.expected) << c.input;
    }
}

TEST(PathText, SanitizeIdentifier) {
    EXPECT_EQ(kest::sanitize_identifier("dir\\my file.old.png", "x", false), "my_file");
    EXPECT_EQ(kest::sanitize_identifier(".hidden", "x", false), "x");
    EXPECT_EQ(kest::sanitize_identifier("\xC3\xA4" "B", "x", false), "__B");
    EXPECT_EQ(kest::sanitize_identifier("a/b/Tex-1.gim", "x", true), "tex-1");
    EXPECT_EQ(kest::sanitize_identifier("", "Fall Back", true), "fall back");
}

TEST(JsonEscape, ModesOnSingleBytes) {
    using kest::JsonEscapeMode;
    EXPECT_EQ(kest::escape_json_string("a\"b\\c", JsonEscapeMode::minimal), "a\\\"b\\\\c");
    EXPECT_EQ(kest::escape_json_string("\x1F", JsonEscapeMode::full), "\\u001F");
    EXPECT_EQ(kest::escape_json_string("\n\t\b\f\r", JsonEscapeMode::full), "\\n\\t\\b\\f\\r");
    // control bytes are escaped in every mode, so every JSON reader reads what we write; the
    // settings and save files' minimal form has lower-case digits, the model files' upper case
    EXPECT_EQ(kest::escape_json_string("\n\t\x01\x1F", JsonEscapeMode::minimal), "\\u000a\\u0009\\u0001\\u001f");
    EXPECT_EQ(kest::escape_json_string("\x1B\x1F", JsonEscapeMode::ascii), "\\u001B\\u001F");
    // UTF-8 passes through; a stray byte is written as the code point of its value
    EXPECT_EQ(kest::escape_json_string("\xC3\xA9", JsonEscapeMode::full), "\xC3\xA9");
    EXPECT_EQ(kest::escape_json_string("\xE9", JsonEscapeMode::full), "\\u00E9");
    EXPECT_EQ(kest::escape_json_string("\xC3\xA9", JsonEscapeMode::minimal), "\xC3\xA9");
    EXPECT_EQ(kest::escape_json_string("\t\x01\x1F\xC8\xC3\xA9", JsonEscapeMode::bytes), "\\t\\u0001\\u001f\xC8\xC3\xA9");
    // the model files: plain ASCII, one code point per stored byte
    EXPECT_EQ(kest::escape_json_string("\"\xC3\x84\t\x01", JsonEscapeMode::ascii), "\\\"\\u00C3\\u0084\\t\\u0001");
}

std::string every_byte_and_utf8() {
    std::string text;
    for (int b = 0; b < 0x80; ++b) text.push_back(static_cast<char>(b));
    text += "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC";  // é € 😀 日本
    return text;
}

TEST(JsonEscape, OurReaderReadsBackWhatWeWrite) {
    const std::string text = every_byte_and_utf8();
    for (auto mode : {kest::JsonEscapeMode::minimal, kest::JsonEscapeMode::full, kest::JsonEscapeMode::bytes}) {
        const std::string doc = "\"" + kest::escape_json_string(text, mode) + "\"";
        EXPECT_EQ(kest::json::parse(doc).string, text);
    }
    // Bytes that are not UTF-8 come back as the code points of the same value.
    const std::string doc = "\"" + kest::escape_json_string("\x80\xFF", kest::JsonEscapeMode::full) + "\"";
    EXPECT_EQ(kest::json::parse(doc).string, "\xC2\x80\xC3\xBF");
    // ... unless they are written as bytes.
    const std::string raw = "\"" + kest::escape_json_string("\x80\xFF", kest::JsonEscapeMode::bytes) + "\"";
    EXPECT_EQ(kest::json::parse(raw).string, "\x80\xFF");
}

TEST(JsonEscape, PythonReadsBackWhatWeWrite) {
    kest::test::TempRoot root;
    const std::string text = every_byte_and_utf8();
    std::string doc = "[";
    for (auto mode : {kest::JsonEscapeMode::minimal, kest::JsonEscapeMode::full}) {
        if (doc.size() > 1) doc += ",";
        doc += "\"" + kest::escape_json_string(text, mode) + "\"";
    }
    doc += "]";
    const auto json_path = root.write("escaped.json", doc);
    const auto expected_path = root.write("expected.bin", text);
    const auto result = kest::test::run_program(
        {"python3", "-c",
         "import json,sys\n"
         "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
         "e = open(sys.argv[2], 'rb').read().decode('utf-8')\n"
         "sys.exit(0 if d == [e, e] else 1)",
         json_path.string(), expected_path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
}

}  // namespace
