#include "core/text.hpp"

#include <algorithm>

namespace kest {

std::filesystem::path path_from_utf8(std::string_view text) {
    // Linux paths are byte strings; UTF-8 is taken as it is.
    return std::filesystem::path(std::string(text));
}

std::string path_to_generic_utf8(const std::filesystem::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool is_existing_file(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string normalize_archive_path(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    const auto slash = text.find('/');
    if (slash != std::string::npos) text.erase(0, slash + 1);
    return ascii_lower(std::move(text));
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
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

namespace {

struct TextCharacter {
    std::size_t length;  // in bytes; 1 for a byte that starts no well-formed UTF-8 sequence
    bool printable;
};

TextCharacter character_at(std::string_view text, std::size_t i) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return {1, false};
    // Names from a damaged disc hold any byte: a terminal acts on C0 and C1 controls (ESC
    // and U+009B start colour and cursor commands), and a tab or line feed would let such a
    // name forge a second log line or a shifted column. No text of our own needs them
    // inside one line, so they go too.
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool c0_or_del = length == 1 && (lead < 0x20 || lead == 0x7F);
    const bool c1_control = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    return {length, !c0_or_del && !c1_control};
}

}  // namespace

std::string printable_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const TextCharacter character = character_at(text, i);
        if (character.printable) {
            shown.append(text.substr(i, character.length));
        } else {
            shown += '?';
        }
        i += character.length;
    }
    return shown;
}

bool is_printable_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const TextCharacter character = character_at(text, i);
        if (!character.printable) return false;
        i += character.length;
    }
    return true;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) lines.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

std::string sanitize_identifier(std::string name, std::string fallback, bool lower_case) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const auto point = name.find('.');
    if (point != std::string::npos) name.erase(point);
    for (char& c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-';
        if (!keep) c = '_';
    }
    if (name.empty()) name = std::move(fallback);
    return lower_case ? ascii_lower(std::move(name)) : name;
}

}  // namespace kest
