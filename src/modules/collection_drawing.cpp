// The four views of the character collection: the album pages, the fallback grid of handheld
// figures, and the detail view in both forms.

#include "core/localize.hpp"
#include "host/app.hpp"
#include "modules/collection_layout.hpp"
#include "modules/collection_module.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kest::modules {

namespace {

// Every view lays itself out on a 640 x 448 canvas fitted to the window. Coordinates go through
// c.x/c.y and sizes through c.s.
SettingsCanvas collection_canvas(const Renderer& renderer) {
    return fit_settings_canvas(renderer.width(), renderer.height(), 640.0f, 448.0f);
}

// A whole texture scaled uniformly to fit a canvas box; centred, or against the left edge.
void draw_fitted(Renderer& renderer, const GlTexture* texture, const SettingsCanvas& c, const Rect& box, bool centred,
                 Color tint) {
    // Zero-sized textures or boxes are skipped, which also keeps the scale below from dividing by
    // zero.
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0 || box.w <= 0.0f || box.h <= 0.0f) return;
    const auto tw = static_cast<float>(texture->width);
    const auto th = static_cast<float>(texture->height);
    // Uniform scale that fits both dimensions. For a 200 x 100 texture in an 82 x 74 box, k =
    // min(0.41, 0.74) = 0.41, giving 82 x 41, centred vertically at 16.5 units down.
    const float k = std::min(box.w / tw, box.h / th);
    const float w = tw * k;
    const float h = th * k;
    const float x = centred ? box.x + (box.w - w) / 2.0f : box.x;
    // Vertical placement is centred in every case; only the horizontal placement depends on
    // `centred`.
    renderer.draw_texture(*texture, 0, 0, tw, th, c.x(x), c.y(box.y + (box.h - h) / 2.0f), w * c.s, h * c.s, tint);
}

// Covers the whole canvas without keeping the texture's aspect ratio.
void draw_stretched(Renderer& renderer, const GlTexture* texture, const SettingsCanvas& c, Color tint) {
    if (texture == nullptr) return;
    renderer.draw_texture(*texture, 0, 0, static_cast<float>(texture->width), static_cast<float>(texture->height),
                          c.x(0), c.y(0), 640.0f * c.s, 448.0f * c.s, tint);
}

// `entry` must be 0..27, since collection_entries is indexed without a check.
std::string name_of(int entry) {
    return ui::localize((std::string("@character.") + collection_entries[static_cast<std::size_t>(entry)].key).c_str());
}

}  // namespace

// The width is capped by the right margin at 628 and by 260. For entry 24, named at (269, 0), the
// box overlaps the band at y 17..71, so the width drops to min(260, 373 - 269) = 104. Entry 3 at
// (257, 79) keeps 260. The result is never negative.
float CollectionModule::detail_name_width(int entry) {
    const CollectionPoint name = collection_detail_layouts[static_cast<std::size_t>(entry)].name;
    float width = std::min(628.0f - name.x, 260.0f);
    // The header band at the top of the page must stay clear.
    if (name.y < 71.0f && name.y + 24.0f > 17.0f) width = std::min(width, 373.0f - name.x);
    return std::max(width, 0.0f);
}

// The detail art needs texture 4 and both per-entry detail textures. The album page needs the
// first four PS2 textures, the two sticker sheets and the album halves. Anything missing selects
// the matching fallback view.
CollectionModule::View CollectionModule::view(const App& app) const {
    if (detail_open_) {
        const bool full = texture_loaded(app, ps2_textures_[4]) && texture_loaded(app, detail_character_texture_) &&
                          texture_loaded(app, detail_text_texture_);
        return full ? View::detail : View::fallback_detail;
    }
    const bool album = std::all_of(ps2_textures_.begin(), ps2_textures_.begin() + 4,
                                   [&](std::uint32_t t) { return texture_loaded(app, t); });
    return album ? View::page : View::fallback_page;
}

