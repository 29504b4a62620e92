/*
 * Exercises the JSON reader through parse, find, require, the as_* accessors and read_file.
 * Malformed text must throw runtime_error with a message and a byte offset, while valid text must
 * decode every value kind, escapes and surrogates, and give numbers bit-identical to strtod.
 * Objects keep members in file order with the last duplicate value winning, in both small and
 * large member tables. Value is checked for deep copy and move, for values outliving the document
 * they came from, for edits after parsing, and for concurrent parsing on several threads.
 * Truncated, deeply nested and overflowing inputs must fail with an exception.
 */
#include "core/json.hpp"
#include "support/broken_json.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kest::json::Value;

// Returns the runtime_error text so table rows can be compared as strings, or a marker if parsing
// succeeds. Other exception types propagate and fail the test.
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
    // Prints only the first 20 characters, so the 300-character rows stay readable in failure
    // output.
    friend void PrintTo(const Malformed& m, std::ostream* out) { *out << testing::PrintToString(m.text.substr(0, 20)); }
};

class MalformedJson : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedJson, FailsWithMessageAndByteOffset) {
    EXPECT_EQ(error_of(GetParam().text), GetParam().message) << "input: " << GetParam().text;
}

// Offsets count bytes from 0. Examples: in "[1 2]", byte 3 is the 2 where a comma is due. A
// byte-order mark is not skipped. A trailing comma fails as a number at the closing bracket. "007"
// ends its number after the first 0. "1e400" overflows and is reported at its end, byte 5. 300 '['
// fail at byte 256, while 300 '{' stop at byte 1 waiting for a key.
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
    // Whitespace around the root is allowed, and -12.5e1 reads as -125.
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

// The names of an object's members, in the table's order.
std::vector<std::string> names_of(const Value& object) {
    // Iterates the members table directly, so the result shows its stored order rather than lookup
    // results.
    std::vector<std::string> names;
    for (const auto& [name, value] : object.members) names.emplace_back(name);
    return names;
}

// For count 3 this builds {"m0":0,"m1":1,"m2":2}; count 0 gives "{}".
std::string object_of_numbers(int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

TEST(JsonReader, RepeatedNamesKeepTheLastValueInSmallAndLargeObjects) {
    // Up to 16 members a table is searched from the start, past that through a sorted index.
    for (const int count : {3, 16, 17, 40}) {
        std::string text = object_of_numbers(count);
        // Inserted just before the closing brace: m1 twice and m0 once. The member count stays at
        // count, and m1 ends with -3.
        text.insert(text.size() - 1, ",\"m1\":-1,\"m0\":-2,\"m1\":-3");
        const Value root = kest::json::parse(text);
        ASSERT_EQ(root.members.size(), static_cast<std::size_t>(count)) << count;
        EXPECT_EQ(root.find("m0")->number, -2.0) << count;
        EXPECT_EQ(root.find("m1")->number, -3.0) << count;
        for (int i = 2; i < count; ++i) EXPECT_EQ(root.find("m" + std::to_string(i))->number, i) << count;
        // Misses are checked for a prefix of a name, a different case, and one past the last name.
        EXPECT_EQ(root.find("m"), nullptr);
        EXPECT_EQ(root.find("M1"), nullptr);
        EXPECT_EQ(root.find("m" + std::to_string(count)), nullptr);
    }
}

// Strings are scanned eight bytes at a time: every position within and across the words.
TEST(JsonReader, StringBytesAreFoundAtEveryPosition) {
    // Lengths 0 to 19 put the special byte inside the first word, across a word boundary, and in a
    // tail shorter than eight bytes. The reported offset is one past the tab: a tab at text index
    // at + 1 is reported at at + 2, or at + 3 inside an object key.
    for (std::size_t length = 0; length < 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string plain(length, 'x');
            plain[at] = '\t';
            EXPECT_EQ(error_of("\"" + plain + "\""), "Control character in JSON string at byte " + std::to_string(at + 2));
            EXPECT_EQ(error_of("{\"" + plain + "\": 1}"), "Control character in JSON string at byte " + std::to_string(at + 3));

            std::string escaped(length, 'x');
            // The two-byte escape replaces one x, so escaped is one byte longer than decoded.
            escaped.replace(at, 1, "\\\"");
            std::string decoded(length, 'x');
            decoded[at] = '"';
            EXPECT_EQ(kest::json::parse("\"" + escaped + "\"").string, decoded);
            const Value object = kest::json::parse("{\"" + escaped + "\": " + std::to_string(at) + "}");
            EXPECT_EQ(names_of(object), std::vector<std::string>{decoded});

            // A three-byte UTF-8 sequence at every position must pass through unchanged, with its
            // high bytes not taken for quotes or controls.
            const std::string high = std::string(at, 'x') + "\xE2\x82\xAC" + std::string(length - at, 'x');
            EXPECT_EQ(kest::json::parse("\"" + high + "\"").string, high);
        }
    }
}

