/*
 * Reads the JSON file that tells the result screen where each of its images sits inside its
 * textures. The file must name the "kest-result-atlas" format and version 1, or it is rejected.
 * One branch fills a duet layout of background, win, lose, two portraits and six ranks. The other
 * branch fills the full layout and then checks that both texture names and the digit metrics are
 * usable. Each malformed piece throws std::runtime_error naming the key or the file.
 * format_stage_texture_name then turns the stage-texture pattern into a concrete name for one
 * stage.
 */
#include "modules/result_atlas.hpp"

#include "core/json_number.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kest::modules {

namespace {

// The search resumes after the inserted value, so a value that contains the placeholder is not
// expanded again; "s{stage}.png" with "7" gives "s7.png".
std::string replace_all(std::string text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// Requires exactly N entries, fails with the caller's message, and reads each entry with
// read_atlas_rect.
template <std::size_t N>
void read_rect_array(const json::Value& rects, const char* key, std::array<AtlasRect, N>& out,
                     const char* wrong_count) {
    const json::Value& list = json::as_array(json::require(rects, key));
    if (list.array.size() != N) throw std::runtime_error(wrong_count);
    for (std::size_t i = 0; i < N; ++i) out[i] = read_atlas_rect(list.array[i], key);
}

}  // namespace

// Needs exactly four numbers, copied in their JSON order into AtlasRect's fields; `name` only
// labels the error.
AtlasRect read_atlas_rect(const json::Value& value, const char* name) {
    const json::Value& list = json::as_array(value);
    if (list.array.size() != 4)
        throw std::runtime_error(std::string("Result atlas rectangle must contain four values: ") + name);
    return AtlasRect{static_cast<float>(json::as_number(list.array[0])),
                     static_cast<float>(json::as_number(list.array[1])),
                     static_cast<float>(json::as_number(list.array[2])),
                     static_cast<float>(json::as_number(list.array[3]))};
}

ResultAtlas load_result_atlas(const std::filesystem::path& file) {
    const json::Value root = json::read_file(file);
    const std::string unsupported = "Unsupported result atlas: " + file.string();
    if (json::as_string(json::require(root, "format")) != "kest-result-atlas") throw std::runtime_error(unsupported);
    const json::Value& version = json::require(root, "version");
    // A version that is not a number, or that json::truncates_to does not match to 1, is treated
    // like a wrong format.
    if (!version.is_number() || !json::truncates_to(version.number, 1)) throw std::runtime_error(unsupported);

    ResultAtlas atlas;
    atlas.platform = json::as_string(json::require(root, "platform"));
    const json::Value& textures = json::require(root, "textures");
    atlas.common_texture = json::as_string(json::require(textures, "common"));
    atlas.stage_texture = json::as_string(json::require(textures, "stage"));
    // The key must exist, but only a string value sets no_miss_texture; any other type leaves it
    // at its default.
    const json::Value& no_miss = json::require(textures, "no_miss");
    if (no_miss.is_string()) atlas.no_miss_texture = no_miss.string;
    const json::Value& rects = json::require(root, "rects");

    const auto rect = [&](const char* key) { return read_atlas_rect(json::require(rects, key), key); };
    // is_duet is consulted only after platform and the texture names are filled in. The duet
    // branch returns early and skips the completeness check below.
    if (atlas.is_duet()) {
        atlas.background = rect("background");
        atlas.win = rect("win");
        atlas.lose = rect("lose");
        const json::Value& portraits = json::as_array(json::require(rects, "portraits"));
        const json::Value& ranks = json::as_array(json::require(rects, "ranks"));
        if (portraits.array.size() != 2 || ranks.array.size() != 6)
            throw std::runtime_error("Invalid PSP duet result atlas");
        for (std::size_t i = 0; i < 2; ++i) atlas.portraits[i] = read_atlas_rect(portraits.array[i], "portraits");
        for (std::size_t i = 0; i < 6; ++i) atlas.ranks[i] = read_atlas_rect(ranks.array[i], "ranks");
        return atlas;
    }

    atlas.background = rect("background");
    atlas.common_base = rect("common_base");
    atlas.stage_emblem = rect("stage_emblem");
    atlas.stage_title = rect("stage_title");
    atlas.stat_panel = rect("stat_panel");
    atlas.punctuation = rect("punctuation");
    atlas.percent = rect("percent");
    atlas.score_label = rect("score_label");
    atlas.digit = rect("digit");
    atlas.digit_stride = static_cast<float>(json::as_number(json::require(rects, "digit_stride")));
    atlas.no_miss = rect("no_miss");
    read_rect_array(rects, "stat_labels", atlas.stat_labels, "Result atlas must contain four statistic labels");
    read_rect_array(rects, "ranks", atlas.ranks, "Result atlas must contain six rank rectangles");
    // Written as !(x > 0) so that zero, negative values and NaN all fail.
    if (atlas.common_texture.empty() || atlas.stage_texture.empty() || !(atlas.digit.w > 0.0f) ||
        !(atlas.digit.h > 0.0f) || !(atlas.digit_stride > 0.0f)) {
        throw std::runtime_error("Result atlas is incomplete: " + file.string());
    }
    return atlas;
}

std::string format_stage_texture_name(const ResultAtlas& atlas, int stage) {
    // Negative stages clamp to 0. For stage 7, "{stage2}" becomes "07" and "{stage}" becomes "7",
    // so "r{stage2}_{stage}" yields "r07_7".
    const int n = std::max(stage, 0);
    char two_digits[16];
    std::snprintf(two_digits, sizeof two_digits, "%02d", n);
    return replace_all(replace_all(atlas.stage_texture, "{stage2}", two_digits), "{stage}", std::to_string(n));
}

}  // namespace kest::modules
