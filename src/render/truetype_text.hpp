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
    std::vector<std::unique_ptr<TrueTypeFont>> fonts;  // position 0 is the primary font
};

struct TextBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // RGBA8, rows top first, straight alpha
};

// Creates the set when null, then removes every font from it.
void reset_font_set(std::unique_ptr<FontSet>& set);

// Appends the font file at `path` to an existing set. On failure the set is unchanged and
// `error` (when given) names the reason.
bool add_font(std::unique_ptr<FontSet>& set, const std::filesystem::path& path, std::string* error);

// Rasterises `text` (localized first) at `pixel_height`. Line breaks become spaces: the
// result is always one line. Failures give an empty bitmap and an error text.
TextBitmap rasterize_text(const FontSet* set, const std::string& text, float pixel_height,
                          const ui::TextStyle& style, std::string* error);

// Grey-scale dilation of a coverage image with a disc of radius r (r < 1: a copy).
std::vector<std::uint8_t> dilate_coverage(const std::vector<std::uint8_t>& src, int width, int height,
                                          int r);

// round(clamp(x, 0, 1) * 255), halves away from zero.
std::uint8_t unit_to_byte(float x);

// UTF-8 to code points as the rasterizer reads text: malformed bytes become U+003F, a
// sequence cut off by the end ends decoding, line breaks become spaces.
std::vector<std::uint32_t> decode_text_codepoints(const std::string& text);

}  // namespace kest
