#pragma once
// The program's own strict JSON reader. Every syntax error is a std::runtime_error whose
// text ends with " at byte <offset>".

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kest::json {

struct Value;
struct Member;

// The members of an object, each name once (of a repeated name the last value is kept), in
// the order the file gives them. One flat table in one allocation, names included, rather
// than a hash map: most objects of our files are small records read once, where a node per
// member and a bucket array cost more than the lookups they save. Small tables are searched
// from the start; a larger one carries an index sorted by name.
class Members {
public:
    Members() = default;
    Members(const Members& other);
    Members(Members&& other) noexcept : table(other.table) { other.table = nullptr; }
    Members& operator=(const Members& other);
    Members& operator=(Members&& other) noexcept {
        if (this != &other) {
            release();
            table = other.table;
            other.table = nullptr;
        }
        return *this;
    }
    // Most values are not objects: only a table goes out of line.
    ~Members() {
        if (table) release();
    }

    const Member* begin() const;
    const Member* end() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);
    // The member of that name, added as null at the end when absent. Adding one moves the
    // others, so references to them do not stay valid.
    Value& operator[](std::string_view name);

private:
    friend class Parser;
    struct Table;

    // Building, by the parser and by copies: start() makes room for `capacity` members and
    // `name_capacity` bytes of names (keeping the members already there), add() gives the
    // value of a name, growing the room when it is full, and finish() settles repeated names
    // and trims the room to what is used.
    void start(std::size_t capacity, std::size_t name_capacity);
    Value& add(std::string_view name);
    void finish();
    void settle_repeated_names();
    std::size_t name_bytes() const;
    Member* find_linear(std::string_view name) const;
    Member* members() const;
    void release() noexcept;

    Table* table = nullptr;
};

struct Value {
    enum class Kind : int { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Value> array;
    Members members;

    // The member of that exact name, or null when this is not an object or has no such member.
    const Value* find(std::string_view name) const { return kind == Kind::object ? members.find(name) : nullptr; }
    Value* find(std::string_view name) { return kind == Kind::object ? members.find(name) : nullptr; }

    bool is_null() const { return kind == Kind::null; }
    bool is_boolean() const { return kind == Kind::boolean; }
    bool is_number() const { return kind == Kind::number; }
    bool is_string() const { return kind == Kind::string; }
    bool is_array() const { return kind == Kind::array; }
    bool is_object() const { return kind == Kind::object; }
};

struct Member {
    std::string_view first;  // the name; its bytes belong to the table that holds the member
    Value second;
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
    // The room a new object reserves: the size of the last object closed at its depth, as
    // records in an array tend to have one shape; a larger object grows its room as it goes.
    struct ObjectShape {
        static constexpr std::uint32_t most_members = 64;
        static constexpr std::uint32_t most_name_bytes = 1024;
        std::uint32_t members = 8;
        std::uint32_t name_bytes = 64;
    };

    [[noreturn]] void fail(std::string_view message) const;
    [[noreturn]] void fail_at(std::string_view message, std::size_t offset) const;
    // Values usually follow without blanks, or after one: the common cases stay inline.
    void skip_whitespace() {
        if (position < size && static_cast<unsigned char>(data[position]) > ' ') return;
        if (size - position >= 2 && data[position] == ' ' && static_cast<unsigned char>(data[position + 1]) > ' ') {
            ++position;
            return;
        }
        skip_whitespace_run();
    }
    void skip_whitespace_run();
    // The offset of the first byte from `from` on that ends a run of plain string bytes (a
    // double quote, a backslash, a control byte), or the size.
    std::size_t plain_run_end(std::size_t from) const;
    // Whether the value at the current position is an array or an object.
    bool opens_container() const { return position < size && (data[position] == '[' || data[position] == '{'); }
    void parse_value(Value& out, int depth);
    void parse_number(Value& out);
    void parse_string(std::string& out);
    std::string_view parse_name();
    void parse_array(Value& out, int depth);
    void parse_object(Value& out, int depth);
    unsigned parse_hex4();

    // The elements of the arrays still open, innermost last: each array moves its own out
    // into storage of exact size when it closes.
    std::vector<Value> open_elements;
    std::array<ObjectShape, max_nesting_depth + 1> object_shapes;  // by depth
    std::string decoded_name;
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
