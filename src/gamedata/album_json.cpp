/*
 * Converts the album to and from the "kest-album" JSON document. Stage-module pages store known
 * flags and valued options under named keys, and every leftover token goes to extra_arguments;
 * other pages store their tokens as a list of option objects. Reading rebuilds the token list in a
 * fixed order: valued options in table order, then flags, then extras. A page's tokens can
 * therefore come back reordered. Writing sorts pages by id and goes through write_file_atomically.
 */
#include "gamedata/album_json.hpp"

#include "core/atomic_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kest::gamedata {

namespace {

struct ValuedOption {
    const char* option;
    const char* key;
};

// The order the reader appends them in.
constexpr std::array<ValuedOption, 8> valued_options{{{"-n", "number"},
                                                      {"-y", "players"},
                                                      {"-s", "sequence"},
                                                      {"-m", "model"},
                                                      {"-c", "chart"},
                                                      {"-q", "loading_scene"},
                                                      {"-t", "tempo"},
                                                      {"-l", "animation_marker_frames"}}};

struct FlagOption {
    const char* option;
    const char* key;
};

constexpr std::array<FlagOption, 4> flag_options{{{"-p", "play_immediately"},
                                                  {"-g", "show_chart"},
                                                  {"-k", "billboard_sky"},
                                                  {"-w", "stereo_phrases"}}};

// A token takes a value when another token follows and that token is empty or does not begin with
// '-'. In ["-c", "a.chart", "-p"], index 0 has a value and index 2 does not; a value such as "-5"
// is read as the next option.
bool has_value(const std::vector<std::string>& tokens, std::size_t i) {
    return i + 1 < tokens.size() && (tokens[i + 1].empty() || tokens[i + 1][0] != '-');
}

// A JSON scalar as an argument token; false for kinds that give no token.
bool scalar_token(const nlohmann::json& value, std::string& token) {
    // Unsigned and signed integers are printed separately so values above INT64_MAX keep their
    // digits. Floats use the stream's default of six significant digits, so 0.1234567 becomes
    // "0.123457".
    if (value.is_string()) {
        token = value.get<std::string>();
    } else if (value.is_number_integer()) {
        token = value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                           : std::to_string(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        std::ostringstream text;
        text << value.get<double>();
        token = text.str();
    } else {
        return false;
    }
    return true;
}

std::int32_t page_number(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (!value.is_number()) {
        // Let the library report the type, as it does for every other malformed member.
        return value.get<std::int32_t>();
    }
    // A hand-edited file may hold any number; out of range it saturates instead of wrapping
    // (a float-to-int conversion out of range is undefined).
    const double number = std::trunc(value.get<double>());
    // For example, 3.9 gives 3, -2.7 gives -2 and 1e12 gives INT32_MAX.
    return static_cast<std::int32_t>(std::clamp(number, double(INT32_MIN), double(INT32_MAX)));
}

// Visits the elements of an array, or the member values of an object in key order.
template <typename F>
void for_each_element(const nlohmann::json& container, F&& visit) {
    // Null and every scalar visit nothing, so a missing list or a stray number reads as empty.
    if (container.is_null()) return;
    if (container.is_array() || container.is_object()) {
        for (const auto& element : container) visit(element);
    }
}

}  // namespace

nlohmann::json album_options_to_json(const std::vector<std::string>& tokens, const std::set<std::string>& skipped) {
    nlohmann::json options = nlohmann::json::array();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const bool valued = has_value(tokens, i);
        // A skipped option drops its value too. A token that does not begin with '-' is still kept
        // as an option where one is expected: ["-x", "1", "-p"] gives [{option:-x, value:1},
        // {option:-p}].
        if (skipped.count(tokens[i])) {
            if (valued) ++i;
            continue;
        }
        nlohmann::json option = {{"option", tokens[i]}};
        if (valued) option["value"] = tokens[++i];
        options.push_back(std::move(option));
    }
    return options;
}

nlohmann::json album_arguments_to_json(const AlbumPage& page) {
    const std::vector<std::string>& tokens = page.arguments;
    std::vector<bool> carried(tokens.size(), false);
    nlohmann::json stage = nlohmann::json::object();

    // Flags go first and take only the first occurrence of each. Every flag key is written, false
    // when absent, and a repeated flag lands in extra_arguments.
    for (const FlagOption& flag : flag_options) {
        const auto it = std::find(tokens.begin(), tokens.end(), flag.option);
        stage[flag.key] = it != tokens.end();
        if (it != tokens.end()) carried[std::size_t(it - tokens.begin())] = true;
    }
    for (const ValuedOption& valued : valued_options) {
        // The last token is never read as an option: it has no value after it.
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            // Only the first occurrence not already carried gets the named key:
            // ["-c","a","-c","b"] stores chart "a" and leaves "-c b" as an extra.
            if (tokens[i] == valued.option && !carried[i]) {
                stage[valued.key] = tokens[i + 1];
                carried[i] = carried[i + 1] = true;
                break;
            }
        }
    }
    // Everything the named members do not carry, in order, so reading the file back yields
    // every token of the page.
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!carried[i]) rest.push_back(tokens[i]);
    stage["extra_arguments"] = album_options_to_json(rest, {});
    return stage;
}

