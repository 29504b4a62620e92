/*
 * Parses JSON text into a tree of Value, with a Parser that walks the bytes once and scans string
 * runs and blank indentation eight bytes at a time. The root Value owns an Arena sized from the
 * input. Elements of an array are gathered on the parser's shared open_elements list while the
 * array is read, then moved as one block into the arena. Objects fill Members, which are started
 * with the member count and name bytes of the last object finished at the same depth. Arrays mark
 * arena storage as borrowed in their capacity field, and Value's copy and move choose between
 * taking and copying by whether storage is owned. Every error is thrown as std::runtime_error
 * carrying the byte offset.
 */
#include "core/json.hpp"

#include "core/json_arena.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>

namespace kest::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Eight bytes with the first one in the lowest bits, whatever the machine's byte order.
std::uint64_t load_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    // The swap on big-endian machines makes the first byte the lowest, so countr_zero finds the
    // earliest byte in the text.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Multiplying by this constant repeats the byte in all eight lanes: every_byte(' ') is eight
// spaces in one word.
constexpr std::uint64_t every_byte(std::uint8_t byte) { return 0x0101010101010101u * byte; }

// Non-zero when a byte of the word is below `limit` (at most 0x80). Which byte is not told
// exactly, only that one is.
constexpr std::uint64_t has_byte_below(std::uint64_t word, std::uint8_t limit) {
    // A byte below limit borrows through its top bit when limit is subtracted. `& ~word` drops
    // lanes whose top bit was already set, and the mask keeps only one top bit per lane.
    return (word - every_byte(limit)) & ~word & every_byte(0x80);
}

constexpr std::uint64_t has_byte(std::uint64_t word, std::uint8_t byte) {
    // XOR turns each byte equal to `byte` into zero, and zero is the only byte below 1.
    return has_byte_below(word ^ every_byte(byte), 1);
}

}  // namespace

void Parser::fail(std::string_view message) const { fail_at(message, position); }

void Parser::fail_at(std::string_view message, std::size_t offset) const {
    // Every message ends with the offset, e.g. "Expected JSON value at byte 0" for empty text.
    throw std::runtime_error(std::string(message) + " at byte " + std::to_string(offset));
}

