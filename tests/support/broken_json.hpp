#pragma once
// Broken documents whose read fails after a finished array or object inside one still open:
// the failing read must give back every value it made, in the right order. Each readers'
// test embeds them as the value of one of its own keys.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace kest::test {

struct BrokenJson {
    std::string name;
    std::string text;
    std::string message;  // the reader's message, without " at byte N"
    std::size_t offset;   // N within `text`
    friend void PrintTo(const BrokenJson& c, std::ostream* out) { *out << c.name; }
};

inline const std::vector<BrokenJson>& broken_json_documents() {
    static const std::vector<BrokenJson> documents = {
        {"ArrayInArrayUnclosed", "[[1]", "Expected comma in JSON array", 4},
        {"ArrayInArrayAfterComma", "[[\"x\"],", "Expected JSON value", 7},
        {"ObjectInArrayUnclosed", "[{\"a\":\"x\"}", "Expected comma in JSON array", 10},
        {"ArraysInObjectUnclosed", "{\"a\":[[1],[2]", "Expected comma in JSON array", 13},
        {"ObjectsInArrayAfterColon", "{\"a\":[{\"b\":1},{\"c\":", "Expected JSON value", 19},
        {"MixedAfterColon", "[[1],{\"a\":[2,[3]],\"b\":", "Expected JSON value", 22},
        {"NanAfterArray", "[[1],NaN]", "Invalid JSON number", 5},
        {"OverflowAfterObject", "[{\"a\":1},1e400]", "Invalid JSON number", 14},
        {"FourDeep", "[[[[1],[2]],[3]", "Expected comma in JSON array", 15},
        {"BadLiteralAfterNestedArrays", "{\"a\":[[true]],\"b\":tru}", "Invalid JSON literal", 18},
        {"UnterminatedStringAfterObject", "[{\"a\":[1]},\"abc", "Unterminated JSON string", 15},
        {"NameWithoutColonAfterObject", "{\"a\":{\"b\":[{}],\"c\":[[]]},\"d\"", "Expected colon in JSON object", 28},
    };
    return documents;
}

}  // namespace kest::test