TEST(JsonReader, MembersKeepTheFileOrder) {
    // The repeated "b" keeps its first slot in the order but takes the last value.
    const Value root = kest::json::parse("{\"b\": 1, \"a\": 2, \"ccc\": 3, \"b\": 4}");
    EXPECT_EQ(names_of(root), (std::vector<std::string>{"b", "a", "ccc"}));
    EXPECT_EQ(root.find("b")->number, 4.0);
}

TEST(JsonReader, EscapedNamesAreDecoded) {
    const Value root = kest::json::parse(
        "{\"a\\u0062\": {\"\\n\": 1, \"x\\\"y\": [{\"\\u00e9\": 2}]}, \"\": 3, \"\\u0000\": 4}");
    const Value* inner = root.find("ab");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->find("\n")->number, 1.0);
    EXPECT_EQ(inner->find("x\"y")->array[0].find("\xC3\xA9")->number, 2.0);
    EXPECT_EQ(root.find("")->number, 3.0);
    // The explicit length is needed, since a plain "\0" literal would be read as the empty name.
    EXPECT_EQ(root.find(std::string_view("\0", 1))->number, 4.0);
}

TEST(JsonReader, ValuesCopyDeeplyAndTablesGrowByName) {
    // Counts 2 and 30 fall below and above the 16-member switch. members[] on a missing name
    // appends it at the end.
    for (const int count : {2, 30}) {
        Value original = kest::json::parse(object_of_numbers(count));
        original.members["nested"] = kest::json::parse("{\"k\": [1, {\"deep\": \"v\"}]}");
        Value copy = original;
        copy.members["m0"].number = 100;
        copy.members["added"].kind = Value::Kind::boolean;
        // A change deep inside the copy must leave the original's nested value intact.
        copy.find("nested")->find("k")->array[1].members["deep"].string = "changed";

        EXPECT_EQ(original.find("m0")->number, 0.0);
        EXPECT_EQ(original.find("added"), nullptr);
        EXPECT_EQ(original.find("nested")->find("k")->array[1].find("deep")->string, "v");
        EXPECT_EQ(copy.find("m0")->number, 100.0);
        EXPECT_TRUE(copy.find("added")->is_boolean());
        EXPECT_EQ(copy.members.size(), static_cast<std::size_t>(count) + 2);
        EXPECT_EQ(names_of(copy).back(), "added");
        for (int i = 1; i < count; ++i) EXPECT_EQ(copy.find("m" + std::to_string(i))->number, i);

        Value moved = std::move(copy);
        EXPECT_EQ(moved.find("nested")->find("k")->array[1].find("deep")->string, "changed");
        // Reassigning a moved-from value must leave it usable again.
        copy = moved;  // a moved-from value takes a copy again
        EXPECT_EQ(copy.members.size(), moved.members.size());
    }
}

