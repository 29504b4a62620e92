/*
 * Reads album text into pages keyed by id. Each non-blank line, stripped of its ';' remark and
 * outer white space, is split into tokens, and its first token decides whether it sets a page's
 * module, arguments or one return. Lines for one id add to the same page, and unknown keywords are
 * skipped.
 */
#include "gamedata/album.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kest::gamedata {

namespace {

constexpr std::string_view whitespace = " \t\n\v\f\r";

// Strips the white space set above from both ends, so a CRLF line loses its '\r' here; an
// all-blank text gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

// operator[] creates the page on the first mention of an id, so the id is set on every call; a
// PAGE_RET line seen before any PAGE_MOD still yields a page, with an empty module.
AlbumPage& page_for(AlbumPageMap& album, std::int32_t id) {
    AlbumPage& page = album[id];
    page.id = id;
    return page;
}

}  // namespace

bool is_stage_module(std::string_view module) {
    return module == module_single_player || module == module_tutorial || module == module_multi_player;
}

std::vector<std::string> split_whitespace(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t start = line.find_first_not_of(whitespace);
    while (start != std::string_view::npos) {
        const std::size_t end = line.find_first_of(whitespace, start);
        tokens.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(whitespace, end);
    }
    return tokens;
}

// A token counts only when strtoll reads at least one digit, leaves no character after it, reports
// no range error and the value fits int32_t: "12" gives 12, while "", "12a" and "3000000000"
// throw.
std::int32_t parse_albumdef_int(std::string_view token, std::string_view field) {
    const std::string text(token);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    const bool converted = end != begin && errno == 0 && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX;
    // strtoll also reads "0x10" as 0 followed by "x10", which leaves characters: refused below.
    if (!converted) {
        throw std::runtime_error("Invalid ALBUMDEF integer for " + std::string(field) + ": " + text);
    }
    return static_cast<std::int32_t>(value);
}

AlbumPageMap parse_album_txt(std::string_view text) {
    AlbumPageMap album;
    std::size_t line_number = 0;
    std::size_t start = 0;
    // Looping while start <= size reads a last line that has no '\n'; after the final line, start
    // becomes size + 1 and the loop ends. Blank lines still count, so errors name the file's own
    // line.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++line_number;
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;

        line = line.substr(0, line.find(';'));
        line = trim(line);
        if (line.empty()) continue;
        const std::vector<std::string> tokens = split_whitespace(line);
        // tokens[0] exists because the trimmed line is not empty.
        const std::string& keyword = tokens[0];
        const auto invalid = [&](std::string_view what) {
            return std::runtime_error("Invalid " + std::string(what) + " at line " + std::to_string(line_number));
        };

        if (keyword == "PAGE_MOD") {
            if (tokens.size() < 3) throw invalid("PAGE_MOD");
            AlbumPage& page = page_for(album, parse_albumdef_int(tokens[1], "PAGE_MOD id"));
            page.module = tokens[2];
        } else if (keyword == "PAGE_ARG") {
            if (tokens.size() < 3) throw invalid("PAGE_ARG");
            AlbumPage& page = page_for(album, parse_albumdef_int(tokens[1], "PAGE_ARG id"));
            // The third token carries nothing the runtime uses.
            page.arguments.assign(tokens.begin() + 3, tokens.end());
        } else if (keyword == "PAGE_RET") {
            if (tokens.size() < 4) throw invalid("PAGE_RET");
            AlbumPage& page = page_for(album, parse_albumdef_int(tokens[1], "PAGE_RET id"));
            // The tokens are id, return code, next page: "PAGE_RET 4 1 7" sends page 4 to page 7
            // on code 1, and a repeated code keeps the last line's page.
            const std::int32_t next = parse_albumdef_int(tokens[3], "PAGE_RET next");
            const std::int32_t code = parse_albumdef_int(tokens[2], "PAGE_RET return");
            page.returns[code] = next;
        }
    }
    return album;
}

}  // namespace kest::gamedata
