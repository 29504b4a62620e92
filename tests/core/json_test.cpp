#include "core/json.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kest::json::Value;

std::string error_of(std::string_view text) {
    try {
        kest::json::parse(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

struct Malformed {
    std::string text;
    std::string message;
    friend void PrintTo(const Malformed& m, std::ostream* out) { *out << testing::PrintToString(m.text.substr(0, 20)); }
};

class MalformedJson : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedJson, FailsWithMessageAndByteOffset) {
    EXPECT_EQ(error_of(GetParam().text), GetParam().message) << "input: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedJson,
    testing::Values(
        Malformed{"", "Expected JSON value at byte 0"},
        Malformed{"   ", "Expected JSON value at byte 3"},
        Malformed{"\xEF\xBB\xBF{}", "Invalid JSON number at byte 0"},
        Malformed{"[1,]", "Invalid JSON number at byte 3"},
        Malformed{"[1 2]", "Expected comma in JSON array at byte 3"},
        Malformed{"[1", "Expected comma in JSON array at byte 2"},
        Malformed{"{\"a\":1,}", "Expected key in JSON object at byte 7"},
        Malformed{"{\"a\" 1}", "Expected colon in JSON object at byte 5"},
        Malformed{"{", "Expected key in JSON object at byte 1"},
        Malformed{"{\"a\":1", "Expected comma in JSON object at byte 6"},
        Malformed{"{1:2}", "Expected key in JSON object at byte 1"},
        Malformed{"1.", "Invalid JSON fraction at byte 2"},
        Malformed{"1e", "Invalid JSON exponent at byte 2"},
        Malformed{"1e+", "Invalid JSON exponent at byte 3"},
        Malformed{"-", "Invalid JSON number at byte 1"},
        Malformed{"+1", "Invalid JSON number at byte 0"},
        Malformed{"007", "Unexpected data after JSON value at byte 1"},
        Malformed{"1e400", "Invalid JSON number at byte 5"},
        Malformed{"tru", "Invalid JSON literal at byte 0"},
        Malformed{"nul1", "Invalid JSON literal at byte 0"},
        Malformed{"truex", "Unexpected data after JSON value at byte 4"},
        Malformed{"\"abc", "Unterminated JSON string at byte 4"},
        Malformed{"\"a\tb\"", "Control character in JSON string at byte 3"},
        Malformed{"\"\\", "Unexpected end of JSON at byte 2"},
        Malformed{"\"\\x\"", "Invalid JSON escape at byte 3"},
        Malformed{"\"\\u12G4\"", "Invalid JSON unicode escape at byte 5"},
        Malformed{"\"\\u12", "Unexpected end of JSON at byte 5"},
        Malformed{"\"\\uD83D\"", "Missing JSON low surrogate at byte 7"},
        Malformed{"\"\\uD83D\\u0041\"", "Invalid JSON low surrogate at byte 13"},
        Malformed{std::string(300, '['), "JSON nested too deeply at byte 256"},
        Malformed{std::string(300, '{'), "Expected key in JSON object at byte 1"}));

TEST(JsonReader, ReadsEveryKind) {
    const Value root = kest::json::parse(
        " {\"n\": null, \"t\": true, \"f\": false, \"x\": -12.5e1, \"s\": \"a\\\"\\\\\\/\\b\\f\\n\\r\\t\", "
        "\"a\": [1, [], {}], \"o\": {\"k\": \"v\"}} ");
    ASSERT_TRUE(root.is_object());
    EXPECT_TRUE(root.find("n")->is_null());
    EXPECT_TRUE(root.find("t")->boolean);
    EXPECT_FALSE(root.find("f")->boolean);
    EXPECT_EQ(kest::json::as_number(*root.find("x")), -125.0);
    EXPECT_EQ(kest::json::as_string(*root.find("s")), "a\"\\/\b\f\n\r\t");
    const Value& array = kest::json::as_array(kest::json::require(root, "a"));
    ASSERT_EQ(array.array.size(), 3u);
    EXPECT_TRUE(array.array[1].is_array());
    EXPECT_TRUE(array.array[2].is_object());
    EXPECT_EQ(root.find("o")->find("k")->string, "v");
}

TEST(JsonReader, EdgeValues) {
    EXPECT_EQ(kest::json::parse("{\"a\":1,\"a\":2}").find("a")->number, 2.0);
    EXPECT_TRUE(std::signbit(kest::json::parse("-0").number));
    EXPECT_EQ(kest::json::parse("\"\\uD83D\\uDE00\"").string, "\xF0\x9F\x98\x80");
    EXPECT_EQ(kest::json::parse("\"\\uDC00\"").string, "\xED\xB0\x80");
    EXPECT_EQ(kest::json::parse("\"\\u0000\"").string, std::string(1, '\0'));
    EXPECT_EQ(kest::json::parse("\"\xC3\xA9\xFF\"").string, "\xC3\xA9\xFF");  // bytes kept as they are
    EXPECT_EQ(kest::json::parse("1e-400").number, 0.0);                     // underflow is not an error
    EXPECT_EQ(kest::json::parse("0.5E+1").number, 5.0);
    // deep nesting within the limit is fine
    EXPECT_TRUE(kest::json::parse(std::string(200, '[') + std::string(200, ']')).is_array());
}

TEST(JsonReader, FindAndAccessors) {
    const Value root = kest::json::parse("{\"Key\": 1, \"s\": \"x\"}");
    EXPECT_EQ(root.find("key"), nullptr);
    EXPECT_EQ(kest::json::parse("[1]").find("Key"), nullptr);
    EXPECT_EQ(kest::json::parse("null").find("Key"), nullptr);

    const auto message = [&](auto&& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { kest::json::require(root, "missing"); }), "Missing JSON field: missing");
    EXPECT_EQ(message([&] { kest::json::as_object(*root.find("s")); }), "JSON value is not an object");
    EXPECT_EQ(message([&] { kest::json::as_array(root); }), "JSON value is not an array");
    EXPECT_EQ(message([&] { kest::json::as_string(*root.find("Key")); }), "JSON value is not a string");
    EXPECT_EQ(message([&] { kest::json::as_number(*root.find("s")); }), "JSON value is not a number");
}

TEST(JsonReader, ReadFileAndItsErrors) {
    kest::test::TempRoot root;
    const auto good = root.write("good.json", "{\"version\": 1}\r\n");
    EXPECT_EQ(kest::json::read_file(good).find("version")->number, 1.0);

    const auto bad = root.write("bad.json", "{\"version\": }");
    EXPECT_EQ(error_of(kest::test::read_bytes(bad)), "Invalid JSON number at byte 12");
    try {
        kest::json::read_file(root.path() / "missing.json");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not open JSON file: " + (root.path() / "missing.json").string());
    }
}

TEST(JsonReader, HostileInputNeverCrashes) {
    // Truncations of a valid document at every length fail cleanly or parse.
    const std::string doc = "{\"a\": [1, 2.5e3, \"\\u00e9\\uD83D\\uDE00\", true, null], \"b\": {\"c\": false}}";
    for (std::size_t n = 0; n < doc.size(); ++n) {
        EXPECT_THROW(kest::json::parse(std::string_view(doc).substr(0, n)), std::runtime_error) << n;
    }
    EXPECT_NO_THROW(kest::json::parse(doc));
    EXPECT_THROW(kest::json::parse(std::string(100000, '[')), std::runtime_error);
    EXPECT_THROW(kest::json::parse("1" + std::string(400, '0') + "e999"), std::runtime_error);
}

}  // namespace