void CollectionModule::render(App& app, Renderer& renderer) {
    switch (view(app)) {
    case View::detail:
        render_detail(app, renderer);
        break;
    case View::fallback_detail:
        render_fallback_detail(app, renderer);
        break;
    case View::page:
        render_page(app, renderer);
        break;
    case View::fallback_page:
        render_fallback_page(app, renderer);
        break;
    }
}

// The source rectangle is drawn at its own size. x_offset is the page slide, so side B sprites
// come into view at -640: a slot at dx 794 lands at 154. A missing texture skips the sprite.
void CollectionModule::draw_sprite(App& app, Renderer& renderer, const CollectionSprite& sprite, float x_offset,
                                   float alpha) {
    const GlTexture* texture = app.textures.get(ps2_textures_[static_cast<std::size_t>(sprite.texture)]);
    if (texture == nullptr) return;
    const SettingsCanvas c = collection_canvas(renderer);
    renderer.draw_texture(*texture, sprite.sx, sprite.sy, sprite.sw, sprite.sh, c.x(sprite.dx + x_offset),
                          c.y(sprite.dy), sprite.sw * c.s, sprite.sh * c.s, {1.0f, 1.0f, 1.0f, alpha});
}

// The flat fill spans the whole window, not just the canvas; max(…, 1) keeps the rectangle
// non-empty for a zero-sized window. When the animated background reports it could not draw, a
// second flat colour covers it.
void CollectionModule::draw_background(App&, Renderer& renderer) {
    const Rect whole{0, 0, static_cast<float>(std::max(renderer.width(), 1)),
                     static_cast<float>(std::max(renderer.height(), 1))};
    renderer.fill_rect(whole, {0.62f, 0.84f, 0.18f, 1.0f});
    if (!background_.render(renderer, static_cast<float>(page_clock_ * 0.55))) {
        renderer.fill_rect(whole, {0.48f, 0.78f, 0.17f, 1.0f});
    }
}

void CollectionModule::render_page(App& app, Renderer& renderer) {
    draw_background(app, renderer);
    const float slide = slide_position_;
    // Drawing order sets the layering: album halves, header, each slot with its sticker on top
    // once unlocked, side labels, turn buttons, and the cursor arrows last.
    for (const CollectionSprite& album : collection_album_sprites) draw_sprite(app, renderer, album, slide);
    draw_sprite(app, renderer, collection_header_sprite, slide);
    for (int entry = 0; entry < entry_count; ++entry) {
        draw_sprite(app, renderer, collection_slot_sprites[static_cast<std::size_t>(entry)], slide);
        if (unlocked(app, entry)) {
            draw_sprite(app, renderer, collection_sticker_sprites[static_cast<std::size_t>(entry)], slide);
        }
    }
    draw_sprite(app, renderer, collection_side_b_label, slide);
    draw_sprite(app, renderer, collection_side_a_label, slide);
    draw_sprite(app, renderer, collection_turn_button_b, slide);
    draw_sprite(app, renderer, collection_turn_button_a, slide);

    // The arrows frame whatever the cursor is on: a turn button or a slot sprite. Any other cursor
    // value must be below 28 to index the slot table.
    const CollectionSprite& target = cursor_ == side_b_turn   ? collection_turn_button_b
                                     : cursor_ == side_a_turn ? collection_turn_button_a
                                                              : collection_slot_sprites[static_cast<std::size_t>(cursor_)];
    // The arrows bob ±3 units at 6 rad/s. The left arrow sits 27 units left of the target (23 wide
    // plus a 4-unit gap), the right one 4 units past its edge, and both are centred on the
    // target's height (half of their 18).
    const auto s = static_cast<float>(std::sin(page_clock_ * 6.0));
    const float y = target.dy + target.sh / 2.0f - 9.0f;
    CollectionSprite left = collection_arrow_left;
    left.dx = target.dx - 27.0f - 3.0f * s;
    left.dy = y;
    CollectionSprite right = collection_arrow_right;
    right.dx = target.dx + target.sw + 4.0f + 3.0f * s;
    right.dy = y;
    draw_sprite(app, renderer, left, slide);
    draw_sprite(app, renderer, right, slide);
}

