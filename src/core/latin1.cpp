#include "core/latin1.hpp"

#include <cstdint>

namespace kest {

std::string latin1_to_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

std::string utf8_to_latin1(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            bytes.push_back(text[i]);
            continue;
        }
        // Only U+0080 to U+00FF map back to a byte: their UTF-8 form is C2 or C3 followed by
        // one continuation byte. Any other sequence (a higher code point, an overlong form,
        // a stray byte) means the text was not written from bytes.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) return std::string(text);
        const auto next = static_cast<std::uint8_t>(text[i + 1]);
        if ((next & 0xC0) != 0x80) return std::string(text);
        bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F)));
        ++i;
    }
    return bytes;
}

}  // namespace kest