// Returns the offset of the first quote, backslash or control byte at or after `from`, or `size`
// when the run reaches the end. Callers take everything before it as it stands.
std::size_t Parser::plain_run_end(std::size_t from) const {
    const char* const text = data;
    // Eight bytes at a time while none of them ends the run.
    while (size - from >= 8) {
        const std::uint64_t word = load_word(text + from);
        const std::uint64_t ends = has_byte(word, '"') | has_byte(word, '\\') | has_byte_below(word, 0x20);
        if (ends == 0) {
            from += 8;
            continue;
        }
        // The tests can mark bytes after a true mark, never before one: the first mark is exact.
        return from + static_cast<std::size_t>(std::countr_zero(ends)) / 8;
    }
    // With fewer than eight bytes left, they are checked one at a time.
    while (from < size) {
        const unsigned char b = static_cast<unsigned char>(text[from]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++from;
    }
    return from;
}

void Parser::skip_whitespace_run() {
    const char* const text = data;
    std::size_t at = position;
    // Only space, newline, carriage return and tab count, as in JSON.
    while (at < size) {
        const char c = text[at];
        if (c == ' ') {
            // Indentation comes in runs of blanks: eight at a time where there are.
            if (size - at >= 8 && load_word(text + at) == every_byte(' ')) at += 8;
            else ++at;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            ++at;
        } else {
            break;
        }
    }
    position = at;
}

Value Parser::parse_document() {
    Value root;
    // The arena is sized from the input length, and the `arena` pointer lets every nested parse
    // place finished arrays in it.
    root.home.reset(new Arena(size));
    arena = root.home.get();
    // The elements of arrays still open when a read fails live in the root's blocks: they go
    // before the root hands its blocks back, never after.
    struct DropOpenElements {
        Array& elements;
        ~DropOpenElements() { elements.clear(); }
    } drop_open_elements{open_elements};
    skip_whitespace();
    parse_value(root, 0);
    skip_whitespace();
    // Anything but whitespace after the one top-level value is an error, so "1 2" and "01" both
    // fail here.
    if (position < size) fail("Unexpected data after JSON value");
    return root;
}

void Parser::parse_value(Value& out, int depth) {
    skip_whitespace();
    if (position >= size) fail("Expected JSON value");
    const char c = data[position];
    switch (c) {
    case '"':
        out.kind = Value::Kind::string;
        parse_string(out.string);
        return;
    case '[':
    case '{':
        // Nesting is bounded by max_nesting_depth before any recursive call is made.
        if (depth >= max_nesting_depth) fail("JSON nested too deeply");
        if (c == '[') parse_array(out, depth + 1);
        else parse_object(out, depth + 1);
        return;
    case 't':
    case 'f':
    case 'n': {
        const std::string_view literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
        // The whole literal must be present: "tru" at the end of the text and "nul!" both fail.
        if (size - position < literal.size() || std::string_view(data + position, literal.size()) != literal)
            fail("Invalid JSON literal");
        position += literal.size();
        if (c == 'n') {
            out.kind = Value::Kind::null;
        } else {
            out.kind = Value::Kind::boolean;
            out.boolean = c == 't';
        }
        return;
    }
    default:
        // Any other first byte is left to the number reader, which rejects it as an invalid
        // number.
        parse_number(out);
        return;
    }
}

void Parser::parse_number(Value& out) {
    // A local cursor: reads through a char pointer could alias the member, which would keep
    // it out of a register.
    const char* const text = data;
    const std::size_t end = size;
    const std::size_t start = position;
    std::size_t at = start;
    const bool negative = at < end && text[at] == '-';
    if (negative) ++at;
    if (at >= end || !is_digit(text[at])) fail_at("Invalid JSON number", at);

    // The digits are gathered into an integer on the way; past 19 of them it may wrap, and
    // then only the general conversion below is used.
    std::uint64_t mantissa = 0;
    std::size_t digit_count = 0;
    const auto take_digits = [&] {
        const std::size_t first = at;
        while (at < end && is_digit(text[at])) {
            mantissa = mantissa * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        digit_count += at - first;
        return at - first;
    };
    // A leading zero takes no further integer digits, since JSON allows no "01"; any digits after
    // it are left unread.
    if (text[at] == '0') {
        ++at;
        digit_count = 1;
    } else {
        take_digits();
    }
    std::size_t fraction_digits = 0;
    if (at < end && text[at] == '.') {
        ++at;
        if (at >= end || !is_digit(text[at])) fail_at("Invalid JSON fraction", at);
        // Fraction digits join the same mantissa, and their count moves the decimal point: "12.5"
        // gives mantissa 125 and scale -1.
        fraction_digits = take_digits();
    }
    std::int64_t exponent = 0;
    if (at < end && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool exponent_negative = at < end && text[at] == '-';
        if (at < end && (text[at] == '+' || text[at] == '-')) ++at;
        if (at >= end || !is_digit(text[at])) fail_at("Invalid JSON exponent", at);
        // Capped: beyond it the fast path below is out of reach anyway.
        while (at < end && is_digit(text[at])) {
            // Digits past the cap are still consumed.
            if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
            ++at;
        }
        if (exponent_negative) exponent = -exponent;
    }
    position = at;

    // When the digits and the power of ten are both exact doubles, one multiplication or
    // division rounds correctly, so it gives the same double as the full conversion.
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const std::int64_t scale = exponent - static_cast<std::int64_t>(fraction_digits);
    double value = 0.0;
    // At most 19 digits cannot wrap a 64-bit integer, and mantissas up to 2^53 and powers up to
    // 1e22 are all exact doubles. Example: "0.001" has mantissa 1, digit count 4 and scale -3,
    // giving 1 / 1e3.
    if (digit_count <= 19 && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        const double digits = static_cast<double>(mantissa);
        value = scale < 0 ? digits / powers_of_ten[-scale] : digits * powers_of_ten[scale];
        if (negative) value = -value;
    } else {
        // from_chars is locale-independent, like the classic-locale conversion.
        const auto result = std::from_chars(data + start, data + position, value);
        // Overflow and underflow both come back as out of range, and strtod tells them apart:
        // "1e-400" gives a finite tiny value, "1e400" gives infinity.
        if (result.ec == std::errc::result_out_of_range) {
            // Underflow keeps the conversion's result; overflow is an error.
            value = std::strtod(std::string(data + start, position - start).c_str(), nullptr);
            if (!std::isfinite(value)) fail("Invalid JSON number");
        } else if (result.ec != std::errc() || result.ptr != data + position || !std::isfinite(value)) {
            fail("Invalid JSON number");
        }
    }
    out.kind = Value::Kind::number;
    out.number = value;
}

// Reads four hex digits of either case, advancing position: "00e9" gives 0xE9.
unsigned Parser::parse_hex4() {
    unsigned unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (position >= size) fail("Unexpected end of JSON");
        const char c = data[position];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else fail("Invalid JSON unicode escape");
        ++position;
        unit = unit * 16 + digit;
    }
    return unit;
}

void Parser::parse_string(std::string& out) {
    if (position >= size || data[position] != '"') fail("Expected JSON string");
    ++position;
    for (;;) {
        // Copy the run of plain bytes in one go.
        const std::size_t run = plain_run_end(position);
        // The run is appended before the byte that ended it is handled, so a string without
        // escapes costs one append.
        out.append(data + position, run - position);
        position = run;

        if (position >= size) fail("Unterminated JSON string");
        const unsigned char b = static_cast<unsigned char>(data[position++]);
        if (b == '"') return;
        // Raw control bytes are refused; they must be escaped.
        if (b < 0x20) fail("Control character in JSON string");
        // a backslash
        if (position >= size) fail("Unexpected end of JSON");
        const char escape = data[position++];
        switch (escape) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
            unsigned code = parse_hex4();
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (position + 1 >= size || data[position] != '\\' || data[position + 1] != 'u')
                    fail("Missing JSON low surrogate");
                position += 2;
                const unsigned low = parse_hex4();
                if (low < 0xDC00 || low > 0xDFFF) fail("Invalid JSON low surrogate");
                code = 0x10000 + (code - 0xD800) * 1024 + (low - 0xDC00);
            }
            append_utf8(out, code);
            break;
        }
        default:
            fail("Invalid JSON escape");
        }
    }
}