void CollectionModule::draw_cell(App& app, Renderer& renderer, int cell, int entry) {
    const SettingsCanvas c = collection_canvas(renderer);
    // Grid of five columns, 101 apart horizontally and 95 vertically, each 90 x 82. Cell 12 is
    // column 2, row 2, at (274, 278). The figure is fitted 4 units inside the box.
    const Rect box{72.0f + 101.0f * static_cast<float>(cell % 5), 88.0f + 95.0f * static_cast<float>(cell / 5), 90.0f,
                   82.0f};
    renderer.fill_rect(c.to_window(box),
                       entry == cursor_ ? Color{0.16f, 0.36f, 0.58f, 0.88f} : Color{0.01f, 0.04f, 0.09f, 0.68f});
    // Locked figures are still drawn, but darkened and translucent.
    const Color tint = unlocked(app, entry) ? white : Color{0.12f, 0.14f, 0.18f, 0.72f};
    draw_fitted(renderer, app.textures.get(figure_textures_[static_cast<std::size_t>(entry)]), c,
                {box.x + 4.0f, box.y + 4.0f, box.w - 8.0f, box.h - 8.0f}, true, tint);
}

void CollectionModule::render_fallback_page(App& app, Renderer& renderer) {
    const SettingsCanvas c = collection_canvas(renderer);
    renderer.fill_rect({0, 0, static_cast<float>(std::max(renderer.width(), 1)),
                        static_cast<float>(std::max(renderer.height(), 1))},
                       {0.01f, 0.025f, 0.07f, 1.0f});
    // Side B uses background 0, side A background 2; the words layer goes over it at 0.28 alpha.
    draw_stretched(renderer, app.textures.get(background_textures_[side_b_ ? 2 : 0]), c, white);
    draw_stretched(renderer, app.textures.get(words_texture_), c, {1.0f, 1.0f, 1.0f, 0.28f});
    int cell = 0;
    // The cells follow the entries whose slot sprites lie on each side of the strip. Side B has
    // entries 0–11 and 24 (13 cells), side A has 12–23 and 25–27 (15 cells), so at most three rows
    // are filled.
    if (side_b_) {
        for (int entry = 0; entry <= 11; ++entry) draw_cell(app, renderer, cell++, entry);
        draw_cell(app, renderer, cell, 24);
    } else {
        for (int entry = 12; entry <= 23; ++entry) draw_cell(app, renderer, cell++, entry);
        for (const int entry : {25, 26, 27}) draw_cell(app, renderer, cell++, entry);
    }
    renderer.draw_text(c.x(24), c.y(20),
                       ui::localize(side_b_ ? "@ui.collection_side_b_upper" : "@ui.collection_side_a_upper"),
                       {1.0f, 0.95f, 0.74f, 1.0f}, 2.0f * c.s);
    // Positions from entry_count on are turn buttons, which show the turn label instead of a name.
    // Locked entries show question marks.
    if (cursor_ < entry_count) {
        const std::string name = unlocked(app, cursor_) ? name_of(cursor_) : "?????";
        renderer.draw_text(c.x(24), c.y(394), name.c_str(), {1.0f, 1.0f, 0.94f, 1.0f}, 1.5f * c.s);
    } else {
        renderer.draw_text(c.x(520), c.y(22), ui::localize(side_b_ ? "@ui.turn_upper_label" : "@ui.turn_upper"),
                           {0.8f, 0.9f, 1.0f, 1.0f}, 1.2f * c.s);
    }
}

