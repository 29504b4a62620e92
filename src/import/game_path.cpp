/*
 * Slash-path helpers. normalize_game_path rebuilds a path part by part, while the other three only
 * split or compare text that is already in slash form.
 */
#include "import/game_path.hpp"

#include "core/text.hpp"

namespace kest::convert {

std::string normalize_game_path(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" lets the last part be taken, which ends at the text's end rather than at a
    // separator; start then passes the size and the loop stops.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // The suffix is cut before ".." is tested, so "..;1" also steps back, while the "." test
        // sees the uncut part.
        part = part.substr(0, part.find(';'));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        while (!part.empty() && part.back() == '.') part.remove_suffix(1);
        if (part.empty()) continue;
        parts.push_back(ascii_upper(std::string(part)));
    }
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

std::vector<std::string> split_game_path(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string game_path_file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool path_is_same_or_under(std::string_view path, std::string_view prefix) {
    if (prefix.empty() || path == prefix) return true;
    return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

}  // namespace kest::convert
