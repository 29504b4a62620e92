#pragma once
// One line of UTF-8 text into an RGBA image, from an ordered set of TrueType/OpenType
// fonts: each character comes from the first font that has it, so a display font followed
// by broader fonts covers every script. Outlines, metrics, kerning and coverage come from
// stb_truetype; layout, fallback scaling, the stroke and outline rings and the colour
// compositing are ours.

#include "render/text_style.hpp"

#include <stb/stb_truetype.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kest {

struct TrueTypeFont {
    std::filesystem::path path;       // lexically normalised
    std::vector<unsigned char> data;  // the whole file; stbtt reads it in place
    stbtt_fontinfo info{};            // face 0 (also of a collection)
};

struct FontSet {
    // Position 0 is the primary font. A font file is read once per process and shared by every
    // set that holds it (it is never written after loading).
    std::vector<std::shared_ptr<const TrueTypeFont>> fonts;
    // Fonts after `fonts` that are read only when a text has a character none of `fonts` has:
    // the large CJK faces, which most languages never need.
    std::vector<std::filesystem::path> on_demand;
};

// The glyph coverage of one line and its stroke and outline rings, before any colour: texts
// that differ only in colours (a menu item plain and selected) share one shape.
struct TextShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> coverage;
    std::vector<std::uint8_t> stroke_ring;
    std::vector<std::uint8_t> outline_ring;
    // For a style with a palette: per pixel, the index of the glyph that covers it most (the
    // palette entry it takes); empty otherwise.
    std::vector<std::uint32_t> glyph_index;
};

struct TextBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows top first, straight alpha
};

// Creates the set when null, then removes every font from it (the on-demand ones too).
void reset_font_set(std::unique_ptr<FontSet>& set);

// Appends the font file at `path` to an existing set. On failure the set is unchanged and
// `error` (when given) names the reason. The file is read once per process: later sets share
// it while its size and modification time stay the same.
bool add_font(std::unique_ptr<FontSet>& set, const std::filesystem::path& path, std::string* error);

// Rasterises `text` (localized first) at `pixel_height`. Line breaks become spaces: the
// result is always one line. Failures give an empty bitmap and an error text.
TextBitmap rasterize_text(const FontSet* set, const std::string& text, float pixel_height,
                          const ui::TextStyle& style, std::string* error);

// The first half of rasterize_text: the shape `style`'s ring widths, spacing and palette (or
// none) give. Failures give an empty shape and an error text.
TextShape shape_text(const FontSet* set, const std::string& text, float pixel_height, const ui::TextStyle& style,
                     std::string* error);

// The second half: a shape in the colours of `style` (fill or palette, stroke, outline); the
// widths of `style` are not read. A shape made without a palette takes the fill colour.
// colour_text(shape_text(s, t, h, style), style) is rasterize_text(s, t, h, style).
TextBitmap colour_text(const TextShape& shape, const ui::TextStyle& style);

// Grey-scale dilation of a coverage image with a disc of radius r (r < 1: a copy).
std::vector<std::uint8_t> dilate_coverage(const std::vector<std::uint8_t>& src, int width, int height,
                                          int r);

// round(clamp(x, 0, 1) * 255), halves away from zero.
std::uint8_t unit_to_byte(float x);

// UTF-8 to code points as the rasterizer reads text: malformed bytes become U+003F, a
// sequence cut off by the end ends decoding, line breaks become spaces.
std::vector<std::uint32_t> decode_text_codepoints(const std::string& text);

}  // namespace kest
