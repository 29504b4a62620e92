#pragma once
// What the settings screens (options, game modifiers, the visual-profile editor) share for
// drawing: the fitted virtual canvas, the outlined text style of their labels, the display font
// set, rasterised texts kept in the texture manager under their names, and a whole texture
// fitted into a box. Main thread only.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "render/text_style.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kest {
class App;
class Renderer;
struct FontSet;
struct GlTexture;
}  // namespace kest

namespace kest::modules {

// A virtual canvas fitted into a drawable with one uniform scale, centred.
struct SettingsCanvas {
    float s = 1.0f;
    float ox = 0.0f;
    float oy = 0.0f;
    float x(float v) const { return v * s + ox; }
    float y(float v) const { return v * s + oy; }
    Rect to_window(const Rect& r) const { return {x(r.x), y(r.y), r.w * s, r.h * s}; }
};

// The canvas of `virtual_w` x `virtual_h` in a drawable of `width` x `height` (each taken as at
// least 1, so a minimised window still gives a usable scale).
SettingsCanvas fit_settings_canvas(int width, int height, float virtual_w = 1280.0f, float virtual_h = 720.0f);

// An 8-bit RGB colour, opaque.
Color rgb255(int r, int g, int b);
// An 8-bit RGB colour given as 0xRRGGBB, opaque.
Color rgb_hex(std::uint32_t rgb);

// The settings screens' outlined text: stroke 8, outline 17, glyph spacing 1.5.
ui::TextStyle outlined_text_style(Color fill, Color stroke, Color outline);

// Resets `fonts` and fills it with the player's interface font when one is chosen (else the
// display font's role), followed by the interface fonts. False, with the reason in `error`,
// when the set stays empty.
bool load_display_fonts(const App& app, std::unique_ptr<FontSet>& fonts, std::string* error);

// The live texture registered under `name`; otherwise `text` rasterised with `fonts` and
// registered under `name`. 0 when the text gives no pixels or the upload fails (the reason in
// `error`). `name` is used as given: callers pass a text-cache key.
std::uint32_t find_or_rasterize(App& app, const FontSet* fonts, const std::string& name, const std::string& text,
                                float pixel_height, const ui::TextStyle& style, std::string* error);

// The whole texture fitted into a virtual box at o = min(s x box h / texture h, s x box w /
// texture w, s / divisor) window pixels per texture pixel; centred horizontally or against the
// box's right edge, centred vertically, tinted white. Nothing for a null texture.
void draw_fit_texture(Renderer& renderer, const GlTexture* texture, const SettingsCanvas& canvas, const Rect& box,
                      float divisor, bool centred);

// Draws a whole texture at `scale` window pixels per texture pixel with its left edge at `x`
// and its vertical centre at `centre_y` (window pixels).
void draw_texture_left_centred(Renderer& renderer, const GlTexture& texture, float x, float centre_y, float scale,
                               Color tint);

// The thin rule after a section header: from `from_x` to 1136 on the 1280 x 720 canvas, 2 units
// high with its top at `top`.
void draw_header_rule(Renderer& renderer, const SettingsCanvas& canvas, float from_x, float top);

}  // namespace kest::modules
