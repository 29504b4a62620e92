#include "render/truetype_text.hpp"

#include "core/localize.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace kest {
namespace {

constexpr std::uint32_t replacement = 0x3F;  // '?'
constexpr std::uint32_t no_glyph = UINT32_MAX;

struct GlyphEntry {
    std::uint32_t codepoint = 0;
    const TrueTypeFont* font = nullptr;
    int glyph = 0;
    float scale = 0.0f;
    float pen = 0.0f;
};

void set_error(std::string* error, const char* text) {
    if (error) *error = text;
}

const TrueTypeFont* font_for(const FontSet& set, std::uint32_t codepoint, int& glyph) {
    for (const auto& font : set.fonts) {
        glyph = stbtt_FindGlyphIndex(&font->info, static_cast<int>(codepoint));
        if (glyph != 0) return font.get();
    }
    glyph = 0;
    return set.fonts.front().get();
}

// Height in font units of the letter x, or 0 when the font has no visible x.
int x_box_height(const TrueTypeFont& font) {
    const int glyph = stbtt_FindGlyphIndex(&font.info, 'x');
    if (glyph == 0) return 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!stbtt_GetGlyphBox(&font.info, glyph, &x0, &y0, &x1, &y1)) return 0;
    return (x1 > x0 && y1 > y0) ? y1 - y0 : 0;
}

// A fallback font is scaled so that its x-height matches the primary font's: mixed scripts
// then share one visual size instead of each font's own idea of the em box.
float scale_for(const FontSet& set, const TrueTypeFont& font, float pixel_height) {
    const TrueTypeFont& primary = *set.fonts.front();
    const float own = stbtt_ScaleForPixelHeight(&font.info, pixel_height);
    if (&font == &primary) return own;
    const int primary_x = x_box_height(primary);
    const int font_x = x_box_height(font);
    if (primary_x <= 0 || font_x <= 0) return own;
    return stbtt_ScaleForPixelHeight(&primary.info, pixel_height) * static_cast<float>(primary_x) /
           static_cast<float>(font_x);
}

int round_pen(float pen) { return static_cast<int>(std::round(pen)); }

float clamp_unit(float x) { return std::clamp(x, 0.0f, 1.0f); }

Color clamp_color(Color c) { return {clamp_unit(c.r), clamp_unit(c.g), clamp_unit(c.b), clamp_unit(c.a)}; }

// Sixteen coverage bytes at a time: the dilation below is nothing but byte maxima over whole
// rows, and the rings of large menu text (radius 17 at 132 px) run to millions of them.
// Every buffer it touches belongs to the one call that made it, so ThreadSanitizer has nothing
// to find there; its checks of each sixteen-byte load and store made drawing a menu's text ten
// times slower in the thread-checked tests, and they are left out.
#define KEST_CALL_PRIVATE_PIXELS __attribute__((no_sanitize("thread")))
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using UnalignedBytes16 = std::uint8_t __attribute__((vector_size(16), aligned(1), may_alias));

KEST_CALL_PRIVATE_PIXELS Bytes16 load16(const std::uint8_t* p) { return *reinterpret_cast<const UnalignedBytes16*>(p); }
KEST_CALL_PRIVATE_PIXELS void store16(std::uint8_t* p, Bytes16 v) { *reinterpret_cast<UnalignedBytes16*>(p) = v; }
KEST_CALL_PRIVATE_PIXELS Bytes16 max16(Bytes16 a, Bytes16 b) { return a > b ? a : b; }

// target[x] = max(target[x], source[x])
KEST_CALL_PRIVATE_PIXELS void max_into(std::uint8_t* target, const std::uint8_t* source, std::size_t width) {
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) store16(target + x, max16(load16(target + x), load16(source + x)));
    for (; x < width; ++x) target[x] = std::max(target[x], source[x]);
}

