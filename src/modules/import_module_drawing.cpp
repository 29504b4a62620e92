// The import screen's frame: the backdrop, a drifting field of soft dots, the pale main panel
// with the title and introduction, and the panel of the current state. Every text is a cached
// TrueType texture when the fonts loaded, else the renderer's bitmap font.

#include "core/localize.hpp"
#include "core/text.hpp"
#include "host/app.hpp"
#include "modules/import_module.hpp"
#include "modules/import_text_cache.hpp"
#include "render/gl_functions.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kest::modules {

namespace {

constexpr float canvas_centre_x = 640.0f;
constexpr float text_limit = 900.0f;
// The report list's heading; the box and its lines follow below it.
constexpr float report_heading_top = 310.0f;

std::string path_text(const std::filesystem::path& path) { return path_to_generic_utf8(path); }

}  // namespace

// Computes the height first as the smaller of two limits: the height at which the title is 920
// canvas units wide, and the 54-unit cap scaled by import_text_scale. It then places the title so
// its bottom never passes the design bottom of 128 units. Example at scale 0.5: bottom is 64 and
// highest_top is 26. A height of 30 gives top min(37, 34) = 34. A height of 45 gives 19, which is
// raised to 26, and the height is then cut to 38.
Rect import_title_rect(float scale, float aspect) {
    float height = std::min(920.0f * scale / aspect, 54.0f * import_text_scale(scale));
    // Below the design size texts shrink more slowly than the canvas, so a title kept at its
    // top would run into the introduction under it. It keeps its design bottom instead and
    // grows upward, never above the panel's inner edge, shrinking only when that is reached.
    const float bottom = (74.0f + 54.0f) * scale;
    const float highest_top = 52.0f * scale;
    // The design top is used unless that would push the bottom past the design bottom. In that
    // case the title is lifted, but never above 52 canvas units.
    const float top = std::max(std::min(74.0f * scale, bottom - height), highest_top);
    // Only reached when highest_top won: the title shrinks so it still ends at the design bottom.
    if (top + height > bottom) height = bottom - top;
    const float width = height * aspect;
    // Centred on canvas x 640. The rectangle is relative to the canvas origin, so draw_main_panel
    // adds offset_x_ and offset_y_ itself.
    return {canvas_centre_x * scale - width / 2.0f, top, width, height};
}

// Maps canvas units to window pixels with the scale and offsets stored by the last render. Before
// the first render it uses the defaults: scale 1, no offset.
Rect ImportModule::window_rect(Rect canvas) const {
    return {offset_x_ + canvas.x * scale_, offset_y_ + canvas.y * scale_, canvas.w * scale_, canvas.h * scale_};
}

// False without a cache as well as with an unloaded one. Every draw method picks TrueType textures
// or the bitmap font by this, and draw_cached_text is only called when it is true, so text_cache_
// is non-null there.
bool ImportModule::fonts_loaded() const { return text_cache_ && text_cache_->loaded(); }

