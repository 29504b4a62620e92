/*
 * Reads stage select's optional JSON data and installs it on the screen: the portrait atlas, the
 * per-stage song titles, and rank-stamp images taken from a result-screen atlas. The read_*
 * functions only parse, and they throw on malformed content. The load_* functions find the file
 * through game_data and call a reader. On an exception they reset their part of the screen to
 * empty, through release_atlas_textures or by clearing songs. release_atlas_textures is the shared
 * reset: it drops both atlas textures and the rank rectangles.
 */
#include "modules/stage_select_data_files.hpp"

#include "core/json.hpp"
#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/app.hpp"
#include "modules/result_atlas.hpp"
#include "modules/stage_select_module.hpp"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace kest::modules {

namespace {

// A number field's value truncated toward zero; NaN for anything else.
double truncated(const json::Value* value) {
    // Truncation lets a version written as 1.9 pass a check against 1.0. A missing or non-number
    // field gives NaN, which is unequal to everything, so the check fails.
    return value != nullptr && value->is_number() ? std::trunc(value->number) : std::nan("");
}

}  // namespace

bool read_stage_select_atlas(const std::filesystem::path& file, std::string& image, std::array<Rect, 10>& rects) {
    const json::Value root = json::read_file(file);
    const json::Value* format = root.find("format");
    // A format field that is absent or not a string is accepted. Only a string naming another
    // format turns into a quiet false instead of an error.
    if (format != nullptr && format->is_string() && format->string != "kest-stage-select-atlas") return false;
    if (truncated(root.find("version")) != 1.0) return false;
    image = json::as_string(json::require(json::require(root, "textures"), "portraits"));
    const json::Value& list = json::as_array(json::require(json::require(root, "rects"), "portraits"));
    if (list.array.size() != 10) throw std::runtime_error("Stage-select atlas must contain ten portrait rectangles");
    for (std::size_t i = 0; i < 10; ++i) {
        const json::Value& rect = json::as_array(list.array[i]);
        if (rect.array.size() != 4) throw std::runtime_error("Stage-select atlas rectangle must contain four values");
        rects[i] = {static_cast<float>(json::as_number(rect.array[0])), static_cast<float>(json::as_number(rect.array[1])),
                    static_cast<float>(json::as_number(rect.array[2])), static_cast<float>(json::as_number(rect.array[3]))};
    }
    return true;
}

void load_stage_select_atlas(StageSelectModule& screen, App& app) {
    screen.release_atlas_textures(app);
    const std::filesystem::path file = app.game_data.find_data_file("UI/STAGE_SELECT/atlas.json");
    if (file.empty()) return;
    try {
        // The rectangles are checked before the image is loaded, so a broken atlas loads nothing.
        std::string image;
        std::array<Rect, 10> rects{};
        // A false here leaves the screen with the textures already released at the top, so nothing
        // of the atlas is shown.
        if (!read_stage_select_atlas(file, image, rects)) return;
        const std::filesystem::path image_path = app.game_data.find_data_file(image);
        if (image_path.empty()) return;
        screen.portraits_texture = app.textures.load_png("stage-select/portraits", image_path);
        // The rectangles are stored only after load_png returned; if it throws, the catch releases
        // everything instead.
        screen.portrait_rects = rects;
    } catch (const std::exception&) {
        screen.release_atlas_textures(app);
    }
}

StageSongs read_stage_songs(const std::filesystem::path& file) {
    const json::Value root = json::read_file(file);
    StageSongs songs;
    for (const json::Value& element : json::as_array(json::require(root, "stages")).array) {
        const double stage = json::as_number(json::require(element, "stage"));
        const double number = std::trunc(stage);
        // The stage is truncated first, so 3.7 files under stage 3. Values outside 1..99 are
        // skipped, and the negated test also skips NaN.
        if (!(number >= 1.0 && number <= 99.0)) continue;
        auto& titles = songs[static_cast<int>(number)];
        const auto& list = json::as_array(json::require(element, "songs")).array;
        // At most the first two songs are read. A stage listing only one keeps an empty second
        // title, and a repeated stage number overwrites titles by position.
        for (std::size_t j = 0; j < list.size() && j < 2; ++j) {
            const std::string& key = json::as_string(json::require(list[j], "key"));
            const std::string text = ui::localize(key.c_str());
            // When localising returns the key itself, the title written in the file is used
            // instead.
            titles[j] = text == key ? json::as_string(json::require(list[j], "title")) : text;
        }
    }
    return songs;
}

void load_stage_songs(StageSelectModule& screen, App& app) {
    screen.songs.clear();
    const std::filesystem::path assets = app.game_data.runtime_asset_dir();
    if (assets.empty()) return;
    const std::filesystem::path file = assets / "ui" / "stage_select" / "songs.json";
    // A missing file is silent; only a file that exists but fails to parse is logged.
    if (!is_existing_file(file)) return;
    try {
        screen.songs = read_stage_songs(file);
    } catch (const std::exception& error) {
        screen.songs.clear();
        log_err(std::string("[Kest UI] Could not load stage songs: ") + error.what());
    }
}

void StageSelectModule::load_rank_stamps(App& app) {
    // Set before searching, so draw_rank_stamp asks for this lookup once, even when both atlases
    // fail.
    rank_stamps_looked_for = true;
    // The home console's atlas first; when that gives no image, the handheld duet result
    // screen's atlas, the other one an import writes.
    for (const char* atlas_name : {"UI/RESULT/PS2/atlas.json", "UI/RESULT/PSP_DUET/atlas.json"}) {
        const std::filesystem::path file = app.game_data.find_data_file(atlas_name);
        if (file.empty()) continue;
        try {
            const ResultAtlas atlas = load_result_atlas(file);
            // The atlas's texture name for index 1 is resolved; if it names no findable file, the
            // next atlas is tried.
            const std::filesystem::path image = app.game_data.find_data_file(format_stage_texture_name(atlas, 1));
            if (image.empty()) continue;
            ranks_texture = app.textures.load_png("stage-select/ranks", image);
            // A handle with no texture behind it also moves on to the next atlas.
            if (app.textures.get(ranks_texture) == nullptr) continue;
            for (std::size_t r = 0; r < rank_rects.size(); ++r) {
                const AtlasRect& rect = atlas.ranks[r];
                rank_rects[r] = {rect.x, rect.y, rect.w, rect.h};
            }
            return;
        } catch (const std::exception&) {
            ranks_texture = 0;
        }
    }
}

void StageSelectModule::release_atlas_textures(App& app) {
    app.textures.release(portraits_texture);
    app.textures.release(ranks_texture);
    portraits_texture = 0;
    ranks_texture = 0;
    // Empty rectangles make draw_rank_stamp fall back to lettering until new rectangles are
    // loaded.
    rank_rects = {};
}

}  // namespace kest::modules