// wider[x] = max(row[x - 1], row[x], row[x + 1]), cut at the row's ends.
KEST_CALL_PRIVATE_PIXELS void widen_row(const std::uint8_t* row, std::uint8_t* wider, std::size_t width) {
    if (width == 1) {
        wider[0] = row[0];
        return;
    }
    wider[0] = std::max(row[0], row[1]);
    std::size_t x = 1;
    for (; x + 17 <= width; x += 16) {
        store16(wider + x, max16(max16(load16(row + x - 1), load16(row + x)), load16(row + x + 1)));
    }
    for (; x + 1 < width; ++x) wider[x] = std::max(std::max(row[x - 1], row[x]), row[x + 1]);
    wider[width - 1] = std::max(row[width - 2], row[width - 1]);
}

// Grey-scale dilation by discs of several radii at once. A disc is a stack of horizontal runs:
// the run at row offset dy reaches floor(sqrt(r^2 - dy^2)) pixels either side. The row maxima
// over runs of half-width k are built level by level, each from the one before (one pixel wider
// either side), so every level is computed once however many disc rows or radii use it.
KEST_CALL_PRIVATE_PIXELS std::vector<std::vector<std::uint8_t>> dilate_by_discs(const std::vector<std::uint8_t>& src, int width, int height,
                                                       const std::vector<int>& radii) {
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(radii.size());
    int largest = 0;
    for (int r : radii) {
        out.push_back(r < 1 ? src : std::vector<std::uint8_t>(src.size(), 0));
        largest = std::max(largest, r);
    }
    if (largest < 1 || width <= 0 || height <= 0) return out;

    const auto row_offset = [](int r, int dy) {
        return static_cast<int>(std::floor(std::sqrt(static_cast<double>(r * r - dy * dy))));
    };
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> level = src;  // half-width 0
    std::vector<std::uint8_t> wider(src.size());
    for (int k = 0; k <= largest; ++k) {
        if (k > 0) {
            for (int y = 0; y < height; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * w;
                widen_row(&level[at], &wider[at], w);
            }
            level.swap(wider);
        }
        for (std::size_t i = 0; i < radii.size(); ++i) {
            const int r = radii[i];
            if (r < 1 || k > r) continue;
            for (int dy = -r; dy <= r; ++dy) {
                if (row_offset(r, dy) != k) continue;
                for (int y = std::max(0, -dy); y < std::min(height, height - dy); ++y) {
                    max_into(&out[i][static_cast<std::size_t>(y) * w], &level[static_cast<std::size_t>(y + dy) * w], w);
                }
            }
        }
    }
    return out;
}

// Where each glyph of a line goes: its font and scale, its pen position, and the box the ink
// of the whole line covers (pen-relative x, baseline-relative y).
struct TextLayout {
    std::vector<GlyphEntry> glyphs;
    int min_x = INT_MAX;
    int min_y = INT_MAX;
    int max_x = INT_MIN;
    int max_y = INT_MIN;
    bool has_ink = false;
    float end = 0.0f;  // the pen after the last advance
};

TextLayout layout_text(const FontSet& set, const std::vector<std::uint32_t>& codepoints, float pixel_height,
                       float spacing) {
    TextLayout layout;
    layout.glyphs.reserve(codepoints.size());
    float pen = 0.0f;
    int next_glyph = 0;
    const TrueTypeFont* next_font = font_for(set, codepoints[0], next_glyph);
    for (std::size_t k = 0; k < codepoints.size(); ++k) {
        GlyphEntry entry;
        entry.codepoint = codepoints[k];
        entry.font = next_font;
        entry.glyph = next_glyph;
        entry.scale = scale_for(set, *entry.font, pixel_height);
        entry.pen = pen;
        layout.glyphs.push_back(entry);

        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(&entry.font->info, entry.glyph, entry.scale, entry.scale, 0.0f, 0.0f,
                                        &x0, &y0, &x1, &y1);
        if (x0 < x1 && y0 < y1) {
            const int px = round_pen(pen);
            layout.min_x = std::min(layout.min_x, px + x0);
            layout.max_x = std::max(layout.max_x, px + x1);
            layout.min_y = std::min(layout.min_y, y0);
            layout.max_y = std::max(layout.max_y, y1);
            layout.has_ink = true;
        }
        int advance = 0, left_bearing = 0;
        stbtt_GetGlyphHMetrics(&entry.font->info, entry.glyph, &advance, &left_bearing);
        layout.end = pen + static_cast<float>(advance) * entry.scale;

        if (k + 1 < codepoints.size()) {
            next_font = font_for(set, codepoints[k + 1], next_glyph);
            float next_pen = layout.end;
            // Kerning pairs belong to one font; across a font change there is none.
            if (next_font == entry.font) {
                next_pen += static_cast<float>(stbtt_GetGlyphKernAdvance(&entry.font->info, entry.glyph, next_glyph)) *
                            entry.scale;
            }
            pen = next_pen + spacing;
        }
    }
    return layout;
}

