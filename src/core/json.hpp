#pragma once
// The program's own strict JSON reader. Every syntax error is a std::runtime_error whose
// text ends with " at byte <offset>".

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kest::json {

struct Value;
struct Member;
class Arena;

// A parsed document keeps its values, element lists and member tables in blocks of its own,
// handed back whole when the document goes (see json_arena.hpp).
struct ArenaRelease {
    void operator()(Arena* arena) const noexcept;
};
using ArenaHandle = std::unique_ptr<Arena, ArenaRelease>;

// The elements of an array. Like a vector of values; the elements of a parsed document live
// in the document's blocks, and a list that grows later moves to storage of its own.
class Array {
public:
    Array() = default;
    Array(const Array& other);
    Array(Array&& other) noexcept : items(other.items), count(other.count), room(other.room) {
        other.items = nullptr;
        other.count = 0;
        other.room = 0;
    }
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept;
    ~Array() {
        if (items) release();
    }

    Value* begin() { return items; }
    Value* end();
    const Value* begin() const { return items; }
    const Value* end() const;
    Value* data() { return items; }
    const Value* data() const { return items; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Value& operator[](std::size_t i);
    const Value& operator[](std::size_t i) const;
    // Throws std::out_of_range past the end.
    Value& at(std::size_t i);
    const Value& at(std::size_t i) const;
    Value& front() { return (*this)[0]; }
    const Value& front() const { return (*this)[0]; }
    Value& back() { return (*this)[count - 1]; }
    const Value& back() const { return (*this)[count - 1]; }

    // A null value added at the end. Adding may move the elements, so references to them do
    // not stay valid.
    Value& emplace_back();
    void push_back(const Value& value);
    void push_back(Value&& value);
    void reserve(std::size_t capacity);
    void clear();

private:
    friend class Parser;
    friend struct Value;

    // Set in `room` when the storage belongs to a document's blocks and is never freed alone.
    static constexpr std::uint32_t borrowed_bit = 0x8000'0000u;
    std::size_t capacity() const { return room & ~borrowed_bit; }
    bool borrowed() const { return (room & borrowed_bit) != 0; }
    // Moves the elements into storage of their own with room for `capacity`.
    void grow(std::size_t capacity);
    // The element taken over from `from` (left null) at the end.
    Value& append_taken(Value& from);
    // Becomes the elements of `from` from `first` on (which `from` then drops), in storage of
    // exact size from `arena`.
    void take_tail(Array& from, std::size_t first, Arena& arena);
    void release() noexcept;

    Value* items = nullptr;
    std::uint32_t count = 0;
    std::uint32_t room = 0;
};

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
    // Whether the table belongs to a parsed document's blocks.
    bool borrowed() const;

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
    // and trims the room to what is used. The parser passes its document's arena; tables
    // built elsewhere (no arena) have storage of their own.
    void start(std::size_t capacity, std::size_t name_capacity, Arena* arena = nullptr);
    Value& add(std::string_view name, Arena* arena = nullptr);
    void finish(Arena* arena = nullptr);
    void settle_repeated_names();
    std::size_t name_bytes() const;
    Member* find_linear(std::string_view name) const;
    Member* members() const;
    void release() noexcept;

    Table* table = nullptr;
};

// A value. Copies are deep and have storage of their own. A parsed document's root owns the
// document's blocks: moving the root moves them along, while moving a value out of a document
// (which the document's blocks could not outlive) copies it.
struct Value {
    enum class Kind : int { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

private:
    // Declared first so that it is destroyed last, after the values stored in it.
    ArenaHandle home;

public:
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    Array array;
    Members members;

    Value() = default;
    Value(const Value& other);
    Value(Value&& other);
    Value& operator=(const Value& other);
    Value& operator=(Value&& other);
    ~Value() = default;

    // The member of that exact name, or null when this is not an object or has no such member.
    const Value* find(std::string_view name) const { return kind == Kind::object ? members.find(name) : nullptr; }
    Value* find(std::string_view name) { return kind == Kind::object ? members.find(name) : nullptr; }

    bool is_null() const { return kind == Kind::null; }
    bool is_boolean() const { return kind == Kind::boolean; }
    bool is_number() const { return kind == Kind::number; }
    bool is_string() const { return kind == Kind::string; }
    bool is_array() const { return kind == Kind::array; }
    bool is_object() const { return kind == Kind::object; }

private:
    friend class Array;
    friend class Members;
    friend class Parser;

    // Member by member, storage of any owner included; what this held is released first.
    void take(Value& other) noexcept;
    void copy_from(const Value& other);
    // Whether this value or one under it uses storage of a document that it does not own.
    bool borrows_storage() const;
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

    // The document's blocks; the root owns them.
    Arena* arena = nullptr;
    // The elements of the arrays still open, innermost last: each array moves its own out
    // into storage of exact size in the document's blocks when it closes.
    Array open_elements;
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

namespace kest::json {

inline Value* Array::end() { return items + count; }
inline const Value* Array::end() const { return items + count; }
inline Value& Array::operator[](std::size_t i) { return items[i]; }
inline const Value& Array::operator[](std::size_t i) const { return items[i]; }
inline Value& Array::at(std::size_t i) {
    if (i >= count) throw std::out_of_range("JSON array index out of range");
    return items[i];
}
inline const Value& Array::at(std::size_t i) const {
    if (i >= count) throw std::out_of_range("JSON array index out of range");
    return items[i];
}

}  // namespace kest::json