void ImportModule::render(App& app, Renderer& renderer) {
    // Refits the canvas each frame and stores the fit. window_rect, the button hover tests and the
    // bitmap fallbacks all read these fields during this same frame.
    const VirtualCanvas canvas = fit_virtual_canvas(renderer, 1280.0f, 720.0f);
    scale_ = canvas.scale;
    offset_x_ = canvas.offset_x;
    offset_y_ = canvas.offset_y;
    // Kept at 1 or more because draw_button divides it to size its bitmap labels.
    window_height_ = static_cast<float>(std::max(renderer.height(), 1));

    // The dots are soft discs, so they go into the background's reduced picture with it: drawn
    // at full size they covered the window one and a half times over, blended, every frame.
    if (!background_.render(renderer, static_cast<float>(elapsed_), [&] { draw_dot_field(app, renderer); })) {
        // When the background cannot draw its reduced picture, the window is cleared to a flat
        // peach colour and the dots are drawn directly at full size.
        const GlFunctions& gl = gl_functions();
        gl.ClearColor(0.98f, 0.82f, 0.75f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        draw_dot_field(app, renderer);
    }
    // The main panel is drawn under every state; exactly one state panel then goes on top of it.
    draw_main_panel(app, renderer);
    switch (state_) {
    case Sources:
        draw_source_list(app, renderer);
        break;
    case Importing:
        draw_progress(app, renderer);
        break;
    case Previews:
        draw_previews(app, renderer);
        break;
    case Complete:
        draw_complete(app, renderer);
        break;
    case Error:
        draw_error(app, renderer);
        break;
    }
}

// Draws a grid of soft dots that drifts right and down at 22 and 15.84 canvas units per second, on
// a 140-unit pitch, with each dot pulsing in size and alpha.
void ImportModule::draw_dot_field(App& app, Renderer& renderer) {
    // Builds the dot texture on demand; without it the field is skipped for this frame.
    if (!build_polka_dot_texture(app)) return;
    const GlTexture* dot = app.textures.find(import_polka_dot_texture_name);
    if (dot == nullptr) return;
    const double t = elapsed_;
    // fx counts whole 140-unit cells drifted so far. Subtracting 140 * fx from 22 * t keeps the
    // shift within 0 to 140. Example at t = 10: 220 units gives fx = 1 and a shift of 80.
    const double fx = std::floor(22.0 * t / 140.0);
    const double fy = std::floor(15.84 * t / 140.0);
    // One draw for the whole field: as separate draws the dots cost a software renderer more
    // than the pixels they cover.
    std::vector<TexturedVertex>& vertices = renderer.textured_scratch();
    // Rows -2 to 8 and columns -2 to 11 give spare cells beyond each edge of the 1280 x 720
    // canvas, so the shifted grid leaves no gap.
    for (int i = -2; i <= 8; ++i) {
        for (int j = -2; j <= 11; ++j) {
            // m runs from 0 to 1. When the grid wraps, a dot's index drops by one while fx + fy
            // rises by one, so the phase sum stays the same and no dot jumps in its pulse.
            const double m = 0.5 + 0.5 * std::sin(0.43 * (fx + fy) + 0.55 * t + 0.43 * (i + j));
            // The side ranges from 88 to 112 canvas units and the alpha from 0.16 to 0.23, both
            // following m.
            const auto side = static_cast<float>((88.0 + 24.0 * m) * scale_);
            const auto x = static_cast<float>(offset_x_ + (140.0 * j - (22.0 * t - 140.0 * fx)) * scale_);
            const auto y = static_cast<float>(offset_y_ + (140.0 * i - (15.84 * t - 140.0 * fy)) * scale_);
            Renderer::append_texture_quad(vertices, *dot, 0.0f, 0.0f, 64.0f, 64.0f, x, y, side, side,
                                          Color{1.0f, 1.0f, 1.0f, static_cast<float>(0.16 + 0.07 * m)});
        }
    }
    // All 154 quads go out through the renderer's scratch vertex list in a single draw.
    renderer.draw_textured_triangles(*dot, vertices.data(), vertices.size());
}

// Bitmap text: the width is estimated from the byte count at 6 pixels per byte times `scale`.
// `scale` is the font scale itself, while y and left are canvas units.
void ImportModule::draw_bitmap_line(Renderer& renderer, const std::string& text, float scale, float y, Color color,
                                    float left) {
    const float width = static_cast<float>(text.size()) * 6.0f * scale;
    // A negative `left` centres the line on canvas x 640.
    const float x = left >= 0.0f ? offset_x_ + left * scale_ : offset_x_ + canvas_centre_x * scale_ - width / 2.0f;
    renderer.draw_text(x, offset_y_ + y * scale_, text.c_str(), color, scale);
}

// Draws one cached text texture keyed by `key`; a missing or empty texture draws nothing. The
// height is the smaller of the width-limited height and the cap. Example at scale 1 with limit 900
// and an aspect of 30: the width limit allows 30, and the cap wins if it is smaller.
void ImportModule::draw_cached_text(App& app, Renderer& renderer, const std::string& key, const std::string& text, bool bold,
                             float cap, float limit, float top, Color color, float left) {
    const GlTexture* texture = text_cache_->get_text(app, key, text, bold);
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    const float aspect = static_cast<float>(texture->width) / static_cast<float>(texture->height);
    const float height = std::min(limit * scale_ / aspect, cap * import_text_scale(scale_));
    const float width = height * aspect;
    const float x = left >= 0.0f ? offset_x_ + left * scale_ : offset_x_ + canvas_centre_x * scale_ - width / 2.0f;
    renderer.draw_texture(*texture, 0.0f, 0.0f, static_cast<float>(texture->width), static_cast<float>(texture->height),
                          x, offset_y_ + top * scale_, width, height, color);
}

// Fills the pale translucent panel, 980 x 604 from canvas (150, 44) and so centred on x 640,
// behind the title and the introduction.
void ImportModule::draw_main_panel(App& app, Renderer& renderer) {
    const float t = import_text_scale(scale_);
    renderer.fill_rect(window_rect({150.0f, 44.0f, 980.0f, 604.0f}), {1.0f, 0.985f, 0.965f, 0.8f});

    // Uses the title texture when one is registered under import_title_texture_name; otherwise an
    // upper-case bitmap title is drawn at y 92.
    const GlTexture* title = app.textures.find(import_title_texture_name());
    if (title != nullptr && title->width > 0 && title->height > 0) {
        const float aspect = static_cast<float>(title->width) / static_cast<float>(title->height);
        const Rect r = import_title_rect(scale_, aspect);
        renderer.draw_texture(*title, 0.0f, 0.0f, static_cast<float>(title->width), static_cast<float>(title->height),
                              offset_x_ + r.x, offset_y_ + r.y, r.w, r.h, {1.0f, 1.0f, 1.0f, 1.0f});
    } else {
        draw_bitmap_line(renderer, ui::localize("@ui.import_your_game_data_upper"), 2.8f * t, 92.0f,
                         {0.28f, 0.15f, 0.27f, 1.0f});
    }

    const Color intro{0.1f, 0.08f, 0.09f, 0.96f};
    const std::string prompt = ui::localize("@ui.import.disc_prompt");
    const std::string optional = ui::localize("@ui.import.optional_content");
    // The two introduction lines sit at canvas y 152 and 184 in either font.
    if (fonts_loaded()) {
        draw_cached_text(app, renderer, "intro_0", prompt, false, 17.0f, text_limit, 152.0f, intro);
        draw_cached_text(app, renderer, "intro_1", optional, false, 17.0f, text_limit, 184.0f, intro);
    } else {
        draw_bitmap_line(renderer, prompt, 1.16f * t, 152.0f, intro);
        draw_bitmap_line(renderer, optional, 1.08f * t, 184.0f, intro);
    }
}

// Fill and border follow a fixed priority: disabled first, then selected and hovered, then
// selected, then hovered. Hovering thickens the border from 1.5 to 3 pixels.
void ImportModule::draw_button_frame(Renderer& renderer, Rect rect, bool enabled, bool selected, bool hovered) {
    Color fill{1.0f, 1.0f, 1.0f, 0.78f};
    Color border{0.33f, 0.2f, 0.31f, 0.72f};
    float width = 1.5f;
    if (!enabled) {
        fill = {0.88f, 0.86f, 0.88f, 0.45f};
        border = {0.45f, 0.43f, 0.45f, 0.3f};
    } else if (selected && hovered) {
        fill = {0.9f, 0.54f, 0.68f, 0.98f};
        border = {0.48f, 0.2f, 0.38f, 0.98f};
        width = 3.0f;
    } else if (selected) {
        fill = {0.77f, 0.42f, 0.57f, 0.94f};
    } else if (hovered) {
        fill = {1.0f, 0.9f, 0.94f, 0.94f};
        border = {0.48f, 0.2f, 0.38f, 0.98f};
        width = 3.0f;
    }
    // The fill goes first, then the four edges as separate lines.
    renderer.fill_rect(rect, fill);
    const float right = rect.x + rect.w;
    const float bottom = rect.y + rect.h;
    renderer.draw_line(rect.x, rect.y, right, rect.y, width, border);
    renderer.draw_line(rect.x, bottom, right, bottom, width, border);
    renderer.draw_line(rect.x, rect.y, rect.x, bottom, width, border);
    renderer.draw_line(right, rect.y, right, bottom, width, border);
}

// Hover is only shown on enabled buttons. It is a hit test in window pixels against the stored
// mouse position, which starts at -1, -1 so nothing is hovered before one is stored.
void ImportModule::draw_button(App& app, Renderer& renderer, const std::string& key, Rect canvas_rect,
                               const std::string& label, bool enabled, bool selected) {
    const Rect rect = window_rect(canvas_rect);
    const bool hovered = enabled && mouse_x_ >= rect.x && mouse_x_ <= rect.x + rect.w && mouse_y_ >= rect.y &&
                         mouse_y_ <= rect.y + rect.h;
    draw_button_frame(renderer, rect, enabled, selected, hovered);
    // Disabled labels are greyed, selected ones are near white on the dark pink fill, and the rest
    // are dark.
    const Color color = !enabled   ? Color{0.46f, 0.43f, 0.46f, 0.65f}
                        : selected ? Color{1.0f, 0.98f, 0.97f, 1.0f}
                                   : Color{0.2f, 0.13f, 0.2f, 1.0f};
    if (fonts_loaded()) {
        text_cache_->draw_text_fitted(app, renderer, scale_, key, label, color, rect, 16.0f, true);
        return;
    }
    const float k = std::max(window_height_ / 22.0f, 1.0f);
    const float width = static_cast<float>(label.size()) * 6.0f * k;
    // Bitmap fallback: the label is centred in the button, using 6k per byte for its width and 7k
    // for its glyph height.
    renderer.draw_text(rect.x + (rect.w - width) / 2.0f, rect.y + (rect.h - 7.0f * k) / 2.0f, label.c_str(), color, k);
}

// Panel buttons are always enabled, so hover is tested without an enabled check.
void ImportModule::draw_panel_button(App& app, Renderer& renderer, const std::string& key, Rect canvas_rect,
                                     const std::string& label, bool selected, Color label_color) {
    const Rect rect = window_rect(canvas_rect);
    const bool hovered =
        mouse_x_ >= rect.x && mouse_x_ <= rect.x + rect.w && mouse_y_ >= rect.y && mouse_y_ <= rect.y + rect.h;
    draw_button_frame(renderer, rect, true, selected, hovered);
    if (fonts_loaded()) {
        text_cache_->draw_text_fitted(app, renderer, scale_, key, label, label_color, rect, 22.0f, false);
        return;
    }
    // The bitmap scale follows the 50-unit button height; at scale 1 it is about 2.27.
    const float k = std::max(50.0f * scale_ / 22.0f, 1.0f);
    const float width = static_cast<float>(label.size()) * 6.0f * k;
    renderer.draw_text(rect.x + (rect.w - width) / 2.0f, rect.y + (rect.h - 7.0f * k) / 2.0f, label.c_str(),
                       label_color, k);
}

void ImportModule::draw_source_list(App& app, Renderer& renderer) {
    const float t = import_text_scale(scale_);
    const bool fonts = fonts_loaded();
    // The list box spans 840 x 224 from canvas (220, 246).
    renderer.fill_rect(window_rect({220.0f, 246.0f, 840.0f, 224.0f}), {0.24f, 0.14f, 0.24f, 0.12f});

    const auto count = static_cast<std::int32_t>(sources_.size());
    // An empty list shows a placeholder near the box's middle. The loop below then draws no rows.
    if (count == 0) {
        const Color colour{0.42f, 0.33f, 0.4f, 0.7f};
        if (fonts) {
            draw_cached_text(app, renderer, "empty_list", ui::localize("@ui.no_disc_images_added_yet"), false, 17.0f, text_limit,
                      342.0f, colour);
        } else {
            draw_bitmap_line(renderer, ui::localize("@ui.no_disc_images_added_yet_upper"), 1.2f * t, 342.0f, colour);
        }
    }
    // Shows up to five sources from first_visible_row, 38 canvas units apart.
    const std::int32_t first = first_visible_row();
    const std::int32_t rows = std::min(count - first, 5);
    for (std::int32_t i = 0; i < rows; ++i) {
        const float row_y = 38.0f * static_cast<float>(i);
        // The selected source gets a pink band behind its row.
        if (first + i == selected_source_) {
            renderer.fill_rect(window_rect({230.0f, 254.0f + row_y, 820.0f, 32.0f}), {0.86f, 0.52f, 0.65f, 0.3f});
        }
        const std::string number = std::to_string(first + i + 1) + ".";
        // Paths are cut to 84 bytes, keeping their end.
        const std::string path = import_display_text(path_text(sources_[static_cast<std::size_t>(first + i)]), 84);
        const Color number_colour{0.39f, 0.23f, 0.36f, 0.92f};
        if (fonts) {
            // Cache keys name the visible slot i, not the source index.
            draw_cached_text(app, renderer, "row_number_" + std::to_string(i), number, true, 16.0f, 846.0f, 261.0f + row_y,
                      number_colour, 244.0f);
            draw_cached_text(app, renderer, "row_path_" + std::to_string(i), path, false, 15.0f, 812.0f, 261.0f + row_y,
                      {0.2f, 0.14f, 0.2f, 0.96f}, 278.0f);
        } else {
            draw_bitmap_line(renderer, number, 1.25f * t, 264.0f + row_y, number_colour, 244.0f);
            draw_bitmap_line(renderer, path, 1.15f * t, 264.0f + row_y, {0.28f, 0.19f, 0.28f, 0.94f}, 278.0f);
        }
    }
    // The range appears only when the list holds more than five sources. Example: first 3, five
    // rows and nine sources give "4-8 / 9".
    if (count >= 6) {
        const std::string range = std::to_string(first + 1) + "-" + std::to_string(first + rows) + " / " +
                                  std::to_string(count);
        const Color colour{0.45f, 0.34f, 0.42f, 0.75f};
        if (fonts) {
            draw_cached_text(app, renderer, "list_range", range, false, 12.0f, 160.0f, 448.0f, colour, 930.0f);
        } else {
            draw_bitmap_line(renderer, range, 0.95f * t, 448.0f, colour, 930.0f);
        }
    }

    // Add is disabled while a file dialog is pending; Remove is disabled until a source is
    // selected.
    draw_button(app, renderer, "button_add", {220.0f, 516.0f, 156.0f, 40.0f}, ui::localize("@ui.add_iso_upper"),
                !file_dialog_, false);
    draw_button(app, renderer, "button_remove", {390.0f, 516.0f, 156.0f, 40.0f}, ui::localize("@ui.remove_upper"),
                selected_source_ >= 0, false);
    const Color label_colour{0.3f, 0.19f, 0.29f, 0.92f};
    if (fonts) {
        // The compression label is centred on canvas x 826, midway between the FLAC button (660 to
        // 820) and the Opus button (832 to 992).
        const GlTexture* label = text_cache_->get_text(app, "audio_compression_label",
                                                       ui::localize("@ui.audio_compression"), true);
        // The height check guards the aspect division below.
        if (label != nullptr && label->height > 0) {
            const float aspect = static_cast<float>(label->width) / static_cast<float>(label->height);
            const float height = std::min(528.0f * scale_ / aspect, 14.0f * t);
            const float width = height * aspect;
            renderer.draw_texture(*label, 0.0f, 0.0f, static_cast<float>(label->width),
                                  static_cast<float>(label->height), offset_x_ + 826.0f * scale_ - width / 2.0f,
                                  offset_y_ + 493.0f * scale_, width, height, label_colour);
        }
    } else {
        draw_bitmap_line(renderer, ui::localize("@ui.audio_compression"), 1.1f * t, 488.0f, label_colour, 620.0f);
    }
    // compression_ 0 marks FLAC and 1 marks Opus as the selected choice.
    draw_button(app, renderer, "button_flac", {660.0f, 516.0f, 160.0f, 40.0f}, ui::localize("@ui.flac_lossless_upper"),
                true, compression_ == 0);
    draw_button(app, renderer, "button_opus", {832.0f, 516.0f, 160.0f, 40.0f}, ui::localize("@ui.opus_lossy_upper"),
                true, compression_ == 1);
    // Confirm is always drawn as selected but is enabled only with at least one source.
    draw_button(app, renderer, "button_ok", {660.0f, 564.0f, 160.0f, 44.0f}, ui::localize("@ui.confirm_upper"),
                count > 0, true);
    draw_button(app, renderer, "button_cancel", {832.0f, 564.0f, 160.0f, 44.0f}, ui::localize("@ui.cancel_upper"), true,
                false);
}

void ImportModule::draw_progress(App& app, Renderer& renderer) {
    const float t = import_text_scale(scale_);
    // A locked snapshot of the worker's progress, taken once so all the texts in this frame agree.
    const gamedata::RuntimeImportProgress report = progress();
    // The fraction is clamped to 0 to 1; the filled bar is drawn only when it is above zero.
    const float f = std::clamp(report.fraction, 0.0f, 1.0f);
    renderer.fill_rect(window_rect({250.0f, 356.0f, 780.0f, 26.0f}), {0.29f, 0.18f, 0.28f, 0.18f});
    if (f > 0.0f) renderer.fill_rect(window_rect({250.0f, 356.0f, 780.0f * f, 26.0f}), {0.78f, 0.43f, 0.57f, 0.9f});

    // The import's texts name disc files and folders: each stays one printable line.
    const std::string status =
        report.stage.empty() ? std::string(ui::localize("@ui.preparing_import")) : printable_text(report.stage);
    // Rounded to whole percent, so 0.456 shows as "46%".
    const std::string percent = std::to_string(static_cast<int>(std::lround(100.0f * f))) + "%";
    std::string source = printable_text(report.label);
    // done counts finished items, so the item in work is done + 1. Example: done 2 of 7 shows
    // "3/7". Once done reaches total the counter is left off.
    if (!source.empty() && report.total > 0 && report.done < report.total) {
        source += "  " + std::to_string(report.done + 1) + "/" + std::to_string(report.total);
    }
    const std::string file =
        report.detail.empty() ? std::string(ui::localize("@ui.scanning")) : import_display_text(report.detail, 110);

    if (fonts_loaded()) {
        draw_cached_text(app, renderer, "progress_status", status, false, 18.0f, text_limit, 310.0f, {0.22f, 0.14f, 0.22f, 1.0f});
        draw_cached_text(app, renderer, "progress_percent", percent, false, 15.0f, text_limit, 394.0f,
                  {0.3f, 0.19f, 0.29f, 0.92f});
        if (!source.empty()) {
            draw_cached_text(app, renderer, "progress_source", source, false, 14.0f, text_limit, 425.0f,
                      {0.39f, 0.28f, 0.37f, 0.86f});
        }
        draw_cached_text(app, renderer, "progress_file", file, false, 13.0f, text_limit, 466.0f, {0.3f, 0.22f, 0.29f, 0.82f});
        return;
    }
    draw_bitmap_line(renderer, status, 1.35f * t, 312.0f, {0.3f, 0.18f, 0.29f, 1.0f});
    draw_bitmap_line(renderer, percent, t, 391.0f, {0.38f, 0.24f, 0.35f, 0.88f});
    if (!source.empty()) draw_bitmap_line(renderer, source, t, 424.0f, {0.47f, 0.34f, 0.43f, 0.82f});
    draw_bitmap_line(renderer, file, 0.9f * t, 466.0f, {0.36f, 0.27f, 0.34f, 0.78f});
}

// Preview making is driven from render because make_preview needs the Renderer. It is called once
// per frame.
void ImportModule::draw_previews(App& app, Renderer& renderer) {
    // A piece of one stage's preview per frame, so the screen keeps drawing between them.
    if (preview_index_ < previews_.size()) {
        // nullopt leaves preview_index_ unchanged, so the same entry is asked again next frame.
        if (const std::optional<bool> made = services_.make_preview(app, renderer, previews_[preview_index_])) {
            // A false answer counts as a failure but still moves on to the next entry.
            if (!*made) ++preview_failures_;
            ++preview_index_;
        }
    }
    const float t = import_text_scale(scale_);
    const std::string status = std::string(ui::localize("@ui.preparing_stage_previews")) +
                               std::to_string(preview_index_) + " / " + std::to_string(previews_.size());
    if (fonts_loaded()) {
        draw_cached_text(app, renderer, "preview_status", status, false, 26.0f, text_limit, 310.0f,
                  {0.22f, 0.13f, 0.21f, 1.0f});
        draw_cached_text(app, renderer, "preview_detail", ui::localize("@ui.import.preview_description"), false, 16.0f,
                  text_limit, 369.0f, {0.35f, 0.26f, 0.33f, 0.9f});
    } else {
        draw_bitmap_line(renderer, status, 2.0f * t, 315.0f, {0.28f, 0.16f, 0.27f, 1.0f});
    }
    // With no previews the bar shows full, and the division by zero is avoided.
    const float p = previews_.empty() ? 1.0f
                                      : static_cast<float>(preview_index_) / static_cast<float>(previews_.size());
    renderer.fill_rect(window_rect({284.0f, 412.0f, 712.0f, 15.0f}), {0.28f, 0.16f, 0.27f, 0.3f});
    renderer.fill_rect(window_rect({284.0f, 412.0f, 712.0f * p, 15.0f}), {0.87f, 0.42f, 0.58f, 1.0f});
}

void ImportModule::draw_complete(App& app, Renderer& renderer) {
    const float t = import_text_scale(scale_);
    std::string detail = ui::localize("@ui.import.ready");
    // The warning and preview-failure counts are appended to the ready text only when they are
    // non-zero.
    if (warning_count_ != 0) detail += ui::localize("@ui.warnings") + std::to_string(warning_count_);
    if (preview_failures_ != 0) detail += ui::localize("@ui.previews_unavailable") + std::to_string(preview_failures_);
    // With a report list the title and detail move up to make room for it.
    const float lift = report_lines_.empty() ? 0.0f : 88.0f;
    if (fonts_loaded()) {
        draw_cached_text(app, renderer, "complete_title", ui::localize("@ui.runtime_import_complete"), false, 26.0f, text_limit,
                  316.0f - lift, {0.22f, 0.13f, 0.21f, 1.0f});
        draw_cached_text(app, renderer, "complete_detail", detail, false, 15.0f, text_limit, 372.0f - lift,
                  {0.35f, 0.26f, 0.33f, 0.9f});
    } else {
        draw_bitmap_line(renderer, ui::localize("@ui.runtime_import_complete_upper"), 2.0f * t, 320.0f - lift,
                         {0.28f, 0.16f, 0.27f, 1.0f});
        draw_bitmap_line(renderer, detail, 1.05f * t, 374.0f - lift, {0.42f, 0.31f, 0.39f, 0.86f});
    }
    if (!report_lines_.empty()) draw_report(app, renderer);
    // The Continue button is 198 x 50 and centred on x 640 (541 + 99).
    draw_panel_button(app, renderer, "button_continue", {541.0f, 520.0f, 198.0f, 50.0f},
                      ui::localize("@ui.continue_upper"), true, {1.0f, 0.98f, 0.97f, 1.0f});
}

// The list under the detail of the completion and error panels: a heading, a box of up to
// seven lines (what stayed from the earlier import, then each warning with the file it names)
// and, when the list is longer, the range shown and how to scroll it.
void ImportModule::draw_report(App& app, Renderer& renderer) {
    const float t = import_text_scale(scale_);
    const bool fonts = fonts_loaded();
    const Color heading_colour{0.35f, 0.26f, 0.33f, 0.9f};
    const Color line_colour{0.2f, 0.14f, 0.2f, 0.96f};
    // The heading names only what the list holds: a first import keeps nothing, and an import
    // over an earlier one may keep places without any warning.
    const bool kept = report_kept_ > 0;
    // Warnings are the lines after the report_kept_ kept lines.
    const bool warned = report_lines_.size() > report_kept_;
    // The heading names both kinds, kept places only, or warnings only. Example: with 2 kept
    // places in 5 lines, both are named.
    const std::string heading = ui::localize(kept && warned ? "@ui.import.report_heading"
                                             : kept         ? "@ui.import.report_heading_kept"
                                                            : "@ui.import.report_heading_warnings");
    if (fonts) {
        draw_cached_text(app, renderer, "report_heading", heading, true, 14.0f, text_limit, report_heading_top,
                         heading_colour);
    } else {
        draw_bitmap_line(renderer, heading, t, report_heading_top, heading_colour);
    }
    renderer.fill_rect(window_rect({220.0f, 334.0f, 840.0f, 176.0f}), {0.24f, 0.14f, 0.24f, 0.12f});
    // first is clamped to the list size, so the subtraction below cannot wrap around.
    const std::size_t first = std::min(report_first_, report_lines_.size());
    const std::size_t rows = std::min(report_lines_.size() - first, import_report_rows);
    for (std::size_t i = 0; i < rows; ++i) {
        // Each line is cut to 112 bytes, keeping its start, which is the file it names.
        const std::string line = import_report_text(report_lines_[first + i], 112);
        // At a 24-unit pitch, seven lines run from 342 to 486 inside the box that spans 334 to
        // 510.
        const float top = 342.0f + 24.0f * static_cast<float>(i);
        if (fonts) {
            draw_cached_text(app, renderer, "report_line_" + std::to_string(i), line, false, 13.0f, 808.0f, top,
                             line_colour, 236.0f);
        } else {
            draw_bitmap_line(renderer, line, 0.85f * t, top + 2.0f, line_colour, 236.0f);
        }
    }
    // The range and scroll hint appear only when the list holds more lines than the seven shown.
    if (report_lines_.size() > import_report_rows) {
        const std::string range = std::to_string(first + 1) + "-" + std::to_string(first + rows) + " / " +
                                  std::to_string(report_lines_.size()) + "  " + ui::localize("@ui.import.report_scroll");
        const Color colour{0.45f, 0.34f, 0.42f, 0.75f};
        if (fonts) {
            draw_cached_text(app, renderer, "report_range", range, false, 12.0f, 300.0f, 514.0f, colour, 760.0f);
        } else {
            draw_bitmap_line(renderer, range, 0.95f * t, 514.0f, colour, 760.0f);
        }
    }
}

void ImportModule::draw_error(App& app, Renderer& renderer) {
    const float t = import_text_scale(scale_);
    const Color title_colour{0.55f, 0.16f, 0.25f, 1.0f};
    const Color detail_colour = fonts_loaded() ? Color{0.38f, 0.22f, 0.29f, 0.94f} : Color{0.43f, 0.25f, 0.31f, 0.92f};
    constexpr float line_pitch = 26.0f;
    constexpr float line_cap = 14.0f;
    // With a report list the title and message move up to make room for it,
    // and the message keeps to the lines that fit above the list's heading: the list names the
    // files, the message only says what failed.
    const bool report = !report_lines_.empty();
    const float title_lift = report ? 66.0f : 0.0f;
    const float detail_top = report ? 256.0f : 350.0f;
    // With a report, (310 - 256 - 14) / 26 truncates to 1, then 1 is added, giving 2 lines at 256
    // and 282. The second ends at 296, before the heading. Without a report, five lines run from
    // 350.
    const std::size_t max_lines =
        report ? static_cast<std::size_t>((report_heading_top - detail_top - line_cap) / line_pitch) + 1 : 5;
    // The message's lines (an import failure puts each error on a line of its own) wrapped to
    // the panel, so a long failure names its file instead of being cut.
    const std::vector<std::string> lines = import_error_lines(message_, 112, max_lines);
    if (fonts_loaded()) {
        draw_cached_text(app, renderer, "error_title", ui::localize("@ui.import_could_not_be_completed"), false, 24.0f,
                  text_limit, 282.0f - title_lift, title_colour);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The first line keeps the key "error_detail"; later lines add their index.
            const std::string key = i == 0 ? std::string("error_detail") : "error_detail_" + std::to_string(i);
            draw_cached_text(app, renderer, key, lines[i], false, line_cap, text_limit,
                             detail_top + line_pitch * static_cast<float>(i), detail_colour);
        }
    } else {
        draw_bitmap_line(renderer, ui::localize("@ui.import_could_not_be_completed_upper"), 1.75f * t,
                         284.0f - title_lift, title_colour);
        for (std::size_t i = 0; i < lines.size(); ++i)
            draw_bitmap_line(renderer, lines[i], 0.95f * t, detail_top + line_pitch * static_cast<float>(i),
                             detail_colour);
    }
    if (report) draw_report(app, renderer);
    // Back is drawn unselected with a dark label, unlike the completion panel's selected Continue.
    draw_panel_button(app, renderer, "button_back", {541.0f, 520.0f, 198.0f, 50.0f}, ui::localize("@ui.back_upper"), false,
                      {0.2f, 0.13f, 0.2f, 1.0f});
}

}  // namespace kest::modules