std::vector<std::string> album_options_from_json(const nlohmann::json& options) {
    std::vector<std::string> tokens;
    for_each_element(options, [&](const nlohmann::json& element) {
        // Elements with no "option" or an empty one are dropped; a non-scalar "value" is dropped
        // while the option stays.
        const std::string option = element.value("option", std::string());
        if (option.empty()) return;
        tokens.push_back(option);
        std::string value;
        if (const auto it = element.find("value"); it != element.end() && scalar_token(*it, value))
            tokens.push_back(std::move(value));
    });
    return tokens;
}

std::vector<std::string> album_arguments_from_json(const nlohmann::json& stage) {
    std::vector<std::string> tokens;
    for (const ValuedOption& valued : valued_options) {
        const auto it = stage.find(valued.key);
        // A null member counts as absent; "tempo": 120 gives "-t", "120".
        if (it == stage.end() || it->is_null()) continue;
        tokens.emplace_back(valued.option);
        std::string value;
        if (scalar_token(*it, value)) tokens.push_back(std::move(value));
    }
    for (const FlagOption& flag : flag_options) {
        // Only a true flag adds its option; a missing flag reads as false.
        if (stage.value(flag.key, false)) tokens.emplace_back(flag.option);
    }
    if (const auto it = stage.find("extra_arguments"); it != stage.end()) {
        const auto extra = album_options_from_json(*it);
        tokens.insert(tokens.end(), extra.begin(), extra.end());
    }
    return tokens;
}

void write_album_json(const AlbumPageMap& album, const std::filesystem::path& path) {
    if (path.has_parent_path()) create_folders(path.parent_path());

    std::vector<std::int32_t> ids;
    ids.reserve(album.size());
    // The map's order is unspecified, so ids are sorted to give the file a stable page order.
    for (const auto& [id, page] : album) ids.push_back(id);
    std::sort(ids.begin(), ids.end());

    nlohmann::json pages = nlohmann::json::array();
    for (const std::int32_t id : ids) {
        const AlbumPage& page = album.at(id);
        nlohmann::json returns = nlohmann::json::object();
        // JSON keys are strings, so code -1 is written as "-1" and read back through
        // parse_albumdef_int.
        for (const auto& [code, next] : page.returns) returns[std::to_string(code)] = next;
        nlohmann::json object = {{"id", page.id}, {"module", page.module}, {"returns", std::move(returns)}};
        // Each page gets either a "stage" object or an "arguments" list, never both;
        // load_album_json tests for them in that order.
        if (is_stage_module(page.module)) object["stage"] = album_arguments_to_json(page);
        else object["arguments"] = album_options_to_json(page.arguments, {});
        pages.push_back(std::move(object));
    }
    const nlohmann::json root = {{"format", "kest-album"}, {"version", 2}, {"pages", std::move(pages)}};
    const std::string text = root.dump(2) + "\n";
    switch (kest::write_file_atomically(path, std::string_view(text))) {
    case kest::AtomicWriteResult::written: return;
    case kest::AtomicWriteResult::create_failed: throw std::runtime_error("Could not create album JSON: " + path.string());
    case kest::AtomicWriteResult::write_failed: throw std::runtime_error("Could not write album JSON: " + path.string());
    }
}

AlbumPageMap load_album_json(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("Could not open album JSON: " + path.string());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // nlohmann::json::parse throws on malformed text. Only "format" is checked, not "version".
    const nlohmann::json root = nlohmann::json::parse(text);
    if (root.value("format", std::string()) != "kest-album")
        throw std::runtime_error("Unsupported album JSON format: " + path.string());

    AlbumPageMap album;
    // at("pages") throws when the member is missing; a null pages value yields an empty album.
    for_each_element(root.at("pages"), [&](const nlohmann::json& element) {
        AlbumPage page;
        page.id = page_number(element.at("id"));
        page.module = element.value("module", std::string());
        // Arguments come from a "stage" object, else from an "arguments" list, else from a plain
        // "args" array of strings.
        if (const auto stage = element.find("stage"); stage != element.end()) {
            page.arguments = album_arguments_from_json(*stage);
        } else if (const auto options = element.find("arguments"); options != element.end()) {
            page.arguments = album_options_from_json(*options);
        } else {
            page.arguments = element.value("args", std::vector<std::string>());
        }
        // A null returns member leaves the page with no returns; a key that is not a whole int32
        // number throws, naming "JSON return".
        if (const auto returns = element.find("returns"); returns != element.end() && !returns->is_null()) {
            for (const auto& [key, next] : returns->items())
                page.returns[parse_albumdef_int(key, "JSON return")] = page_number(next);
        }
        // A repeated id replaces the earlier page.
        album[page.id] = std::move(page);
    });
    return album;
}

}  // namespace kest::gamedata
