#include "core/json.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace kest::json {

namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const Value* Value::find(std::string_view name) const {
    if (kind != Kind::object) return nullptr;
    auto it = members.find(std::string(name));
    return it == members.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view name) {
    return const_cast<Value*>(static_cast<const Value&>(*this).find(name));
}

void Parser::fail(std::string_view message) const { fail_at(message, position); }

void Parser::fail_at(std::string_view message, std::size_t offset) const {
    throw std::runtime_error(std::string(message) + " at byte " + std::to_string(offset));
}

void Parser::skip_whitespace() {
    while (position < size && is_whitespace(data[position])) ++position;
}

Value Parser::parse_document() {
    Value root;
    skip_whitespace();
    parse_value(root, 0);
    skip_whitespace();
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
        if (depth >= max_nesting_depth) fail("JSON nested too deeply");
        if (c == '[') parse_array(out, depth + 1);
        else parse_object(out, depth + 1);
        return;
    case 't':
    case 'f':
    case 'n': {
        const std::string_view literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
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
        parse_number(out);
        return;
    }
}

void Parser::parse_number(Value& out) {
    const std::size_t start = position;
    if (position < size && data[position] == '-') ++position;
    if (position >= size || !is_digit(data[position])) fail("Invalid JSON number");
    if (data[position] == '0') {
        ++position;
    } else {
        while (position < size && is_digit(data[position])) ++position;
    }
    if (position < size && data[position] == '.') {
        ++position;
        if (position >= size || !is_digit(data[position])) fail("Invalid JSON fraction");
        while (position < size && is_digit(data[position])) ++position;
    }
    if (position < size && (data[position] == 'e' || data[position] == 'E')) {
        ++position;
        if (position < size && (data[position] == '+' || data[position] == '-')) ++position;
        if (position >= size || !is_digit(data[position])) fail("Invalid JSON exponent");
        while (position < size && is_digit(data[position])) ++position;
    }
    // from_chars is locale-independent, like the classic-locale conversion.
    double value = 0.0;
    const auto result = std::from_chars(data + start, data + position, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Underflow keeps the conversion's result; overflow is an error.
        value = std::strtod(std::string(data + start, position - start).c_str(), nullptr);
        if (!std::isfinite(value)) fail("Invalid JSON number");
    } else if (result.ec != std::errc() || result.ptr != data + position || !std::isfinite(value)) {
        fail("Invalid JSON number");
    }
    out.kind = Value::Kind::number;
    out.number = value;
}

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
        std::size_t run = position;
        while (run < size) {
            const unsigned char b = static_cast<unsigned char>(data[run]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++run;
        }
        out.append(data + position, run - position);
        position = run;

        if (position >= size) fail("Unterminated JSON string");
        const unsigned char b = static_cast<unsigned char>(data[position++]);
        if (b == '"') return;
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
    if (position < size && data[position] == ']') {
        ++position;
        return;
    }
    for (;;) {
        out.array.emplace_back();
        parse_value(out.array.back(), depth);
        skip_whitespace();
        if (position >= size || (data[position] != ',' && data[position] != ']'))
            fail("Expected comma in JSON array");
        if (data[position++] == ']') return;
        skip_whitespace();
    }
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
    // Most objects in our files are small records; one bucket allocation up front saves the
    // rehashes of growing one member at a time.
    out.members.reserve(8);
    for (;;) {
        if (position >= size || data[position] != '"') fail("Expected key in JSON object");
        std::string key;
        parse_string(key);
        skip_whitespace();
        if (position >= size || data[position] != ':') fail("Expected colon in JSON object");
        ++position;
        skip_whitespace();
        auto [slot, inserted] = out.members.try_emplace(std::move(key));
        if (!inserted) slot->second = Value();  // a repeated key keeps its last value
        parse_value(slot->second, depth);
        skip_whitespace();
        if (position >= size || (data[position] != ',' && data[position] != '}'))
            fail("Expected comma in JSON object");
        if (data[position++] == '}') return;
        skip_whitespace();
    }
}

Value parse(std::string_view text) {
    Parser parser(text.data(), text.size());
    return parser.parse_document();
}

Value read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Could not open JSON file: " + path.string());
    const std::streamoff end = file.tellg();
    if (end < 0) throw std::runtime_error("Could not determine JSON file size: " + path.string());
    std::string buffer(static_cast<std::size_t>(end), '\0');
    file.seekg(0);
    if (!file.read(buffer.data(), end)) throw std::runtime_error("Could not read JSON file: " + path.string());
    return parse(buffer);
}

void append_utf8(std::string& out, unsigned cp) {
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