// The glyphs' coverage in a shape with room for the rings around them. With a palette, each
// pixel also keeps the index of the glyph that covers it most.
TextShape draw_glyphs(const TextLayout& layout, int pad, bool use_palette) {
    TextShape image;
    const int right = std::max(layout.max_x, static_cast<int>(std::ceil(layout.end)));
    image.width = std::max(2 * pad + 4 + right - layout.min_x, 1);
    image.height = std::max(2 * pad + 4 + layout.max_y - layout.min_y, 1);
    const std::size_t pixel_count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);

    image.coverage.assign(pixel_count, 0);
    if (use_palette) image.glyph_index.assign(pixel_count, no_glyph);

    for (std::size_t k = 0; k < layout.glyphs.size(); ++k) {
        const GlyphEntry& entry = layout.glyphs[k];
        int w = 0, h = 0, xo = 0, yo = 0;
        unsigned char* glyph_bitmap = stbtt_GetGlyphBitmapSubpixel(
            &entry.font->info, entry.scale, entry.scale, 0.0f, 0.0f, entry.glyph, &w, &h, &xo, &yo);
        if (glyph_bitmap == nullptr) continue;
        if (w > 0 && h > 0) {
            const int left = xo + round_pen(entry.pen) + pad + 2 - layout.min_x;
            const int top = yo + pad + 2 - layout.min_y;
            for (int gy = 0; gy < h; ++gy) {
                const int y = top + gy;
                if (y < 0 || y >= image.height) continue;
                for (int gx = 0; gx < w; ++gx) {
                    const int x = left + gx;
                    if (x < 0 || x >= image.width) continue;
                    const std::uint8_t value = glyph_bitmap[gy * w + gx];
                    const std::size_t index = static_cast<std::size_t>(y) * image.width + x;
                    if (use_palette && value >= image.coverage[index]) {
                        image.glyph_index[index] = static_cast<std::uint32_t>(k);
                    }
                    image.coverage[index] = std::max(image.coverage[index], value);
                }
            }
        }
        stbtt_FreeBitmap(glyph_bitmap, nullptr);
    }
    return image;
}

std::shared_ptr<const TrueTypeFont> read_font(const std::filesystem::path& path, std::string* error) {
    if (path.empty()) {
        set_error(error, "TrueType font path is empty");
        return nullptr;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        if (error) *error = "Could not open TrueType font: " + path_to_generic_utf8(path);
        return nullptr;
    }
    const std::streamoff size = file.tellg();
    if (size <= 0) {
        if (error) *error = "TrueType font has an invalid size: " + path_to_generic_utf8(path);
        return nullptr;
    }
    auto font = std::make_shared<TrueTypeFont>();
    font->path = path.lexically_normal();
    font->data.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(font->data.data()), size)) {
        if (error) *error = "Could not read TrueType font: " + path_to_generic_utf8(path);
        return nullptr;
    }
    const int offset = stbtt_GetFontOffsetForIndex(font->data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&font->info, font->data.data(), offset)) {
        if (error) *error = "Could not parse TrueType font: " + path_to_generic_utf8(path);
        return nullptr;
    }
    return font;
}

// Every font file read in this process, by path. Menus build their font sets on each entry,
// and the faces run to megabytes (a CJK collection to about twenty): each file is read and
// parsed once, and read again only when its size or modification time changed.
struct FontCacheEntry {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::shared_ptr<const TrueTypeFont> font;
};

std::mutex font_cache_mutex;
std::map<std::filesystem::path, FontCacheEntry> font_cache;

