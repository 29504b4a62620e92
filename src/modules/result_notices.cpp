// The result screen's notices: a dark box at the top right with an icon and one line, one per
// collection item the result unlocked, then the autosave notice, each for 3 s in phase 10.
#include "modules/result_module.hpp"

#include "core/localize.hpp"
#include "core/log.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "render/renderer.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <stdexcept>

namespace kest::modules {

namespace {

// One entry per collection item: the localisation key of its name, which of the three collection
// images holds its picture, and the source rectangle of that picture in that image.
struct NoticeItem {
    const char* name_key;
    int image;  // into notice_images
    AtlasRect icon;
};

// Indexed by NoticeItem::image. Each path is looked up through the game data's file search, and an
// item whose image is not found gets no icon.
constexpr const char* notice_images[3] = {"CCOLLE/TEXTURES/CCOLLE/CHARA_A.png", "CCOLLE/TEXTURES/CCOLLE/CHARA_B.png",
                                          "CCOLLE/TEXTURES/CCOLLE/BAG_LEFT.png"};

// The collection's items 0..27: their names (shared with the collection screen) and where
// their pictures lie in the collection's images.
constexpr NoticeItem notice_items[ResultModule::item_count] = {
    {"@character.orrin", 1, {248, 235, 64, 102}},         {"@character.airborne_q", 2, {323, 268, 130, 81}},
    {"@character.rasp_hornet", 1, {313, 141, 54, 105}},   {"@character.tavo_j", 1, {248, 435, 118, 77}},
    {"@character.tavo_j", 1, {0, 377, 130, 135}},         {"@character.cordell_band", 1, {0, 278, 139, 99}},
    {"@character.malvin", 1, {199, 268, 44, 111}},        {"@character.selune", 1, {139, 272, 60, 107}},
    {"@character.selune", 1, {312, 246, 37, 105}},        {"@character.ravik", 1, {130, 379, 118, 133}},
    {"@character.ravik", 1, {450, 300, 62, 127}},         {"@character.tessa", 1, {367, 438, 51, 74}},
    {"@character.strumlord", 0, {103, 372, 91, 140}},     {"@character.r9", 0, {343, 308, 51, 95}},
    {"@character.strumlord", 0, {194, 380, 123, 132}},    {"@character.bosco", 0, {163, 268, 56, 50}},
    {"@character.bosco_mk2", 0, {110, 252, 53, 66}},      {"@character.ysolde", 0, {236, 309, 52, 71}},
    {"@character.nilo", 0, {394, 305, 45, 98}},           {"@character.tomasz", 0, {439, 289, 46, 114}},
    {"@character.thumper_aero", 0, {0, 314, 101, 78}},    {"@character.thumper_giant", 0, {101, 318, 135, 54}},
    {"@character.thumper_grand", 0, {0, 392, 103, 120}},  {"@character.dario_venn", 0, {317, 403, 180, 109}},
    {"@character.seraph", 1, {248, 367, 54, 68}},         {"@character.strumel", 0, {44, 237, 66, 77}},
    {"@character.bosco", 0, {0, 233, 44, 81}},            {"@character.bosco", 0, {288, 308, 55, 72}},
};

// The part of the save-screen base image drawn as the autosave notice's icon once the notice index
// has passed the last item.
constexpr AtlasRect autosave_icon{436, 0, 64, 64};
constexpr float notice_text_size = 12.0f;
// Texts are rasterised this many times larger than they are drawn, so they stay sharp on a
// large window.
constexpr float notice_raster_factor = 2.5f;
constexpr Color notice_text_colour{0.96f, 0.98f, 1.0f, 1.0f};
// The failed-save line gets its own reddish fill, so it reads differently from the saved line in
// the same box.
constexpr Color save_failed_colour{1.0f, 0.53f, 0.5f, 1.0f};

}  // namespace

// Returns 0 when no font is loaded, or when rasterising gives an empty or mis-sized bitmap;
// draw_notices then finds no text to draw. The texture name comes only from key, so a later call
// with the same key returns the existing texture even if text or colour differ.
std::uint32_t ResultModule::make_notice_texture(App& app, const std::string& key, const std::string& text,
                                                Color colour) {
    if (!font_set_ || font_set_->fonts.empty()) return 0;
    const std::string name = ui::text_cache_key(key);
    // A nonzero handle means a texture is already registered under this name, so it is reused
    // without rasterising again.
    if (const std::uint32_t cached = app.textures.find_handle(name)) return cached;
    ui::TextStyle style;
    style.fill = colour;
    style.stroke = Color{0.08f, 0.26f, 0.42f, 1.0f};
    style.outline = Color{0.015f, 0.045f, 0.09f, 1.0f};
    style.stroke_width = 1;
    style.outline_width = 3;
    style.spacing = 0.6f;
    // The text is rasterised at 12 × 2.5 = 30 pixels. draw_notices divides its width by 2.5 again
    // to get its size in canvas units.
    const TextBitmap bitmap =
        rasterize_text(font_set_.get(), text, notice_text_size * notice_raster_factor, style, nullptr);
    // create_rgba is given only width and height, so the buffer must hold exactly that many 4-byte
    // pixels. For example, 100 × 20 needs 8000 bytes.
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4)
        return 0;
    return app.textures.create_rgba(name, bitmap.pixels.data(), bitmap.width, bitmap.height);
}