void Parser::parse_array(Value& out, int depth) {
    out.kind = Value::Kind::array;
    ++position;  // '['
    skip_whitespace();
    // An empty array returns before touching the shared list and keeps no storage.
    if (position < size && data[position] == ']') {
        ++position;
        return;
    }
    // Marks where this array's elements start on the shared list. Nested arrays push above the
    // mark and take their own elements off before returning, so at the closing bracket everything
    // from here on belongs to this array.
    const std::size_t first = open_elements.size();
    for (;;) {
        if (opens_container()) {
            // Read into a local: the nested array or object may grow the shared list and
            // move its elements.
            Value element;
            parse_value(element, depth);
            open_elements.append_taken(element);
        } else {
            parse_value(open_elements.emplace_back(), depth);
        }
        skip_whitespace();
        if (position >= size || (data[position] != ',' && data[position] != ']'))
            fail("Expected comma in JSON array");
        if (data[position++] == ']') break;
        skip_whitespace();
    }
    // Moves the gathered elements into one arena block and shrinks the shared list back to the
    // mark.
    out.array.take_tail(open_elements, first, *arena);
}

void Parser::parse_object(Value& out, int depth) {
    out.kind = Value::Kind::object;
    ++position;  // '{'
    skip_whitespace();
    if (position >= size) fail("Expected key in JSON object");
    if (data[position] == '}') {
        ++position;
        return;
    }
    // One shape per depth records the member count and name bytes of the last object finished at
    // that depth, and start() receives them for the next one.
    ObjectShape& shape = object_shapes[static_cast<std::size_t>(depth)];
    Members& members = out.members;
    members.start(shape.members, shape.name_bytes, arena);
    for (;;) {
        if (position >= size || data[position] != '"') fail("Expected key in JSON object");
        // Parsed in place: a nested object has a table of its own, so this one stays put.
        Value& value = members.add(parse_name(), arena);
        skip_whitespace();
        if (position >= size || data[position] != ':') fail("Expected colon in JSON object");
        ++position;
        skip_whitespace();
        parse_value(value, depth);
        skip_whitespace();
        if (position >= size || (data[position] != ',' && data[position] != '}'))
            fail("Expected comma in JSON object");
        if (data[position++] == '}') break;
        skip_whitespace();
    }
    members.finish(arena);
    // The recorded values are capped at ObjectShape's limits, so one huge object does not set the
    // hint for every object that follows.
    shape.members = static_cast<std::uint32_t>(std::min<std::size_t>(members.size(), ObjectShape::most_members));
    shape.name_bytes = static_cast<std::uint32_t>(std::min<std::size_t>(members.name_bytes(), ObjectShape::most_name_bytes));
}

