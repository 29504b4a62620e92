// Arbitrary bytes to the program's JSON reader. It either refuses them with an error whose
// text ends in " at byte N", N an offset within the input (or its end), or returns a value;
// an accepted value, written back as JSON, must read again to an equal value.
#include "core/json.hpp"
#include "core/json_escape.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using kest::json::Value;

void require(bool condition) {
    if (!condition) std::abort();
}

void write(const Value& value, std::string& out) {
    switch (value.kind) {
    case Value::Kind::null: out += "null"; return;
    case Value::Kind::boolean: out += value.boolean ? "true" : "false"; return;
    case Value::Kind::number: {
        // The shortest text that reads back as the same double.
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value.number);
        out.append(text, result.ptr);
        return;
    }
    case Value::Kind::string:
        // Bytes mode: every byte of 128 and above as it is, so any bytes read back unchanged.
        out += '"' + kest::escape_json_string(value.string, kest::JsonEscapeMode::bytes) + '"';
        return;
    case Value::Kind::array:
        out += '[';
        for (std::size_t i = 0; i < value.array.size(); ++i) {
            if (i) out += ',';
            write(value.array[i], out);
        }
        out += ']';
        return;
    case Value::Kind::object: {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : value.members) {
            if (!first) out += ',';
            first = false;
            out += '"' + kest::escape_json_string(name, kest::JsonEscapeMode::bytes) + "\":";
            write(member, out);
        }
        out += '}';
        return;
    }
    }
}

bool equal(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Value::Kind::null: return true;
    case Value::Kind::boolean: return a.boolean == b.boolean;
    case Value::Kind::number: return std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
    case Value::Kind::string: return a.string == b.string;
    case Value::Kind::array:
        if (a.array.size() != b.array.size()) return false;
        for (std::size_t i = 0; i < a.array.size(); ++i) {
            if (!equal(a.array[i], b.array[i])) return false;
        }
        return true;
    case Value::Kind::object:
        if (a.members.size() != b.members.size()) return false;
        for (const auto& [name, member] : a.members) {
            const Value* other = b.find(name);
            if (!other || !equal(member, *other)) return false;
        }
        return true;
    }
    return false;
}

// The offset at the end of a refusal, which must lie within the input.
void check_refusal(std::string_view message, std::size_t size) {
    constexpr std::string_view marker = " at byte ";
    const std::size_t at = message.rfind(marker);
    require(at != std::string_view::npos);
    const std::string_view digits = message.substr(at + marker.size());
    std::size_t offset = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
    require(result.ec == std::errc() && result.ptr == digits.data() + digits.size() && !digits.empty());
    require(offset <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Value value;
    try {
        value = kest::json::parse(text);
    } catch (const std::runtime_error& refusal) {
        check_refusal(refusal.what(), size);
        return 0;
    }
    std::string written;
    write(value, written);
    require(equal(value, kest::json::parse(written)));
    return 0;
}