// The reader converts short decimal numbers itself and leaves the rest to the library; both
// must give the double that the C library's conversion gives.
TEST(JsonReader, NumbersConvertAsTheLibraryDoes) {
    // The fixed seed keeps the inputs reproducible. The listed numbers include the smallest
    // subnormal, the largest double, and integers beyond double precision. Random numbers have an
    // optional sign, 1 to 21 integer digits starting nonzero, an optional fraction of 1 to 20
    // digits, and in a third of cases an exponent from -30 to 30.
    std::mt19937_64 random(20240611);
    const auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
        return text;
    };
    std::vector<std::string> numbers = {"0", "-0", "0.1", "0.30000000000000004", "9007199254740993",
                                        "9007199254740992.5", "123456789012345678901234", "1e22", "1e23",
                                        "4.9e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
                                        "0.000001", "1E-22", "-1.5e+2", "18446744073709551615"};
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const int whole = 1 + static_cast<int>(random() % 21);
        text += std::string(1, static_cast<char>('1' + random() % 9)) + digits(whole - 1);
        if (random() % 2) text += "." + digits(1 + static_cast<int>(random() % 20));
        if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        numbers.push_back(text);
    }
    for (const std::string& text : numbers) {
        const double expected = std::strtod(text.c_str(), nullptr);
        const double parsed = kest::json::parse(text).number;
        // memcmp compares the bit patterns, so -0 against 0, or an off-by-one rounding, still
        // fails.
        EXPECT_EQ(std::memcmp(&parsed, &expected, sizeof parsed), 0) << text;
    }
}

TEST(JsonReader, FindAndAccessors) {
    const Value root = kest::json::parse("{\"Key\": 1, \"s\": \"x\"}");
    // find is case-sensitive and returns null on arrays and null values instead of throwing.
    EXPECT_EQ(root.find("key"), nullptr);
    EXPECT_EQ(kest::json::parse("[1]").find("Key"), nullptr);
    EXPECT_EQ(kest::json::parse("null").find("Key"), nullptr);

    // Returns the runtime_error text, or an empty string if the call does not throw.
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
    // A trailing CRLF after the document is accepted as whitespace.
    const auto good = root.write("good.json", "{\"version\": 1}\r\n");
    EXPECT_EQ(kest::json::read_file(good).find("version")->number, 1.0);

    const auto bad = root.write("bad.json", "{\"version\": }");
    // The file's bytes go through parse to read the error: byte 12 is the } where a value is due.
    EXPECT_EQ(error_of(kest::test::read_bytes(bad)), "Invalid JSON number at byte 12");
    try {
        kest::json::read_file(root.path() / "missing.json");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The open failure names the full path it tried.
        EXPECT_EQ(std::string(e.what()), "Could not open JSON file: " + (root.path() / "missing.json").string());
    }
}

// A parsed document keeps its values in storage of its own: what is taken out of it must
// outlive it, and what is changed in it must be freed with it.
TEST(JsonReader, ValuesTakenOutOfADocumentOutliveIt) {
    const std::string long_text(40, 'z');  // longer than a string keeps inline
    const std::string text = "{\"list\": [1, {\"deep\": [\"" + long_text + "\", 2]}, 3], \"obj\": {\"k\": [4]}}";
    // Declared outside the block, so they outlive every document parsed inside it.
    Value list, object, element;
    {
        Value document = kest::json::parse(text);
        Value moved_root = std::move(document);  // the root carries its storage along
        list = std::move(*moved_root.find("list"));
        object = std::move(*moved_root.find("obj"));
        // Copied from a temporary document that is destroyed at the end of this statement.
        element = kest::json::parse(text).find("list")->array[1];
    }
    ASSERT_EQ(list.array.size(), 3u);
    EXPECT_EQ(list.array[1].find("deep")->array[0].string, long_text);
    EXPECT_EQ(list.array[2].number, 3.0);
    EXPECT_EQ(object.find("k")->array[0].number, 4.0);
    EXPECT_EQ(element.find("deep")->array[1].number, 2.0);
}