void CollectionModule::render_detail(App& app, Renderer& renderer) {
    const SettingsCanvas c = collection_canvas(renderer);
    draw_background(app, renderer);
    const GlTexture* words = app.textures.get(ps2_textures_[4]);
    // The word strip scrolls right at 14.4 units per second, with the offset running from -1280 up
    // toward 0. The repeat copies past x 1280 fill the left gap. After 10 s the offset is -1136,
    // so the copy at dx 1407 is drawn at 271.
    const auto offset = static_cast<float>(std::fmod(detail_clock_ * 14.4, 1280.0) - 1280.0);
    // Dereferences `words` without a check; this view is chosen only when texture 4 is loaded.
    auto draw_word = [&](const CollectionWord& word, float shift) {
        renderer.draw_texture(*words, word.sx, word.sy, word.sw, word.sh, c.x(word.dx + shift), c.y(word.dy),
                              word.sw * c.s, word.sh * c.s, white);
    };
    for (const CollectionWord& word : collection_words) draw_word(word, offset);

    // Fades the entry art in over the first 0.2 s after the detail opens.
    const float alpha = std::clamp(static_cast<float>(detail_clock_ * 5.0), 0.0f, 1.0f);
    const Color fade{1.0f, 1.0f, 1.0f, alpha};
    const CollectionDetailLayout& layout = collection_detail_layouts[static_cast<std::size_t>(selected_entry_)];
    const GlTexture* character = app.textures.get(detail_character_texture_);
    const GlTexture* plate = app.textures.get(detail_text_texture_);
    // The instrument layout swaps the two scales: its inset is drawn at natural size and its text
    // plate doubled, while other kinds double the inset and keep the plate at natural size.
    const bool instrument = layout.kind == 2;
    const float inset_scale = instrument ? 1.0f : 2.0f;
    renderer.draw_texture(*character, 330, 346, 179, 163, c.x(layout.inset.x), c.y(layout.inset.y),
                          179.0f * inset_scale * c.s, 163.0f * inset_scale * c.s, fade);
    const float plate_scale = instrument ? 2.0f : 1.0f;
    renderer.draw_texture(*plate, 3, 3, 364, 370, c.x(layout.text.x), c.y(layout.text.y), 364.0f * plate_scale * c.s,
                          370.0f * plate_scale * c.s, fade);
    // Kind 0 takes a tall 327 x 506 region of the character texture; the other kinds take a wide
    // 506 x 343 one.
    if (layout.kind == 0) {
        renderer.draw_texture(*character, 0, 0, 327, 506, c.x(layout.figure.x), c.y(layout.figure.y), 327.0f * c.s,
                              506.0f * c.s, fade);
    } else {
        renderer.draw_texture(*character, 0, 0, 506, 343, c.x(layout.figure.x), c.y(layout.figure.y), 506.0f * c.s,
                              343.0f * c.s, fade);
    }
    // The name is fitted left-aligned into a box whose width keeps it out of the header band.
    draw_fitted(renderer, app.textures.get(name_texture_), c,
                {layout.name.x, layout.name.y, detail_name_width(selected_entry_), 24.0f}, false, fade);
    // Decorations use no scroll offset and are drawn after everything else, so they sit on top.
    for (const CollectionWord& decoration : collection_decorations) draw_word(decoration, 0.0f);
}

void CollectionModule::render_fallback_detail(App& app, Renderer& renderer) {
    const SettingsCanvas c = collection_canvas(renderer);
    renderer.fill_rect({0, 0, static_cast<float>(std::max(renderer.width(), 1)),
                        static_cast<float>(std::max(renderer.height(), 1))},
                       {0.01f, 0.02f, 0.06f, 1.0f});
    // The background cycles through the four by entry number; entry 6 uses background 2.
    draw_stretched(renderer, app.textures.get(background_textures_[static_cast<std::size_t>(selected_entry_ % 4)]), c,
                   white);
    draw_fitted(renderer, app.textures.get(figure_textures_[static_cast<std::size_t>(selected_entry_)]), c,
                {70, 24, 500, 360}, true, white);
    draw_fitted(renderer, app.textures.get(name_texture_), c, {30, 396, 580, 24}, false, {1.0f, 1.0f, 0.94f, 1.0f});
    renderer.draw_text(c.x(30), c.y(424), ui::localize("@ui.confirm_voice_back_collection_upper"),
                       {0.76f, 0.87f, 1.0f, 0.9f}, 0.9f * c.s);
}

}  // namespace kest::modules
