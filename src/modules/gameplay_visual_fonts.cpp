// The menu font choice of the visual-profile editor: the font list, the test load that keeps
// a broken file from becoming the interface font, and the large sample of the font under the
// cursor.

#include "core/localize.hpp"
#include "core/text.hpp"
#include "host/app.hpp"
#include "modules/gameplay_visual_module.hpp"
#include "render/renderer.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <exception>

namespace kest::modules {

namespace {

std::string& current_interface_font(App& app) {
    return app.settings.interface_styles[app.settings.ui_language].fonts[0];
}

}  // namespace

// Remembers which section to return to, then switches to the font list, so row_count() below
// already counts the font entries plus two extra rows: row 0 for the default font and a last Back
// row. For 5 font files that is 7 rows, and both slot vectors grow to at least 7 so every row has
// a text slot.
void GameplayVisualModule::open_font_list(App& app) {
    return_section_ = section_;
    font_entries_ = ui::list_font_files();
    switch_section(EditorSection::menu_font);
    const auto rows = static_cast<std::size_t>(row_count());
    if (label_slots_.size() < rows) label_slots_.resize(rows);
    if (value_slots_.size() < label_slots_.size()) value_slots_.resize(label_slots_.size());
    const std::string& current = current_interface_font(app);
    // Puts the cursor on the saved font. If no font is saved or no entry matches, the cursor stays
    // where switch_section left it.
    for (std::size_t i = 0; i < font_entries_.size(); ++i) {
        if (!current.empty() && font_entries_[i].key == current) {
            // Row i + 1 holds entry i because row 0 is the default font.
            cursor_ = static_cast<int>(i) + 1;
            break;
        }
    }
    keep_cursor_visible();
}

// Row 0 leaves the candidate empty, which selects the default font. Any row past the entries, such
// as Back, returns without changing anything.
void GameplayVisualModule::choose_font(App& app, int row) {
    std::string candidate;
    if (row > 0) {
        const auto entry = static_cast<std::size_t>(row - 1);
        if (entry >= font_entries_.size()) return;
        candidate = font_entries_[entry].key;
    }
    // Test-loads the file into a throwaway font set. If it fails, only the status message is set:
    // the setting, the applied font and the section all stay as they were.
    if (!candidate.empty()) {
        std::unique_ptr<FontSet> trial;
        reset_font_set(trial);
        if (!add_font(trial, app.game_data.game_data_dir / path_from_utf8(candidate), nullptr)) {
            status_text_ = ui::localize("@ui.interface.invalid_font");
            return;
        }
    }
    // The key is stored only after the test load succeeds. apply_ui_font also writes the settings
    // file.
    current_interface_font(app) = candidate;
    apply_ui_font(app);
    switch_section(return_section_);
    play_se(app, "OK");
}

// Falls back to the default font path when no custom font resolves. Then it clears every cached
// text, including the five fixed slots 0 to 4 and the preview path, so each text is rasterized
// again with the new font.
void GameplayVisualModule::apply_ui_font(App& app) {
    ui::set_custom_font(current_interface_font(app));
    const std::filesystem::path custom = ui::resolve_custom_font();
    rebuild_label_fonts(app, custom.empty() ? ui::resolve_font_path({}) : custom);
    font_preview_path_.clear();
    for (EditorTextSlot& slot : label_slots_) reset_text_slot(app, slot);
    for (EditorTextSlot& slot : value_slots_) reset_text_slot(app, slot);
    for (std::size_t i = 0; i <= 4; ++i) reset_text_slot(app, fixed_slots_[i]);
    save_settings(app.settings, settings_file_path(app.root));
}

void GameplayVisualModule::draw_font_preview(App& app, Renderer& renderer, Rect rect) {
    fill_rounded_rect(renderer, rect, 14.0f, {1.0f, 1.0f, 1.0f, 0.9f});
    fill_rounded_rect(renderer, {rect.x + 2.0f, rect.y + 2.0f, rect.w - 4.0f, rect.h - 4.0f}, 12.0f,
                      {0.013f, 0.028f, 0.085f, 0.81f});
    // The Back row keeps the empty frame.
    if (row_kind(cursor_) == EditorRow::back) return;

    std::filesystem::path font;
    if (cursor_ == 0) {
        font = ui::resolve_font_path({});
    } else if (static_cast<std::size_t>(cursor_ - 1) < font_entries_.size()) {
        font = app.game_data.game_data_dir / path_from_utf8(font_entries_[static_cast<std::size_t>(cursor_ - 1)].key);
    }
    const std::string font_text = path_to_generic_utf8(font);
    // Rasterizes only when the font under the cursor changes. A file that fails to load still
    // records its path, so the work is not retried every frame.
    if (font_text != font_preview_path_) {
        app.textures.release(font_preview_texture_);
        font_preview_texture_ = 0;
        font_preview_path_ = font_text;
        std::unique_ptr<FontSet> sample_fonts;
        reset_font_set(sample_fonts);
        if (!font.empty() && add_font(sample_fonts, font, nullptr)) {
            ui::load_ui_fonts(sample_fonts);
            const TextBitmap bitmap = rasterize_text(sample_fonts.get(), "@ui.interface.sample", 90.0f,
                                                     ui::get_text_style("great"), nullptr);
            if (bitmap.width > 0 && bitmap.height > 0) {
                try {
                    font_preview_texture_ = app.textures.create_rgba("options/font-preview", bitmap.pixels.data(),
                                                                     bitmap.width, bitmap.height);
                } catch (const std::exception&) {
                    font_preview_texture_ = 0;
                }
            }
        }
    }

    const GlTexture* texture = app.textures.get(font_preview_texture_);
    // Scales the sample uniformly to fit the inner box and centres it. With a 374 x 446 rect at
    // scale 1, the box is about 314 x 312; a 600 x 120 bitmap gives fit = min(0.52, 2.6) = 0.52,
    // so it is drawn about 314 x 63.
    const Rect box{rect.x + 0.08f * rect.w, rect.y + 0.15f * rect.h, 0.84f * rect.w, 0.7f * rect.h};
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0 || box.w <= 0.0f || box.h <= 0.0f) return;
    const auto tw = static_cast<float>(texture->width);
    const auto th = static_cast<float>(texture->height);
    const float fit = std::min(box.w / tw, box.h / th);
    renderer.draw_texture(*texture, 0.0f, 0.0f, tw, th, box.x + (box.w - tw * fit) / 2.0f,
                          box.y + (box.h - th * fit) / 2.0f, tw * fit, th * fit, {1.0f, 1.0f, 1.0f, 1.0f});
}

}  // namespace kest::modules