std::string_view Parser::parse_name() {
    const std::size_t start = position;
    // Scans from past the opening quote. When the run ends on a quote, the name has no escapes and
    // is returned as a view into the input, without a copy.
    const std::size_t end = plain_run_end(position + 1);
    if (end < size && data[end] == '"') {
        position = end + 1;
        return std::string_view(data + start + 1, end - start - 1);
    }
    // Escapes, or an error that the full reading reports at its place.
    decoded_name.clear();
    parse_string(decoded_name);
    // This view points into decoded_name, which the next escaped name overwrites.
    return decoded_name;
}

Value parse(std::string_view text) {
    Parser parser(text.data(), text.size());
    return parser.parse_document();
}

Value read_file(const std::filesystem::path& path) {
    // Opened at the end, so tellg gives the file's size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Could not open JSON file: " + path.string());
    const std::streamoff end = file.tellg();
    if (end < 0) throw std::runtime_error("Could not determine JSON file size: " + path.string());
    // Not zero-filled first: the read overwrites every byte.
    const auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(end));
    file.seekg(0);
    if (!file.read(buffer.get(), end)) throw std::runtime_error("Could not read JSON file: " + path.string());
    // An empty file gives an empty view, which the parser rejects with "Expected JSON value".
    return parse(std::string_view(buffer.get(), static_cast<std::size_t>(end)));
}

Value::Value(const Value& other) { copy_from(other); }

Value::Value(Value&& other) {
    // A value that owns its document, or borrows nothing, can be taken as is. One whose arrays or
    // members lie in blocks another value owns is copied instead, so the result does not point
    // into storage whose owner it does not hold.
    if (other.home || !other.borrows_storage()) take(other);
    else copy_from(other);
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copied aside first: `other` may lie inside this value.
        Value copy(other);
        take(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) {
    if (this != &other) {
        // Taken aside first: `other` may lie inside this value, which take() releases.
        Value moved(std::move(other));
        take(moved);
    }
    return *this;
}

void Value::take(Value& other) noexcept {
    kind = other.kind;
    boolean = other.boolean;
    number = other.number;
    string = std::move(other.string);
    array = std::move(other.array);
    members = std::move(other.members);
    // Last: the storage of what this held goes only after that has been released.
    home = std::move(other.home);
    // The source is left a null, its storage gone to this value.
    other.kind = Kind::null;
}

// home is not copied: the new value holds no arena, and its array is rebuilt in heap storage by
// Array's copy constructor.
void Value::copy_from(const Value& other) {
    kind = other.kind;
    boolean = other.boolean;
    number = other.number;
    string = other.string;
    array = other.array;
    members = other.members;
}

// Searches the whole tree, except that a nested value owning a home carries its own storage and is
// not searched.
bool Value::borrows_storage() const {
    if (array.borrowed() || members.borrowed()) return true;
    // A value that owns a document carries that document's storage along with it.
    for (const Value& element : array) {
        if (!element.home && element.borrows_storage()) return true;
    }
    for (const Member& member : members) {
        if (!member.second.home && member.second.borrows_storage()) return true;
    }
    return false;
}

Array::Array(const Array& other) {
    // Copies into exactly `count` heap slots, even when the source was borrowed from an arena.
    if (other.count == 0) return;
    grow(other.count);
    for (const Value& element : other) new (items + count++) Value(element);
}

Array& Array::operator=(const Array& other) {
    // Copy, then move assignment, so a copy that throws leaves this list unchanged.
    if (this != &other) *this = Array(other);
    return *this;
}

Array& Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        // Taken aside first: `other` may lie inside one of this list's elements.
        Array taken(std::move(other));
        release();
        items = taken.items;
        count = taken.count;
        room = taken.room;
        taken.items = nullptr;
        taken.count = 0;
        taken.room = 0;
    }
    return *this;
}

