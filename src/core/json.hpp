#pragma once
// The program's own strict JSON reader. Every syntax error is a std::runtime_error whose
// text ends with " at byte <offset>".

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kest::json {

struct Value {
    enum class Kind : int { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Value> array;
    std::unordered_map<std::string, Value> members;

    // The member of that exact name, or null when this is not an object or has no such member.
    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);

    bool is_null() const { return kind == Kind::null; }
    bool is_boolean() const { return kind == Kind::boolean; }
    bool is_number() const { return kind == Kind::number; }
    bool is_string() const { return kind == Kind::string; }
    bool is_array() const { return kind == Kind::array; }
    bool is_object() const { return kind == Kind::object; }
};

// Deeper nesting than this is refused: the parser recurses once per level.
inline constexpr int max_nesting_depth = 256;

class Parser {
public:
    Parser(const char* data, std::size_t size) : data(data), size(size) {}

    // Whitespace, one value, whitespace, and nothing after it.
    Value parse_document();

    const char* data;
    std::size_t size;
    std::size_t position = 0;

private:
    [[noreturn]] void fail(std::string_view message) const;
    [[noreturn]] void fail_at(std::string_view message, std::size_t offset) const;
    void skip_whitespace();
    void parse_value(Value& out, int depth);
    void parse_number(Value& out);
    void parse_string(std::string& out);
    void parse_array(Value& out, int depth);
    void parse_object(Value& out, int depth);
    unsigned parse_hex4();
};

Value parse(std::string_view text);
Value read_file(const std::filesystem::path& path);

// Appends a code point as UTF-8 (1 to 4 bytes).
void append_utf8(std::string& out, unsigned code_point);

const Value& require(const Value& object, std::string_view key);
const Value& as_object(const Value& value);
const Value& as_array(const Value& value);
const std::string& as_string(const Value& value);
double as_number(const Value& value);

}  // namespace kest::json
