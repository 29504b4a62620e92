#include "core/json_escape.hpp"

namespace kest {

namespace {

void append_u00(std::string& out, unsigned char byte, JsonEscapeMode mode) {
    const bool lower = mode == JsonEscapeMode::minimal || mode == JsonEscapeMode::bytes;
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    out += "\\u00";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) { length = 3; low = 0xA0; }
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) { length = 3; high = 0x9F; }  // no surrogates
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) { length = 4; low = 0x90; }
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) { length = 4; high = 0x8F; }
    else return 0;
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string escape_json_string(std::string_view text, JsonEscapeMode mode) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c < 0x20) {
            const char* short_escape = nullptr;
            if (mode != JsonEscapeMode::minimal) {
                switch (c) {
                case 8: short_escape = "\\b"; break;
                case 9: short_escape = "\\t"; break;
                case 10: short_escape = "\\n"; break;
                case 12: short_escape = "\\f"; break;
                case 13: short_escape = "\\r"; break;
                default: break;
                }
            }
            if (short_escape) out += short_escape;
            else append_u00(out, c, mode);
            ++i;
            continue;
        }
        if (c >= 0x80 && mode == JsonEscapeMode::ascii) {
            append_u00(out, c, mode);
            ++i;
            continue;
        }
        if (c < 0x80 || mode != JsonEscapeMode::full) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            append_u00(out, c, mode);
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace kest