void Array::release() noexcept {
    std::destroy_n(items, count);
    // Borrowed storage belongs to an arena, so its elements are only destroyed and the block is
    // not freed here.
    if (!borrowed()) ::operator delete(items);
    items = nullptr;
    count = 0;
    room = 0;
}

void Array::grow(std::size_t capacity) {
    // The top bit of room is the borrowed mark, so capacities must stay below it.
    if (capacity >= borrowed_bit) throw std::length_error("JSON array is too long");
    Value* fresh = static_cast<Value*>(::operator new(capacity * sizeof(Value)));
    for (std::uint32_t i = 0; i < count; ++i) {
        // Elements move one by one with take into the new heap block. Afterwards the list is no
        // longer borrowed, since room is set without the bit.
        new (fresh + i) Value();
        fresh[i].take(items[i]);
    }
    // release() zeroes count, so it is kept first.
    const std::uint32_t kept = count;
    release();
    items = fresh;
    count = kept;
    room = static_cast<std::uint32_t>(capacity);
}

void Array::reserve(std::size_t wanted) {
    if (wanted > capacity()) grow(wanted);
}

Value& Array::emplace_back() {
    // Capacity grows 0, 4, 8, 16 and so on.
    if (count == capacity()) grow(std::max<std::size_t>(4, 2 * std::size_t{count}));
    return *new (items + count++) Value();
}

void Array::push_back(const Value& value) {
    // Copied before emplace_back, because `value` may be an element of this list, which growing
    // would move.
    Value copy(value);
    emplace_back().take(copy);
}

void Array::push_back(Value&& value) {
    Value moved(std::move(value));
    emplace_back().take(moved);
}

Value& Array::append_taken(Value& from) {
    Value& added = emplace_back();
    added.take(from);
    return added;
}

void Array::clear() {
    // Keeps the storage for reuse, as the shared list of open elements relies on.
    std::destroy_n(items, count);
    count = 0;
}

void Array::take_tail(Array& from, std::size_t first, Arena& arena) {
    release();
    // Example: a list of 7 with first 4 moves its last 3 elements into a fresh arena block marked
    // borrowed, and the source list drops back to 4.
    const std::size_t taken = from.count - first;
    items = static_cast<Value*>(arena.allocate(taken * sizeof(Value)));
    room = static_cast<std::uint32_t>(taken) | borrowed_bit;
    for (std::size_t i = 0; i < taken; ++i) {
        new (items + i) Value();
        items[i].take(from.items[first + i]);
    }
    count = static_cast<std::uint32_t>(taken);
    std::destroy(from.items + first, from.items + from.count);
    from.count = static_cast<std::uint32_t>(first);
}

void append_utf8(std::string& out, unsigned cp) {
    // Encodes in 1 to 4 bytes by range: 0xE9 gives 0xC3 0xA9, and 0x1F600 gives four bytes
    // starting with 0xF0.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

const Value& require(const Value& object, std::string_view key) {
    const Value* member = object.find(key);
    // The message names the missing key.
    if (!member) throw std::runtime_error("Missing JSON field: " + std::string(key));
    return *member;
}

const Value& as_object(const Value& value) {
    if (!value.is_object()) throw std::runtime_error("JSON value is not an object");
    return value;
}

const Value& as_array(const Value& value) {
    if (!value.is_array()) throw std::runtime_error("JSON value is not an array");
    return value;
}

const std::string& as_string(const Value& value) {
    if (!value.is_string()) throw std::runtime_error("JSON value is not a string");
    return value.string;
}

double as_number(const Value& value) {
    if (!value.is_number()) throw std::runtime_error("JSON value is not a number");
    return value.number;
}

}  // namespace kest::json