void ResultModule::load_notices(App& app) {
    // Only valid results get notices. draw_notices checks valid_ too, so an invalid result shows
    // no box at all.
    if (!valid_) return;
    std::filesystem::path font = ui::resolve_custom_font();
    if (font.empty()) font = ui::resolve_font_path(gamedata::resolve_game_data_asset(app.root, "fonts/noto-sans.bold.ttf"));
    // The set is emptied before fonts are added, so entering the screen again does not stack fonts
    // from an earlier load.
    reset_font_set(font_set_);
    add_font(font_set_, font, nullptr);  // the interface fonts below still cover the texts
    ui::load_ui_fonts(font_set_);

    // A std::runtime_error thrown while building the texts stops the remaining notices, leaving
    // their handles at 0. It still lets the autosave icon below load.
    try {
        status_textures_[0] =
            make_notice_texture(app, "result/notice/saved", ui::localize("@ui.auto_saving"), notice_text_colour);
        status_textures_[1] = make_notice_texture(app, "result/notice/save-failed",
                                                  ui::localize("@ui.auto_save_failed"), save_failed_colour);
        for (ResultNotice& notice : notices_) {
            // notice.item indexes the table directly, so it must lie in 0..item_count − 1.
            const NoticeItem& item = notice_items[notice.item];
            // The line is the localised trophy heading, a space, then the localised item name. For
            // item 0, for example, that name comes from "@character.orrin".
            const std::string text =
                std::string(ui::localize("@ui.got_trophy_upper")) + " " + ui::localize(item.name_key);
            notice.text_texture = make_notice_texture(app, "result/notice/name-" + std::to_string(notice.item), text,
                                                      notice_text_colour);
            const std::filesystem::path icon = app.game_data.find_data_file(notice_images[item.image]);
            // A missing image leaves icon_texture at 0 and icon_source empty. draw_notices then
            // draws the box without the icon and without its 31-unit offset.
            if (icon.empty()) continue;
            // An unreadable PNG for one item is logged and skipped, and the loop goes on with the
            // next notice.
            try {
                notice.icon_texture = app.textures.load_png("result/notice/icon-" + std::to_string(notice.item), icon);
                notice.icon_source = item.icon;
            } catch (const std::runtime_error& error) {
                log_err(std::string("[Kest Result] Trophy icon unavailable: ") + error.what());
            }
        }
    } catch (const std::runtime_error& error) {
        log_err(std::string("[Kest Result] Trophy notice asset unavailable: ") + error.what());
    }

    // The icon shared by the saved and failed lines. It is loaded outside the text try block, so a
    // text failure does not stop it.
    if (const std::filesystem::path icon = app.game_data.find_data_file("MC/TEXTURES/SV/SVBASE.png"); !icon.empty()) {
        try {
            status_textures_[2] = app.textures.load_png("result/notice/bosco", icon);
        } catch (const std::runtime_error& error) {
            log_err(std::string("[Kest Result] Autosave icon unavailable: ") + error.what());
        }
    }
}

// Releases each nonzero handle, zeroes it and then empties notices_, so a second call releases
// nothing twice.
void ResultModule::release_notices(App& app) {
    for (ResultNotice& notice : notices_) {
        // Looping over pointers clears both handles of a notice in place with one body.
        for (std::uint32_t* handle : {&notice.text_texture, &notice.icon_texture}) {
            if (*handle != 0) app.textures.release(*handle);
            *handle = 0;
        }
    }
    notices_.clear();
    for (std::uint32_t& handle : status_textures_) {
        if (handle != 0) app.textures.release(handle);
        handle = 0;
    }
}