TEST(JsonReader, ParsedValuesCanBeChanged) {
    Value document = kest::json::parse("{\"list\": [1, [2, 3]], \"obj\": {\"a\": 1}, \"s\": \"x\"}");
    Value& list = *document.find("list");
    // Each push_back copies from an element of the same vector it may reallocate. With 2 + 40 + 1,
    // the list ends at 43 elements.
    for (int i = 0; i < 40; ++i) list.array.push_back(list.array[1]);  // an element of the list itself
    list.array.emplace_back().string = std::string(100, 'y');
    document.find("obj")->members["nested"] = kest::json::parse("{\"t\": [true]}");  // a document in a document
    // Copies one member of the object over a sibling within the same object.
    document.find("obj")->members["a"] = document.find("obj")->members["nested"];
    // One parsed character plus 50 appended gives 51.
    document.members["s"].string += std::string(50, 'x');

    ASSERT_EQ(list.array.size(), 43u);
    EXPECT_EQ(list.array[41].array[1].number, 3.0);
    EXPECT_EQ(list.array.back().string, std::string(100, 'y'));
    EXPECT_TRUE(document.find("obj")->find("a")->find("t")->array[0].boolean);
    EXPECT_EQ(document.find("s")->string.size(), 51u);

    // A value replaced by a value from inside itself, by copy and by move.
    Value copied = document;
    // Replaces a value with a copy of a value inside itself.
    copied = copied.find("list")->array[1];
    EXPECT_EQ(copied.array[0].number, 2.0);
    document = std::move(*document.find("obj")->find("nested"));
    EXPECT_TRUE(document.find("t")->array[0].boolean);
    Value inner = kest::json::parse("[[5, [6]]]");
    // The move source is an element of the value being overwritten.
    inner = std::move(inner.array[0]);
    EXPECT_EQ(inner.array[1].array[0].number, 6.0);
}

TEST(JsonReader, DocumentsAreReadOnSeveralThreadsAtOnce) {
    // Large enough for storage blocks that documents hand on to later documents.
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) text += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + ",\"s\":\"item\"}";
    text += "]";
    // Four threads of three rounds each must give 12 successes, counted atomically.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                const Value root = kest::json::parse(text);
                if (root.array.size() == 20000 && root.array[19999].find("n")->number == 19999.0) ++good;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 12);
}

// Rows come from broken_json_documents, each with a name, text, message and byte offset.
class BrokenInsideOpenArrays : public testing::TestWithParam<kest::test::BrokenJson> {};

// Run under AddressSanitizer: a failed read once handed its storage back before the elements
// of the arrays still open had gone, and then destroyed them.
TEST_P(BrokenInsideOpenArrays, FailsWithItsMessageAndFreesInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(error_of(c.text), c.message + " at byte " + std::to_string(c.offset));
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenInsideOpenArrays, testing::ValuesIn(kest::test::broken_json_documents()),
                         [](const auto& info) { return info.param.name; });

TEST(JsonReader, HostileInputNeverCrashes) {
    // Truncations of a valid document at every length fail cleanly or parse.
    const std::string doc = "{\"a\": [1, 2.5e3, \"\\u00e9\\uD83D\\uDE00\", true, null], \"b\": {\"c\": false}}";
    for (std::size_t n = 0; n < doc.size(); ++n) {
        // Every proper prefix must throw, since only the full text closes its outermost brace.
        EXPECT_THROW(kest::json::parse(std::string_view(doc).substr(0, n)), std::runtime_error) << n;
    }
    EXPECT_NO_THROW(kest::json::parse(doc));
    // The same with containers in arrays and objects at every depth.
    const std::string nested = "[[1,[2]],{\"a\":[{\"b\":\"x\"},[]],\"c\":{\"d\":[[3],{}]}},[{\"e\":[4]}]]";
    for (std::size_t n = 0; n < nested.size(); ++n) {
        EXPECT_THROW(kest::json::parse(std::string_view(nested).substr(0, n)), std::runtime_error) << n;
    }
    EXPECT_NO_THROW(kest::json::parse(nested));
    // 100000 unclosed brackets exceed the depth limit and must throw runtime_error.
    EXPECT_THROW(kest::json::parse(std::string(100000, '[')), std::runtime_error);
    // A 401-digit mantissa with exponent 999 overflows and is rejected.
    EXPECT_THROW(kest::json::parse("1" + std::string(400, '0') + "e999"), std::runtime_error);
}

}  // namespace