std::shared_ptr<const TrueTypeFont> shared_font(const std::filesystem::path& path, std::string* error) {
    const std::filesystem::path key = path.lexically_normal();
    std::error_code ec;
    const std::uintmax_t size = path.empty() ? 0 : std::filesystem::file_size(path, ec);
    const std::filesystem::file_time_type modified =
        ec || path.empty() ? std::filesystem::file_time_type() : std::filesystem::last_write_time(path, ec);
    const bool known = !path.empty() && !ec;
    if (known) {
        const std::lock_guard lock(font_cache_mutex);
        const auto found = font_cache.find(key);
        if (found != font_cache.end() && found->second.size == size && found->second.modified == modified) {
            return found->second.font;
        }
    }
    std::shared_ptr<const TrueTypeFont> font = read_font(path, error);
    if (font && known) {
        const std::lock_guard lock(font_cache_mutex);
        font_cache[key] = FontCacheEntry{size, modified, font};
    }
    return font;
}

bool covers_every_character(const FontSet& set, const std::vector<std::uint32_t>& codepoints) {
    return std::all_of(codepoints.begin(), codepoints.end(), [&](std::uint32_t codepoint) {
        return std::any_of(set.fonts.begin(), set.fonts.end(), [&](const auto& font) {
            return stbtt_FindGlyphIndex(&font->info, static_cast<int>(codepoint)) != 0;
        });
    });
}

}  // namespace

void reset_font_set(std::unique_ptr<FontSet>& set) {
    if (!set) set = std::make_unique<FontSet>();
    set->fonts.clear();
    set->on_demand.clear();
}

bool add_font(std::unique_ptr<FontSet>& set, const std::filesystem::path& path, std::string* error) {
    std::shared_ptr<const TrueTypeFont> font = shared_font(path, error);
    if (!font) return false;
    if (!set) set = std::make_unique<FontSet>();
    set->fonts.push_back(std::move(font));
    if (error) error->clear();
    return true;
}

std::vector<std::uint32_t> decode_text_codepoints(const std::string& text) {
    std::vector<std::uint32_t> out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            out.push_back((lead == '\n' || lead == '\r') ? 0x20u : lead);
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            out.push_back(replacement);
            ++i;
            continue;
        }
        if (i + length > size) {
            out.push_back(replacement);
            break;
        }
        bool valid = true;
        std::size_t next = i + length;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char byte = bytes[i + k];
            if ((byte & 0xC0) != 0x80) {
                valid = false;
                next = i + k + 1;
                break;
            }
            value = (value << 6) | (byte & 0x3F);
        }
        if (!valid || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = replacement;
        out.push_back(value);
        i = next;
    }
    return out;
}

std::uint8_t unit_to_byte(float x) {
    const long value = std::lround(clamp_unit(x) * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(value, 0L, 255L));
}

std::vector<std::uint8_t> dilate_coverage(const std::vector<std::uint8_t>& src, int width, int height, int r) {
    return std::move(dilate_by_discs(src, width, height, {r}).front());
}

TextShape shape_text(const FontSet* set, const std::string& text_in, float pixel_height, const ui::TextStyle& style,
                     std::string* error) {
    const char* localized = ui::localize(text_in.c_str());
    const std::string text = localized ? localized : "";
    if (set == nullptr || set->fonts.empty()) {
        set_error(error, "TrueType font is not loaded");
        return {};
    }
    if (text.empty() || !(pixel_height > 0.0f)) {
        set_error(error, "Text and pixel height must be non-empty");
        return {};
    }
    const std::vector<std::uint32_t> codepoints = decode_text_codepoints(text);
    if (codepoints.empty()) {
        set_error(error, "Text contains no renderable codepoints");
        return {};
    }
    // The on-demand fonts join only for a text that needs them; the others come out as if they
    // had been in the set all along, since the first font with a character is the one used.
    FontSet widened;
    if (!set->on_demand.empty() && !covers_every_character(*set, codepoints)) {
        widened.fonts = set->fonts;
        for (const std::filesystem::path& path : set->on_demand) {
            if (std::shared_ptr<const TrueTypeFont> font = shared_font(path, nullptr)) widened.fonts.push_back(font);
        }
        set = &widened;
    }
    const TextLayout layout = layout_text(*set, codepoints, pixel_height, style.spacing);
    if (!layout.has_ink) {
        set_error(error, "Text produced no visible glyphs");
        return {};
    }
    const int stroke_radius = std::max(style.stroke_width, 0);
    const int outline_radius = std::max(style.outline_width, stroke_radius);
    TextShape shape = draw_glyphs(layout, outline_radius, !style.palette.empty());
    std::vector<std::vector<std::uint8_t>> rings =
        dilate_by_discs(shape.coverage, shape.width, shape.height, {stroke_radius, outline_radius});
    shape.stroke_ring = std::move(rings[0]);
    shape.outline_ring = std::move(rings[1]);
    if (error) error->clear();
    return shape;
}