void ResultModule::draw_notices(App& app, Renderer& renderer) {
    const auto count = static_cast<std::int32_t>(notices_.size());
    // In phase 10, notice_index_ from 0 to count − 1 shows the item notices and index count shows
    // the autosave line. Any higher index draws nothing.
    if (phase_ != 10 || !valid_ || notice_index_ > count) return;
    const float t = static_cast<float>(notice_ticks_);
    // k fades the box in over the first 12 ticks of its 180-tick slot and out over the last 18.
    // For example, t = 6 gives 0.5, t = 100 gives 1, and t = 171 gives 0.5.
    const float k = std::min(std::clamp(t / 12.0f, 0.0f, 1.0f), std::clamp((180.0f - t) / 18.0f, 0.0f, 1.0f));

    std::uint32_t text = 0;
    std::uint32_t icon = 0;
    AtlasRect source;
    if (notice_index_ < count) {
        const ResultNotice& notice = notices_[static_cast<std::size_t>(notice_index_)];
        text = notice.text_texture;
        icon = notice.icon_texture;
        source = notice.icon_source;
    } else {
        // saved_ chooses between the saved line and the failed line, both under the same icon.
        text = saved_ ? status_textures_[0] : status_textures_[1];
        icon = status_textures_[2];
        source = autosave_icon;
    }
    const GlTexture* text_image = app.textures.get(text);
    const GlTexture* icon_image = app.textures.get(icon);

    // s maps canvas units to window pixels. The box is placed against the window's right edge, not
    // the canvas's, so on a wide window it sits at the real top-right corner.
    const float s = fit_virtual_canvas(renderer, 640.0f, 484.0f).scale;
    const float window_w = static_cast<float>(renderer.width());
    const bool has_icon = icon_image && source.w > 0.0f && source.h > 0.0f;
    const float o = has_icon ? 31.0f : 0.0f;
    const float text_w = text_image ? static_cast<float>(text_image->width) / notice_raster_factor : 0.0f;
    // This is the text width in canvas units, at least 110, but no wider than the window leaves
    // after two 12-unit paddings and the icon room. For example, a 250-pixel raster is 100 units,
    // so inner becomes 110.
    const float inner = std::min(window_w / s - 12.0f - o - 12.0f, std::max(text_w, 110.0f));
    // Places the box's right edge 6 units in from the window edge.
    const float x = window_w - (inner + 12.0f + o + 6.0f) * s;
    const float y = 6.0f * s;
    renderer.fill_rect(Rect{x, y, (inner + 12.0f + o) * s, 30.0f * s}, Color{0.018f, 0.035f, 0.06f, 0.86f * k});

    if (has_icon) {
        // e scales the picture's longer side to 24 units, so a 64 × 102 picture becomes about 15 ×
        // 24. It is centred 17 units across and 15 down inside the box.
        const float e = 24.0f * s / std::max(source.w, source.h);
        const float w = source.w * e;
        const float h = source.h * e;
        renderer.draw_texture(*icon_image, source.x, source.y, source.w, source.h, x + 17.0f * s - w / 2.0f,
                              y + 15.0f * s - h / 2.0f, w, h, Color{1.0f, 1.0f, 1.0f, k});
    }
    if (text_image) {
        // Both sizes are at least 1, so the divisions below cannot divide by zero.
        const float d = std::max(static_cast<float>(text_image->width), 1.0f);
        const float f = std::max(static_cast<float>(text_image->height), 1.0f);
        // The text's scale is normally 1/2.5 of the raster. It shrinks if the text would be wider
        // than inner or taller than 20 units, and is then centred in the 20-unit band that starts
        // 5 units below the box top.
        const float h = std::min({s / notice_raster_factor, inner * s / d, 20.0f * s / f});
        renderer.draw_texture(*text_image, 0.0f, 0.0f, static_cast<float>(text_image->width),
                              static_cast<float>(text_image->height), x + (o + 6.0f) * s,
                              y + 5.0f * s + (20.0f * s - f * h) / 2.0f, d * h, f * h, Color{1.0f, 1.0f, 1.0f, k});
    }
}

}  // namespace kest::modules
