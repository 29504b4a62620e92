#include "core/json_escape.hpp"

#include "core/text.hpp"

namespace kest {

namespace {

void append_u00(std::string& out, unsigned char byte, JsonEscapeMode mode) {
    const bool lower = mode == JsonEscapeMode::minimal || mode == JsonEscapeMode::bytes;
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    out += "\\u00";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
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
        // Only full mode gets past here with a byte of 128 or above.
        if (c < 0x80 || mode != JsonEscapeMode::full) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Zero means no valid sequence starts here, so that byte alone is escaped and the next one
        // is judged on its own.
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