// The fill over the stroke ring over the outline ring, composited with straight alpha. It reads
// a finished shape and writes only the bitmap it makes, so it is left out of ThreadSanitizer's
// per-pixel checks like the dilation.
KEST_CALL_PRIVATE_PIXELS TextBitmap colour_text(const TextShape& shape, const ui::TextStyle& style) {
    TextBitmap bitmap;
    const std::size_t pixel_count = shape.coverage.size();
    if (shape.width <= 0 || shape.height <= 0 || shape.stroke_ring.size() != pixel_count ||
        shape.outline_ring.size() != pixel_count) {
        return bitmap;
    }
    const Color stroke = clamp_color(style.stroke);
    const Color outline = clamp_color(style.outline);
    const Color fill = clamp_color(style.fill);
    const bool use_palette = !style.palette.empty() && shape.glyph_index.size() == pixel_count;

    bitmap.width = shape.width;
    bitmap.height = shape.height;
    bitmap.pixels.assign(pixel_count * 4, 0);
    // Most inked pixels repeat their left neighbour's three coverages (inside a letter, inside a
    // ring): those take the neighbour's colour instead of working it out again.
    bool have_previous = false;
    std::uint8_t previous_inputs[3] = {};
    for (std::size_t i = 0; i < pixel_count; ++i) {
        const std::uint8_t inputs[3] = {shape.coverage[i], shape.stroke_ring[i], shape.outline_ring[i]};
        if (!use_palette && have_previous && inputs[0] == previous_inputs[0] && inputs[1] == previous_inputs[1] &&
            inputs[2] == previous_inputs[2]) {
            std::memcpy(&bitmap.pixels[i * 4], &bitmap.pixels[(i - 1) * 4], 4);
            continue;
        }
        have_previous = true;
        std::memcpy(previous_inputs, inputs, 3);
        Color F = fill;
        if (use_palette && shape.glyph_index[i] != no_glyph) {
            F = clamp_color(style.palette[shape.glyph_index[i] % style.palette.size()]);
        }
        const float vf = static_cast<float>(shape.coverage[i]) / 255.0f * F.a;
        const float vs = static_cast<float>(shape.stroke_ring[i]) / 255.0f * stroke.a;
        const float vo = static_cast<float>(shape.outline_ring[i]) / 255.0f * outline.a;
        const float under = vo * (1.0f - vs) + vs;
        const float alpha = (1.0f - vf) * under + vf;
        if (alpha <= 0.0f) continue;
        auto channel = [&](float f, float s, float o) {
            return (vf * f + (1.0f - vf) * (vo * o * (1.0f - vs) + vs * s)) / alpha;
        };
        std::uint8_t* out = &bitmap.pixels[i * 4];
        out[0] = unit_to_byte(channel(F.r, stroke.r, outline.r));
        out[1] = unit_to_byte(channel(F.g, stroke.g, outline.g));
        out[2] = unit_to_byte(channel(F.b, stroke.b, outline.b));
        out[3] = unit_to_byte(alpha);
    }
    return bitmap;
}

TextBitmap rasterize_text(const FontSet* set, const std::string& text, float pixel_height,
                          const ui::TextStyle& style, std::string* error) {
    const TextShape shape = shape_text(set, text, pixel_height, style, error);
    if (shape.width <= 0 || shape.height <= 0) return {};
    return colour_text(shape, style);
}

#undef KEST_CALL_PRIVATE_PIXELS

}  // namespace kest
